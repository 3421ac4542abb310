// The hook helper: declared by its signature, installed by name in one call,
// with the installation line, and one error line for what it cannot hook.

#include <cstdint>
#include <string>
#include <vector>

#include "bound-runtime.hpp"
#include "build-info.hpp"
#include "il2cpp-utils.hpp"
#include "inline-hook.hpp"
#include "method-hooks.hpp"

namespace emberline::testing {
namespace {

// Installs hooks on methods of a bound test runtime and checks both what the hooked code then does
// and the exact log lines. Each hook has a replacement function, named with the prefix hook_, and
// a pointer under its plain name that leads to the method's former code and is expected to stay
// null when an install fails. Most tests install by class and method name; one hands a MethodInfo
// straight to InstallHook. The fixture turns captured log lines into strings, so that a single
// comparison covers their number, order and content.
int updates = 0;
EMBERLINE_HOOK(CountedUpdate, void, Il2CppObject* self) {
    ++updates;
    // Inside the body the bare name calls the method's former code. Without this call the
    // counter's own frameCount would no longer advance.
    CountedUpdate(self, method);
}
// A static method without parameters: only its MethodInfo.
EMBERLINE_HOOK(Depth, int32_t) { return Depth(method) + 100; }
EMBERLINE_HOOK(MissingMethod, void, Il2CppObject* self) { MissingMethod(self, method); }
// Two parameters stand before the MethodInfo, self and extra, where Update has only its instance.
EMBERLINE_HOOK(ExtraParameter, void, Il2CppObject* self, float extra) { ExtraParameter(self, extra, method); }
// This signature does fit Update, so the parameter check passes and the refusal has to come from
// the inline hook.
EMBERLINE_HOOK(NotCode, void, Il2CppObject* self) { NotCode(self, method); }

class MethodHooks : public BoundRuntime {
protected:
    static std::vector<std::string> lines() {
        std::vector<std::string> shown;
        for (const LogLine& line : logLines())
            shown.push_back(format("%d %s: %s", line.priority, line.tag.c_str(), line.text.c_str()));
        return shown;
    }
    // Uses the same format string as lines(), so the two must change together.
    static std::string line(int priority, const std::string& text, const char* tag = EMBERLINE_LOG_TAG) {
        return format("%d %s: %s", priority, tag, text.c_str());
    }
    static int32_t frameCount(Il2CppObject* counter) {
        // Starts at -1 so that a read that stores nothing cannot pass for a count of 0.
        int32_t count = -1;
        il2cpp_utils::GetFieldValue(&count, counter, "frameCount");
        return count;
    }
};

TEST_F(MethodHooks, OneCallLogsFindsAndHooksTheMethod) {
    Il2CppClass* counterClass = classNamed(game(), "", "GameEnergyCounter");
    const MethodInfo* update = il2cpp_functions::class_get_method_from_name(counterClass, "Update", 0);
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(EMBERLINE_INSTALL_HOOK(CountedUpdate, "", "GameEnergyCounter", "Update", 0));
    EXPECT_EQ(lines(), std::vector<std::string>{
                           line(ANDROID_LOG_INFO, "Installing 64 bit offsetless hook: CountedUpdate")});
    ASSERT_NE(CountedUpdate, nullptr);

    // The game calls the method's code: the hook runs, and through its entry the game's own Update.
    Il2CppObject* counter = il2cpp_functions::object_new(counterClass);
    auto code = reinterpret_cast<void (*)(Il2CppObject*, const MethodInfo*)>(update->methodPointer);
    code(counter, update);
    code(counter, update);
    // The two counts prove different things: updates that the hook ran, frameCount that the game's
    // code ran once per call. A hook that dropped the call to the former code would give 2 and 0.
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(frameCount(counter), 2);
}

TEST_F(MethodHooks, AStaticMethodsHookTakesOnlyTheMethodInfoAndGivesItsResult) {
    ASSERT_TRUE(EMBERLINE_INSTALL_HOOK(Depth, "Levels", "Outer/Inner/Deeper", "Depth", 0));
    const MethodInfo* depth = il2cpp_utils::FindMethodUnsafe("Levels", "Outer/Inner/Deeper", "Depth", 0);
    ASSERT_NE(depth, nullptr);
    // The hook adds 100 to the former result, so 103 means that Depth itself gave 3. A plain 3
    // would mean the hook was never reached.
    EXPECT_EQ(reinterpret_cast<int32_t (*)(const MethodInfo*)>(depth->methodPointer)(depth), 103);
}

TEST_F(MethodHooks, AMissingMethodIsReportedByTheLookupAlone) {
    EXPECT_FALSE(EMBERLINE_INSTALL_HOOK(MissingMethod, "", "GameEnergyCounter", "Update", 1));
    EXPECT_EQ(MissingMethod, nullptr);
    std::vector<std::string> shown = lines();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], line(ANDROID_LOG_INFO, "Installing 64 bit offsetless hook: MissingMethod"));
    EXPECT_EQ(shown[1],
              line(ANDROID_LOG_ERROR,
                   "could not find method Update with 1 parameters in class '::GameEnergyCounter'!"));
    for (const std::string& shownLine : shown)
        EXPECT_EQ(shownLine.find("InstallHook"), std::string::npos) << shownLine;
}

TEST_F(MethodHooks, AHookOfOtherParametersIsRefusedBeforeTheCodeIsTouched) {
    const MethodInfo* update = il2cpp_utils::FindMethodUnsafe("", "GameEnergyCounter", "Update", 0);
    ASSERT_NE(update, nullptr);
    // An arm64 instruction is 32 bits wide, so this word is the method's first instruction, which
    // a hook at its entry would overwrite.
    uint32_t firstWord = *reinterpret_cast<const uint32_t*>(update->methodPointer);
    clearLog();
    EXPECT_FALSE(EMBERLINE_INSTALL_HOOK(ExtraParameter, "", "GameEnergyCounter", "Update", 0));
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  line(ANDROID_LOG_INFO, "Installing 64 bit offsetless hook: ExtraParameter"),
                  line(ANDROID_LOG_ERROR, "il2cpp_utils: InstallHook: ExtraParameter takes 2 parameters "
                                          "before the MethodInfo, but ::GameEnergyCounter.Update takes 1 "
                                          "(0 parameters and the instance)")}));
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(update->methodPointer), firstWord);
    EXPECT_EQ(ExtraParameter, nullptr);
}

TEST_F(MethodHooks, ARefusedHookIsOneErrorLineAfterTheHooksOwn) {
    // A method record whose code address is data: the inline hook refuses it.
    const MethodInfo* update = il2cpp_utils::FindMethodUnsafe("", "GameEnergyCounter", "Update", 0);
    ASSERT_NE(update, nullptr);
    static uint32_t data[8] = {};
    // A copy, so the runtime's own record keeps its code address, while the error line can still
    // name the class and method.
    MethodInfo notCode = *update;
    notCode.methodPointer = reinterpret_cast<Il2CppMethodPointer>(data);
    clearLog();
    // Goes past the install by name, which is why no "Installing" line is expected below.
    EXPECT_FALSE(il2cpp_utils::InstallHook("NotCode", &notCode, hook_NotCode, NotCode));
    EXPECT_EQ(NotCode, nullptr);
    EXPECT_EQ(
        lines(),
        (std::vector<std::string>{
            line(ANDROID_LOG_ERROR, format("A64HookFunction: %p is not mapped readable and executable", data),
                 inline_hook::kLogTag),
            line(ANDROID_LOG_ERROR,
                 "il2cpp_utils: InstallHook: the hook NotCode of ::GameEnergyCounter.Update was refused")}));
    // And no method at all installs nothing and says nothing more.
    clearLog();
    EXPECT_FALSE(il2cpp_utils::InstallHook("NotCode", nullptr, hook_NotCode, NotCode));
    EXPECT_TRUE(logLines().empty());
}

} // namespace
} // namespace emberline::testing
