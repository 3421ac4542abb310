// Start-up, the domain, the defaults record and class lookup by name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime-fixture.hpp"

namespace emberline::sim::testing {
namespace {

// A plain TEST without the StartedRuntime fixture, so nothing has been started. It relies on each
// test having a process of its own; a start made earlier in the same process would fill these
// globals.
TEST(SimRuntimeBeforeStart, LookupsGiveNothingAndTheMetadataIsNotThere) {
    // The 99 shows that the assemblies call writes the count even when it has no domain to list:
    // the value must come back as 0, not stay as it was.
    size_t count = 99;
    EXPECT_EQ(Sim_domain_get(), nullptr);
    EXPECT_EQ(Sim_get_corlib(), nullptr);
    EXPECT_EQ(Sim_domain_get_assemblies(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Sim_class_from_il2cpp_type(nullptr), nullptr);
    // Index 0 is within range once the metadata is loaded, so null here comes from the absent
    // registration and not from a bad index.
    EXPECT_EQ(MetadataCache_GetTypeInfoFromTypeIndex(0), nullptr);
    EXPECT_EQ(s_GlobalMetadataHeader, nullptr);
    EXPECT_EQ(s_Il2CppMetadataRegistration, nullptr);
    EXPECT_EQ(s_GlobalMetadata, nullptr);
    EXPECT_EQ(s_TypeInfoDefinitionCount, 0);
    EXPECT_EQ(il2cpp_defaults.object_class, nullptr);
}

TEST(SimRuntimeBeforeStart, AnEmptyOrMissingDomainNameStartsNothing) {
    EXPECT_EQ(Sim_init(nullptr), 0);
    EXPECT_EQ(Sim_init_utf16(u""), 0);
    // A refused start must leave no domain behind, or a later lookup would take the runtime for a
    // started one.
    EXPECT_EQ(Sim_domain_get(), nullptr);
}

TEST(SimRuntimeBeforeStart, InitByNameAndByUtf16StartTheSameRuntimeOnce) {
    ASSERT_EQ(Sim_init("Unity Child Domain"), 1);
    Il2CppDomain* domain = Sim_domain_get();
    ASSERT_NE(domain, nullptr);
    EXPECT_STREQ(domain->friendly_name, "Unity Child Domain");
    // Kept to show that the second start does not build the core classes again: the pointer must
    // be the same afterwards.
    Il2CppClass* object = il2cpp_defaults.object_class;
    // A second start changes nothing.
    EXPECT_EQ(Sim_init_utf16(u"Another"), 1);
    // The second call still reports 1, since a runtime is running, but the domain keeps its
    // identity and its first name; "Another" is dropped.
    EXPECT_EQ(Sim_domain_get(), domain);
    EXPECT_STREQ(domain->friendly_name, "Unity Child Domain");
    EXPECT_EQ(il2cpp_defaults.object_class, object);
}

TEST(SimRuntimeBeforeStart, RuntimeInitFillsTheGivenDefaultsRecord) {
    // This path takes the two steps one by one: the metadata is loaded first, then the runtime is
    // initialised from it with a defaults record supplied by the caller.
    ASSERT_EQ(Sim_LoadGlobalMetadata(), 1);
    Il2CppDefaults copy = {};
    ASSERT_EQ(Sim_Runtime_Init("IL2CPP Root Domain", &copy), 1);
    EXPECT_EQ(copy.string_class, il2cpp_defaults.string_class);
    // The comparison above would also hold for two null pointers, so this shows that the record
    // was really filled.
    EXPECT_NE(copy.string_class, nullptr);
}

using SimRuntimeStartup = StartedRuntime;

// The order matters beyond this test: the fixture's corlib(), coreModule(), ui() and game() pick
// images 0 to 3 by position.
TEST_F(SimRuntimeStartup, TheDomainHoldsTheFourImagesInOrder) {
    size_t count = 0;
    const Il2CppAssembly** assemblies = Sim_domain_get_assemblies(Sim_domain_get(), &count);
    ASSERT_EQ(count, 4u);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        const Il2CppImage* image = Sim_assembly_get_image(assemblies[i]);
        names.push_back(Sim_image_get_name(image));
        // Assembly and image must point at each other, both through the accessors and through the
        // fields.
        EXPECT_EQ(Sim_image_get_assembly(image), assemblies[i]);
        EXPECT_EQ(image->assembly->image, image);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mscorlib.dll", "UnityEngine.CoreModule.dll",
                                               "UnityEngine.UI.dll", "Assembly-CSharp.dll"}));
    EXPECT_EQ(Sim_get_corlib(), corlib());
    EXPECT_STREQ(assemblies[0]->aname.name, "mscorlib");
    // An assembly can be opened by its bare name or with the .dll ending, as the next line does;
    // an unknown name gives null.
    EXPECT_EQ(Sim_domain_assembly_open(Sim_domain_get(), "Assembly-CSharp"), assemblies[3]);
    EXPECT_EQ(Sim_domain_assembly_open(Sim_domain_get(), "UnityEngine.UI.dll"), assemblies[2]);
    EXPECT_EQ(Sim_domain_assembly_open(Sim_domain_get(), "Missing"), nullptr);
}

TEST_F(SimRuntimeStartup, TheDefaultsHoldTheCoreClasses) {
    const Il2CppDefaults& d = il2cpp_defaults;
    struct Expected {
        Il2CppClass* klass;
        const char* namespaze;
        const char* name;
        Il2CppTypeEnum code;
    };
    // Enum and Array are expected as CLASS because System.Enum and System.Array are themselves
    // reference types; the codes for value types and arrays belong to the types made from them.
    // Object and String have codes of their own.
    const Expected expected[] = {
        {d.object_class, "System", "Object", IL2CPP_TYPE_OBJECT},
        {d.string_class, "System", "String", IL2CPP_TYPE_STRING},
        {d.void_class, "System", "Void", IL2CPP_TYPE_VOID},
        {d.boolean_class, "System", "Boolean", IL2CPP_TYPE_BOOLEAN},
        {d.byte_class, "System", "Byte", IL2CPP_TYPE_U1},
        {d.sbyte_class, "System", "SByte", IL2CPP_TYPE_I1},
        {d.char_class, "System", "Char", IL2CPP_TYPE_CHAR},
        {d.int16_class, "System", "Int16", IL2CPP_TYPE_I2},
        {d.uint16_class, "System", "UInt16", IL2CPP_TYPE_U2},
        {d.int32_class, "System", "Int32", IL2CPP_TYPE_I4},
        {d.uint32_class, "System", "UInt32", IL2CPP_TYPE_U4},
        {d.int64_class, "System", "Int64", IL2CPP_TYPE_I8},
        {d.uint64_class, "System", "UInt64", IL2CPP_TYPE_U8},
        {d.single_class, "System", "Single", IL2CPP_TYPE_R4},
        {d.double_class, "System", "Double", IL2CPP_TYPE_R8},
        {d.int_class, "System", "IntPtr", IL2CPP_TYPE_I},
        {d.enum_class, "System", "Enum", IL2CPP_TYPE_CLASS},
        {d.array_class, "System", "Array", IL2CPP_TYPE_CLASS},
        {d.systemtype_class, "System", "Type", IL2CPP_TYPE_CLASS},
        {d.runtimetype_class, "System", "RuntimeType", IL2CPP_TYPE_CLASS},
        {d.exception_class, "System", "Exception", IL2CPP_TYPE_CLASS},
    };
    EXPECT_EQ(d.corlib, corlib());
    for (const Expected& entry : expected) {
        // Fatal, because the lines below read through the pointer.
        ASSERT_NE(entry.klass, nullptr) << entry.name;
        EXPECT_STREQ(entry.klass->namespaze, entry.namespaze);
        EXPECT_STREQ(entry.klass->name, entry.name);
        EXPECT_EQ(entry.klass->byval_arg.type, entry.code) << entry.name;
        EXPECT_EQ(entry.klass->image, corlib()) << entry.name;
        // Goes from the class to its by-value type and back, and must arrive at the same pointer.
        EXPECT_EQ(Sim_class_from_il2cpp_type(&entry.klass->byval_arg), entry.klass) << entry.name;
    }
    EXPECT_EQ(d.runtimetype_class->parent, d.systemtype_class);
    EXPECT_TRUE(d.int32_class->valuetype);
    EXPECT_FALSE(d.string_class->valuetype);
}

TEST_F(SimRuntimeStartup, ClassFromNameFindsTheTypesOfThatImageOnly) {
    struct Case {
        const Il2CppImage* image;
        const char* namespaze;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {game(), "", "GameEnergyUIPanel", true},
        {game(), "", "GameEnergyCounter", true},
        {ui(), "UnityEngine.UI", "Image", true},
        {coreModule(), "UnityEngine", "Color", true},
        {ui(), "UnityEngine", "Color", true}, // forwarded by the UI assembly
        {corlib(), "System.Collections.Generic", "List`1", true},
        {game(), "Levels", "Outer", true},
        // Nested: by the chain of names, under the outermost type's namespace.
        {game(), "Levels", "Outer/Inner", true},
        {game(), "Levels", "Outer/Inner/Deeper", true},
        {game(), "", "Inner", false},
        {game(), "", "Outer/Inner", false},
        {game(), "Levels", "Inner", false},
        // mscorlib's table lists nested types only up to its first nested
        // definition (List`1/Enumerator), as the device's Image::InitNestedTypes.
        {corlib(), "System.Collections.Generic", "List`1/Enumerator", true},
        {corlib(), "System.Collections.Generic", "Dictionary`2/KeyCollection", false},
        {game(), "", "gameEnergyUIPanel", false},
        {game(), "UnityEngine.UI", "Image", false}, // another image's
        {corlib(), "", "GameEnergyUIPanel", false},
        {game(), "", "NoSuchClass", false},
    };
    for (const Case& c : cases) {
        Il2CppClass* klass = Sim_class_from_name(c.image, c.namespaze, c.name);
        // One comparison serves the found and the missing cases, and the message names the image
        // because the same type name may be asked of several.
        EXPECT_EQ(klass != nullptr, c.found) << c.image->name << " " << c.namespaze << "." << c.name;
        // A nested class keeps only its short name: in "Outer/Inner/Deeper" the last slash is at
        // 11, so the text from 12 on, "Deeper", is expected. Without a slash rfind gives npos, and
        // adding 1 wraps to 0, which leaves the whole name.
        if (klass) EXPECT_EQ(klass->name, std::string(c.name).substr(std::string(c.name).rfind('/') + 1));
    }
    EXPECT_EQ(Sim_class_from_name(nullptr, "", "GameEnergyUIPanel"), nullptr);
    // A null namespace is not the same as an empty one: the class exists under "", yet this lookup
    // gives null.
    EXPECT_EQ(Sim_class_from_name(game(), nullptr, "GameEnergyUIPanel"), nullptr);
}

TEST_F(SimRuntimeStartup, OneNameInTwoImagesIsTwoClasses) {
    Il2CppClass* first = classNamed(ui(), "", "BuildInfo");
    Il2CppClass* second = classNamed(game(), "", "BuildInfo");
    ASSERT_NE(first, second);
    // Both classes are initialised before their static fields are read, as the values 1 and 2 are
    // what tells the two apart.
    Sim_runtime_class_init(first);
    Sim_runtime_class_init(second);
    int32_t origin = 0;
    Sim_field_static_get_value(field(first, "origin"), &origin);
    EXPECT_EQ(origin, 1);
    // The variable still holds 1 from the first class, so a read that wrote nothing would fail
    // against the expected 2.
    Sim_field_static_get_value(field(second, "origin"), &origin);
    EXPECT_EQ(origin, 2);
}

TEST_F(SimRuntimeStartup, ImagesListTheirClassesByIndex) {
    size_t count = Sim_image_get_class_count(game());
    ASSERT_EQ(count, game()->typeCount);
    // The index is relative to the image: 0 is the first class of this image, not definition 0 of
    // the whole metadata.
    EXPECT_STREQ(Sim_image_get_class(game(), 0)->name, "<Module>");
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(Sim_image_get_class(game(), i)->image, game());
    // The count is the first index past the end. It must give null and not run on into definitions
    // outside the image.
    EXPECT_EQ(Sim_image_get_class(game(), count), nullptr);
}

} // namespace
} // namespace emberline::sim::testing
