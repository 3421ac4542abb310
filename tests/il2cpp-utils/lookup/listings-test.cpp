// Member listings: the declaration lines, their order and the parents.

#include "build-info.hpp"
#include "game-runtime.hpp"
#include "il2cpp-utils.hpp"

namespace emberline::testing {
namespace {

class Listings : public GameRuntime {
protected:
    // The base class opens the runtime first, since bind needs it open; bind then empties the log,
    // so each test starts from no lines.
    void SetUp() override {
        GameRuntime::SetUp();
        bind();
    }
};

TEST_F(Listings, MethodLinesShowModifiersTypesAndNames) {
    struct Case {
        const char* namespaze;
        const char* className;
        const char* method;
        int count;
        const char* expected;
    };
    // Int, bool and string are expected as C# keywords, while Color keeps its namespace. The first
    // parameter of TryPick is by reference, and its line reads "out/ref". The `1 in ObjectPool`1
    // is part of the class's metadata name, so the lookup needs it.
    const Case cases[] = {
        {"", "Overloads", "TryPick", 2, "static bool TryPick(out/ref int value, string __noname__);"},
        {"", "Overloads", "Pick", 1, "int Pick(int value);"},
        {"", "ObjectPool`1", "get_countCreated", 0, "int get_countCreated();"},
        {"UnityEngine.UI", "Graphic", "set_color", 1, "virtual void set_color(UnityEngine.Color value);"},
    };
    for (const Case& c : cases) {
        // The whole log is compared with a single line, so the line of the case before has to go
        // first.
        clearLog();
        il2cpp_utils::LogMethod(methodNamed(classNamed(c.namespaze, c.className), c.method, c.count));
        EXPECT_EQ(logLines(), (std::vector<LogLine>{{ANDROID_LOG_DEBUG, EMBERLINE_LOG_TAG, c.expected}}));
    }
    clearLog();
    il2cpp_utils::LogMethod(nullptr);
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_EQ(logLines()[0].priority, ANDROID_LOG_ERROR);
    // Only the start is compared, so the test does not depend on what follows the file name.
    EXPECT_TRUE(logLines()[0].text.starts_with("method (at shared/utils/il2cpp-utils/member-listings.cpp:"));
}

TEST_F(Listings, MethodsOfTheClassThenOfEveryParent) {
    il2cpp_utils::LogMethods(classNamed("", "BossEnergyCounter"), true);
    std::vector<std::string> headers;
    // The class headers are the lines at INFO, so this filter leaves just the order of the
    // classes, from the one asked for up to System::Object.
    for (const LogLine& line : logLines())
        if (line.priority == ANDROID_LOG_INFO) headers.push_back(line.text);
    EXPECT_EQ(headers, (std::vector<std::string>{
                           "class name: ::BossEnergyCounter", "class name: ::GameEnergyCounter",
                           "class name: UnityEngine::MonoBehaviour", "class name: UnityEngine::Behaviour",
                           "class name: UnityEngine::Component", "class name: UnityEngine::Object",
                           "class name: System::Object"}));
    std::vector<std::string> texts = logTexts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[1], "method_count: 1");
    EXPECT_EQ(texts[2], "Method 0:");
    EXPECT_EQ(texts[3], "bool get_isBoss();");

    clearLog();
    il2cpp_utils::LogMethods(classNamed("", "BossEnergyCounter"), false);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"method_count: 1", "Method 0:", "bool get_isBoss();"}));
}

TEST_F(Listings, AClassClaimingMethodsWithoutATableIsReportedNotListed) {
    // A class record as a runtime leaves it when its method table could not
    // be built: initialised, two methods claimed, no table.
    Il2CppClass broken = *classNamed("", "BrokenPlugin");
    il2cpp_functions::Class_Init(&broken);
    // These writes come after Class_Init so that they have the last word, whatever it set in the
    // copy. The call below asks for parents too, yet one warning is all that is expected: the
    // parents are not listed either.
    broken.klass = &broken;
    broken.initialized = 1;
    broken.method_count = 2;
    broken.methods = nullptr;
    clearLog();
    il2cpp_utils::LogMethods(&broken, true);
    EXPECT_EQ(logLines(),
              (std::vector<LogLine>{{ANDROID_LOG_WARN, EMBERLINE_LOG_TAG,
                                     "Class is valid and claims to have methods but ->methods is null! "
                                     "class name: ::BrokenPlugin"}}));
}

TEST_F(Listings, FieldLinesShowStaticTypeNameOffsetAndFlags) {
    // The offsets are 8 bytes apart, 0x18 and 0x20, the room the Image reference takes before the
    // float.
    il2cpp_utils::LogFields(classNamed("", "GameEnergyUIPanel"), false);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"property_count: 0, field_count: 2",
                                                    "UnityEngine.UI.Image _energyBar; // 0x18, flags: 0x0001",
                                                    "float _energy; // 0x20, flags: 0x0001"}));
    clearLog();
    // A static field lives in its class's static storage and not in an object, so its offset of
    // 0x0 does not clash with an object's header.
    il2cpp_utils::LogField(
        il2cpp_functions::class_get_field_from_name(classNamed("", "GameSession"), "instanceCount"));
    EXPECT_EQ(logTexts(), std::vector<std::string>{"static int instanceCount; // 0x0, flags: 0x0016"});
    clearLog();
    il2cpp_utils::LogFields(nullptr, true);
    ASSERT_EQ(logTexts().size(), 1u);
    EXPECT_TRUE(logTexts()[0].starts_with("klass (at shared/utils/il2cpp-utils/member-listings.cpp:"));
}

} // namespace
} // namespace emberline::testing
