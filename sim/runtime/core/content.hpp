#pragma once
// The managed program the simulated runtime carries: its images and types, as
// a description from which the global metadata, the metadata registration and
// the classes are built at start-up (the part a real build gets from the game's
// metadata file and from the code generator).
//
// Types are referred to by text:
//   "System.Int32"                   namespace, then the name after the last dot
//   "Levels.Outer/Inner"             a nested type
//   "[UnityEngine.UI]BuildInfo"      a type of one image (for a name two images share)
//   "!0", "!!0"                      parameter 0 of the enclosing type / method
//   "System.Collections.Generic.List`1<System.Int32>"   a generic instance
//   "X[]", "X[,]", "X*", "X&"        array, two-dimensional array, pointer, by-reference

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "il2cpp-records.hpp"

namespace emberline::sim::runtime {

// A build with SIM_GENERATED_TYPES set carries one more image, Generated.dll,
// of that many generated types (content-generated.cpp): a program of a real
// game's size.
#ifndef SIM_GENERATED_TYPES
#define SIM_GENERATED_TYPES 0
#endif
constexpr int kGeneratedTypeCount = SIM_GENERATED_TYPES;

enum class ImageId : uint8_t { Corlib, CoreModule, UI, Game, Generated };
constexpr int kImageCount = kGeneratedTypeCount > 0 ? 5 : 4;

// The compiled code of a method and the invoker of its signature.
struct CompiledCode {
    Il2CppMethodPointer code = nullptr;
    InvokerMethod invoker = nullptr;
};

// The initial value of a static or constant field.
struct Constant {
    enum class Kind : uint8_t { None, Integer, Real, Text } kind = Kind::None;
    int64_t integer = 0;
    double real = 0;
    const char* text = nullptr;
};
constexpr Constant integerConstant(int64_t value) { return {Constant::Kind::Integer, value, 0, nullptr}; }
constexpr Constant realConstant(double value) { return {Constant::Kind::Real, 0, value, nullptr}; }
constexpr Constant textConstant(const char* value) { return {Constant::Kind::Text, 0, 0, value}; }

// Field offsets are laid out from the parent's size in declaration order unless
// the compiled code reads the field through a struct of its own, which then
// fixes the offset.
constexpr int32_t kLaidOutOffset = -1;

struct FieldDeclaration {
    const char* name;
    const char* type;
    uint16_t attrs = FIELD_ATTRIBUTE_PRIVATE;
    int32_t offset = kLaidOutOffset;
    Constant initial = {};
    std::vector<const char*> attributes = {};
};

struct ParameterDeclaration {
    const char* name;
    const char* type;
    uint16_t attrs = 0;
};

struct MethodDeclaration {
    const char* name;
    const char* returnType;
    std::vector<ParameterDeclaration> params = {};
    uint16_t flags = METHOD_ATTRIBUTE_PUBLIC | METHOD_ATTRIBUTE_HIDE_BY_SIG;
    CompiledCode compiled = {}; // none for abstract methods and generic method definitions
    std::vector<const char*> genericParams = {};
    std::vector<const char*> attributes = {};
};

struct PropertyDeclaration {
    const char* name;
    const char* getter = nullptr; // method names of the same type
    const char* setter = nullptr;
};

struct EventDeclaration {
    const char* name;
    const char* type;
    const char* adder;
    const char* remover;
};

enum class TypeKind : uint8_t { Class, Interface, ValueType, Enum };

struct TypeDeclaration {
    ImageId image;
    const char* namespaze;
    const char* name;
    TypeKind kind = TypeKind::Class;
    const char* parent = nullptr;
    const char* declaringType = nullptr; // for a nested type: its declaring type
    uint32_t flags = TYPE_ATTRIBUTE_PUBLIC;
    // The built-in types carry their own code (I4, STRING, OBJECT, ...); every
    // other type is CLASS or VALUETYPE.
    Il2CppTypeEnum typeCode = IL2CPP_TYPE_END;
    const char* enumBase = nullptr;
    std::vector<const char*> genericParams = {};
    std::vector<const char*> interfaces = {};
    std::vector<FieldDeclaration> fields = {};
    std::vector<MethodDeclaration> methods = {};
    std::vector<PropertyDeclaration> properties = {};
    std::vector<EventDeclaration> events = {};
    std::vector<const char*> attributes = {};
    uint32_t instanceSize = 0; // set with the struct the compiled code uses; 0 = laid out
    // When set, the class cannot be initialised: its initialiser fails with a
    // System.TypeLoadException carrying this message.
    const char* initialisationError = nullptr;
};

struct ImageDeclaration {
    const char* name; // "mscorlib.dll"
    const char* assemblyName;
    int32_t version[4];
    uint8_t publicKeyToken[8]; // all zero: none
    // Types forwarded to other images, by reference text; null entries are
    // forwarders whose target is not in the program (index -1).
    std::vector<const char*> exportedTypes;
};

// Attribute sets used throughout the content.
namespace attributes {
constexpr uint32_t kClass = TYPE_ATTRIBUTE_PUBLIC | TYPE_ATTRIBUTE_BEFORE_FIELD_INIT;
constexpr uint32_t kSerializableClass = kClass | TYPE_ATTRIBUTE_SERIALIZABLE;
constexpr uint32_t kAbstractClass =
    TYPE_ATTRIBUTE_PUBLIC | TYPE_ATTRIBUTE_ABSTRACT | TYPE_ATTRIBUTE_SERIALIZABLE;
constexpr uint32_t kSealedClass = kClass | TYPE_ATTRIBUTE_SEALED;
constexpr uint32_t kStaticClass = kClass | TYPE_ATTRIBUTE_ABSTRACT | TYPE_ATTRIBUTE_SEALED;
constexpr uint32_t kInterface = TYPE_ATTRIBUTE_PUBLIC | TYPE_ATTRIBUTE_INTERFACE | TYPE_ATTRIBUTE_ABSTRACT;
constexpr uint32_t kStruct = TYPE_ATTRIBUTE_PUBLIC | TYPE_ATTRIBUTE_SEQUENTIAL_LAYOUT |
                             TYPE_ATTRIBUTE_SEALED | TYPE_ATTRIBUTE_SERIALIZABLE |
                             TYPE_ATTRIBUTE_BEFORE_FIELD_INIT;
constexpr uint32_t kNestedStruct = TYPE_ATTRIBUTE_NESTED_PUBLIC | TYPE_ATTRIBUTE_SEQUENTIAL_LAYOUT |
                                   TYPE_ATTRIBUTE_SEALED | TYPE_ATTRIBUTE_BEFORE_FIELD_INIT;
constexpr uint32_t kNestedClass = TYPE_ATTRIBUTE_NESTED_PUBLIC | TYPE_ATTRIBUTE_BEFORE_FIELD_INIT;
constexpr uint32_t kEnum = TYPE_ATTRIBUTE_PUBLIC | TYPE_ATTRIBUTE_SEALED | TYPE_ATTRIBUTE_SERIALIZABLE;

constexpr uint16_t kMethod = METHOD_ATTRIBUTE_PUBLIC | METHOD_ATTRIBUTE_HIDE_BY_SIG;
constexpr uint16_t kPrivateMethod = METHOD_ATTRIBUTE_PRIVATE | METHOD_ATTRIBUTE_HIDE_BY_SIG;
constexpr uint16_t kInternalStaticMethod =
    0x0003 /* assembly */ | METHOD_ATTRIBUTE_STATIC | METHOD_ATTRIBUTE_HIDE_BY_SIG;
constexpr uint16_t kStaticMethod = kMethod | METHOD_ATTRIBUTE_STATIC;
constexpr uint16_t kVirtualMethod = kMethod | METHOD_ATTRIBUTE_VIRTUAL;
constexpr uint16_t kNewSlot = 0x0100;
constexpr uint16_t kAbstractMethod = kVirtualMethod | METHOD_ATTRIBUTE_ABSTRACT | kNewSlot;
constexpr uint16_t kAccessor = kMethod | METHOD_ATTRIBUTE_SPECIAL_NAME;
constexpr uint16_t kVirtualAccessor = kVirtualMethod | METHOD_ATTRIBUTE_SPECIAL_NAME;
constexpr uint16_t kAbstractAccessor = kAbstractMethod | METHOD_ATTRIBUTE_SPECIAL_NAME;
constexpr uint16_t kStaticAccessor = kStaticMethod | METHOD_ATTRIBUTE_SPECIAL_NAME;
constexpr uint16_t kConstructor = kMethod | METHOD_ATTRIBUTE_SPECIAL_NAME | METHOD_ATTRIBUTE_RT_SPECIAL_NAME;

constexpr uint16_t kField = FIELD_ATTRIBUTE_PRIVATE;
constexpr uint16_t kPublicField = FIELD_ATTRIBUTE_PUBLIC;
constexpr uint16_t kStaticField = FIELD_ATTRIBUTE_PRIVATE | FIELD_ATTRIBUTE_STATIC;
constexpr uint16_t kPublicStaticField = FIELD_ATTRIBUTE_PUBLIC | FIELD_ATTRIBUTE_STATIC;
constexpr uint16_t kHasDefault = 0x8000;
constexpr uint16_t kConstant =
    FIELD_ATTRIBUTE_PUBLIC | FIELD_ATTRIBUTE_STATIC | FIELD_ATTRIBUTE_LITERAL | kHasDefault;
constexpr uint16_t kEnumValue =
    FIELD_ATTRIBUTE_PUBLIC | FIELD_ATTRIBUTE_SPECIAL_NAME | FIELD_ATTRIBUTE_RT_SPECIAL_NAME;
} // namespace attributes

// The types of each image, in the image's order.
void addCorlibTypes(std::vector<TypeDeclaration>& types);
void addCoreModuleTypes(std::vector<TypeDeclaration>& types);
void addUiTypes(std::vector<TypeDeclaration>& types);
void addGameTypes(std::vector<TypeDeclaration>& types);
void addGeneratedTypes(std::vector<TypeDeclaration>& types);
// The generated image's own generic instances that a running game has built.
void addGeneratedPrebuiltGenericInstances(std::vector<const char*>& instances);

// The program: the images in the domain's order, and every type, the types of
// each image together and in image order.
const std::vector<ImageDeclaration>& contentImages();
const std::vector<TypeDeclaration>& contentTypes();

// Generic instances the runtime builds at start-up, as a real runtime has by
// the time the game runs.
const std::vector<const char*>& contentPrebuiltGenericInstances();

// ---------------------------------------------------------------------------
// Invokers: one per signature. Reference arguments arrive as the object
// pointers themselves, value arguments as pointers to the values; the result
// is boxed when it is a value, returned as it is when it is a reference.

namespace detail {

template <typename... T>
struct TypeList {};

template <typename Done, typename... Rest>
struct DropLast;
template <typename... Done, typename Last>
struct DropLast<TypeList<Done...>, Last> {
    using type = TypeList<Done...>;
    using last = Last;
};
template <typename... Done, typename Head, typename Next, typename... Tail>
struct DropLast<TypeList<Done...>, Head, Next, Tail...> : DropLast<TypeList<Done..., Head>, Next, Tail...> {};

template <typename T>
T invokeArgument(void* argument) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<T>(argument);
    else
        return *static_cast<T*>(argument);
}

// Boxes a value result in the class of the method's return type.
void* boxResult(const MethodInfo* method, void* value);

template <typename R>
void* invokeResult(R value, const MethodInfo* method) {
    if constexpr (std::is_pointer_v<R>)
        return value;
    else
        return boxResult(method, &value);
}

template <typename R, typename Args>
struct StaticInvoker;
template <typename R, typename... A>
struct StaticInvoker<R, TypeList<A...>> {
    template <size_t... I>
    static void* call(Il2CppMethodPointer code, const MethodInfo* method, void** args,
                      std::index_sequence<I...>) {
        auto fn = reinterpret_cast<R (*)(A..., const MethodInfo*)>(code);
        if constexpr (std::is_void_v<R>) {
            fn(invokeArgument<A>(args[I])..., method);
            return nullptr;
        } else {
            return invokeResult<R>(fn(invokeArgument<A>(args[I])..., method), method);
        }
    }
    static void* invoke(Il2CppMethodPointer code, const MethodInfo* method, void*, void** args) {
        return call(code, method, args, std::index_sequence_for<A...>{});
    }
};

template <typename R, typename Self, typename Args>
struct InstanceInvoker;
template <typename R, typename Self, typename... A>
struct InstanceInvoker<R, Self, TypeList<A...>> {
    template <size_t... I>
    static void* call(Il2CppMethodPointer code, const MethodInfo* method, void* self, void** args,
                      std::index_sequence<I...>) {
        auto fn = reinterpret_cast<R (*)(Self, A..., const MethodInfo*)>(code);
        if constexpr (std::is_void_v<R>) {
            fn(static_cast<Self>(self), invokeArgument<A>(args[I])..., method);
            return nullptr;
        } else {
            return invokeResult<R>(fn(static_cast<Self>(self), invokeArgument<A>(args[I])..., method),
                                   method);
        }
    }
    static void* invoke(Il2CppMethodPointer code, const MethodInfo* method, void* self, void** args) {
        return call(code, method, self, args, std::index_sequence_for<A...>{});
    }
};

} // namespace detail

// Compiled code of a static method: R (*)(args..., const MethodInfo*).
template <typename R, typename... P>
CompiledCode staticCode(R (*fn)(P...)) {
    using Split = detail::DropLast<detail::TypeList<>, P...>;
    static_assert(std::is_same_v<typename Split::last, const MethodInfo*>,
                  "compiled code ends with the method");
    return {reinterpret_cast<Il2CppMethodPointer>(fn),
            &detail::StaticInvoker<R, typename Split::type>::invoke};
}

// Compiled code of an instance method: R (*)(self, args..., const MethodInfo*),
// self being the object, or the value's address for a value type.
template <typename R, typename Self, typename... P>
CompiledCode instanceCode(R (*fn)(Self, P...)) {
    using Split = detail::DropLast<detail::TypeList<>, P...>;
    static_assert(std::is_same_v<typename Split::last, const MethodInfo*>,
                  "compiled code ends with the method");
    return {reinterpret_cast<Il2CppMethodPointer>(fn),
            &detail::InstanceInvoker<R, Self, typename Split::type>::invoke};
}

} // namespace emberline::sim::runtime
