// Managed strings from UTF-8 and UTF-16, and the runtime's type names,
// including Type_GetName called as the framework calls it: result through x8.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime-fixture.hpp"

namespace emberline::sim::testing {
namespace {

// Checks the conversions between UTF-8, UTF-16 and managed strings, then the names the runtime
// gives to types. The conversion tests run tables of inputs, malformed ones included, and compare
// whole results, so replacement characters are counted as well as detected. Type names are read
// through the Sim_ calls, through the C++ helper and through a hand-written call that passes the
// result slot in x8. Names returned as plain char pointers belong to the caller, who releases them
// with Sim_free.
std::u16string unitsOf(Il2CppString* string) {
    // Built from pointer and length, not up to a terminator, so a string such as a\0b keeps all
    // three units.
    return {Sim_string_chars(string), static_cast<size_t>(Sim_string_length(string))};
}

// Calls Type_GetName with the result slot in x8, the way a caller that knows
// only the runtime's calling convention does.
SimRuntimeString typeNameThroughX8(const Il2CppType* type, int32_t format) {
    SimRuntimeString result = {nullptr, 0, 0};
    // The asm names pin the operands to the argument registers and to x8. Nothing may be called
    // between these declarations and the asm statement, since a call could overwrite the
    // registers.
    register const Il2CppType* x0 asm("x0") = type;
    register int64_t x1 asm("x1") = format;
    register SimRuntimeString* x8 asm("x8") = &result;
    // The three operands are read-write because the callee may change its argument registers. x30
    // is listed since bl overwrites the return address, and memory since the callee fills result
    // through x8, a store the compiler can't see.
    asm volatile("bl Type_GetName"
                 : "+r"(x0), "+r"(x1), "+r"(x8)
                 :
                 : "x2", "x3", "x4", "x5", "x6", "x7", "x9", "x10", "x11", "x12", "x13", "x14", "x15", "x16",
                   "x17", "x30", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", "v18", "v19",
                   "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31", "cc",
                   "memory");
    return result;
}

using SimRuntimeStrings = StartedRuntime;

TEST_F(SimRuntimeStrings, Utf8IsDecodedIntoUtf16) {
    struct Case {
        // A std::string carries its length, which lets the last case contain a zero byte.
        std::string utf8;
        std::u16string expected;
    };
    // A sequence that starts correctly but is cut short gives one U+FFFD for the whole prefix: E2
    // 82 before x gives one. A byte that can't continue the sequence ends it instead: A0 may not
    // follow ED, so ED, A0 and 80 give one each. Some literals are split in two because a
    // following b would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"", u""},
        {"Emberline", u"Emberline"},
        {"caf\xC3\xA9", u"caf\u00E9"},         // two bytes
        {"\xE2\x82\xAC 5", u"\u20AC 5"},       // three bytes
        {"\xF0\x9F\x94\xA5!", u"\U0001F525!"}, // four bytes: a surrogate pair
        {"a\x80"
         "b",
         u"a\uFFFDb"},       // a stray continuation byte
        {"\xC3", u"\uFFFD"}, // cut short at the end
        {"\xE2\x82"
         "x",
         u"\uFFFDx"},                                      // cut short before an ASCII byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xFF", u"\uFFFD"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        Il2CppString* string = Sim_string_new_len(c.utf8.data(), static_cast<uint32_t>(c.utf8.size()));
        ASSERT_NE(string, nullptr);
        EXPECT_EQ(string->object.klass, il2cpp_defaults.string_class);
        EXPECT_EQ(unitsOf(string), c.expected) << c.utf8;
        EXPECT_EQ(string->chars[string->length], 0) << "terminated after its length";
    }
    // The explicit length wins over the terminator: only the first three of six bytes are taken.
    EXPECT_EQ(Sim_string_length(Sim_string_new_len("abcdef", 3)), 3);
}

TEST_F(SimRuntimeStrings, TheOtherConstructorsAndTheLayout) {
    Il2CppString* string = Sim_string_new("h\xC3\xA9llo");
    EXPECT_EQ(unitsOf(string), u"h\u00E9llo");
    // The characters follow a 16-byte header and a 4-byte length. The next line reads that length
    // at offset 16: five units, although the é took two bytes in UTF-8.
    EXPECT_EQ(reinterpret_cast<char*>(Sim_string_chars(string)) - reinterpret_cast<char*>(string), 20);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(string) + 16), 5);
    const char16_t units[] = u"\U0001F525x";
    // The length counts UTF-16 units, not characters: the surrogate pair takes two and x one.
    EXPECT_EQ(unitsOf(Sim_string_new_utf16(units, 3)), u"\U0001F525x");
    EXPECT_EQ(Sim_string_new(nullptr), nullptr);
    // Zero units give a real, empty string, whereas a null source above gives null.
    EXPECT_EQ(Sim_string_length(Sim_string_new_utf16(units, 0)), 0);
    Il2CppString* interned = Sim_string_intern(string);
    // Interning goes by content: a separately allocated string with the same text returns the
    // first one.
    EXPECT_EQ(Sim_string_intern(Sim_string_new("h\xC3\xA9llo")), interned);
    EXPECT_EQ(Sim_string_is_interned(Sim_string_new("other")), nullptr);
}

TEST_F(SimRuntimeStrings, Utf16IsEncodedIntoUtf8) {
    struct Case {
        std::u16string utf16;
        std::string expected;
    };
    // A surrogate without its partner becomes U+FFFD, encoded as EF BF BD. The lone ones are built
    // from a single unit because a string literal can't spell them as universal character names.
    const Case cases[] = {{u"", ""},
                          {u"IL2CPP Root Domain", "IL2CPP Root Domain"},
                          {u"caf\u00E9 \u20AC", "caf\xC3\xA9 \xE2\x82\xAC"},
                          {u"\U0001F525", "\xF0\x9F\x94\xA5"},
                          {std::u16string(1, u'\xD83D') + u"x", "\xEF\xBF\xBDx"}, // unpaired
                          {std::u16string(1, u'\xDD25'), "\xEF\xBF\xBD"}};
    for (const Case& c : cases) {
        char* utf8 = Sim_Utf16ToUtf8(c.utf16.c_str());
        ASSERT_NE(utf8, nullptr);
        EXPECT_EQ(std::string(utf8), c.expected);
        Sim_free(utf8);
    }
    EXPECT_EQ(Sim_Utf16ToUtf8(nullptr), nullptr);
}

TEST_F(SimRuntimeStrings, TypeNamesInEachFormat) {
    Il2CppClass* list = builtListOfInt();
    ASSERT_NE(list, nullptr);
    Il2CppClass* inner = nullptr;
    void* iter = nullptr;
    inner = Sim_class_get_nested_types(classNamed(game(), "Levels", "Outer"), &iter);
    ASSERT_NE(inner, nullptr);
    const std::string corlibName =
        "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
    const std::string gameName = "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
    struct Case {
        const Il2CppType* type;
        std::string il, reflection, fullName;
    };
    // The formats differ in three places. Nested types use / in the IL form and + in the others.
    // Generic arguments stand in <>, in [] or, in the full name, as assembly-qualified names. An
    // open definition lists its parameters in the first two forms but not in the full name. The
    // by-reference this_arg adds & in all three.
    const Case cases[] = {
        {&il2cpp_defaults.int32_class->byval_arg, "System.Int32", "System.Int32", "System.Int32"},
        {&Sim_array_class_get(il2cpp_defaults.int32_class, 1)->byval_arg, "System.Int32[]", "System.Int32[]",
         "System.Int32[]"},
        {&Sim_bounded_array_class_get(il2cpp_defaults.int32_class, 2, false)->byval_arg, "System.Int32[,]",
         "System.Int32[,]", "System.Int32[,]"},
        {&inner->byval_arg, "Levels.Outer/Inner", "Levels.Outer+Inner", "Levels.Outer+Inner"},
        {&inner->this_arg, "Levels.Outer/Inner&", "Levels.Outer+Inner&", "Levels.Outer+Inner&"},
        {&classNamed(game(), "", "GameEnergyUIPanel")->byval_arg, "GameEnergyUIPanel", "GameEnergyUIPanel",
         "GameEnergyUIPanel"},
        {&list->byval_arg, "System.Collections.Generic.List`1<System.Int32>",
         "System.Collections.Generic.List`1[System.Int32]",
         "System.Collections.Generic.List`1[[System.Int32, " + corlibName + "]]"},
        {&classNamed(corlib(), "System.Collections.Generic", "Dictionary`2")->byval_arg,
         "System.Collections.Generic.Dictionary`2<TKey,TValue>",
         "System.Collections.Generic.Dictionary`2[TKey,TValue]", "System.Collections.Generic.Dictionary`2"},
    };
    for (const Case& c : cases) {
        char* il = Sim_type_get_name(c.type);
        EXPECT_EQ(std::string(il), c.il);
        Sim_free(il);
        EXPECT_EQ(runtime::typeName(c.type, IL2CPP_TYPE_NAME_FORMAT_REFLECTION), c.reflection);
        EXPECT_EQ(runtime::typeName(c.type, IL2CPP_TYPE_NAME_FORMAT_FULL_NAME), c.fullName);
    }
    char* qualified = Sim_type_get_assembly_qualified_name(&list->byval_arg);
    // The brackets are doubled because an argument's qualified name contains commas itself: the
    // outer pair holds the list and the inner pair one argument. The list's own assembly follows
    // at the end.
    EXPECT_EQ(std::string(qualified),
              "System.Collections.Generic.List`1[[System.Int32, " + corlibName + "]], " + corlibName);
    Sim_free(qualified);
    qualified = Sim_type_get_assembly_qualified_name(&inner->byval_arg);
    EXPECT_EQ(std::string(qualified), "Levels.Outer+Inner, " + gameName);
    Sim_free(qualified);
    EXPECT_EQ(Sim_type_get_name(nullptr), nullptr);
}

TEST_F(SimRuntimeStrings, TypeGetNameReturnsItsStringThroughX8) {
    Il2CppClass* colour = classNamed(coreModule(), "UnityEngine", "Color");
    SimRuntimeString name = typeNameThroughX8(&colour->byval_arg, IL2CPP_TYPE_NAME_FORMAT_REFLECTION);
    ASSERT_NE(name.chars, nullptr);
    EXPECT_STREQ(name.chars, "UnityEngine.Color");
    EXPECT_EQ(name.length, 17u);
    // The capacity exceeds the 17 characters, leaving room for the terminator that STREQ relies
    // on.
    EXPECT_GT(name.capacity, name.length);

    SimRuntimeString qualified =
        typeNameThroughX8(&colour->byval_arg, IL2CPP_TYPE_NAME_FORMAT_ASSEMBLY_QUALIFIED);
    EXPECT_STREQ(qualified.chars,
                 "UnityEngine.Color, UnityEngine.CoreModule, Version=0.0.0.0, Culture=neutral, "
                 "PublicKeyToken=null");
    // The characters stay where they are until handed over.
    const char* first = name.chars;
    // Taking hands over the buffer itself, with no copy, and empties the source, so the characters
    // have one owner and are freed once.
    char* taken = Sim_TakeRuntimeString(&name);
    EXPECT_EQ(taken, first);
    EXPECT_EQ(name.chars, nullptr);
    EXPECT_EQ(name.length, 0u);
    Sim_free(taken);
    // Taking from an emptied string gives an allocated "" and not null, so callers can use and
    // free the result without a check.
    char* empty = Sim_TakeRuntimeString(&name);
    EXPECT_STREQ(empty, "");
    Sim_free(empty);
}

} // namespace
} // namespace emberline::sim::testing
