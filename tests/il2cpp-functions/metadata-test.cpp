// Metadata access through the bound table, over the stand-in's global
// metadata: the header read once, the index arithmetic against the runtime's
// own classes, the -1 rules, and the runtime's type-name formatter.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "il2cpp-functions.hpp"
#include "log-capture.hpp"
#include "simulated-device.hpp"

namespace {

namespace f = il2cpp_functions;
using emberline::testing::clearLog;
using emberline::testing::logTexts;
using emberline::testing::runtimeLibraryPath;
using emberline::testing::SimulatedDevice;

class Il2CppFunctionsMetadata : public testing::Test {
protected:
    // Init runs once the runtime is open and started, and the log is cleared after it. Init does
    // not read the metadata header, so the header's five lines still fall to the first accessor
    // each test calls.
    void SetUp() override {
        ASSERT_TRUE(device_.openRuntime(true)) << device_.error();
        f::Init();
        ASSERT_TRUE(f::initialized);
        clearLog();
    }

    // Looks through the runtime's assemblies for an image by its full name, .dll included. A miss
    // is recorded as a failure without ending the test, and the caller gets null.
    static const Il2CppImage* image(const char* name) {
        size_t count = 0;
        const Il2CppAssembly** assemblies = f::domain_get_assemblies(f::domain_get(), &count);
        for (size_t i = 0; i < count; ++i) {
            const Il2CppImage* candidate = f::assembly_get_image(assemblies[i]);
            if (std::strcmp(f::image_get_name(candidate), name) == 0) return candidate;
        }
        ADD_FAILURE() << "no image " << name;
        return nullptr;
    }

    // GoogleTest's fatal assertions work only in functions returning void, so a missing class is
    // recorded with EXPECT and null is returned. Callers have to check the result before they
    // dereference it.
    static Il2CppClass* findClass(const char* imageName, const char* namespaze, const char* name) {
        Il2CppClass* klass = f::class_from_name(image(imageName), namespaze, name);
        EXPECT_NE(klass, nullptr) << namespaze << "." << name;
        return klass;
    }

    // The runtime's own count of type definitions.
    static int32_t typeDefinitionCount() {
        // Despite its name the header field is a size in bytes, so it is divided by the size of
        // one record: 9200 bytes with records of 92 would make 100 definitions. The pointer leads
        // to the runtime's own variable, hence the two dereferences.
        return (*f::s_GlobalMetadataHeaderPtr)->typeDefinitionsCount / IL2CPP_TYPE_DEFINITION_SIZE;
    }

    SimulatedDevice device_{runtimeLibraryPath("il2cpp")};
};

TEST_F(Il2CppFunctionsMetadata, TheHeaderIsReadOnceWithItsFiveLines) {
    // Read through the runtime's variable, not through s_GlobalMetadataHeader, which is the bound
    // table's own pointer and stays null until an accessor first fills it.
    const Il2CppGlobalMetadataHeader* header = *f::s_GlobalMetadataHeaderPtr;
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(f::s_GlobalMetadataHeader, nullptr) << "nothing is read before the first access";
    // Four different accessors, two of them with -1, share one read of the header. Whichever comes
    // first writes the five lines and the others add nothing.
    f::MetadataCache_GetTypeDefinitionFromIndex(0);
    f::MetadataCache_GetStringFromIndex(0);
    f::MetadataCache_GetExportedTypeFromIndex(-1);
    f::MetadataCache_GetGenericContainerFromIndex(-1);
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{
                  "sanity: FAB11BAF (should be 0xFAB11BAF)",
                  "version: 24",
                  "typeDefinitionsOffset: " + std::to_string(header->typeDefinitionsOffset),
                  "exportedTypeDefinitionsOffset: " + std::to_string(header->exportedTypeDefinitionsOffset),
                  "nestedTypesOffset: " + std::to_string(header->nestedTypesOffset),
              }));
    // The same address as the runtime's, so the accessors work on the runtime's metadata in place
    // and not on a copy.
    EXPECT_EQ(f::s_GlobalMetadataHeader, header);
    EXPECT_EQ(f::s_GlobalMetadata, *f::s_GlobalMetadataPtr);
}

TEST_F(Il2CppFunctionsMetadata, DefinitionAndIndexAreInverseOverEveryTypeDefinition) {
    int32_t count = typeDefinitionCount();
    // Without a lower bound a count of zero would skip the loop and the test would pass without
    // comparing anything.
    ASSERT_GT(count, 50);
    for (int32_t index = 0; index < count; ++index) {
        Il2CppClass* klass = f::MetadataCache_GetTypeInfoFromTypeDefinitionIndex(index);
        ASSERT_NE(klass, nullptr) << index;
        // Compares addresses, not contents: the index arithmetic must land on the very record the
        // runtime's class points to. The next check goes the other way, from the class back to the
        // index.
        EXPECT_EQ(f::MetadataCache_GetTypeDefinitionFromIndex(index), klass->typeDefinition) << index;
        EXPECT_EQ(f::MetadataCache_GetIndexForTypeDefinition(klass), index) << klass->name;
        EXPECT_STREQ(f::MetadataCache_GetStringFromIndex(klass->typeDefinition->nameIndex), klass->name);
    }
}

TEST_F(Il2CppFunctionsMetadata, MinusOneIsNone) {
    EXPECT_EQ(f::MetadataCache_GetTypeDefinitionFromIndex(-1), nullptr);
    EXPECT_EQ(f::MetadataCache_GetGenericContainerFromIndex(-1), nullptr);
    EXPECT_EQ(f::MetadataCache_GetGenericParameterFromIndex(-1), nullptr);
    // This accessor returns an index and not a pointer, so its answer for none is -1 where the
    // three above give null.
    EXPECT_EQ(f::MetadataCache_GetExportedTypeFromIndex(-1), -1);
    // Only the header's lines: -1 is an answer, not a failure.
    EXPECT_EQ(logTexts().size(), 5u);
}

// A class built from no type definition has no index: a distance from null
// would be a garbage index into the runtime's own records.
TEST_F(Il2CppFunctionsMetadata, ClassesWithoutADefinitionHaveNoIndex) {
    Il2CppClass* int32 = findClass("mscorlib.dll", "System", "Int32");
    Il2CppClass* list = findClass("mscorlib.dll", "System.Collections.Generic", "List`1");
    ASSERT_TRUE(int32 && list);
    // A pointer type put together by hand: the tag says pointer and data.type names the type
    // pointed to, here Int32. The braces zero the remaining fields.
    Il2CppType pointer{};
    pointer.data.type = f::class_get_type(int32);
    pointer.type = IL2CPP_TYPE_PTR;
    FieldInfo* items = f::class_get_field_from_name(list, "_items"); // T[]
    ASSERT_NE(items, nullptr);
    // The field's type is an array of the generic parameter, so the element class of this array
    // class, taken in the table below, is the class of T itself.
    Il2CppClass* parameterArray = f::class_from_type(f::field_get_type(items));
    ASSERT_NE(parameterArray, nullptr);
    Il2CppClass* builtListOfInt = nullptr;
    const Il2CppMetadataRegistration* registration = *f::s_Il2CppMetadataRegistrationPtr;
    // cached_class is null for an instance the runtime has not built yet, so those are skipped.
    // The type argument is not looked at and the last match wins, so any built generic instance
    // serves here.
    for (int32_t i = 0; i < registration->genericClassesCount; ++i)
        if (Il2CppClass* klass = registration->genericClasses[i]->cached_class; klass && klass->generic_class)
            builtListOfInt = klass;
    struct Case {
        const char* what;
        Il2CppClass* klass;
    };
    const Case cases[] = {
        {"int[]", f::array_class_get(int32, 1)},
        {"int*", f::class_from_il2cpp_type(&pointer)},
        {"T of List`1", f::class_get_element_class(parameterArray)},
        {"a generic instance", builtListOfInt},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.klass, nullptr) << c.what;
        EXPECT_EQ(c.klass->typeDefinition, nullptr) << c.what;
        EXPECT_EQ(f::MetadataCache_GetIndexForTypeDefinition(c.klass), -1) << c.what;
    }
    // A null class also gives -1, but with a line in the log. back() looks at the newest line
    // only, so this call has to come after the cases above.
    EXPECT_EQ(f::MetadataCache_GetIndexForTypeDefinition(nullptr), -1);
    EXPECT_EQ(logTexts().back(), "il2cpp_functions: MetadataCache_GetIndexForTypeDefinition: null class");
}

TEST_F(Il2CppFunctionsMetadata, RecordsOfTheSectionsAreTheRuntimesOwn) {
    // A generic definition's container and its parameter.
    Il2CppClass* list = findClass("mscorlib.dll", "System.Collections.Generic", "List`1");
    ASSERT_NE(list, nullptr);
    const Il2CppGenericContainer* container =
        f::MetadataCache_GetGenericContainerFromIndex(list->genericContainerIndex);
    ASSERT_NE(container, nullptr);
    // The container names its owner by type definition index, so going from the class to its
    // container and back must end at the same index.
    EXPECT_EQ(container->ownerIndex, f::MetadataCache_GetIndexForTypeDefinition(list));
    EXPECT_EQ(container->type_argc, 1);
    // With a type_argc of 1 the start index is also the index of the only parameter, T.
    const Il2CppGenericParameter* parameter =
        f::MetadataCache_GetGenericParameterFromIndex(container->genericParameterStart);
    ASSERT_NE(parameter, nullptr);
    EXPECT_STREQ(f::MetadataCache_GetStringFromIndex(parameter->nameIndex), "T");

    // A nested type, through the nested type indices.
    Il2CppClass* outer = findClass("Assembly-CSharp.dll", "Levels", "Outer");
    ASSERT_NE(outer, nullptr);
    const Il2CppTypeDefinition* definition = outer->typeDefinition;
    // Makes sure that nestedTypesStart refers to a real entry before it is used as an index.
    ASSERT_GE(definition->nested_type_count, 1);
    Il2CppClass* inner = f::MetadataCache_GetNestedTypeFromIndex(definition->nestedTypesStart);
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner->name, "Inner");
    EXPECT_EQ(inner->declaringType, outer);

    // UnityEngine.UI forwards UnityEngine.Color and one stripped type.
    const Il2CppImage* ui = image("UnityEngine.UI.dll");
    // Exactly two entries, so start and start + 1 are both in range. The first resolves to a
    // definition in another image and the second, for the stripped type, to -1.
    ASSERT_EQ(ui->exportedTypeCount, 2u);
    TypeDefinitionIndex color = f::MetadataCache_GetExportedTypeFromIndex(ui->exportedTypeStart);
    EXPECT_EQ(f::MetadataCache_GetTypeInfoFromTypeDefinitionIndex(color),
              findClass("UnityEngine.CoreModule.dll", "UnityEngine", "Color"));
    EXPECT_EQ(f::MetadataCache_GetExportedTypeFromIndex(ui->exportedTypeStart + 1), -1);
}

TEST_F(Il2CppFunctionsMetadata, TypeNamesAreTheRuntimesOwnText) {
    Il2CppClass* int32 = findClass("mscorlib.dll", "System", "Int32");
    // The lookup separates a nested type from its outer type with a slash, while the formatted
    // name checked at the end uses a dot: Outer/Inner is found here and prints as
    // Levels.Outer.Inner.
    Il2CppClass* inner = f::class_from_name(image("Assembly-CSharp.dll"), "Levels", "Outer/Inner");
    Il2CppClass* builtListOfInt = nullptr;
    const Il2CppMetadataRegistration* registration = *f::s_Il2CppMetadataRegistrationPtr;
    for (int32_t i = 0; i < registration->genericClassesCount; ++i)
        if (Il2CppClass* klass = registration->genericClasses[i]->cached_class; klass && klass->generic_class)
            builtListOfInt = klass;
    struct Case {
        const char* what;
        Il2CppClass* klass;
    };
    for (const Case& c : {Case{"a keyword type", int32}, Case{"a nested type", inner},
                          Case{"a generic instance", builtListOfInt}}) {
        ASSERT_NE(c.klass, nullptr) << c.what;
        const Il2CppType* type = f::class_get_type(c.klass);
        const char* name = f::Type_GetName(type, IL2CPP_TYPE_NAME_FORMAT_IL);
        ASSERT_NE(name, nullptr) << c.what;
        // The exported function's string is the caller's to release with the runtime's free, and
        // it is compared before that. The text from Type_GetName is not freed here.
        char* exported = f::type_get_name(type);
        EXPECT_STREQ(name, exported) << c.what;
        f::free(exported);
        const char* qualified = f::Type_GetName(type, IL2CPP_TYPE_NAME_FORMAT_ASSEMBLY_QUALIFIED);
        char* exportedQualified = f::type_get_assembly_qualified_name(type);
        EXPECT_STREQ(qualified, exportedQualified) << c.what;
        f::free(exportedQualified);
    }
    // Has to stay after the loop, whose assertion has by then shown that inner is not null.
    EXPECT_STREQ(f::Type_GetName(f::class_get_type(inner), IL2CPP_TYPE_NAME_FORMAT_IL), "Levels.Outer.Inner");
}

TEST_F(Il2CppFunctionsMetadata, WithoutTheFormatterTypeNamesAreNullWithoutACall) {
    Il2CppClass* int32 = findClass("mscorlib.dll", "System", "Int32");
    clearLog();
    // Puts the table in the state it has when the formatter was not found. The wrapper must test
    // the entry before calling through it, answer null and write one line.
    f::_Type_GetName_ = nullptr;
    EXPECT_EQ(f::Type_GetName(f::class_get_type(int32), IL2CPP_TYPE_NAME_FORMAT_IL), nullptr);
    EXPECT_EQ(logTexts(),
              std::vector<std::string>{
                  "il2cpp_functions: Type_GetName: the runtime's type name formatter was not found"});
}

// The runtime fills its metadata variables when it starts: before that the
// accessors say so on every call, and the first call afterwards reads them.
TEST(Il2CppFunctionsMetadataBeforeStart, AccessWaitsForTheRuntimesMetadata) {
    SimulatedDevice device(runtimeLibraryPath("il2cpp"));
    // With false the library is opened but the runtime is not started, so its metadata variables
    // are still empty. Init succeeds all the same, since it needs the addresses of those variables
    // and not their contents.
    ASSERT_TRUE(device.openRuntime(false)) << device.error();
    f::Init();
    ASSERT_TRUE(f::initialized);
    // Two rounds with the log cleared before each, to show that the refusal is not remembered and
    // is logged again. Index 0 is valid once the runtime has started, so null here can come only
    // from the missing metadata.
    for (int attempt = 0; attempt < 2; ++attempt) {
        clearLog();
        EXPECT_EQ(f::MetadataCache_GetTypeDefinitionFromIndex(0), nullptr);
        EXPECT_EQ(logTexts(),
                  std::vector<std::string>{"il2cpp_functions: MetadataCache_GetTypeDefinitionFromIndex: "
                                           "the runtime has not loaded its metadata"});
    }
    EXPECT_EQ(f::s_GlobalMetadataHeader, nullptr);
    // Starts the runtime by hand through its own export. Init is not called again: the table
    // already holds the addresses of the variables this call fills.
    auto init = reinterpret_cast<int (*)(const Il2CppChar*)>(dlsym(device.handle(), "il2cpp_init_utf16"));
    ASSERT_EQ(init(u"IL2CPP Root Domain"), 1);
    clearLog();
    EXPECT_NE(f::MetadataCache_GetTypeDefinitionFromIndex(0), nullptr);
    // The five header lines appear now, at the first access that finds metadata, which shows that
    // the refused calls did not use up the single read.
    EXPECT_EQ(logTexts().size(), 5u);
}

} // namespace
