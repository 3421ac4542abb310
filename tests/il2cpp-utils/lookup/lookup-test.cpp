// Class and method lookup: what is found, what is cached and what is logged.

#include <functional>

#include "build-info.hpp"
#include "game-runtime.hpp"
#include "il2cpp-utils.hpp"
#include "il2cpp-utils/caches.hpp"

namespace emberline::testing {
namespace {

using il2cpp_utils::FindMethod;
using il2cpp_utils::FindMethodUnsafe;
using il2cpp_utils::GetClassFromName;
namespace caches = il2cpp_utils::caches;

class Lookup : public GameRuntime {
protected:
    // The runtime has to be open before bind, which also clears the start-up lines; tests that
    // expect an empty log rely on that.
    void SetUp() override {
        GameRuntime::SetUp();
        bind();
    }
    // Goes through classNamed and not GetClassFromName, so preparing an argument type leaves
    // classCache and the log as they were.
    static const Il2CppType* typeOf(const char* namespaze, const char* name) {
        return il2cpp_functions::class_get_type(classNamed(namespaze, name));
    }
    // Matches by prefix because the rest of a line differs from class to class.
    static size_t countOf(const std::vector<std::string>& texts, const std::string& prefix) {
        size_t count = 0;
        for (const std::string& text : texts)
            count += text.starts_with(prefix) ? 1 : 0;
        return count;
    }
};

TEST_F(Lookup, ClassesByNamespaceAndNameAreCachedWhenFound) {
    Il2CppClass* panel = GetClassFromName("", "GameEnergyUIPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->name, "GameEnergyUIPanel");
    EXPECT_EQ(caches::classCache().size(), 1u);
    // The namespace here is an empty string in a buffer of its own, unlike the literal of the
    // first call. The cache still has to hit, so its key must compare characters and not
    // addresses.
    EXPECT_EQ(GetClassFromName(std::string("GameEnergyUIPanel").substr(0, 0), "GameEnergyUIPanel"), panel);
    EXPECT_EQ(caches::classCache().size(), 1u) << "the second call is answered by the cache";
    EXPECT_TRUE(logLines().empty());

    // BuildInfo of the global namespace is in UnityEngine.UI and in
    // Assembly-CSharp; the domain lists UnityEngine.UI first.
    Il2CppClass* buildInfo = GetClassFromName("", "BuildInfo");
    // Two classes fit this name, so the image tells which one was returned: the first in domain
    // order.
    ASSERT_NE(buildInfo, nullptr);
    EXPECT_STREQ(il2cpp_functions::image_get_name(buildInfo->image), "UnityEngine.UI.dll");
    // A nested class is asked for as outer and inner name joined by a slash, with the namespace of
    // the outer one.
    EXPECT_EQ(GetClassFromName("Levels", "Outer/Inner"), classNamed("Levels", "Outer/Inner"));
}

TEST_F(Lookup, AnEmptyViewThatPointsNowhereIsTheEmptyName) {
    // A default string view has no characters and no address; the runtime
    // still gets the empty string, so the global namespace is searched.
    EXPECT_EQ(GetClassFromName(std::string_view{}, "GameEnergyCounter"), classNamed("", "GameEnergyCounter"));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Lookup, ANullAssemblyIsSkipped) {
    size_t count = 0;
    // The const_cast gives write access to the runtime's own array, not to a copy, so the null
    // written below is what GetClassFromName meets on its walk.
    auto** assemblies = const_cast<const Il2CppAssembly**>(
        il2cpp_functions::domain_get_assemblies(il2cpp_functions::domain_get(), &count));
    ASSERT_GE(count, 4u);
    const Il2CppAssembly* corlib = assemblies[0];
    assemblies[0] = nullptr;
    Il2CppClass* panel = GetClassFromName("", "GameEnergyUIPanel");
    // Put back before the checks, so that nothing after this point walks a list with a hole in it.
    assemblies[0] = corlib;
    EXPECT_NE(panel, nullptr);
    EXPECT_EQ(logLines(), (std::vector<LogLine>{
                              {ANDROID_LOG_WARN, EMBERLINE_LOG_TAG, "Assembly 0 was null! Skipping."}}));
}

// Failed class lookups are not cached: the second call searches and logs again, and classCache is
// still empty at the end. Method lookups differ, as their failures are cached and then stay
// silent.
TEST_F(Lookup, AMissingClassIsLoggedOnEveryCall) {
    for (int call = 0; call < 2; ++call) {
        clearLog();
        EXPECT_EQ(GetClassFromName("UnityEngine", "Colour"), nullptr);
        EXPECT_EQ(logLines(),
                  (std::vector<LogLine>{{ANDROID_LOG_ERROR, EMBERLINE_LOG_TAG,
                                         "il2cpp_utils: GetClassFromName: Could not find class with "
                                         "namepace: UnityEngine and name: Colour"}}));
    }
    EXPECT_TRUE(caches::classCache().empty());
}

TEST_F(Lookup, MethodsByNameAndCountAreCachedFailuresIncluded) {
    const MethodInfo* update = FindMethodUnsafe("", "GameEnergyCounter", "Update", 0);
    ASSERT_NE(update, nullptr);
    EXPECT_STREQ(update->name, "Update");
    EXPECT_TRUE(logLines().empty());

    // Update exists with 0 parameters but not with 1, so the count has to be part of the key, or
    // the entry cached above would answer this call.
    EXPECT_EQ(FindMethodUnsafe("", "GameEnergyCounter", "Update", 1), nullptr);
    std::vector<std::string> texts = logTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "could not find method Update with 1 parameters in class '::GameEnergyCounter'!");
    // The failure lists methods with parents, one header per class: GameEnergyCounter,
    // MonoBehaviour, Behaviour, Component, UnityEngine's Object and System's Object make six.
    EXPECT_EQ(countOf(texts, "class name: "), 6u) << "the class and its five parents";
    clearLog();
    EXPECT_EQ(FindMethodUnsafe("", "GameEnergyCounter", "Update", 1), nullptr);
    EXPECT_TRUE(logLines().empty()) << "answered by the cached null";

    Il2CppObject* counter = newObject(classNamed("", "GameEnergyCounter"));
    // Given an object, the lookup starts from the object's class and has to arrive at the same
    // method record.
    EXPECT_EQ(FindMethodUnsafe(counter, "Update", 0), update);
    // The cast picks the overload that takes an object; a bare nullptr would not say which pointer
    // type is meant.
    EXPECT_EQ(FindMethodUnsafe(static_cast<Il2CppObject*>(nullptr), "Update", 0), nullptr);
    EXPECT_EQ(logTexts()[0], "il2cpp_utils: FindMethod: Could not find object's class!");
    EXPECT_TRUE(logTexts()[1].starts_with("klass (at shared/utils/il2cpp-utils/lookup.cpp:"));
}

TEST_F(Lookup, AMissingClassGivesTheLookupLineThenTheCheckLine) {
    EXPECT_EQ(FindMethodUnsafe("", "NoSuchPanel", "Update", 0), nullptr);
    std::vector<std::string> texts = logTexts();
    ASSERT_EQ(texts.size(), 2u);
    // The two spaces after "namepace:" surround the empty namespace. The class lookup logs this
    // line itself, and the method lookup then logs its own check of the null class it got back.
    EXPECT_EQ(texts[0],
              "il2cpp_utils: GetClassFromName: Could not find class with namepace:  and name: NoSuchPanel");
    EXPECT_TRUE(texts[1].starts_with("klass (at shared/utils/il2cpp-utils/lookup.cpp:")) << texts[1];
    EXPECT_TRUE(texts[1].ends_with(") returned false!"));
}

TEST_F(Lookup, ByTypesAnExactOverloadWinsOverOneByConversion) {
    Il2CppClass* overloads = classNamed("", "Overloads");
    const MethodInfo* pickInt = nullptr;
    const MethodInfo* pickObject = nullptr;
    // The iterator holds the position between calls: it has to start as null, and the loop ends
    // when the runtime returns null.
    void* iterator = nullptr;
    while (const MethodInfo* method = il2cpp_functions::class_get_methods(overloads, &iterator))
        if (std::string(method->name) == "Pick") (pickInt == nullptr ? pickInt : pickObject) = method;
    ASSERT_NE(pickObject, nullptr);
    ASSERT_STREQ(il2cpp_utils::TypeGetSimpleName(pickInt->parameters[0].parameter_type), "int");
    ASSERT_STREQ(il2cpp_utils::TypeGetSimpleName(pickObject->parameters[0].parameter_type), "object");
    // Both Pick(int) and Pick(object), listed last, accept an int: int is the
    // parameter's type itself. A string only converts to object.
    EXPECT_EQ(FindMethod(overloads, "Pick", std::vector<const Il2CppType*>{typeOf("System", "Int32")}),
              pickInt);
    EXPECT_EQ(FindMethod(overloads, "Pick", std::vector<const Il2CppClass*>{classNamed("System", "String")}),
              pickObject);
    // The enum parameter takes its underlying type.
    const MethodInfo* pickNote =
        FindMethod(overloads, "PickNote", std::vector<std::string_view>{"System", "Int32"});
    ASSERT_NE(pickNote, nullptr);
    EXPECT_STREQ(pickNote->name, "PickNote");
    // Keys taking turns are each answered as they were first.
    const Il2CppType* intType = typeOf("System", "Int32");
    // The second turn repeats the keys of the first in the same order. Pick with an int, PickNote
    // with an int and Pick with no types differ only in name or types, so an answer kept under too
    // little of the key would show up here. The empty list finds nothing, as no Pick without
    // parameters is expected.
    for (int turn = 0; turn < 2; ++turn) {
        EXPECT_EQ(FindMethod(overloads, "Pick", std::span<const Il2CppType* const>(&intType, 1)), pickInt);
        EXPECT_EQ(FindMethod(overloads, "PickNote", std::span<const Il2CppType* const>(&intType, 1)),
                  pickNote);
        EXPECT_EQ(FindMethod(overloads, "Pick", std::span<const Il2CppType* const>()), nullptr);
    }
}

TEST_F(Lookup, AMethodOfTheParentIsCachedUnderTheClassAsked) {
    Il2CppClass* boss = classNamed("", "BossEnergyCounter");
    const MethodInfo* update = FindMethod(boss, "Update", std::vector<const Il2CppType*>{});
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->klass, classNamed("", "GameEnergyCounter"));
    // A typed null with length 0 spells out the empty parameter list for the key view; it is never
    // read through.
    const Il2CppType* const* none = nullptr;
    auto& cache = caches::methodTypesCache();
    const auto* entry = cache.find(caches::MethodTypesKeyView{boss, "Update", {none, size_t{0}}});
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value, update);
    // One call leaves two entries with the same method, one under BossEnergyCounter, which was
    // asked, and one under GameEnergyCounter, which declares it.
    EXPECT_NE(cache.find(caches::MethodTypesKeyView{update->klass, "Update", {none, size_t{0}}}), nullptr);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Lookup, AFailureOverTheChainIsLoggedOncePerClassRootFirst) {
    // No class from BossEnergyCounter up to System.Object has a set_color that takes a Color, so
    // the search covers all seven classes. Their failure lines come root first, with the class
    // that was asked last.
    Il2CppClass* boss = classNamed("", "BossEnergyCounter");
    const std::vector<const Il2CppType*> arguments{typeOf("UnityEngine", "Color")};
    EXPECT_EQ(FindMethod(boss, "set_color", arguments), nullptr);
    std::vector<std::string> failures = errorTexts(ANDROID_LOG_ERROR);
    EXPECT_EQ(failures,
              (std::vector<std::string>{
                  "could not find method set_color(UnityEngine.Color) in class 'System::Object'!",
                  "could not find method set_color(UnityEngine.Color) in class 'UnityEngine::Object'!",
                  "could not find method set_color(UnityEngine.Color) in class 'UnityEngine::Component'!",
                  "could not find method set_color(UnityEngine.Color) in class 'UnityEngine::Behaviour'!",
                  "could not find method set_color(UnityEngine.Color) in class 'UnityEngine::MonoBehaviour'!",
                  "could not find method set_color(UnityEngine.Color) in class '::GameEnergyCounter'!",
                  "could not find method set_color(UnityEngine.Color) in class '::BossEnergyCounter'!",
              }));
    EXPECT_EQ(countOf(logTexts(), "method_count: "), 7u) << "one listing per class, without parents";
    clearLog();
    EXPECT_EQ(FindMethod(boss, "set_color", arguments), nullptr);
    // UnityEngine's Object was never asked for directly, but the search from BossEnergyCounter
    // passed it and cached its failure, so this call logs nothing either.
    EXPECT_EQ(FindMethod(classNamed("UnityEngine", "Object"), "set_color", arguments), nullptr);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(Lookup, ByPairsOfNamesAnOddEndIsIgnoredAndAMissingClassStops) {
    Il2CppClass* graphic = classNamed("UnityEngine.UI", "Graphic");
    const MethodInfo* setColor =
        FindMethod(graphic, "set_color", std::vector<std::string_view>{"UnityEngine", "Color"});
    ASSERT_NE(setColor, nullptr);
    // Three strings make one full pair, and "System" is left over without a name. The result is
    // the same method, and the check below shows that no warning is logged for the leftover.
    EXPECT_EQ(
        FindMethod(graphic, "set_color", std::vector<std::string_view>{"UnityEngine", "Color", "System"}),
        setColor);
    EXPECT_TRUE(errorTexts().empty());
    clearLog();
    EXPECT_EQ(FindMethod(graphic, "set_color", std::vector<std::string_view>{"UnityEngine", "Colour"}),
              nullptr);
    // The class line is the only one: with an unknown parameter type the lookup ends before any
    // method is searched, so no "could not find method" line follows.
    EXPECT_EQ(logTexts(),
              std::vector<std::string>{"il2cpp_utils: GetClassFromName: Could not find class with "
                                       "namepace: UnityEngine and name: Colour"});
    Il2CppObject* bar = newObject(classNamed("UnityEngine.UI", "Image"));
    // Starts from an Image object and still has to return the method record found through Graphic.
    EXPECT_EQ(FindMethod(bar, "set_color", std::vector<std::string_view>{"UnityEngine", "Color"}), setColor);
}

// Names the runtime would read only up to a NUL, and parameter counts its
// 8-bit records cannot hold, are refused with one line and cached nowhere.
TEST_F(Lookup, NamesWithANulAndCountsOutside0To255AreRefused) {
    using namespace std::string_view_literals;
    Il2CppClass* counter = classNamed("", "GameEnergyCounter");
    const std::vector<const Il2CppType*> none;
    // The lookups return pointers to classes, methods or a field; const void* holds them all, so
    // one loop can check each for null.
    struct Case {
        const char* what;
        std::function<const void*()> lookup;
        std::string line;
    };
    // The sv suffix keeps the characters after the NUL, where a plain literal converted to a view
    // would end at it. The expected lines show the NUL as a backslash and a 0. The two counts are
    // just outside the range: cut to 8 bits, 256 would become 0 and -1 would become 255.
    const Case cases[] = {
        {"class name", [] { return GetClassFromName("", "GameEnergyCounter\0Evil"sv); },
         "il2cpp_utils: GetClassFromName: the name 'GameEnergyCounter\\0Evil' holds a NUL character!"},
        {"namespace", [] { return GetClassFromName("UnityEngine\0"sv, "Color"); },
         "il2cpp_utils: GetClassFromName: the name 'UnityEngine\\0' holds a NUL character!"},
        {"method by count", [&] { return FindMethodUnsafe(counter, "Update\0Evil"sv, 0); },
         "il2cpp_utils: FindMethodUnsafe: the name 'Update\\0Evil' holds a NUL character!"},
        {"method by types", [&] { return FindMethod(counter, "Update\0"sv, none); },
         "il2cpp_utils: FindMethod: the name 'Update\\0' holds a NUL character!"},
        {"field", [&] { return il2cpp_utils::FindField(counter, "\0energy"sv); },
         "il2cpp_utils: FindField: the name '\\0energy' holds a NUL character!"},
        {"count 256", [&] { return FindMethodUnsafe(counter, "Update", 256); },
         "il2cpp_utils: FindMethodUnsafe: a parameter count of 256 is outside 0..255!"},
        {"count -1", [&] { return FindMethodUnsafe(counter, "Update", -1); },
         "il2cpp_utils: FindMethodUnsafe: a parameter count of -1 is outside 0..255!"},
    };
    // Caches Update with 0 parameters. "Update\0Evil" cut at its NUL, or 256 cut to 8 bits, would
    // find this entry and return a method where null is expected.
    ASSERT_NE(FindMethodUnsafe(counter, "Update", 0), nullptr) << "the entry a truncated key would hit";
    for (const Case& c : cases) {
        // A refusal kept in a cache would make the second call silent, so the line has to appear
        // both times.
        for (int call = 0; call < 2; ++call) {
            clearLog();
            EXPECT_EQ(c.lookup(), nullptr) << c.what;
            EXPECT_EQ(logTexts(), std::vector<std::string>{c.line}) << c.what << ", call " << call;
        }
    }
    // The counter class came from classNamed, which bypasses this cache, so an entry here could
    // only come from a refused name. The single entry in methodCountCache is the Update lookup
    // made before the loop.
    EXPECT_TRUE(caches::classCache().empty());
    EXPECT_EQ(caches::methodCountCache().size(), 1u);
    EXPECT_TRUE(caches::methodTypesCache().empty());
    EXPECT_TRUE(caches::fieldCache().empty());
}

} // namespace
} // namespace emberline::testing
