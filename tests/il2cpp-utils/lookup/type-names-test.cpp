// Type names and type compatibility, on the stand-in's classes.

#include <sstream>

#include "build-info.hpp"
#include "game-runtime.hpp"
#include "il2cpp-utils.hpp"

namespace emberline::testing {
namespace {

using il2cpp_utils::ClassStandardName;
using il2cpp_utils::IsConvertible;
using il2cpp_utils::TypeGetSimpleName;

class TypeNames : public GameRuntime {
protected:
    void SetUp() override {
        GameRuntime::SetUp();
        bind();
    }
    static const Il2CppType* typeOf(Il2CppClass* klass) { return il2cpp_functions::class_get_type(klass); }
    static const Il2CppType* typeOf(const char* namespaze, const char* name) {
        return typeOf(classNamed(namespaze, name));
    }
};

TEST_F(TypeNames, BuiltInClassesReadAsKeywordsAndOthersAsTheRuntimesName) {
    const std::pair<const char*, const char*> cases[] = {
        {"Boolean", "bool"},
        {"Byte", "byte"},
        {"SByte", "sbyte"},
        {"Char", "char"},
        {"Single", "float"},
        {"Double", "double"},
        {"Int16", "short"},
        {"UInt16", "ushort"},
        {"Int32", "int"},
        {"UInt32", "uint"},
        {"Int64", "long"},
        {"UInt64", "ulong"},
        {"Object", "object"},
        {"String", "string"},
        {"Void", "void"},
        {"IntPtr", "System.IntPtr"},
        {"UIntPtr", "System.UIntPtr"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_STREQ(TypeGetSimpleName(typeOf("System", name)), expected) << name;
    Il2CppClass* intArray = il2cpp_functions::array_class_get(classNamed("System", "Int32"), 1);
    EXPECT_STREQ(TypeGetSimpleName(typeOf(intArray)), "System.Int32[]");
}

TEST_F(TypeNames, KeywordsMissingAtTheFirstCallAreAddedLater) {
    // A runtime whose defaults are not all filled yet: the first name asked for
    // finds no keyword for int; once the default is there, it does.
    auto* defaults = const_cast<Il2CppDefaults*>(il2cpp_functions::defaults);
    ASSERT_NE(defaults, nullptr);
    Il2CppClass* int32 = defaults->int32_class;
    defaults->int32_class = nullptr;
    EXPECT_STREQ(TypeGetSimpleName(typeOf(int32)), "System.Int32");
    EXPECT_STREQ(TypeGetSimpleName(typeOf("System", "String")), "string");
    defaults->int32_class = int32;
    EXPECT_STREQ(TypeGetSimpleName(typeOf(int32)), "int");
}

TEST_F(TypeNames, StandardNamesShowNamespaceNestingAndGenericArguments) {
    Il2CppClass* listOfInt = il2cpp_functions::class_from_il2cpp_type(il2cpp_functions::field_get_type(
        il2cpp_functions::class_get_field_from_name(classNamed("", "GameSession"), "scores")));
    ASSERT_NE(listOfInt, nullptr);
    void* iterator = nullptr;
    Il2CppClass* enumerator = il2cpp_functions::class_get_nested_types(listOfInt, &iterator);
    ASSERT_NE(enumerator, nullptr);
    // A class nested in the instance List<int> (the record copied, its
    // declaring class the instance).
    Il2CppClass nestedInInstance = *enumerator;
    nestedInInstance.declaringType = listOfInt;
    nestedInInstance.klass = &nestedInInstance;
    struct Case {
        Il2CppClass* klass;
        bool generics;
        const char* expected;
    };
    const Case cases[] = {
        {classNamed("UnityEngine", "Color"), true, "UnityEngine::Color"},
        {classNamed("", "GameEnergyUIPanel"), true, "::GameEnergyUIPanel"},
        {classNamed("Levels", "Outer/Inner"), false, "Levels::Outer/Inner"},
        {classNamed("Levels", "Outer/Inner/Deeper"), true, "Levels::Outer/Inner/Deeper"},
        {listOfInt, true, "System.Collections.Generic::List`1<int>"},
        {listOfInt, false, "System.Collections.Generic::List`1"},
        {enumerator, true, "System.Collections.Generic::List`1/Enumerator"},
        // The declaring class's arguments are shown even when none are asked for.
        {&nestedInInstance, false, "System.Collections.Generic::List`1<int>/Enumerator"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassStandardName(c.klass, c.generics), c.expected);
}

TEST_F(TypeNames, GenericRecordsWithoutArgumentsOrClass) {
    Il2CppGenericClass none{kIl2CppInvalidIndex, {nullptr, nullptr}, nullptr};
    std::ostringstream out;
    il2cpp_utils::GenericsToStringHelper(&none, out);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"Missing class_inst! Trying method_inst?",
                                                    "context->class_inst missing for genClass!"}));
    EXPECT_EQ(il2cpp_utils::GenericClassStandardName(&none), "?");

    const Il2CppType* arguments[] = {typeOf("System", "String"), typeOf("System", "Int32")};
    Il2CppGenericInst methodArguments{2, arguments};
    Il2CppGenericClass methodOnly{kIl2CppInvalidIndex, {nullptr, &methodArguments}, nullptr};
    clearLog();
    il2cpp_utils::GenericsToStringHelper(&methodOnly, out);
    EXPECT_EQ(out.str(), "<string, int>");
    EXPECT_EQ(logTexts(), std::vector<std::string>{"Missing class_inst! Trying method_inst?"});
    Il2CppGenericInst noArguments{0, nullptr};
    Il2CppGenericClass empty{kIl2CppInvalidIndex, {&noArguments, nullptr}, nullptr};
    std::ostringstream emptyOut;
    il2cpp_utils::GenericsToStringHelper(&empty, emptyOut);
    EXPECT_EQ(emptyOut.str(), "<>");
}

TEST_F(TypeNames, ConvertibleByEqualityParentsEnumsAndInterfaces) {
    Il2CppClass* listOfInt = il2cpp_functions::class_from_il2cpp_type(il2cpp_functions::field_get_type(
        il2cpp_functions::class_get_field_from_name(classNamed("", "GameSession"), "scores")));
    void* iterator = nullptr;
    Il2CppClass* firstInterface = il2cpp_functions::class_get_interfaces(listOfInt, &iterator);
    ASSERT_NE(firstInterface, nullptr);
    struct Case {
        const Il2CppType* to;
        const Il2CppType* from;
        bool expected;
        const char* why;
    };
    const Case cases[] = {
        {typeOf("System", "Int32"), typeOf("System", "Int32"), true, "equal"},
        {typeOf("System", "Object"), typeOf("System", "Int32"), true, "through the parents"},
        {typeOf("", "NoteType"), typeOf("System", "Int32"), true, "an enum's underlying type"},
        {typeOf("System", "Int32"), typeOf("System", "Object"), false, "a base is not a derived class"},
        {typeOf("System", "Int32"), typeOf("System", "Int64"), false, "no widening"},
        {typeOf("UnityEngine.UI", "Graphic"), typeOf("UnityEngine.UI", "Image"), true, "a base class"},
        {typeOf(firstInterface), typeOf(listOfInt), true, "a listed interface"},
        {typeOf(firstInterface), typeOf("System", "Int32"), false, "an interface not listed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsConvertible(c.to, c.from), c.expected) << c.why;

    clearLog();
    ASSERT_TRUE(IsConvertible(typeOf("System", "Int32"), typeOf("System", "Int32")));
    EXPECT_EQ(logLines(), (std::vector<LogLine>{{ANDROID_LOG_DEBUG, EMBERLINE_LOG_TAG,
                                                 "IsConvertible: types equal (int), returning true"}}));
    clearLog();
    ASSERT_FALSE(IsConvertible(typeOf("System", "Int32"), typeOf("System", "Object")));
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"int (8) != object (1c)",
                                                    "IsConvertible: no match found, returning false!"}));
}

TEST_F(TypeNames, ParameterMatchCountsFirst) {
    Il2CppClass* overloads = classNamed("", "Overloads");
    const MethodInfo* pickInt = methodNamed(overloads, "Pick", 1);
    const MethodInfo* constructor = methodNamed(overloads, ".ctor", 0);
    const Il2CppType* intType = typeOf("System", "Int32");
    clearLog();
    EXPECT_TRUE(il2cpp_utils::ParameterMatch(constructor, nullptr, 0));
    EXPECT_FALSE(il2cpp_utils::ParameterMatch(constructor, &intType, 1));
    EXPECT_TRUE(logLines().empty()) << "no comparison when the counts decide";
    EXPECT_TRUE(il2cpp_utils::ParameterMatch(pickInt, &intType, 1));
    const Il2CppClass* classes[] = {classNamed("System", "Int32"), classNamed("UnityEngine", "Color")};
    EXPECT_EQ(il2cpp_utils::ClassVecToTypes({classes[0], classes[1]}),
              (std::vector<const Il2CppType*>{intType, typeOf("UnityEngine", "Color")}));
}

} // namespace
} // namespace emberline::testing
