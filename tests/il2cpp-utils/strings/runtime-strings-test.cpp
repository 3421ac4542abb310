// Strings the stand-in runtime makes.

#include <gtest/gtest.h>

#include "bound-runtime.hpp"
#include "il2cpp-utils.hpp"
#include "il2cpp-utils/strings.hpp"

namespace emberline::testing {
namespace {

class RuntimeStrings : public BoundRuntime {};

TEST_F(RuntimeStrings, AreMadeFromTheViewsBytes) {
    Il2CppString* text = il2cpp_utils::createcsstr("Kestrune");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->object.klass, il2cpp_functions::defaults->string_class);
    EXPECT_EQ(csstrtostr(text), u"Kestrune");
    // Only the viewed bytes: the view need not end at a NUL here.
    std::string_view part = std::string_view("Emberline").substr(0, 5);
    EXPECT_EQ(csstrtostr(il2cpp_utils::createcsstr(part)), u"Ember");
    EXPECT_EQ(csstrtostr(il2cpp_utils::createcsstr("")), u"");
    // The runtime decodes UTF-8.
    EXPECT_EQ(csstrtostr(il2cpp_utils::createcsstr("\xC3\xA9t\xC3\xA9")), u"\u00E9t\u00E9");
}

TEST_F(RuntimeStrings, AreOverwrittenInPlace) {
    Il2CppString* text = il2cpp_utils::createcsstr("Kestrune");
    setcsstr(text, u"Ember");
    EXPECT_EQ(csstrtostr(text), u"Ember");
    setcsstr(text, u"Emberline");
    EXPECT_EQ(csstrtostr(text), u"Ember");
    EXPECT_EQ(logTexts().back(), "setcsstr: 9 code units do not fit in a string of length 5");
}

// As on the device, every empty string is the one String.Empty: no text, an
// empty one and an ill-formed one alike.
TEST_F(RuntimeStrings, EveryEmptyStringIsStringEmpty) {
    Il2CppObject* empty = il2cpp_utils::GetFieldValue(il2cpp_functions::defaults->string_class, "Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(&il2cpp_utils::createcsstr("")->object, empty);
    EXPECT_EQ(&il2cpp_utils::createcsstr(std::string_view())->object, empty);
    EXPECT_EQ(&il2cpp_utils::createcsstr("\xC3")->object, empty); // cut short
    EXPECT_EQ(&il2cpp_functions::string_new_len(nullptr, 0)->object, empty);
    EXPECT_EQ(csstrtostr(il2cpp_utils::createcsstr("")), u"");
}

// A C# string literal is one object for the whole program, and so is every
// string the runtime interned: overwriting one in place changes it for every
// holder, the runtime's intern table included.
TEST_F(RuntimeStrings, OverwritingASharedStringChangesItForEveryHolder) {
    Il2CppClass* session = il2cpp_functions::class_from_name(game(), "", "GameSession");
    auto* title = reinterpret_cast<Il2CppString*>(il2cpp_utils::GetFieldValue(session, "title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(csstrtostr(title), u"Emberline");
    EXPECT_EQ(il2cpp_functions::string_intern(il2cpp_utils::createcsstr("Emberline")), title);

    setcsstr(title, u"Ember");
    EXPECT_EQ(csstrtostr(reinterpret_cast<Il2CppString*>(il2cpp_utils::GetFieldValue(session, "title"))),
              u"Ember");
    Il2CppString* looked = il2cpp_functions::string_intern(il2cpp_utils::createcsstr("Emberline"));
    EXPECT_EQ(looked, title);
    EXPECT_EQ(csstrtostr(looked), u"Ember") << "the runtime now answers \"Emberline\" with \"Ember\"";
}

TEST_F(RuntimeStrings, LoadingFromAnAssetReadsNothing) {
    EXPECT_EQ(loadfromasset("/sdcard/asset.bundle", "bar"), nullptr);
    EXPECT_EQ(loadfromasset(nullptr, nullptr), nullptr);
}

} // namespace
} // namespace emberline::testing
