// RunMethod into an int, a float, a bool or a struct laid out as the managed
// one: the value out of the box, or one line and the caller's value kept.

#include <cstring>
#include <string>
#include <vector>

#include "bound-runtime.hpp"
#include "il2cpp-utils.hpp"
#include "test-colour.hpp"

namespace {
// Named as the managed Color, but one component short.
struct ShortColour {
    float r, g, b;
};
} // namespace

template <>
struct il2cpp_utils::RuntimeClassName<ShortColour> {
    static constexpr std::string_view namespaze = "UnityEngine";
    static constexpr std::string_view name = "Color";
};

namespace emberline::testing {
namespace {

using il2cpp_utils::RunMethod;

class TypedResults : public BoundRuntime {
protected:
    void SetUp() override {
        BoundRuntime::SetUp();
        imageClass = classNamed(image("UnityEngine.UI.dll"), "UnityEngine.UI", "Image");
        // An engine object: m_CachedPtr set, as the engine does when it creates one.
        bar = il2cpp_functions::object_new(imageClass);
        intptr_t engineObject = 0x1234;
        il2cpp_functions::field_set_value(
            bar, il2cpp_functions::class_get_field_from_name(imageClass, "m_CachedPtr"), &engineObject);
        clearLog();
    }
    static std::vector<std::string> errorTexts() {
        std::vector<std::string> texts;
        for (const LogLine& line : logLines())
            if (line.priority >= ANDROID_LOG_WARN) texts.push_back(line.text);
        return texts;
    }
    Il2CppClass* imageClass = nullptr;
    Il2CppObject* bar = nullptr;
};

TEST_F(TypedResults, ValuesComeOutOfTheirBoxes) {
    Il2CppString* text = il2cpp_functions::string_new("energy");
    int32_t length = -1;
    ASSERT_TRUE(RunMethod(&length, text, "get_Length"));
    EXPECT_EQ(length, 6);
    length = -1;
    ASSERT_TRUE(RunMethod(&length, text,
                          il2cpp_functions::class_get_method_from_name(
                              il2cpp_functions::object_get_class(&text->object), "get_Length", 0)));
    EXPECT_EQ(length, 6);

    Il2CppObject* counter = il2cpp_functions::object_new(classNamed(game(), "", "GameEnergyCounter"));
    float stored = 0.75f;
    ASSERT_TRUE(il2cpp_utils::SetFieldValue(counter, "energy", &stored));
    float energy = 0.0f;
    ASSERT_TRUE(RunMethod(&energy, counter, "get_energy"));
    EXPECT_EQ(energy, 0.75f);

    TestColour teal{0.0f, 0.5f, 0.5f, 1.0f};
    Il2CppObject* ignored = nullptr;
    ASSERT_TRUE(RunMethod(&ignored, bar, "set_color", teal));
    TestColour colour{};
    ASSERT_TRUE(RunMethod(&colour, bar, "get_color"));
    EXPECT_EQ(std::memcmp(&colour, &teal, sizeof colour), 0);
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(TypedResults, AnotherClassANullResultOrAnotherSizeIsRefused) {
    int32_t number = 7;
    EXPECT_FALSE(RunMethod(&number, bar, "get_color"));
    float unused = 2.0f;
    EXPECT_FALSE(RunMethod(&unused, bar, "set_color", TestColour{1.0f, 1.0f, 1.0f, 1.0f}));
    ShortColour shortColour{9.0f, 9.0f, 9.0f};
    EXPECT_FALSE(RunMethod(&shortColour, bar, "get_color"));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(unused, 2.0f);
    EXPECT_EQ(shortColour.r, 9.0f);
    EXPECT_EQ(
        errorTexts(),
        (std::vector<std::string>{
            "il2cpp_utils: RunMethod: get_color returned a UnityEngine::Color, not a System::Int32",
            "il2cpp_utils: RunMethod: set_color returned null, not a System::Single",
            "il2cpp_utils: RunMethod: get_color returned a UnityEngine::Color of 16 bytes into 12 bytes"}));
}

TEST_F(TypedResults, AFailedCallLeavesTheValue) {
    int32_t number = 7;
    EXPECT_FALSE(RunMethod(&number, static_cast<Il2CppObject*>(nullptr), "get_Length"));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(logTexts(),
              std::vector<std::string>{"il2cpp_utils: RunMethod: Null classOrInstance parameter!"});
}

} // namespace
} // namespace emberline::testing
