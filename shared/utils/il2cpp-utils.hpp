#pragma once
// The reflection helpers: readable names of runtime types and classes and the
// argument compatibility test; member listings; class and method lookup by
// name with process-wide caches; field access and method invocation.
//
// Names passed as std::string_view reach the runtime as C strings: the viewed
// characters must be followed by a NUL (string literals and the data of
// standard strings are). Every entry point first makes sure the runtime's
// function table is bound; while it is not, it writes one error line and gives
// its empty result (null, false, nothing).
//
// Lookups by name are cached for the life of the process and never evicted. A
// failed method or field lookup is cached as null, so it is logged (with a
// listing of the class's members) once; a failed class lookup is not cached
// and is logged on every call.
//
// Threads: every function declared here may run on any thread, any number at
// once (the mod loader calls each mod's `load` on a thread of its own while
// the game's thread runs hooks, and mods start threads). A lookup of a key
// already cached takes no lock and allocates nothing; a miss asks the runtime
// without a lock and then inserts under the cache's lock, where the first
// answer stored wins, so threads that miss the same key at once may each log
// the failure but all return the same entry. An entry is never changed or
// freed once other threads can see it. Class dumps run one at a time; lines
// of different threads interleave in the log.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "export.hpp"
#include "il2cpp-functions.hpp"
#include "il2cpp-records.hpp"

namespace il2cpp_utils {

// ---------------------------------------------------------------------------
// Type names and type compatibility

// The C# keyword of the type's class for the fifteen built-in types ("int",
// "string", "object", ...), else the runtime's full name of the type (which
// the runtime makes for each call).
EMBERLINE_EXPORT const char* TypeGetSimpleName(const Il2CppType* type);

// Whether the class is an interface, or a generic parameter (VAR or MVAR).
EMBERLINE_EXPORT bool IsInterface(const Il2CppClass* klass);

// "Namespace::Name", a nested class as its declaring class's standard name
// followed by "/Name" (the declaring class's generic arguments always shown),
// and with `generics` the generic arguments: "A.B::G<int, string>". A class
// of the global namespace that is not nested reads "::Name".
EMBERLINE_EXPORT std::string ClassStandardName(Il2CppClass* klass, bool generics = true);

// Appends "<arg, arg>" (the simple names of the record's class arguments, or
// of its method arguments when it has none) to `out`.
EMBERLINE_EXPORT void GenericsToStringHelper(Il2CppGenericClass* genClass, std::ostream& out);

// The standard name of the class of a generic class record; "?" for a record
// without a class or a definition.
EMBERLINE_EXPORT std::string GenericClassStandardName(Il2CppGenericClass* genClass);

// Whether a value of type `from` may be passed where `to` is declared: equal
// types, a base class on `from`'s parent chain, an interface that the runtime
// lists for a class on that chain, or an enum's underlying type.
EMBERLINE_EXPORT bool IsConvertible(const Il2CppType* to, const Il2CppType* from);

// Whether `method` takes exactly `argc` parameters and each accepts the
// argument type at its position.
EMBERLINE_EXPORT bool ParameterMatch(const MethodInfo* method, const Il2CppType* const* argTypes,
                                     uint8_t argc);

// The types of the classes, in order.
EMBERLINE_EXPORT std::vector<const Il2CppType*>
ClassVecToTypes(const std::vector<const Il2CppClass*>& classes);

// ---------------------------------------------------------------------------
// Member listings (debug lines, C#-like declarations)

EMBERLINE_EXPORT void LogMethod(const MethodInfo* method);
// The class's methods in the order of its method table; with `logParents`,
// then those of every parent.
EMBERLINE_EXPORT void LogMethods(Il2CppClass* klass, bool logParents = false);
EMBERLINE_EXPORT void LogField(FieldInfo* field);
// The class's fields in the runtime's order; with `logParents`, then those of
// every parent.
EMBERLINE_EXPORT void LogFields(Il2CppClass* klass, bool logParents = false);

// ---------------------------------------------------------------------------
// Class and method lookup

// The class of that namespace ("" for the global one) and name, from the first
// assembly in the domain's order that has it; a nested class as "Outer/Inner".
EMBERLINE_EXPORT Il2CppClass* GetClassFromName(std::string_view namespaze, std::string_view name);

// The method of that name and parameter count, as the runtime's own lookup
// finds it (through the parents too).
EMBERLINE_EXPORT const MethodInfo* FindMethodUnsafe(Il2CppClass* klass, std::string_view methodName,
                                                    int argsCount);
EMBERLINE_EXPORT const MethodInfo* FindMethodUnsafe(std::string_view namespaze, std::string_view className,
                                                    std::string_view methodName, int argsCount);
EMBERLINE_EXPORT const MethodInfo* FindMethodUnsafe(Il2CppObject* instance, std::string_view methodName,
                                                    int argsCount);

// The method of that name whose parameters accept the argument types
// (IsConvertible), in the class or else its parents; of several, the last the
// runtime's method iterator lists.
EMBERLINE_EXPORT const MethodInfo* FindMethod(Il2CppClass* klass, std::string_view methodName,
                                              std::span<const Il2CppType* const> argTypes);
EMBERLINE_EXPORT const MethodInfo* FindMethod(Il2CppClass* klass, std::string_view methodName,
                                              const std::vector<const Il2CppType*>& argTypes);
// The argument types as the types of these classes.
EMBERLINE_EXPORT const MethodInfo* FindMethod(Il2CppClass* klass, std::string_view methodName,
                                              const std::vector<const Il2CppClass*>& argClasses);
// The argument classes named in pairs: namespace, name, namespace, name, ...
// (an unpaired last element is ignored). A class that is not found gives null.
EMBERLINE_EXPORT const MethodInfo* FindMethod(Il2CppClass* klass, std::string_view methodName,
                                              const std::vector<std::string_view>& argSpec);
// The same on the instance's class.
EMBERLINE_EXPORT const MethodInfo* FindMethod(Il2CppObject* instance, std::string_view methodName,
                                              std::span<const Il2CppType* const> argTypes);
EMBERLINE_EXPORT const MethodInfo* FindMethod(Il2CppObject* instance, std::string_view methodName,
                                              const std::vector<const Il2CppType*>& argTypes);
EMBERLINE_EXPORT const MethodInfo* FindMethod(Il2CppObject* instance, std::string_view methodName,
                                              const std::vector<const Il2CppClass*>& argClasses);
EMBERLINE_EXPORT const MethodInfo* FindMethod(Il2CppObject* instance, std::string_view methodName,
                                              const std::vector<std::string_view>& argSpec);

// ---------------------------------------------------------------------------
// Field access

// The field of that name in the class or else its parents.
EMBERLINE_EXPORT FieldInfo* FindField(Il2CppClass* klass, std::string_view fieldName);

// A field's value, boxed when it is a value type. A static field is read from
// the class whatever the instance; an instance field needs an instance.
EMBERLINE_EXPORT Il2CppObject* GetFieldValue(Il2CppObject* instance, FieldInfo* field);
EMBERLINE_EXPORT Il2CppObject* GetFieldValue(Il2CppClass* klass, std::string_view fieldName);
EMBERLINE_EXPORT Il2CppObject* GetFieldValue(Il2CppObject* instance, std::string_view fieldName);

// Stores the value `value` points at (for a reference-typed field: the object
// pointer) into the field. A static field is written in the class whatever the
// instance; an instance field needs an instance. Given a typed pointer, a T
// whose size is not the field's is refused with a line.
EMBERLINE_EXPORT bool SetFieldValue(Il2CppObject* instance, FieldInfo* field, void* value);
EMBERLINE_EXPORT bool SetFieldValue(Il2CppClass* klass, std::string_view fieldName, void* value);
EMBERLINE_EXPORT bool SetFieldValue(Il2CppObject* instance, std::string_view fieldName, void* value);

namespace detail {
EMBERLINE_EXPORT bool GetFieldValueInto(void* out, size_t outSize, Il2CppObject* instance,
                                        std::string_view fieldName);
// SetFieldValue with the size of the value given (0: not known).
EMBERLINE_EXPORT bool SetFieldValueOfSize(Il2CppObject* instance, FieldInfo* field, void* value, size_t size);
EMBERLINE_EXPORT bool SetFieldValueOfSize(Il2CppClass* klass, std::string_view fieldName, void* value,
                                          size_t size);
EMBERLINE_EXPORT bool SetFieldValueOfSize(Il2CppObject* instance, std::string_view fieldName, void* value,
                                          size_t size);
} // namespace detail

template <typename T>
bool SetFieldValue(Il2CppObject* instance, FieldInfo* field, T* value) {
    return detail::SetFieldValueOfSize(instance, field, const_cast<std::remove_cv_t<T>*>(value), sizeof(T));
}
template <typename T>
bool SetFieldValue(Il2CppClass* klass, std::string_view fieldName, T* value) {
    return detail::SetFieldValueOfSize(klass, fieldName, const_cast<std::remove_cv_t<T>*>(value), sizeof(T));
}
template <typename T>
bool SetFieldValue(Il2CppObject* instance, std::string_view fieldName, T* value) {
    return detail::SetFieldValueOfSize(instance, fieldName, const_cast<std::remove_cv_t<T>*>(value),
                                       sizeof(T));
}

// Copies the field's value (for a reference-typed field, the object pointer)
// into *out. A T whose size is not the field's is refused with a line; on
// every failure *out is left as it was.
template <typename T>
bool GetFieldValue(T* out, Il2CppObject* instance, std::string_view fieldName) {
    static_assert(std::is_trivially_copyable_v<T>, "the runtime copies the field's bytes into T");
    return detail::GetFieldValueInto(out, sizeof(T), instance, fieldName);
}

// ---------------------------------------------------------------------------
// Method invocation

// The runtime class of a native value type passed to RunMethod by value:
// specialise it with `static constexpr std::string_view namespaze, name`, e.g.
// for a colour record {"UnityEngine", "Color"}. The built-in numbers and bool
// are known already; managed objects are passed as pointers.
template <typename T>
struct RuntimeClassName;

namespace detail {

// The type of an argument: of the class found by name, of the object's class,
// or of a built-in class of the runtime. Null after the "ExtractTypes" line.
EMBERLINE_EXPORT const Il2CppType* NamedArgumentType(std::string_view namespaze, std::string_view name);
EMBERLINE_EXPORT const Il2CppType* ObjectArgumentType(const void* object);
enum class BuiltIn : uint8_t {
    Boolean,
    SByte,
    Byte,
    Int16,
    UInt16,
    Char,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Single,
    Double
};
EMBERLINE_EXPORT const Il2CppType* BuiltInArgumentType(BuiltIn which);
EMBERLINE_EXPORT void ArgumentTypeUnknown();

template <typename T>
constexpr BuiltIn builtInOf() {
    if constexpr (std::is_same_v<T, bool>)
        return BuiltIn::Boolean;
    else if constexpr (std::is_same_v<T, char16_t>)
        return BuiltIn::Char;
    else if constexpr (std::is_same_v<T, float>)
        return BuiltIn::Single;
    else if constexpr (std::is_same_v<T, double>)
        return BuiltIn::Double;
    else if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, wchar_t> ||
                       std::is_same_v<T, char32_t> || std::is_same_v<T, char8_t> || sizeof(T) > 8)
        // No managed type has this one's layout: the runtime would misread it.
        static_assert(sizeof(T) == 0, "pass float, double, bool, char16_t or an integer of 1 to 8 bytes");
    else if constexpr (std::is_signed_v<T> && sizeof(T) == 1)
        return BuiltIn::SByte;
    else if constexpr (sizeof(T) == 1)
        return BuiltIn::Byte;
    else if constexpr (std::is_signed_v<T> && sizeof(T) == 2)
        return BuiltIn::Int16;
    else if constexpr (sizeof(T) == 2)
        return BuiltIn::UInt16;
    else if constexpr (std::is_signed_v<T> && sizeof(T) == 4)
        return BuiltIn::Int32;
    else if constexpr (sizeof(T) == 4)
        return BuiltIn::UInt32;
    else if constexpr (std::is_signed_v<T>)
        return BuiltIn::Int64;
    else
        return BuiltIn::UInt64;
}

// Managed objects travel as pointers; everything else is a value.
template <typename T>
inline constexpr bool kPassedAsObject = std::is_pointer_v<std::remove_cvref_t<T>>;

template <typename T>
const Il2CppType* ArgumentType(const T& argument) {
    using Plain = std::remove_cvref_t<T>;
    if constexpr (std::is_null_pointer_v<Plain>) {
        ArgumentTypeUnknown();
        return nullptr;
    } else if constexpr (std::is_pointer_v<Plain>) {
        static_assert(!std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Plain>>, Il2CppType> &&
                          !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Plain>>, Il2CppClass>,
                      "an argument is a managed object or a value, not a type or a class");
        return ObjectArgumentType(argument);
    } else if constexpr (std::is_arithmetic_v<Plain>) {
        return BuiltInArgumentType(builtInOf<Plain>());
    } else {
        // A class found by name is the same for the life of the process (the
        // class cache never changes an entry), so each native type looks its
        // class up until it is found, and then no more.
        static std::atomic<const Il2CppType*> found{nullptr};
        const Il2CppType* type = found.load(std::memory_order_acquire);
        if (type == nullptr) {
            type = NamedArgumentType(RuntimeClassName<Plain>::namespaze, RuntimeClassName<Plain>::name);
            found.store(type, std::memory_order_release);
        }
        return type;
    }
}

// What the argument array holds for an argument: a managed object's pointer
// itself, or the address of the caller's value (not a copy).
template <typename T>
void* ArgumentPointer(T& argument) {
    if constexpr (kPassedAsObject<T>)
        return const_cast<void*>(static_cast<const void*>(argument));
    else
        return const_cast<void*>(static_cast<const void*>(&argument));
}

// The method lookup of RunMethod by name: on the class, or the instance's.
EMBERLINE_EXPORT const MethodInfo* FindMethodForRun(bool targetIsClass, void* target,
                                                    std::string_view methodName,
                                                    std::span<const Il2CppType* const> argTypes);

struct InvokeOutcome {
    bool invoked;           // false when the call was refused
    bool ran;               // invoked, and no managed exception
    Il2CppObject* returned; // what the runtime returned
};

// The most arguments a call passes.
inline constexpr size_t kMaxArguments = 64;

// The checks and the invocation of RunMethod by method; `isValue[i]` tells
// whether argument i is a value.
EMBERLINE_EXPORT InvokeOutcome Invoke(bool targetIsClass, void* target, const MethodInfo* method, void** args,
                                      const bool* isValue, size_t argc);
// The line of a managed exception thrown by `method`.
EMBERLINE_EXPORT void LogException(const MethodInfo* method, Il2CppException* exception);

EMBERLINE_EXPORT void LogNullTarget();
EMBERLINE_EXPORT void LogExtractTypesFailed(std::string_view methodName);

template <typename T>
inline constexpr bool kIsClass = std::is_same_v<std::remove_cv_t<T>, Il2CppClass>;

template <typename TOut, typename T, typename... TArgs>
bool RunPrepared(TOut* result, T* classOrInstance, const MethodInfo* method, TArgs&... params) {
    static_assert(std::is_pointer_v<TOut>, "the result slot receives the object the runtime returns");
    static_assert(sizeof...(TArgs) <= kMaxArguments, "too many arguments");
    std::array<void*, sizeof...(TArgs) + 1> args{ArgumentPointer(params)..., nullptr};
    std::array<bool, sizeof...(TArgs) + 1> isValue{!kPassedAsObject<TArgs>..., false};
    void* target = const_cast<void*>(static_cast<const void*>(classOrInstance));
    InvokeOutcome outcome =
        Invoke(kIsClass<T>, target, method, args.data(), isValue.data(), sizeof...(TArgs));
    if (outcome.invoked && result) *result = reinterpret_cast<TOut>(outcome.returned);
    return outcome.ran;
}

// The arguments' types into `types`; false after the "ExtractTypes" line of
// each argument whose type is unknown.
template <typename... TArgs>
bool ExtractTypes(const Il2CppType** types, TArgs&... params) {
    size_t found = 0;
    ((types[found] = ArgumentType(params), found += types[found] != nullptr ? 1 : 0), ...);
    return found == sizeof...(TArgs);
}

// The answer RunMethod with the name in a constant array is given: the method
// found for the target's class, the name and the argument types, and how the
// checks of Invoke, made once, send the call to the runtime. Answers are kept
// for the life of the process and never change.
enum class CallRoute : uint8_t {
    Direct,   // the target and the arguments go to the runtime as they are (0: tested in one instruction)
    Checked,  // refused: Invoke checks the call again and says why
    Adjusted, // a static method (no target), a value type's method (the value's
              // address), or boxes whose values are passed
};
// The bytes of a name a remembered answer holds in itself.
inline constexpr size_t kAnswerNameBytes = 32;
struct CallSiteAnswer {
    const Il2CppClass* klass;
    // The name's text (no NUL in it) and then zeros, when it is shorter than
    // this; else all 0xFF, which no array ending in a NUL matches.
    char nameBytes[kAnswerNameBytes];
    const char* name;               // the name's text, then a NUL
    size_t nameLength;              // the text's length
    const Il2CppType* const* types; // one per argument
    const MethodInfo* method;       // null when none was found
    CallRoute route;
    bool noTarget;           // a static method
    bool unboxTarget;        // a value type's method gets the value's address
    uint64_t unboxArguments; // bit i: argument i is a box whose value is passed
};

// Gives the answer its name: `text`, `length` bytes that stay where they are
// and are followed by a NUL, and the bytes the answer holds of it.
EMBERLINE_EXPORT void SetAnswerName(CallSiteAnswer& answer, const char* text, size_t length);

// The answer for the name (found, or made after the lookup and the checks),
// null when the instance has no class (after its line).
EMBERLINE_EXPORT const CallSiteAnswer* AnswerForCallSite(bool targetIsClass, void* target,
                                                         std::string_view methodName,
                                                         std::span<const Il2CppType* const> argTypes,
                                                         const bool* isValue);

// The name a character array holds: its text up to the first NUL, or all of
// it when it has none.
// (Out of line, so that the code that calls a remembered answer stays
// small enough to be inlined where RunMethod is called.)
EMBERLINE_EXPORT std::string_view NameInArray(const char* name, size_t size);
template <size_t N>
std::string_view NameInArray(const char (&name)[N]) {
    return NameInArray(name, N);
}

// Whether the array holds the answer's name (the same text, then a NUL or the
// array's end). The array may be one whose text changes, or another at the
// same address, so its text is what counts; nothing past it is read.
EMBERLINE_EXPORT bool HoldsName(const char* name, size_t size, const CallSiteAnswer& answer);
template <size_t N>
[[gnu::always_inline]] inline bool HoldsName(const char (&name)[N], const CallSiteAnswer& answer) {
    // An array that ends in a NUL (a literal always does, and the compiler
    // knows it) holds the name when its N bytes are the answer's first N: the
    // NUL then stands where the answer's text has ended. One compare of a
    // length known here, a few loads rather than a call.
    if constexpr (N <= kAnswerNameBytes)
        if (name[N - 1] == '\0' && __builtin_memcmp(name, answer.nameBytes, N) == 0) return true;
    return HoldsName(name, N, answer);
}

template <typename T>
const Il2CppClass* ClassOfTarget(T* classOrInstance) {
    if constexpr (kIsClass<T>)
        return classOrInstance;
    else
        return static_cast<const Il2CppObject*>(static_cast<const void*>(classOrInstance))->klass;
}

// Whether every object argument has the type the answer was made for (the
// values' types are those of their native types, the same at every call).
template <typename... TArgs>
bool SameObjectTypes(const Il2CppType* const* types, TArgs&... params) {
    size_t i = 0;
    bool same = true;
    [[maybe_unused]] auto check = [&](auto& param) { // unused without arguments
        if constexpr (kPassedAsObject<decltype(param)>)
            same = same && param != nullptr && types[i] == ObjectArgumentType(param);
        ++i;
    };
    (check(params), ...);
    return same;
}

// The invocation itself; false after the exception's line when it threw.
template <typename TOut>
bool InvokeDirect(TOut* result, const MethodInfo* method, void* target, void** args) {
    Il2CppException* exception = nullptr;
    Il2CppObject* returned = il2cpp_functions::runtime_invoke(method, target, args, &exception);
    if (result) *result = reinterpret_cast<TOut>(returned);
    if (exception == nullptr) return true;
    LogException(method, exception);
    return false;
}

template <typename TOut, typename T, typename... TArgs>
bool RunAnswered(TOut* result, T* classOrInstance, const CallSiteAnswer& answer, TArgs&... params) {
    if (answer.route == CallRoute::Checked)
        return RunPrepared(result, classOrInstance, answer.method, params...);
    std::array<void*, sizeof...(TArgs) + 1> args{ArgumentPointer(params)..., nullptr};
    if constexpr ((kPassedAsObject<TArgs> || ...)) {
        for (size_t i = 0; i < sizeof...(TArgs); ++i)
            if (answer.unboxArguments & (uint64_t{1} << i))
                args[i] = il2cpp_functions::object_unbox(static_cast<Il2CppObject*>(args[i]));
    }
    void* target = answer.noTarget ? nullptr : const_cast<void*>(static_cast<const void*>(classOrInstance));
    if (answer.unboxTarget) target = il2cpp_functions::object_unbox(static_cast<Il2CppObject*>(target));
    return InvokeDirect(result, answer.method, target, args.data());
}

template <typename TOut, typename T, typename... TArgs>
bool RunAtCallSite(TOut* result, T* classOrInstance, std::string_view methodName,
                   std::atomic<const CallSiteAnswer*>& last, TArgs&... params) {
    static_assert(std::is_pointer_v<TOut>, "the result slot receives the object the runtime returns");
    static_assert(sizeof...(TArgs) <= kMaxArguments, "too many arguments");
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: RunMethod")) return false;
    if (classOrInstance == nullptr) {
        LogNullTarget();
        return false;
    }
    std::array<const Il2CppType*, sizeof...(TArgs) + 1> types{};
    if (!ExtractTypes(types.data(), params...)) {
        LogExtractTypesFailed(methodName);
        return false;
    }
    std::array<bool, sizeof...(TArgs) + 1> isValue{!kPassedAsObject<TArgs>..., false};
    const CallSiteAnswer* answer = AnswerForCallSite(
        kIsClass<T>, const_cast<void*>(static_cast<const void*>(classOrInstance)), methodName,
        std::span<const Il2CppType* const>(types.data(), sizeof...(TArgs)), isValue.data());
    if (answer == nullptr || answer->method == nullptr) return false;
    last.store(answer, std::memory_order_release);
    return RunAnswered(result, classOrInstance, *answer, params...);
}

} // namespace detail

// Invokes `method` on the target: an object (for a method of a value type, the
// box: the method gets the value's address), or a class for a static method.
// Arguments are managed objects (pointers) or values (passed by their
// address); an object for a value parameter must be a box of that value type,
// and the value inside it is passed. The result slot receives what the
// runtime returned, also when the method threw; false after a line when the
// call was refused or threw.
template <typename TOut = Il2CppObject*, typename T, typename... TArgs>
bool RunMethod(TOut* result, T* classOrInstance, const MethodInfo* method, TArgs&&... params) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: RunMethod")) return false;
    return detail::RunPrepared(result, classOrInstance, method, params...);
}

// Finds the method by name and the arguments' runtime types (FindMethod on the
// target's class), then invokes it as above.
template <typename TOut = Il2CppObject*, typename T, typename... TArgs>
bool RunMethod(TOut* result, T* classOrInstance, std::string_view methodName, TArgs&&... params) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: RunMethod")) return false;
    if (classOrInstance == nullptr) {
        detail::LogNullTarget();
        return false;
    }
    std::array<const Il2CppType*, sizeof...(TArgs) + 1> types{};
    if (!detail::ExtractTypes(types.data(), params...)) {
        detail::LogExtractTypesFailed(methodName);
        return false;
    }
    void* target = const_cast<void*>(static_cast<const void*>(classOrInstance));
    const MethodInfo* method =
        detail::FindMethodForRun(detail::kIsClass<T>, target, methodName,
                                 std::span<const Il2CppType* const>(types.data(), sizeof...(TArgs)));
    if (method == nullptr) return false;
    return detail::RunPrepared(result, classOrInstance, method, params...);
}

// The same with the name in a constant array (a string literal, as a hook
// calls a method on every frame): the answer given last is remembered (the
// target's class, the name's text, the argument types and the method), so a
// call like the one before goes to the runtime without a lookup or a check
// made again. The name is known by its text, not by the array's address: an
// array at one address may hold another name by the next call. There is one
// such slot for each instantiation of this template (the result type, the
// target type, the array's length and the argument types), shared by all the
// call sites with those types; a call that does not match it finds its answer
// in the table of all the answers and leaves that one in the slot. Inlined
// where it is called: a remembered answer then costs a few compares and the
// runtime's invoke, with no call and no saved registers of its own.
template <typename TOut = Il2CppObject*, typename T, size_t N, typename... TArgs>
requires std::is_pointer_v<TOut>
[[gnu::always_inline]] inline bool RunMethod(TOut* result, T* classOrInstance, const char (&methodName)[N],
                                             TArgs&&... params) {
    static constinit std::atomic<const detail::CallSiteAnswer*> last{nullptr};
    if (classOrInstance != nullptr) {
        const detail::CallSiteAnswer* answer = last.load(std::memory_order_acquire);
        if (answer != nullptr && detail::HoldsName(methodName, *answer) &&
            answer->klass == detail::ClassOfTarget(classOrInstance) &&
            detail::SameObjectTypes(answer->types, params...)) {
            if (answer->route != detail::CallRoute::Direct)
                return detail::RunAnswered(result, classOrInstance, *answer, params...);
            std::array<void*, sizeof...(TArgs) + 1> args{detail::ArgumentPointer(params)..., nullptr};
            return detail::InvokeDirect(result, answer->method,
                                        const_cast<void*>(static_cast<const void*>(classOrInstance)),
                                        args.data());
        }
    }
    return detail::RunAtCallSite(result, classOrInstance, detail::NameInArray(methodName), last, params...);
}

// A name in a character array that may change is looked up by its text.
template <typename TOut = Il2CppObject*, typename T, size_t N, typename... TArgs>
requires std::is_pointer_v<TOut>
bool RunMethod(TOut* result, T* classOrInstance, char (&methodName)[N], TArgs&&... params) {
    return RunMethod(result, classOrInstance, detail::NameInArray(std::as_const(methodName)),
                     std::forward<TArgs>(params)...);
}

// Typed results: RunMethod into a value (an integer, a float, bool, or a
// native struct laid out as the managed one, with its RuntimeClassName)
// unboxes what the method returned. The method must return exactly that type:
// a null result, another class or another size is refused with a line and
// leaves *result as it was. The call itself is the boxed form's.
namespace detail {
EMBERLINE_EXPORT bool UnboxResult(void* out, size_t outSize, const Il2CppType* expected, Il2CppObject* boxed,
                                  std::string_view methodName);

template <typename TOut>
bool UnboxInto(TOut* result, Il2CppObject* boxed, std::string_view methodName) {
    static_assert(std::is_trivially_copyable_v<TOut>, "the value is copied out of the box");
    const Il2CppType* expected = ArgumentType(std::as_const(*result));
    return expected != nullptr && UnboxResult(result, sizeof(TOut), expected, boxed, methodName);
}
} // namespace detail

template <typename TOut, typename T, typename... TArgs>
requires(!std::is_pointer_v<TOut>) bool RunMethod(TOut* result, T* classOrInstance, const MethodInfo* method,
                                                  TArgs&&... params) {
    Il2CppObject* boxed = nullptr;
    if (!RunMethod(&boxed, classOrInstance, method, std::forward<TArgs>(params)...)) return false;
    return detail::UnboxInto(result, boxed, method->name);
}

template <typename TOut, typename T, typename... TArgs>
requires(!std::is_pointer_v<TOut>) bool RunMethod(TOut* result, T* classOrInstance,
                                                  std::string_view methodName, TArgs&&... params) {
    Il2CppObject* boxed = nullptr;
    if (!RunMethod(&boxed, classOrInstance, methodName, std::forward<TArgs>(params)...)) return false;
    return detail::UnboxInto(result, boxed, methodName);
}

// Typed results with the name in a constant array: the remembered answer as
// above, then the value unboxed.
template <typename TOut, typename T, size_t N, typename... TArgs>
requires(!std::is_pointer_v<TOut>) bool RunMethod(TOut* result, T* classOrInstance,
                                                  const char (&methodName)[N], TArgs&&... params) {
    Il2CppObject* boxed = nullptr;
    if (!RunMethod(&boxed, classOrInstance, methodName, std::forward<TArgs>(params)...)) return false;
    return detail::UnboxInto(result, boxed, detail::NameInArray(methodName));
}

// Typed results with the name in a character array that may change: by its text.
template <typename TOut, typename T, size_t N, typename... TArgs>
requires(!std::is_pointer_v<TOut>) bool RunMethod(TOut* result, T* classOrInstance, char (&methodName)[N],
                                                  TArgs&&... params) {
    return RunMethod(result, classOrInstance, detail::NameInArray(std::as_const(methodName)),
                     std::forward<TArgs>(params)...);
}

// The exception's text as the runtime formats it (at most 4096 bytes).
EMBERLINE_EXPORT std::string ExceptionToString(Il2CppException* exception);

// Whether the object's class is exactly `klass` (a subclass does not match).
EMBERLINE_EXPORT bool Match(const Il2CppObject* source, const Il2CppClass* klass);
// True when it matches; otherwise a fatal line and the process ends.
EMBERLINE_EXPORT bool AssertMatch(const Il2CppObject* source, const Il2CppClass* klass);

} // namespace il2cpp_utils

// Exploring a game: name-to-class tables and generic instances by definition,
// class dumps and natural order, generic construction, managed strings.
#include "il2cpp-utils/alphanum.hpp"
#include "il2cpp-utils/class-dumps.hpp"
#include "il2cpp-utils/generics.hpp"
#include "il2cpp-utils/name-tables.hpp"
#include "il2cpp-utils/strings.hpp"
