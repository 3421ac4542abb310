// The generated image of the large runtime: its size, its shape (namespaces,
// nesting three deep, generic definitions and instances, members), and that
// the runtime serves it as it serves the game's own images.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "runtime-internal.hpp"
#include "sim-runtime.hpp"

namespace emberline::sim::testing {
namespace {

// Starts the runtime and looks up the generated image before each test. A failed ASSERT in SetUp
// keeps the test's body from running, so the tests can use image_ without checking it.
class GeneratedImage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Sim_init_utf16(u"IL2CPP Root Domain"), 1);
        size_t count = 0;
        const Il2CppAssembly** assemblies = Sim_domain_get_assemblies(Sim_domain_get(), &count);
        // The count must be known before assemblies[4] is read. The generated assembly is the last
        // of the five, after the game's own.
        ASSERT_EQ(count, 5u);
        image_ = Sim_assembly_get_image(assemblies[4]);
    }
    const Il2CppImage* image_ = nullptr;
};

TEST_F(GeneratedImage, HoldsTwentyThousandTypesAfterTheGamesImages) {
    EXPECT_STREQ(image_->name, "Generated.dll");
    EXPECT_EQ(image_->typeCount, 20000u);
    EXPECT_EQ(runtime::kGeneratedTypeCount, 20000);
    EXPECT_EQ(image_->exportedTypeCount, 0u);
    std::set<std::string> namespaces;
    int nested = 0, generic = 0, valueTypes = 0;
    for (uint32_t i = 0; i < image_->typeCount; ++i) {
        // typeStart is the image's first place in the type table that all images share, so the
        // loop's index is added to it.
        const Il2CppTypeDefinition* definition =
            runtime::typeDefinitionAt(image_->typeStart + static_cast<int32_t>(i));
        ASSERT_NE(definition, nullptr);
        namespaces.insert(runtime::metadataString(definition->namespaceIndex));
        // An index of -1 means none: no declaring type here, no generic container on the next
        // line. Each comparison adds 0 or 1.
        nested += definition->declaringTypeIndex != -1;
        generic += definition->genericContainerIndex != -1;
        // The lowest bit of the bitfield marks a value type.
        valueTypes += definition->bitfield & 1;
    }
    EXPECT_EQ(namespaces.size(), 81u); // 80 namespaces and the nested types' empty one
    EXPECT_EQ(nested, 8000);
    EXPECT_EQ(generic, 4000);
    EXPECT_EQ(valueTypes, 8000);
}

TEST_F(GeneratedImage, NestsThreeDeepUnderTheOutermostNamespace) {
    // Slashes lead into nested types. The search uses the namespace of the outermost type, since
    // the nested ones have an empty namespace of their own.
    Il2CppClass* cursor = Sim_class_from_name(image_, "Generated.Zone7", "Unit7/State/Cursor");
    ASSERT_NE(cursor, nullptr);
    EXPECT_STREQ(cursor->name, "Cursor");
    EXPECT_TRUE(cursor->valuetype);
    Il2CppClass* state = Sim_class_get_declaring_type(cursor);
    ASSERT_NE(state, nullptr);
    EXPECT_STREQ(state->name, "State");
    Il2CppClass* unit = Sim_class_get_declaring_type(state);
    ASSERT_NE(unit, nullptr);
    // The same pointer is expected: walking outwards and searching by name must end at one class
    // object, not two equal ones.
    EXPECT_EQ(unit, Sim_class_from_name(image_, "Generated.Zone7", "Unit7"));
    // The right name in the wrong namespace finds nothing; the next line finds the same unit where
    // it belongs.
    EXPECT_EQ(Sim_class_from_name(image_, "Generated.Zone9.Systems", "Unit3999"), nullptr);
    EXPECT_NE(Sim_class_from_name(image_, "Generated.Zone39.Systems", "Unit3999"), nullptr);
}

TEST_F(GeneratedImage, GenericDefinitionsAreMentionedOverAClassAndOverInt) {
    int overUnit = 0, overInt = 0, built = 0;
    const Il2CppClass* intClass = il2cpp_defaults.int32_class;
    for (int32_t i = 0; i < s_Il2CppMetadataRegistration->genericClassesCount; ++i) {
        const Il2CppGenericClass* record = s_Il2CppMetadataRegistration->genericClasses[i];
        // The table lists the generic instances of all images. Image 4 is the generated one, the
        // same place as its assembly has in SetUp.
        if (runtime::imageOfDefinition(record->typeDefinitionIndex) != 4) continue;
        const Il2CppType* argument = record->context.class_inst->type_argv[0];
        Il2CppClass* argumentClass = runtime::classFromType(argument);
        if (argumentClass == intClass)
            ++overInt;
        else if (std::strncmp(argumentClass->name, "Unit", 4) == 0)
            ++overUnit;
        // Counts the instances that already have a class. Of the 8000 records 1000 do, so most are
        // only described; code that builds more of them earlier in the process can change this
        // number.
        built += record->cached_class != nullptr;
    }
    EXPECT_EQ(overUnit, 4000);
    EXPECT_EQ(overInt, 4000);
    EXPECT_EQ(built, 1000);
}

TEST_F(GeneratedImage, ClassesHaveTheirMembersAndParents) {
    Il2CppClass* unit = Sim_class_from_name(image_, "Generated.Zone5", "Unit5");
    ASSERT_NE(unit, nullptr);
    // Unit5 derives from Unit4, and Unit4 directly from MonoBehaviour, so the chain of units is
    // short here.
    EXPECT_STREQ(unit->parent->name, "Unit4");
    EXPECT_STREQ(unit->parent->parent->name, "MonoBehaviour");
    // The number is the count of parameters, which is part of the search.
    EXPECT_NE(Sim_class_get_method_from_name(unit, "Combine", 2), nullptr);
    FieldInfo* pool = Sim_class_get_field_from_name(unit, "pool");
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->type->type, IL2CPP_TYPE_GENERICINST);
    // For a generic instance the type's data points to a record of the definition and its
    // arguments, from which both are checked below.
    const Il2CppGenericClass* poolOfUnit = pool->type->data.generic_class;
    EXPECT_STREQ(runtime::classOfDefinition(poolOfUnit->typeDefinitionIndex)->name, "Pool5`1");
    // The field's type is a pool of the very class that holds it, so the argument must lead back
    // to the same class object.
    EXPECT_EQ(runtime::classFromType(poolOfUnit->context.class_inst->type_argv[0]), unit);
    Il2CppClass* poolOfInt = runtime::classFromType(Sim_class_get_field_from_name(unit, "counts")->type);
    ASSERT_NE(poolOfInt, nullptr);
    // The method is looked up on the pool built for this field's type, not on its generic
    // definition.
    EXPECT_NE(Sim_class_get_method_from_name(poolOfInt, "Release", 1), nullptr);
    Il2CppObject* object = Sim_object_new(unit);
    ASSERT_NE(object, nullptr);
    Il2CppException* exception = nullptr;
    // The constructor takes no parameters, so null stands for the arguments. An exception thrown
    // inside would come back through the last pointer.
    Sim_runtime_invoke(Sim_class_get_method_from_name(unit, ".ctor", 0), object, nullptr, &exception);
    EXPECT_EQ(exception, nullptr);
}

} // namespace
} // namespace emberline::sim::testing
