// Managed strings from UTF-8 and UTF-16, and the runtime's type names,
// including Type_GetName called as the framework calls it: result through x8.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime-fixture.hpp"

namespace emberline::sim::testing {
namespace {

std::u16string unitsOf(Il2CppString* string) {
    return {Sim_string_chars(string), static_cast<size_t>(Sim_string_length(string))};
}

// Calls Type_GetName with the result slot in x8, the way a caller that knows
// only the runtime's calling convention does.
SimRuntimeString typeNameThroughX8(const Il2CppType* type, int32_t format) {
    SimRuntimeString result = {};
    register const Il2CppType* x0 asm("x0") = type;
    register int64_t x1 asm("x1") = format;
    register SimRuntimeString* x8 asm("x8") = &result;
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

// A text with any ill-formed part gives an empty string, not one with U+FFFD.
TEST_F(SimRuntimeStrings, Utf8IsDecodedIntoUtf16AndIllFormedTextGivesAnEmptyString) {
    struct Case {
        std::string utf8;
        std::u16string expected;
    };
    const Case cases[] = {
        {"", u""},
        {"Emberline", u"Emberline"},
        {"caf\xC3\xA9", u"caf\u00E9"},         // two bytes
        {"\xE2\x82\xAC 5", u"\u20AC 5"},       // three bytes
        {"\xF0\x9F\x94\xA5!", u"\U0001F525!"}, // four bytes: a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},   // the last code point
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"a\x80"
         "b",
         u""},         // a stray continuation byte
        {"\xC3", u""}, // cut short at the end
        {"\xE2\x82"
         "x",
         u""},                     // cut short before an ASCII byte
        {"\xC0\xAF", u""},         // overlong
        {"\xE0\x80\xAF", u""},     // overlong in three bytes
        {"\xED\xA0\x80", u""},     // an encoded surrogate
        {"\xF4\x90\x80\x80", u""}, // above U+10FFFF
        {"\xFF", u""},
        {"good \xC3\xA9 then \xFF bad", u""}, // one bad byte empties the whole text
    };
    for (const Case& c : cases) {
        Il2CppString* string = Sim_string_new_len(c.utf8.data(), static_cast<uint32_t>(c.utf8.size()));
        ASSERT_NE(string, nullptr);
        EXPECT_EQ(string->object.klass, il2cpp_defaults.string_class);
        EXPECT_EQ(unitsOf(string), c.expected) << c.utf8;
        EXPECT_EQ(string->chars[string->length], 0) << "terminated after its length";
        if (c.utf8.find('\0') == std::string::npos)
            EXPECT_EQ(unitsOf(Sim_string_new(c.utf8.c_str())), c.expected) << "il2cpp_string_new " << c.utf8;
    }
    EXPECT_EQ(Sim_string_length(Sim_string_new_len("abcdef", 3)), 3);
    // Only the given bytes count: a bad byte after them does not.
    EXPECT_EQ(unitsOf(Sim_string_new_len("ok\xFF", 2)), u"ok");
}

TEST_F(SimRuntimeStrings, TheOtherConstructorsAndTheLayout) {
    Il2CppString* string = Sim_string_new("h\xC3\xA9llo");
    EXPECT_EQ(unitsOf(string), u"h\u00E9llo");
    EXPECT_EQ(reinterpret_cast<char*>(Sim_string_chars(string)) - reinterpret_cast<char*>(string), 20);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(string) + 16), 5);
    const char16_t units[] = u"\U0001F525x";
    EXPECT_EQ(unitsOf(Sim_string_new_utf16(units, 3)), u"\U0001F525x");
    EXPECT_EQ(Sim_string_new(nullptr), nullptr);
    EXPECT_EQ(Sim_string_length(Sim_string_new_utf16(units, 0)), 0);
    Il2CppString* interned = Sim_string_intern(string);
    EXPECT_EQ(Sim_string_intern(Sim_string_new("h\xC3\xA9llo")), interned);
    EXPECT_EQ(Sim_string_is_interned(Sim_string_new("other")), nullptr);
}

TEST_F(SimRuntimeStrings, Utf16IsEncodedIntoUtf8) {
    struct Case {
        std::u16string utf16;
        std::string expected;
    };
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

// The texts of each format, through the exports for the IL and assembly
// qualified forms and through Type_GetName (result in x8) for the others.
TEST_F(SimRuntimeStrings, TypeNamesInEachFormat) {
    Il2CppClass* listOfInt = builtListOfInt();
    ASSERT_NE(listOfInt, nullptr);
    Il2CppClass* outer = classNamed(game(), "Levels", "Outer");
    void* iter = nullptr;
    Il2CppClass* inner = Sim_class_get_nested_types(outer, &iter);
    ASSERT_NE(inner, nullptr);
    iter = nullptr;
    Il2CppClass* deeper = Sim_class_get_nested_types(inner, &iter);
    ASSERT_NE(deeper, nullptr);
    Il2CppClass* listDefinition = classNamed(corlib(), "System.Collections.Generic", "List`1");
    Il2CppClass* dictionaryDefinition = classNamed(corlib(), "System.Collections.Generic", "Dictionary`2");
    Il2CppClass* session = classNamed(game(), "", "GameSession");
    Il2CppClass* listOfString = Sim_class_from_il2cpp_type(field(session, "names")->type);
    Il2CppClass* lookup = Sim_class_from_il2cpp_type(field(session, "lookup")->type);
    Il2CppClass* imagePool = Sim_class_from_il2cpp_type(field(session, "pool")->type);
    Il2CppClass* enumeratorOfString =
        Sim_class_from_il2cpp_type(method(listOfString, "GetEnumerator", 0)->return_type);
    const Il2CppType* t = method(listDefinition, "Add", 1)->parameters[0].parameter_type;
    const Il2CppType* arrayOfT = field(listDefinition, "_items")->type;
    Class_Init(listDefinition);
    const Il2CppType* collectionOfT = &listDefinition->implementedInterfaces[0]->byval_arg;
    const Il2CppType* echoT = method(classNamed(game(), "", "Overloads"), "Echo", 1)->return_type;
    const Il2CppType* intByRef =
        method(classNamed(game(), "", "Overloads"), "TryPick", 2)->parameters[0].parameter_type;
    const Il2CppType* voidPointer = field(il2cpp_defaults.int_class, "m_value")->type;
    Il2CppClass* ints = Sim_array_class_get(il2cpp_defaults.int32_class, 1);

    const std::string corlibAssembly =
        "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
    const std::string uiAssembly = "UnityEngine.UI, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
    const std::string gameAssembly = "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
    struct Case {
        const Il2CppType* type;
        std::string il, reflection, fullName, assemblyQualified;
    };
    const Case cases[] = {
        {&il2cpp_defaults.int32_class->byval_arg, "System.Int32", "System.Int32", "System.Int32",
         "System.Int32, " + corlibAssembly},
        {&classNamed(game(), "", "GameEnergyUIPanel")->byval_arg, "GameEnergyUIPanel", "GameEnergyUIPanel",
         "GameEnergyUIPanel", "GameEnergyUIPanel, " + gameAssembly},
        // Arrays: the element, then the shape; the assembly once, at the end.
        {&ints->byval_arg, "System.Int32[]", "System.Int32[]", "System.Int32[]",
         "System.Int32[], " + corlibAssembly},
        {&Sim_bounded_array_class_get(il2cpp_defaults.int32_class, 2, false)->byval_arg, "System.Int32[,]",
         "System.Int32[,]", "System.Int32[,]", "System.Int32[,], " + corlibAssembly},
        {&Sim_bounded_array_class_get(il2cpp_defaults.int32_class, 1, true)->byval_arg, "System.Int32[*]",
         "System.Int32[*]", "System.Int32[*]", "System.Int32[*], " + corlibAssembly},
        {&ints->this_arg, "System.Int32[]&", "System.Int32[]&", "System.Int32[]&",
         "System.Int32[]&, " + corlibAssembly},
        // Nested: "." in the IL form, "+" in the others.
        {&inner->byval_arg, "Levels.Outer.Inner", "Levels.Outer+Inner", "Levels.Outer+Inner",
         "Levels.Outer+Inner, " + gameAssembly},
        {&deeper->byval_arg, "Levels.Outer.Inner.Deeper", "Levels.Outer+Inner+Deeper",
         "Levels.Outer+Inner+Deeper", "Levels.Outer+Inner+Deeper, " + gameAssembly},
        {&inner->this_arg, "Levels.Outer.Inner&", "Levels.Outer+Inner&", "Levels.Outer+Inner&",
         "Levels.Outer+Inner&, " + gameAssembly},
        {&Sim_array_class_get(inner, 1)->byval_arg, "Levels.Outer.Inner[]", "Levels.Outer+Inner[]",
         "Levels.Outer+Inner[]", "Levels.Outer+Inner[], " + gameAssembly},
        // Generic instances: the IL form cuts the name at the backtick; a full
        // name qualifies each argument.
        {&listOfInt->byval_arg, "System.Collections.Generic.List<System.Int32>",
         "System.Collections.Generic.List`1[System.Int32]",
         "System.Collections.Generic.List`1[[System.Int32, " + corlibAssembly + "]]",
         "System.Collections.Generic.List`1[[System.Int32, " + corlibAssembly + "]], " + corlibAssembly},
        {&lookup->byval_arg, "System.Collections.Generic.Dictionary<System.String,System.Int32>",
         "System.Collections.Generic.Dictionary`2[System.String,System.Int32]",
         "System.Collections.Generic.Dictionary`2[[System.String, " + corlibAssembly + "],[System.Int32, " +
             corlibAssembly + "]]",
         "System.Collections.Generic.Dictionary`2[[System.String, " + corlibAssembly + "],[System.Int32, " +
             corlibAssembly + "]], " + corlibAssembly},
        {&imagePool->byval_arg, "ObjectPool<UnityEngine.UI.Image>", "ObjectPool`1[UnityEngine.UI.Image]",
         "ObjectPool`1[[UnityEngine.UI.Image, " + uiAssembly + "]]",
         "ObjectPool`1[[UnityEngine.UI.Image, " + uiAssembly + "]], " + gameAssembly},
        {&enumeratorOfString->byval_arg, "System.Collections.Generic.List.Enumerator<System.String>",
         "System.Collections.Generic.List`1+Enumerator[System.String]",
         "System.Collections.Generic.List`1+Enumerator[[System.String, " + corlibAssembly + "]]",
         "System.Collections.Generic.List`1+Enumerator[[System.String, " + corlibAssembly + "]], " +
             corlibAssembly},
        {&Sim_array_class_get(listOfInt, 1)->byval_arg, "System.Collections.Generic.List<System.Int32>[]",
         "System.Collections.Generic.List`1[System.Int32][]",
         "System.Collections.Generic.List`1[[System.Int32, " + corlibAssembly + "]][]",
         "System.Collections.Generic.List`1[[System.Int32, " + corlibAssembly + "]][], " + corlibAssembly},
        // Generic definitions show their parameters in the IL and reflection forms only.
        {&listDefinition->byval_arg, "System.Collections.Generic.List<T>",
         "System.Collections.Generic.List`1[T]", "System.Collections.Generic.List`1",
         "System.Collections.Generic.List`1, " + corlibAssembly},
        {&dictionaryDefinition->byval_arg, "System.Collections.Generic.Dictionary<TKey,TValue>",
         "System.Collections.Generic.Dictionary`2[TKey,TValue]", "System.Collections.Generic.Dictionary`2",
         "System.Collections.Generic.Dictionary`2, " + corlibAssembly},
        // Generic parameters: the name alone, with no assembly; an instance
        // over a type's own parameter does not bracket or qualify it.
        {t, "T", "T", "T", "T"},
        {echoT, "T", "T", "T", "T"},
        {arrayOfT, "T[]", "T[]", "T[]", "T[], " + corlibAssembly},
        {collectionOfT, "System.Collections.Generic.ICollection<T>",
         "System.Collections.Generic.ICollection`1[T]", "System.Collections.Generic.ICollection`1[T]",
         "System.Collections.Generic.ICollection`1[T], " + corlibAssembly},
        // By reference and pointer types.
        {intByRef, "System.Int32&", "System.Int32&", "System.Int32&", "System.Int32&, " + corlibAssembly},
        {voidPointer, "System.Void*", "System.Void*", "System.Void*", "System.Void*, " + corlibAssembly},
    };
    for (const Case& c : cases) {
        char* il = Sim_type_get_name(c.type);
        EXPECT_EQ(std::string(il), c.il);
        Sim_free(il);
        SimRuntimeString reflection = typeNameThroughX8(c.type, IL2CPP_TYPE_NAME_FORMAT_REFLECTION);
        char* text = Sim_TakeRuntimeString(&reflection);
        EXPECT_EQ(std::string(text), c.reflection);
        Sim_free(text);
        SimRuntimeString fullName = typeNameThroughX8(c.type, IL2CPP_TYPE_NAME_FORMAT_FULL_NAME);
        text = Sim_TakeRuntimeString(&fullName);
        EXPECT_EQ(std::string(text), c.fullName);
        Sim_free(text);
        char* qualified = Sim_type_get_assembly_qualified_name(c.type);
        EXPECT_EQ(std::string(qualified), c.assemblyQualified);
        Sim_free(qualified);
    }
    EXPECT_EQ(Sim_type_get_name(nullptr), nullptr);
}

// Laid out as libc++'s std::string: a short text inside the three words, a
// long one from the runtime's operator new.
TEST_F(SimRuntimeStrings, TypeGetNameReturnsALibcxxStringThroughX8) {
    Il2CppClass* colour = classNamed(coreModule(), "UnityEngine", "Color");
    SimRuntimeString name = typeNameThroughX8(&colour->byval_arg, IL2CPP_TYPE_NAME_FORMAT_REFLECTION);
    EXPECT_EQ(name.bytes[0], 17 << 1); // short: the size, shifted, with bit 0 clear
    EXPECT_STREQ(reinterpret_cast<const char*>(name.bytes + 1), "UnityEngine.Color");

    SimRuntimeString qualified =
        typeNameThroughX8(&colour->byval_arg, IL2CPP_TYPE_NAME_FORMAT_ASSEMBLY_QUALIFIED);
    const std::string expected =
        "UnityEngine.Color, UnityEngine.CoreModule, Version=0.0.0.0, Culture=neutral, "
        "PublicKeyToken=null";
    uint64_t words[3];
    std::memcpy(words, qualified.bytes, sizeof words);
    EXPECT_EQ(words[0] & 1, 1u); // long
    EXPECT_GT(words[0] & ~uint64_t{1}, expected.size());
    EXPECT_EQ(words[1], expected.size());
    EXPECT_STREQ(reinterpret_cast<const char*>(words[2]), expected.c_str());

    // Handed over as a copy; the runtime's string is destroyed (its long
    // buffer back to the runtime's operator delete) and left empty.
    for (SimRuntimeString* string : {&name, &qualified}) {
        std::string before = runtime::runtimeStringChars(string);
        char* taken = Sim_TakeRuntimeString(string);
        EXPECT_EQ(std::string(taken), before);
        EXPECT_EQ(string->bytes[0], 0);
        EXPECT_STREQ(runtime::runtimeStringChars(string), "");
        Sim_free(taken);
    }
}

} // namespace
} // namespace emberline::sim::testing
