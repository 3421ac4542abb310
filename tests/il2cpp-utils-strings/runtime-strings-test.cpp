// Strings the stand-in runtime makes.

#include <gtest/gtest.h>

#include "bound-runtime.hpp"
#include "il2cpp-utils/strings.hpp"

namespace emberline::testing {
namespace {

class RuntimeStrings : public BoundRuntime {};

TEST_F(RuntimeStrings, AreMadeFromTheViewsBytes) {
    Il2CppString* text = il2cpp_utils::createcsstr("Kestrune");
    ASSERT_NE(text, nullptr);
    // The class comes from the runtime's defaults, so the string is a real managed object and not
    // just a matching record.
    EXPECT_EQ(text->object.klass, il2cpp_functions::defaults->string_class);
    EXPECT_EQ(csstrtostr(text), u"Kestrune");
    // Only the viewed bytes: the view need not end at a NUL here.
    std::string_view part = std::string_view("Emberline").substr(0, 5);
    EXPECT_EQ(csstrtostr(il2cpp_utils::createcsstr(part)), u"Ember");
    EXPECT_EQ(csstrtostr(il2cpp_utils::createcsstr("")), u"");
    // The runtime decodes UTF-8.
    EXPECT_EQ(csstrtostr(il2cpp_utils::createcsstr("\xC3\xA9t\xC3\xA9")), u"\u00E9t\u00E9");
}

// The room for a text is the string's present length, not what it was created with. Kestrune had 8
// units, but after Ember only 5 count, so the 9 of Emberline are refused and the contents stay.
TEST_F(RuntimeStrings, AreOverwrittenInPlace) {
    Il2CppString* text = il2cpp_utils::createcsstr("Kestrune");
    setcsstr(text, u"Ember");
    EXPECT_EQ(csstrtostr(text), u"Ember");
    setcsstr(text, u"Emberline");
    EXPECT_EQ(csstrtostr(text), u"Ember");
    EXPECT_EQ(logTexts().back(), "setcsstr: 9 code units do not fit in a string of length 5");
}

// Both calls give null, whether the arguments are a path and a name or null pointers.
TEST_F(RuntimeStrings, LoadingFromAnAssetReadsNothing) {
    EXPECT_EQ(loadfromasset("/sdcard/asset.bundle", "bar"), nullptr);
    EXPECT_EQ(loadfromasset(nullptr, nullptr), nullptr);
}

} // namespace
} // namespace emberline::testing
