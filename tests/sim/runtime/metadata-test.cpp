// The global metadata block and the metadata registration, read back the way
// the framework reads them: through the header's section offsets.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime-fixture.hpp"

namespace emberline::sim::testing {
namespace {

// The framework's view of the block: the header's offsets, each section's
// record size, -1 for none.
class MetadataView {
public:
    // The block pointer is read once, here, so a view has to be made after the runtime has
    // started; the fixture's SetUp does that before a test body runs. Before a start
    // s_GlobalMetadata is null and every section address would be computed from nothing.
    MetadataView() : base_(static_cast<const uint8_t*>(s_GlobalMetadata)) {}

    // The argument is a byte offset into the header, not a field number: header(4) is the second
    // 32-bit word. memcpy reads the word without asking anything of alignment or of the header's
    // declared type. Nothing checks the offset.
    int32_t header(int offset) const {
        int32_t value;
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(s_GlobalMetadataHeader) + offset, sizeof value);
        return value;
    }
    // The record size is the literal 100, so the address does not depend on what sizeof gives for
    // the struct: index 3 lies 300 bytes into the section. Only -1 gives null; other indices are
    // not checked against the section's end.
    const Il2CppTypeDefinition* typeDefinition(int32_t index) const {
        return index == -1
                   ? nullptr
                   : reinterpret_cast<const Il2CppTypeDefinition*>(
                         base_ + header(IL2CPP_GLOBAL_METADATA_TYPE_DEFINITIONS_OFFSET_OFFSET) + index * 100);
    }
    // The index is a byte offset into the string section, not the ordinal of a string, and -1 has
    // no special meaning here. The result points into the block and ends at its terminating zero.
    const char* string(int32_t index) const {
        return reinterpret_cast<const char*>(base_ + header(IL2CPP_GLOBAL_METADATA_STRING_OFFSET_OFFSET) +
                                             index);
    }
    // Records are 16 bytes apart, so index 2 lies 32 bytes into the section. Index 0 is a real
    // container; only -1 means that there is none.
    const Il2CppGenericContainer* container(int32_t index) const {
        return index == -1 ? nullptr
                           : reinterpret_cast<const Il2CppGenericContainer*>(
                                 base_ + header(IL2CPP_GLOBAL_METADATA_GENERIC_CONTAINERS_OFFSET_OFFSET) +
                                 index * 16);
    }
    // Callers reach a parameter by adding its position to the container's genericParameterStart.
    // The index therefore counts through the whole section, not from the start of one container.
    const Il2CppGenericParameter* parameter(int32_t index) const {
        return index == -1 ? nullptr
                           : reinterpret_cast<const Il2CppGenericParameter*>(
                                 base_ + header(IL2CPP_GLOBAL_METADATA_GENERIC_PARAMETERS_OFFSET_OFFSET) +
                                 index * 16);
    }
    // Takes a position in the nested-type list, nestedTypesStart plus an ordinal, and returns a
    // type definition index. The two kinds of index are both int32_t and must not be mixed up.
    int32_t nested(int32_t index) const {
        return word(IL2CPP_GLOBAL_METADATA_NESTED_TYPES_OFFSET_OFFSET, index);
    }
    // The returned type definition index may be -1, for a forwarded type that has no definition,
    // so check it before passing it on to fullName.
    int32_t exported(int32_t index) const {
        return word(IL2CPP_GLOBAL_METADATA_EXPORTED_TYPE_DEFINITIONS_OFFSET_OFFSET, index);
    }
    // Works in bytes from the start of the section. The class must have a definition: a generic
    // instance's typeDefinition is null, which would make the distance meaningless.
    int32_t indexOf(const Il2CppClass* klass) const {
        auto distance = reinterpret_cast<const uint8_t*>(klass->typeDefinition) -
                        (base_ + header(IL2CPP_GLOBAL_METADATA_TYPE_DEFINITIONS_OFFSET_OFFSET));
        // The division below truncates, so a pointer into the middle of a record would still give
        // a plausible index. A distance of 250 would give 2; its remainder of 50 is what fails
        // here.
        EXPECT_EQ(distance % 100, 0);
        return static_cast<int32_t>(distance / 100);
    }
    // Leaves out the dot when the namespace is empty. The index must name a definition, since the
    // result of typeDefinition is used without a null check.
    std::string fullName(int32_t index) const {
        const Il2CppTypeDefinition* definition = typeDefinition(index);
        std::string ns = string(definition->namespaceIndex);
        return ns.empty() ? string(definition->nameIndex) : ns + "." + string(definition->nameIndex);
    }
    // A linear scan over the definitions of all images, in which the first match wins. A nested
    // type has an empty namespace of its own, so it is found under "" and its short name.
    int32_t find(const char* namespaze, const char* name) const {
        for (int32_t i = 0; i < s_TypeInfoDefinitionCount; ++i)
            if (std::strcmp(string(typeDefinition(i)->namespaceIndex), namespaze) == 0 &&
                std::strcmp(string(typeDefinition(i)->nameIndex), name) == 0)
                return i;
        // Records a failure without stopping the test, and the -1 returned next turns into a null
        // definition in typeDefinition.
        ADD_FAILURE() << namespaze << "." << name;
        return -1;
    }

private:
    // Reads one entry of a section made of 4-byte indices. The first argument is where the header
    // keeps the section's offset, not the offset itself, so two reads take place.
    int32_t word(int headerOffset, int32_t index) const {
        int32_t value;
        std::memcpy(&value, base_ + header(headerOffset) + index * 4, sizeof value);
        return value;
    }
    const uint8_t* base_;
};

using SimRuntimeMetadata = StartedRuntime;

TEST_F(SimRuntimeMetadata, TheHeaderIsAVersion24HeaderAtTheStartOfTheBlock) {
    MetadataView view;
    // The magic number is larger than the greatest int32_t, so the signed word from header() is
    // negative and has to be made unsigned before the comparison.
    EXPECT_EQ(static_cast<uint32_t>(view.header(0)), 0xFAB11BAFu);
    EXPECT_EQ(view.header(4), 24);
    EXPECT_EQ(static_cast<const void*>(s_GlobalMetadataHeader), s_GlobalMetadata);
    // The header's typeDefinitionsCount is a size in bytes, not a number of records: 70
    // definitions would make it 7000.
    EXPECT_EQ(s_TypeInfoDefinitionCount * 100, s_GlobalMetadataHeader->typeDefinitionsCount);
    // Every section lies inside the block, after the header.
    for (int offset : {24, 104, 120, 128, 160, 264})
        EXPECT_GE(view.header(offset), 272) << offset;
}

// For every type definition: its name through the string offset is its
// class's name, the class points at the definition, and the framework's index
// arithmetic gives the index back.
TEST_F(SimRuntimeMetadata, EveryClassPointsAtItsDefinitionByExactIndex) {
    MetadataView view;
    // Keeps the loop below from passing on an empty or nearly empty table. It is an ASSERT because
    // the remaining checks would then prove little.
    ASSERT_GT(s_TypeInfoDefinitionCount, 60);
    for (int32_t i = 0; i < s_TypeInfoDefinitionCount; ++i) {
        const Il2CppTypeDefinition* definition = view.typeDefinition(i);
        // Building by index must leave the class in the same slot of s_TypeInfoDefinitionTable.
        // The next expectation compares pointers, so an equal but separate class would fail.
        Il2CppClass* klass = Sim_MetadataCache_BuildTypeInfo(i, s_GlobalMetadataHeader,
                                                             s_Il2CppMetadataRegistration, s_GlobalMetadata);
        ASSERT_NE(klass, nullptr) << i;
        EXPECT_EQ(s_TypeInfoDefinitionTable[i], klass);
        EXPECT_EQ(klass->typeDefinition, definition);
        EXPECT_EQ(view.indexOf(klass), i);
        EXPECT_STREQ(klass->name, view.string(definition->nameIndex));
        EXPECT_STREQ(klass->namespaze, view.string(definition->namespaceIndex));
        // A class's own klass field points back at itself.
        EXPECT_EQ(klass->klass, klass);
        // For a plain definition the by-value type carries the definition index in its data, which
        // is how a type leads back to its class.
        EXPECT_EQ(klass->byval_arg.data.klassIndex, i);
        // The top byte of a metadata token names its table, and 0x02 is the type definition table.
        // The low 24 bits are the row and are left out of this check.
        EXPECT_EQ(klass->token & 0xFF000000u, 0x02000000u);
    }
    EXPECT_EQ(Sim_MetadataCache_BuildTypeInfo(-1, s_GlobalMetadataHeader, s_Il2CppMetadataRegistration,
                                              s_GlobalMetadata),
              nullptr);
    // The count is the first index past the end, so this checks the upper limit exactly, as -1
    // does the lower one.
    EXPECT_EQ(Sim_MetadataCache_BuildTypeInfo(s_TypeInfoDefinitionCount, s_GlobalMetadataHeader,
                                              s_Il2CppMetadataRegistration, s_GlobalMetadata),
              nullptr);
}

TEST_F(SimRuntimeMetadata, ImagesCoverTheDefinitionsInOrder) {
    int32_t next = 0;
    for (size_t i = 0; i < 4; ++i) {
        const Il2CppImage* each = image(i);
        // Each image must start where the previous one stopped: if the first held 40 types, the
        // second would have to start at 40. With the total checked after the loop, this rules out
        // gaps and overlaps between images.
        EXPECT_EQ(each->typeStart, next) << each->name;
        next += static_cast<int32_t>(each->typeCount);
    }
    EXPECT_EQ(next, s_TypeInfoDefinitionCount);
}

TEST_F(SimRuntimeMetadata, NestedTypesAreListedByTheirDeclaringType) {
    MetadataView view;
    int32_t outer = view.find("Levels", "Outer");
    const Il2CppTypeDefinition* outerDefinition = view.typeDefinition(outer);
    EXPECT_EQ(outerDefinition->declaringTypeIndex, -1);
    ASSERT_EQ(outerDefinition->nested_type_count, 1);
    // nestedTypesStart points into the nested-type list, and only the entry found there is a
    // definition index. Using the start itself as a definition index would reach an unrelated
    // type.
    int32_t inner = view.nested(outerDefinition->nestedTypesStart);
    EXPECT_STREQ(view.string(view.typeDefinition(inner)->nameIndex), "Inner");
    EXPECT_STREQ(view.string(view.typeDefinition(inner)->namespaceIndex), "");
    // Compared with -1 and not with outer, because declaringTypeIndex counts through the
    // registration's types while outer counts through the definitions.
    EXPECT_NE(view.typeDefinition(inner)->declaringTypeIndex, -1);
    ASSERT_EQ(view.typeDefinition(inner)->nested_type_count, 1);
    int32_t deeper = view.nested(view.typeDefinition(inner)->nestedTypesStart);
    EXPECT_STREQ(view.string(view.typeDefinition(deeper)->nameIndex), "Deeper");
    EXPECT_EQ(view.typeDefinition(deeper)->nested_type_count, 0);

    // A slot of the table can still be null if its class has not been built, in which case
    // classOfDefinition supplies the class.
    Il2CppClass* deeperClass = s_TypeInfoDefinitionTable[deeper] ? s_TypeInfoDefinitionTable[deeper]
                                                                 : runtime::classOfDefinition(deeper);
    ASSERT_NE(deeperClass->declaringType, nullptr);
    EXPECT_STREQ(deeperClass->declaringType->name, "Inner");
    EXPECT_STREQ(deeperClass->declaringType->declaringType->name, "Outer");
    // The declaring type's index is an index into the registration's types.
    EXPECT_EQ(MetadataCache_GetTypeInfoFromTypeIndex(view.typeDefinition(deeper)->declaringTypeIndex),
              deeperClass->declaringType);
}

TEST_F(SimRuntimeMetadata, TheUiImageForwardsColourAndOneStrippedType) {
    MetadataView view;
    ASSERT_EQ(ui()->exportedTypeCount, 2u);
    int32_t colour = view.exported(ui()->exportedTypeStart);
    EXPECT_EQ(view.fullName(colour), "UnityEngine.Color");
    // A forwarded type that was stripped keeps its place in the list with -1, so exportedTypeCount
    // still counts it.
    EXPECT_EQ(view.exported(ui()->exportedTypeStart + 1), -1);
    EXPECT_EQ(game()->exportedTypeCount, 0u);
}

TEST_F(SimRuntimeMetadata, GenericContainersAndParametersCarryTheirNames) {
    MetadataView view;
    struct Case {
        const char* namespaze;
        const char* name;
        std::vector<std::string> parameters;
    };
    // The number after the backtick is the count of type parameters, so each name list has to be
    // that long.
    const Case cases[] = {{"System.Collections.Generic", "List`1", {"T"}},
                          {"System.Collections.Generic", "Dictionary`2", {"TKey", "TValue"}},
                          {"", "ObjectPool`1", {"T"}}};
    for (const Case& c : cases) {
        int32_t index = view.find(c.namespaze, c.name);
        const Il2CppTypeDefinition* definition = view.typeDefinition(index);
        const Il2CppGenericContainer* container = view.container(definition->genericContainerIndex);
        ASSERT_NE(container, nullptr) << c.name;
        // Container and definition refer to each other: the definition holds the container's
        // index, and ownerIndex leads back to the definition because is_method is 0.
        EXPECT_EQ(container->ownerIndex, index);
        EXPECT_EQ(container->is_method, 0);
        ASSERT_EQ(container->type_argc, static_cast<int32_t>(c.parameters.size()));
        for (int32_t p = 0; p < container->type_argc; ++p) {
            const Il2CppGenericParameter* parameter = view.parameter(container->genericParameterStart + p);
            EXPECT_EQ(view.string(parameter->nameIndex), c.parameters[static_cast<size_t>(p)]);
            EXPECT_EQ(parameter->num, p);
            // A parameter's owner is its container, not the generic type, so this is compared with
            // the container index and not with index.
            EXPECT_EQ(parameter->ownerIndex, definition->genericContainerIndex);
        }
        Il2CppClass* klass = runtime::classOfDefinition(index);
        EXPECT_TRUE(klass->is_generic);
        EXPECT_EQ(klass->genericContainerIndex, definition->genericContainerIndex);
    }
    EXPECT_EQ(view.typeDefinition(view.find("", "GameEnergyUIPanel"))->genericContainerIndex, -1);
    // The first container belongs to a generic class, whose flag is set: a
    // container index of 0 is never taken on its own.
    EXPECT_EQ(view.container(0)->is_method, 0);
    EXPECT_TRUE(runtime::classOfDefinition(view.container(0)->ownerIndex)->is_generic);

    // A method's container is reached through a pointer in its MethodInfo, where a type's is
    // reached by index. is_method is 1 here.
    const MethodInfo* echo = method(classNamed(game(), "", "Overloads"), "Echo", 1);
    ASSERT_TRUE(echo->is_generic);
    ASSERT_NE(echo->genericContainer, nullptr);
    EXPECT_EQ(echo->genericContainer->is_method, 1);
    EXPECT_EQ(echo->genericContainer->type_argc, 1);
    EXPECT_STREQ(view.string(view.parameter(echo->genericContainer->genericParameterStart)->nameIndex), "T");
    // MVAR marks a type parameter that belongs to the method itself and not to its class.
    EXPECT_EQ(echo->parameters[0].parameter_type->type, IL2CPP_TYPE_MVAR);
}

TEST_F(SimRuntimeMetadata, TheRegistrationHoldsTheTypesAndTheGenericClasses) {
    const Il2CppMetadataRegistration* registration = s_Il2CppMetadataRegistration;
    MetadataView view;
    for (int32_t i = 0; i < s_TypeInfoDefinitionCount; ++i) {
        // Each definition has two entries among the registration's types, one by value and one by
        // reference, told apart by the byref flag.
        const Il2CppType* byval = registration->types[view.typeDefinition(i)->byvalTypeIndex];
        EXPECT_EQ(byval->data.klassIndex, i);
        EXPECT_FALSE(byval->byref);
        EXPECT_TRUE(registration->types[view.typeDefinition(i)->byrefTypeIndex]->byref);
    }
    ASSERT_GT(registration->genericClassesCount, 3);
    int cached = 0, uncached = 0;
    for (int32_t i = 0; i < registration->genericClassesCount; ++i) {
        Il2CppGenericClass* record = registration->genericClasses[i];
        ASSERT_NE(record, nullptr);
        EXPECT_GE(record->typeDefinitionIndex, 0);
        EXPECT_LT(record->typeDefinitionIndex, s_TypeInfoDefinitionCount);
        ASSERT_NE(record->context.class_inst, nullptr);
        // A generic class is closed by class arguments alone; method arguments have no place in
        // its record.
        EXPECT_EQ(record->context.method_inst, nullptr);
        (record->cached_class ? cached : uncached)++;
    }
    // Both states are needed by other tests: a class already built for List<int>, and a record
    // still without one for the GetClass test below.
    EXPECT_GE(cached, 1);
    EXPECT_GE(uncached, 1);

    // The one a running game has built: List<int>.
    Il2CppClass* list = nullptr;
    for (int32_t i = 0; i < registration->genericClassesCount; ++i)
        if (Il2CppClass* klass = registration->genericClasses[i]->cached_class;
            klass && klass->name == std::string("List`1"))
            list = klass;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->generic_class->context.class_inst->type_argc, 1u);
    // The argument is a type, not a class, so it is resolved first and then compared by pointer
    // with the default Int32 class.
    EXPECT_EQ(Sim_class_from_il2cpp_type(list->generic_class->context.class_inst->type_argv[0]),
              il2cpp_defaults.int32_class);
    // An instance has no definition of its own and is reached through generic_class, so
    // MetadataView::indexOf cannot be used on it.
    EXPECT_EQ(list->typeDefinition, nullptr);
    EXPECT_EQ(list->byval_arg.type, IL2CPP_TYPE_GENERICINST);
}

TEST_F(SimRuntimeMetadata, GenericClassGetClassBuildsOnceAndOnlyForADefinition) {
    const Il2CppMetadataRegistration* registration = s_Il2CppMetadataRegistration;
    Il2CppGenericClass* record = nullptr;
    // The search stops at the first record without a class, so that the call below has to build
    // one and not just return the cached one.
    for (int32_t i = 0; i < registration->genericClassesCount && !record; ++i)
        if (!registration->genericClasses[i]->cached_class) record = registration->genericClasses[i];
    ASSERT_NE(record, nullptr);
    Il2CppClass* klass = GenericClass_GetClass(record);
    ASSERT_NE(klass, nullptr);
    EXPECT_EQ(record->cached_class, klass);
    // The second call must return the class stored in cached_class. A second copy would break
    // comparisons of classes by pointer.
    EXPECT_EQ(GenericClass_GetClass(record), klass);
    EXPECT_EQ(klass->generic_class, record);
    EXPECT_EQ(klass->klass, klass);
    // is_generic is set on the open definition only; an instance with its arguments filled in is
    // an ordinary class, though it keeps the definition's name.
    EXPECT_FALSE(klass->is_generic);
    EXPECT_STREQ(klass->name, runtime::classOfDefinition(record->typeDefinitionIndex)->name);

    // The class arguments are borrowed from a good record, so the definition index of -1 is the
    // one thing that stops a class from being built.
    Il2CppGenericClass orphan = {-1, {record->context.class_inst, nullptr}, nullptr};
    EXPECT_EQ(GenericClass_GetClass(&orphan), nullptr);
    EXPECT_EQ(GenericClass_GetClass(nullptr), nullptr);
}

TEST_F(SimRuntimeMetadata, TypeIndicesOfTheRegistrationGiveTheirClasses) {
    const Il2CppMetadataRegistration* registration = s_Il2CppMetadataRegistration;
    MetadataView view;
    int32_t panel = view.find("", "GameEnergyUIPanel");
    // byvalTypeIndex counts through the registration's types, whereas panel is a definition index.
    // Both routes must end at the same class pointer.
    EXPECT_EQ(MetadataCache_GetTypeInfoFromTypeIndex(view.typeDefinition(panel)->byvalTypeIndex),
              runtime::classOfDefinition(panel));
    EXPECT_EQ(MetadataCache_GetTypeInfoFromTypeIndex(-1), nullptr);
    // typesCount is one past the last valid index.
    EXPECT_EQ(MetadataCache_GetTypeInfoFromTypeIndex(registration->typesCount), nullptr);
}

} // namespace
} // namespace emberline::sim::testing
