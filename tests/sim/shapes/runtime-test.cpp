// The runtime's hand-written functions at work: libil2cpp.so and its variants
// opened as the game opens them, started with il2cpp_init_utf16, and each
// function called through its export. The internal functions that the binding finds
// (MetadataCache_GetTypeInfoFromTypeDefinitionIndex, GenericClass_GetClass,
// Class_Init, ...) are hidden, so they are reached through the exports that
// call them.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "il2cpp-records.hpp"

namespace {

namespace signatures {
#define IL2CPP_API(result, entry, parameters) using entry = result(*) parameters;
#include "il2cpp-api-list.hpp"
#undef IL2CPP_API
} // namespace signatures

#define EXPORT(entry) exported<signatures::entry>("il2cpp_" #entry)

// One runtime library, opened as the game opens it and started once per process.
struct StartedRuntime {
    void* library = nullptr;
    int initResult = 0;
};

StartedRuntime& started(const std::string& target) {
    static std::map<std::string, StartedRuntime> runtimes;
    auto found = runtimes.find(target);
    if (found != runtimes.end()) return found->second;
    StartedRuntime& runtime = runtimes[target];
    std::string path = std::string(SIM_RUNTIME_LIBRARY_DIR) + "/lib" + target + ".so";
    runtime.library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (runtime.library == nullptr) {
        ADD_FAILURE() << dlerror();
        return runtime;
    }
    auto init = reinterpret_cast<signatures::init_utf16>(dlsym(runtime.library, "il2cpp_init_utf16"));
    if (init != nullptr) runtime.initResult = init(u"IL2CPP Root Domain");
    return runtime;
}

// Each library variant breaks only a walk of the binding, so every one of them
// must still work as a runtime.
class SimShapesRuntime : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        runtime_ = &started(GetParam());
        ASSERT_NE(runtime_->library, nullptr);
        ASSERT_EQ(runtime_->initResult, 1);
    }

    template <typename Function>
    Function exported(const char* name) const {
        void* address = dlsym(runtime_->library, name);
        if (address == nullptr) ADD_FAILURE() << "no export " << name;
        return reinterpret_cast<Function>(address);
    }

    const Il2CppImage* image(const char* name) const {
        size_t count = 0;
        const Il2CppAssembly** assemblies = EXPORT(domain_get_assemblies)(EXPORT(domain_get)(), &count);
        for (size_t i = 0; i < count; ++i) {
            const Il2CppImage* candidate = EXPORT(assembly_get_image)(assemblies[i]);
            if (std::strcmp(EXPORT(image_get_name)(candidate), name) == 0) return candidate;
        }
        ADD_FAILURE() << "no image " << name;
        return nullptr;
    }

    Il2CppClass* findClass(const char* imageName, const char* namespaze, const char* name) const {
        Il2CppClass* klass = EXPORT(class_from_name)(image(imageName), namespaze, name);
        if (klass == nullptr) ADD_FAILURE() << "no class " << namespaze << "." << name;
        return klass;
    }
    Il2CppClass* corlibClass(const char* namespaze, const char* name) const {
        return findClass("mscorlib.dll", namespaze, name);
    }
    Il2CppClass* gameClass(const char* name) const { return findClass("Assembly-CSharp.dll", "", name); }

    const Il2CppType* typeOf(Il2CppClass* klass) const { return EXPORT(class_get_type)(klass); }

    static Il2CppType typeWithCode(Il2CppTypeEnum code) {
        Il2CppType type{};
        type.type = code;
        return type;
    }

    static std::string className(const Il2CppClass* klass) {
        if (klass == nullptr) return "(null)";
        std::string namespaze = klass->namespaze;
        return namespaze.empty() ? klass->name : namespaze + "." + klass->name;
    }

private:
    StartedRuntime* runtime_ = nullptr;
};

TEST_P(SimShapesRuntime, InitUtf16StartsTheDomain) {
    ASSERT_NE(EXPORT(domain_get)(), nullptr);
    EXPECT_STREQ(EXPORT(image_get_name)(EXPORT(get_corlib)()), "mscorlib.dll");
    EXPECT_NE(image("Assembly-CSharp.dll"), nullptr);
}

TEST_P(SimShapesRuntime, ClassFromIl2CppTypeGivesTheClassOfEachKindOfType) {
    Il2CppClass* int32 = corlibClass("System", "Int32");
    Il2CppClass* string = corlibClass("System", "String");
    Il2CppClass* counter = gameClass("GameEnergyCounter");
    Il2CppClass* color = findClass("UnityEngine.CoreModule.dll", "UnityEngine", "Color");
    for (Il2CppClass* klass : {int32, string, counter, color})
        EXPECT_EQ(EXPORT(class_from_il2cpp_type)(typeOf(klass)), klass) << className(klass);

    Il2CppType array = typeWithCode(IL2CPP_TYPE_SZARRAY);
    array.data.type = typeOf(int32);
    Il2CppClass* arrayClass = EXPORT(class_from_il2cpp_type)(&array);
    EXPECT_EQ(arrayClass, EXPORT(array_class_get)(int32, 1));
}

// The generic instance case (code 0x15) goes to GenericClass_GetClass, which
// builds the class of a generic class record once.
TEST_P(SimShapesRuntime, ClassFromIl2CppTypeBuildsTheClassOfAGenericInstance) {
    Il2CppClass* list = corlibClass("System.Collections.Generic", "List`1");
    ASSERT_EQ(typeOf(list)->type, IL2CPP_TYPE_CLASS);
    // Records the runtime keeps for the rest of the process, one set per library.
    auto* argument = new const Il2CppType*(typeOf(corlibClass("System", "Int32")));
    auto* arguments = new Il2CppGenericInst{1, argument};
    auto* genericClass = new Il2CppGenericClass{};
    genericClass->typeDefinitionIndex = typeOf(list)->data.klassIndex;
    genericClass->context.class_inst = arguments;
    auto* instance = new Il2CppType(typeWithCode(IL2CPP_TYPE_GENERICINST));
    instance->data.generic_class = genericClass;

    Il2CppClass* instantiated = EXPORT(class_from_il2cpp_type)(instance);
    ASSERT_NE(instantiated, nullptr);
    EXPECT_NE(instantiated, list);
    EXPECT_STREQ(instantiated->name, "List`1");
    ASSERT_NE(instantiated->generic_class, nullptr);
    EXPECT_EQ(instantiated->generic_class->typeDefinitionIndex, genericClass->typeDefinitionIndex);
    const Il2CppGenericInst* built = instantiated->generic_class->context.class_inst;
    ASSERT_TRUE(built != nullptr && built->type_argc == 1);
    EXPECT_TRUE(EXPORT(type_equals)(built->type_argv[0], *argument));
    EXPECT_EQ(EXPORT(class_from_il2cpp_type)(instance), instantiated);
}

// Classes and value types go to MetadataCache_GetTypeInfoFromTypeDefinitionIndex
// with their definition index, arrays and pointers to their element's class,
// the rest to the core.
TEST_P(SimShapesRuntime, TypeGetClassOrElementClassFollowsTheTypeCode) {
    Il2CppClass* int32 = corlibClass("System", "Int32");
    Il2CppClass* counter = gameClass("GameEnergyCounter");
    Il2CppClass* color = findClass("UnityEngine.CoreModule.dll", "UnityEngine", "Color");
    ASSERT_EQ(typeOf(counter)->type, IL2CPP_TYPE_CLASS);
    ASSERT_EQ(typeOf(color)->type, IL2CPP_TYPE_VALUETYPE);

    Il2CppType szArray = typeWithCode(IL2CPP_TYPE_SZARRAY);
    szArray.data.type = typeOf(counter);
    Il2CppType pointer = typeWithCode(IL2CPP_TYPE_PTR);
    pointer.data.type = typeOf(int32);
    Il2CppArrayType matrixShape{typeOf(color), 2, 0, 0, nullptr, nullptr};
    Il2CppType matrix = typeWithCode(IL2CPP_TYPE_ARRAY);
    matrix.data.array = &matrixShape;
    Il2CppType noDefinition = typeWithCode(IL2CPP_TYPE_CLASS);
    noDefinition.data.klassIndex = -1;
    // The images' definitions follow one another, so the last image ends them.
    int32_t definitionCount = 0;
    for (const char* name :
         {"mscorlib.dll", "UnityEngine.CoreModule.dll", "UnityEngine.UI.dll", "Assembly-CSharp.dll"})
        definitionCount =
            std::max(definitionCount, image(name)->typeStart + static_cast<int32_t>(image(name)->typeCount));
    Il2CppType lastDefinition = typeWithCode(IL2CPP_TYPE_CLASS);
    lastDefinition.data.klassIndex = definitionCount - 1;
    Il2CppType pastTheLast = typeWithCode(IL2CPP_TYPE_CLASS);
    pastTheLast.data.klassIndex = definitionCount;
    Il2CppType farBeyond = typeWithCode(IL2CPP_TYPE_VALUETYPE);
    farBeyond.data.klassIndex = 0x7fffffff;

    struct Case {
        const char* what;
        const Il2CppType* type;
        Il2CppClass* expected;
    };
    const Case cases[] = {
        {"class", typeOf(counter), counter},
        {"value type", typeOf(color), color},
        {"built-in type", typeOf(int32), int32},
        {"one-dimensional array", &szArray, counter},
        {"pointer", &pointer, int32},
        {"two-dimensional array", &matrix, color},
        {"definition index -1", &noDefinition, nullptr},
        {"one past the last definition", &pastTheLast, nullptr},
        {"definition index far out of range", &farBeyond, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EXPORT(type_get_class_or_element_class)(c.type), c.expected)
            << c.what << ": expected " << className(c.expected);

    Il2CppClass* last = EXPORT(type_get_class_or_element_class)(&lastDefinition);
    ASSERT_NE(last, nullptr) << "definition " << definitionCount - 1;
    EXPECT_EQ(typeOf(last)->data.klassIndex, definitionCount - 1);
}

TEST_P(SimShapesRuntime, AssemblyQualifiedNameComesFromTypeGetName) {
    struct Case {
        Il2CppClass* klass;
        const char* expected;
    };
    const Case cases[] = {
        {corlibClass("System", "Int32"),
         "System.Int32, mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089"},
        {gameClass("GameEnergyCounter"),
         "GameEnergyCounter, Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null"},
        {findClass("Assembly-CSharp.dll", "Levels", "Outer/Inner"),
         "Levels.Outer+Inner, Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null"},
        {corlibClass("System.Collections.Generic", "List`1"),
         "System.Collections.Generic.List`1, mscorlib, Version=4.0.0.0, Culture=neutral, "
         "PublicKeyToken=b77a5c561934e089"},
    };
    for (const Case& c : cases) {
        char* name = EXPORT(type_get_assembly_qualified_name)(typeOf(c.klass));
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.expected);
        EXPORT(free)(name);
    }
    // The IL form, for comparison: "." between nested names, the name cut at the backtick.
    char* il = EXPORT(type_get_name)(typeOf(findClass("Assembly-CSharp.dll", "Levels", "Outer/Inner")));
    EXPECT_STREQ(il, "Levels.Outer.Inner");
    EXPORT(free)(il);
    il = EXPORT(type_get_name)(typeOf(corlibClass("System.Collections.Generic", "List`1")));
    EXPECT_STREQ(il, "System.Collections.Generic.List<T>");
    EXPORT(free)(il);
}

// Sized by the class's element size, which only array classes have: the
// element class itself gives a bare header whose length says n.
TEST_P(SimShapesRuntime, ArrayNewSpecificAllocatesAnArrayOfTheClass) {
    Il2CppClass* panel = gameClass("GameEnergyUIPanel");
    Il2CppClass* arrayClass = EXPORT(array_class_get)(panel, 1);
    ASSERT_NE(arrayClass, nullptr);
    struct Case {
        Il2CppClass* klass;
        uint32_t byteLength;
    };
    for (const Case& c : {Case{arrayClass, 24}, Case{panel, 0}}) {
        Il2CppArray* array = EXPORT(array_new_specific)(c.klass, 3);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->obj.klass, c.klass);
        EXPECT_EQ(EXPORT(array_length)(array), 3u);
        EXPECT_EQ(EXPORT(array_get_byte_length)(array), c.byteLength);
        EXPECT_TRUE(c.klass->initialized);
    }
    EXPECT_EQ(EXPORT(array_new_specific)(nullptr, 3), nullptr);
}

// An attribute list as the metadata stores it: a count, then type indices.
struct AttributeList {
    int32_t count;
    TypeIndex indices[3];
    Il2CppCustomAttrInfo* info() { return reinterpret_cast<Il2CppCustomAttrInfo*>(this); }
};

TEST_P(SimShapesRuntime, CustomAttrsHasAttrResolvesEachTypeIndex) {
    Il2CppClass* attribute = corlibClass("System", "Attribute");
    Il2CppClass* obsolete = corlibClass("System", "ObsoleteAttribute");
    Il2CppClass* serializable = corlibClass("System", "SerializableAttribute");
    ASSERT_TRUE(obsolete->typeDefinition && serializable->typeDefinition);
    TypeIndex obsoleteIndex = obsolete->typeDefinition->byvalTypeIndex;
    TypeIndex serializableIndex = serializable->typeDefinition->byvalTypeIndex;

    AttributeList both{2, {serializableIndex, obsoleteIndex, 0}};
    AttributeList unresolved{2, {-1, 0x7fffffff, 0}};
    AttributeList none{0, {obsoleteIndex, 0, 0}};
    struct Case {
        const char* what;
        Il2CppCustomAttrInfo* info;
        Il2CppClass* attributeClass;
        bool expected;
    };
    const Case cases[] = {
        {"the last of two", both.info(), obsolete, true},
        {"the first of two", both.info(), serializable, true},
        {"a base class of both", both.info(), attribute, true},
        {"a class not in the list", both.info(), corlibClass("System", "String"), false},
        {"indices that resolve to nothing", unresolved.info(), attribute, false},
        {"an empty list", none.info(), obsolete, false},
        {"no list", nullptr, obsolete, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EXPORT(custom_attrs_has_attr)(c.info, c.attributeClass), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Libraries, SimShapesRuntime,
                         testing::Values("il2cpp", "il2cpp-no-leading-branch", "il2cpp-leading-immediate",
                                         "il2cpp-missing-call", "il2cpp-return-before-load",
                                         "il2cpp-too-few-branches", "il2cpp-inlined-lookup",
                                         "il2cpp-signed-lookup", "il2cpp-landing-lookup"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

} // namespace
