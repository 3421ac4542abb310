// Field access by name and method invocation with typed arguments.

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "il2cpp-utils.hpp"
#include "il2cpp-utils/caches.hpp"
#include "il2cpp-utils/internal.hpp"

namespace il2cpp_utils {

namespace {

// The %.*s conversion takes its length as an int, and a string view need not end in a NUL, so
// logged names pass their length through here.
int viewLength(std::string_view text) { return static_cast<int>(text.size()); }

// The size in bytes of the buffer in ExceptionToString, and so the longest text it can return.
constexpr int kExceptionTextSize = 4096;

bool isStatic(FieldInfo* field) {
    return (il2cpp_functions::field_get_flags(field) & FIELD_ATTRIBUTE_STATIC) != 0;
}

// A field that holds a pointer: a reference, a pointer (whose class's value
// size, its instance size less an object header, is -8) or a field by
// reference. The runtime's writes take such a value itself.
bool holdsPointer(const Il2CppType* type) {
    return type->byref || unchecked::IsReferenceType(type) || type->type == IL2CPP_TYPE_PTR ||
           type->type == IL2CPP_TYPE_FNPTR;
}

// The field's value size: a pointer's for a field that holds one.
size_t valueSize(FieldInfo* field) {
    const Il2CppType* type = il2cpp_functions::field_get_type(field);
    if (holdsPointer(type)) return sizeof(void*);
    return static_cast<size_t>(
        il2cpp_functions::class_value_size(il2cpp_functions::class_from_type(type), nullptr));
}

// What the runtime's field writes take: the value's address for a value type,
// the pointer itself for a field that holds one.
void* runtimeValue(FieldInfo* field, void* value) {
    if (holdsPointer(il2cpp_functions::field_get_type(field))) return *static_cast<void**>(value);
    return value;
}

// A static field's value is the one C# code sees once the class's static
// constructor has run; the runtime's typed static forms do not run it (only
// its boxed read does), and a constructor run later would overwrite a write.
// Not for a class whose constructor has run, nor for one that cannot be
// initialised: the runtime raises a managed exception for that one, which
// native code cannot catch.
void initialiseStatics(FieldInfo* field) {
    if (!isStatic(field)) return;
    Il2CppClass* klass = il2cpp_functions::field_get_parent(field);
    if (klass->cctor_finished || klass->has_initialization_error) return;
    il2cpp_functions::runtime_class_init(klass);
}

// IntPtr and UIntPtr fields: the typed field forms of Unity 2017.4.0 to
// 2018.4.28 and 2019.1.0 to 2019.4.11 copy nothing for them, so they are read
// and written at their offset (a thread-static field, offset -1, is left to
// the runtime). Null when the runtime's forms serve.
void* nativeIntegerPlace(Il2CppObject* instance, FieldInfo* field) {
    const Il2CppType* type = il2cpp_functions::field_get_type(field);
    if (type->byref || (type->type != IL2CPP_TYPE_I && type->type != IL2CPP_TYPE_U)) return nullptr;
    const size_t offset = il2cpp_functions::field_get_offset(field);
    if (offset == static_cast<size_t>(-1)) return nullptr;
    if (!isStatic(field)) return reinterpret_cast<char*>(instance) + offset;
    void* statics = il2cpp_functions::field_get_parent(field)->static_fields;
    return statics != nullptr ? static_cast<char*>(statics) + offset : nullptr;
}

// Whether a native value of `size` bytes is the field's value (a reference
// field's is an object pointer); otherwise one line.
bool sizeMatches(FieldInfo* field, size_t size, const char* function, const char* what) {
    size_t fieldSize = valueSize(field);
    if (fieldSize == size) return true;
    LOG_ERROR("il2cpp_utils: %s: field %s holds %zu bytes, not the %zu of the %s given!", function,
              il2cpp_functions::field_get_name(field), fieldSize, size, what);
    return false;
}

Il2CppObject* readBoxed(Il2CppObject* instance, FieldInfo* field) {
    CHECK_OR_RETURN(field);
    initialiseStatics(field);
    if (isStatic(field)) return il2cpp_functions::field_get_value_object(field, nullptr);
    CHECK_OR_RETURN(instance);
    return il2cpp_functions::field_get_value_object(field, instance);
}

// `size`: the native value's size, 0 when the caller did not say.
bool write(Il2CppObject* instance, FieldInfo* field, void* value, size_t size) {
    if (field == nullptr) {
        LOG_ERROR("il2cpp_utils: SetFieldValue: Null field parameter!");
        return false;
    }
    // The value is read through the pointer (for a reference field, the object
    // pointer it points at).
    if (value == nullptr) {
        LOG_ERROR("il2cpp_utils: SetFieldValue: Null value parameter!");
        return false;
    }
    if (size != 0 && !sizeMatches(field, size, "SetFieldValue", "value")) return false;
    initialiseStatics(field);
    if (!isStatic(field)) CHECK_OR_RETURN(instance);
    if (void* place = nativeIntegerPlace(instance, field)) {
        std::memcpy(place, value, sizeof(intptr_t));
        return true;
    }
    if (isStatic(field))
        il2cpp_functions::field_static_set_value(field, runtimeValue(field, value));
    else
        il2cpp_functions::field_set_value(instance, field, runtimeValue(field, value));
    return true;
}

} // namespace

namespace unchecked {

FieldInfo* FindField(Il2CppClass* klass, std::string_view fieldName) {
    CHECK_OR_RETURN(klass);
    caches::FieldCache& cache = caches::fieldCache();
    if (const auto* cached = cache.find(caches::FieldKeyView{klass, fieldName})) return cached->value;
    if (!NameWithoutNul("FindField", fieldName)) return nullptr;

    FieldInfo* field = il2cpp_functions::class_get_field_from_name(klass, unchecked::RuntimeText(fieldName));
    if (field == nullptr) {
        LOG_ERROR("could not find field %.*s in class '%s'!", viewLength(fieldName), fieldName.data(),
                  ClassStandardName(klass, true).c_str());
        LogFields(klass, true);
        Il2CppClass* parent = il2cpp_functions::class_get_parent(klass);
        if (parent != klass) field = FindField(parent, fieldName);
    }
    return cache.insert(caches::FieldKey{klass, std::string(fieldName)}, field).value;
}

} // namespace unchecked

// The unchecked form relies on the runtime functions being bound already. The public functions
// make sure of that once, on entry, and then work with the unchecked ones.
FieldInfo* FindField(Il2CppClass* klass, std::string_view fieldName) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: FindField")) return nullptr;
    return unchecked::FindField(klass, fieldName);
}

Il2CppObject* GetFieldValue(Il2CppObject* instance, FieldInfo* field) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: GetFieldValue")) return nullptr;
    return readBoxed(instance, field);
}

// With no instance to read from, this form serves static fields; the name of an instance field
// ends in null at the check in readBoxed.
Il2CppObject* GetFieldValue(Il2CppClass* klass, std::string_view fieldName) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: GetFieldValue")) return nullptr;
    CHECK_OR_RETURN(klass);
    FieldInfo* field = unchecked::FindField(klass, fieldName);
    if (field == nullptr) return nullptr;
    return readBoxed(nullptr, field);
}

Il2CppObject* GetFieldValue(Il2CppObject* instance, std::string_view fieldName) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: GetFieldValue")) return nullptr;
    CHECK_OR_RETURN(instance);
    FieldInfo* field = unchecked::FindField(unchecked::ClassOfInstance(instance, "FindField"), fieldName);
    if (field == nullptr) return nullptr;
    return readBoxed(instance, field);
}

bool detail::GetFieldValueInto(void* out, size_t outSize, Il2CppObject* instance,
                               std::string_view fieldName) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: GetFieldValue")) return false;
    if (instance == nullptr) {
        LOG_ERROR("il2cpp_utils: GetFieldValue: Null instance parameter!");
        return false;
    }
    FieldInfo* field = unchecked::FindField(unchecked::ClassOfInstance(instance, "FindField"), fieldName);
    if (field == nullptr) return false;
    if (!sizeMatches(field, outSize, "GetFieldValue", "place")) return false;
    initialiseStatics(field);
    if (const void* place = nativeIntegerPlace(instance, field))
        std::memcpy(out, place, sizeof(intptr_t));
    else if (isStatic(field))
        il2cpp_functions::field_static_get_value(field, out);
    else
        il2cpp_functions::field_get_value(instance, field, out);
    return true;
}

bool detail::SetFieldValueOfSize(Il2CppObject* instance, FieldInfo* field, void* value, size_t size) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: SetFieldValue")) return false;
    return write(instance, field, value, size);
}

bool detail::SetFieldValueOfSize(Il2CppClass* klass, std::string_view fieldName, void* value, size_t size) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: SetFieldValue")) return false;
    CHECK_OR_RETURN(klass);
    FieldInfo* field = unchecked::FindField(klass, fieldName);
    if (field == nullptr) return false;
    return write(nullptr, field, value, size);
}

bool detail::SetFieldValueOfSize(Il2CppObject* instance, std::string_view fieldName, void* value,
                                 size_t size) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: SetFieldValue")) return false;
    CHECK_OR_RETURN(instance);
    FieldInfo* field = unchecked::FindField(unchecked::ClassOfInstance(instance, "FindField"), fieldName);
    if (field == nullptr) return false;
    return write(instance, field, value, size);
}

bool SetFieldValue(Il2CppObject* instance, FieldInfo* field, void* value) {
    return detail::SetFieldValueOfSize(instance, field, value, 0);
}

bool SetFieldValue(Il2CppClass* klass, std::string_view fieldName, void* value) {
    return detail::SetFieldValueOfSize(klass, fieldName, value, 0);
}

bool SetFieldValue(Il2CppObject* instance, std::string_view fieldName, void* value) {
    return detail::SetFieldValueOfSize(instance, fieldName, value, 0);
}

namespace detail {

const Il2CppType* NamedArgumentType(std::string_view namespaze, std::string_view name) {
    Il2CppClass* klass = unchecked::GetClassFromName(namespaze, name);
    if (klass == nullptr) {
        ArgumentTypeUnknown();
        return nullptr;
    }
    return il2cpp_functions::class_get_type(klass);
}

// The type is that of the object's actual class, not of the variable that held it, so an argument
// declared as a base class yields the derived type. A null object has no class to ask and ends in
// the logged hint.
const Il2CppType* ObjectArgumentType(const void* object) {
    Il2CppClass* klass =
        object != nullptr
            ? il2cpp_functions::object_get_class(static_cast<Il2CppObject*>(const_cast<void*>(object)))
            : nullptr;
    if (klass == nullptr) {
        ArgumentTypeUnknown();
        return nullptr;
    }
    return il2cpp_functions::class_get_type(klass);
}

const Il2CppType* BuiltInArgumentType(BuiltIn which) {
    const Il2CppDefaults* defaults = il2cpp_functions::defaults;
    Il2CppClass* klass = nullptr;
    if (defaults != nullptr) {
        switch (which) {
        case BuiltIn::Boolean:
            klass = defaults->boolean_class;
            break;
        case BuiltIn::SByte:
            klass = defaults->sbyte_class;
            break;
        case BuiltIn::Byte:
            klass = defaults->byte_class;
            break;
        case BuiltIn::Int16:
            klass = defaults->int16_class;
            break;
        case BuiltIn::UInt16:
            klass = defaults->uint16_class;
            break;
        case BuiltIn::Char:
            klass = defaults->char_class;
            break;
        case BuiltIn::Int32:
            klass = defaults->int32_class;
            break;
        case BuiltIn::UInt32:
            klass = defaults->uint32_class;
            break;
        case BuiltIn::Int64:
            klass = defaults->int64_class;
            break;
        case BuiltIn::UInt64:
            klass = defaults->uint64_class;
            break;
        case BuiltIn::Single:
            klass = defaults->single_class;
            break;
        case BuiltIn::Double:
            klass = defaults->double_class;
            break;
        }
    }
    // Three cases meet here: no defaults table, a value the switch does not list, and a class
    // pointer in the table that is null.
    if (klass == nullptr) {
        ArgumentTypeUnknown();
        return nullptr;
    }
    return il2cpp_functions::class_get_type(klass);
}

void ArgumentTypeUnknown() {
    LOG_ERROR("ExtractTypes: failed to determine type! Tips: instead of nullptr, pass the Il2CppType* or "
              "Il2CppClass* of the argument instead!");
}

void LogNullTarget() { LOG_ERROR("il2cpp_utils: RunMethod: Null classOrInstance parameter!"); }

void LogExtractTypesFailed(std::string_view methodName) {
    LOG_WARN("RunMethod: ExtractTypes for method %.*s failed!", viewLength(methodName), methodName.data());
}

// The target is untyped, so targetIsClass must say truthfully what it points at: a class is
// searched directly, while an object is first asked for its class.
const MethodInfo* FindMethodForRun(bool targetIsClass, void* target, std::string_view methodName,
                                   std::span<const Il2CppType* const> argTypes) {
    Il2CppClass* klass = targetIsClass
                             ? static_cast<Il2CppClass*>(target)
                             : unchecked::ClassOfInstance(static_cast<Il2CppObject*>(target), "FindMethod");
    return unchecked::FindMethod(klass, methodName, argTypes);
}

namespace {

// How a call goes to the runtime, decided from the classes of its target and
// arguments: refused (after a line, when `log`), or with the target and the
// boxed value arguments unboxed.
struct CallPlan {
    bool accepted = false;
    bool noTarget = false;       // a static method: the runtime gets no instance
    bool unboxTarget = false;    // a value type's method gets the value's address
    uint64_t unboxArguments = 0; // bit i: argument i is a box, and the value inside is passed
};

// Where the plan finds the class of an object argument, which it asks for
// only where a value parameter takes the object (as a box): at a call, the
// object's own (null for a null object); when the answer for a name is made
// ahead of the calls, the class of the argument's type. Any other argument's
// class is never read: for a byref parameter the pointer may be to a value
// smaller than an object's header.
struct ArgumentClasses {
    void* const* objects;           // at a call, else null
    const Il2CppType* const* types; // ahead of the calls
    Il2CppClass* of(size_t i) const {
        if (objects == nullptr) return il2cpp_functions::class_from_type(types[i]);
        return objects[i] != nullptr ? static_cast<Il2CppObject*>(objects[i])->klass : nullptr;
    }
};

// `targetClass`: the class of the target object, or the target class itself
// (`targetIsClass`), null for no target.
CallPlan planCall(bool targetIsClass, Il2CppClass* targetClass, const MethodInfo* method, const bool* isValue,
                  ArgumentClasses argumentClasses, size_t argc, bool log) {
    CallPlan plan;
    const char* name = method->name;
    // The runtime reads one argument per parameter, whatever the array holds.
    if (argc < method->parameters_count) {
        if (log)
            LOG_ERROR("il2cpp_utils: RunMethod: %s takes %u parameters but was given %zu arguments!", name,
                      method->parameters_count, argc);
        return plan;
    }
    bool isStaticMethod = (method->flags & METHOD_ATTRIBUTE_STATIC) != 0;
    if (targetIsClass || targetClass == nullptr) {
        if (!isStaticMethod) {
            if (log && targetIsClass)
                LOG_ERROR("il2cpp_utils: RunMethod: %s is an instance method but was given a class, not an "
                          "instance!",
                          name);
            else if (log)
                LOG_ERROR("il2cpp_utils: RunMethod: Null classOrInstance parameter!");
            return plan;
        }
        plan.noTarget = true;
    } else if (!isStaticMethod) {
        // The method reads the target as an object of its class.
        if (!il2cpp_functions::class_is_assignable_from(method->klass, targetClass)) {
            if (log)
                LOG_ERROR(
                    "il2cpp_utils: RunMethod: %s: the target's class '%s' is not '%s' or derived from it!",
                    name, unchecked::ClassStandardName(targetClass, true).c_str(),
                    unchecked::ClassStandardName(method->klass, true).c_str());
            return plan;
        }
        plan.unboxTarget = method->klass->valuetype;
    }
    for (size_t i = 0; i < method->parameters_count; ++i) {
        const Il2CppType* parameter = method->parameters[i].parameter_type;
        if (parameter->byref) continue;
        bool byReference = unchecked::IsReferenceType(parameter);
        // A reference parameter (object, an interface) reads an object pointer where
        // a value argument would pass the value's address.
        if (isValue[i] && byReference) {
            if (log)
                LOG_ERROR("il2cpp_utils: RunMethod: %s: argument %zu is a value but its parameter takes an "
                          "object (%s)!",
                          name, i, unchecked::TypeGetSimpleName(parameter));
            return plan;
        }
        // A value parameter reads the value itself: an object passes only as a box
        // of that value type, and then what the box holds goes, not its header.
        if (!isValue[i] && !byReference) {
            Il2CppClass* box = argumentClasses.of(i);
            if (box == nullptr || box != il2cpp_functions::class_from_type(parameter)) {
                if (log)
                    LOG_ERROR("il2cpp_utils: RunMethod: %s: argument %zu is %s%s%s but its parameter takes a "
                              "value (%s)!",
                              name, i, box != nullptr ? "an object of class '" : "a null object",
                              box != nullptr ? unchecked::ClassStandardName(box, true).c_str() : "",
                              box != nullptr ? "'" : "", unchecked::TypeGetSimpleName(parameter));
                return plan;
            }
            plan.unboxArguments |= uint64_t{1} << i;
        }
    }
    plan.accepted = true;
    return plan;
}

} // namespace

InvokeOutcome Invoke(bool targetIsClass, void* target, const MethodInfo* method, void** args,
                     const bool* isValue, size_t argc) {
    if (method == nullptr) {
        LOG_ERROR("il2cpp_utils: RunMethod: Null MethodInfo!");
        return {};
    }
    if (argc > kMaxArguments) {
        LOG_ERROR("il2cpp_utils: RunMethod: %s was given %zu arguments, more than %zu!", method->name, argc,
                  kMaxArguments);
        return {};
    }
    Il2CppClass* targetClass = targetIsClass       ? static_cast<Il2CppClass*>(target)
                               : target != nullptr ? static_cast<Il2CppObject*>(target)->klass
                                                   : nullptr;
    CallPlan plan = planCall(targetIsClass, targetClass, method, isValue, {args, nullptr}, argc, true);
    if (!plan.accepted) return {};
    if (plan.noTarget) target = nullptr;
    if (plan.unboxTarget) target = il2cpp_functions::object_unbox(static_cast<Il2CppObject*>(target));
    for (size_t i = 0; i < method->parameters_count; ++i)
        if (plan.unboxArguments & (uint64_t{1} << i))
            args[i] = il2cpp_functions::object_unbox(static_cast<Il2CppObject*>(args[i]));

    Il2CppException* exception = nullptr;
    Il2CppObject* returned = il2cpp_functions::runtime_invoke(method, target, args, &exception);
    if (exception != nullptr) {
        LogException(method, exception);
        return {true, false, returned};
    }
    return {true, true, returned};
}

void LogException(const MethodInfo* method, Il2CppException* exception) {
    LOG_ERROR("il2cpp_utils: RunMethod: %s: Failed with exception: %s",
              il2cpp_functions::method_get_name(method), ExceptionToString(exception).c_str());
}

namespace {

// The answers of RunMethod with the name in a constant array: by the target's
// class, the name's text, the argument types and which arguments are values.
// The text, not the array's address: an array at one address may hold another
// name by the next call (a buffer filled anew, another function's local).
struct CallSiteKeyView {
    const Il2CppClass* klass;
    std::string_view name;
    bool targetIsClass;
    uint64_t valueArguments;
    std::span<const Il2CppType* const> types;
};
struct CallSiteKey {
    const Il2CppClass* klass;
    // The answer points at this text: an array stays where it is when the key
    // is moved (a short string's characters would not).
    std::unique_ptr<char[]> name;
    size_t nameLength;
    bool targetIsClass;
    uint64_t valueArguments;
    std::vector<const Il2CppType*> types;
    operator CallSiteKeyView() const {
        return {klass, {name.get(), nameLength}, targetIsClass, valueArguments, types};
    }
};
struct CallSiteKeyHash {
    size_t operator()(CallSiteKeyView key) const {
        return caches::hashClass(key.klass) ^ caches::hashName(key.name) ^ caches::hashTypes(key.types) ^
               key.valueArguments ^ (key.targetIsClass ? 0x5555u : 0u);
    }
};
struct CallSiteKeyEqual {
    bool operator()(CallSiteKeyView left, CallSiteKeyView right) const {
        return left.klass == right.klass && left.name == right.name &&
               left.targetIsClass == right.targetIsClass && left.valueArguments == right.valueArguments &&
               std::equal(left.types.begin(), left.types.end(), right.types.begin(), right.types.end());
    }
};
using CallSiteAnswers =
    caches::InsertOnlyTable<CallSiteKey, CallSiteAnswer, CallSiteKeyHash, CallSiteKeyEqual>;

CallSiteAnswers& callSiteAnswers() {
    static auto* answers = new CallSiteAnswers;
    return *answers;
}

} // namespace

void SetAnswerName(CallSiteAnswer& answer, const char* text, size_t length) {
    answer.name = text;
    answer.nameLength = length;
    const bool held = length < kAnswerNameBytes;
    std::memset(answer.nameBytes, held ? 0 : 0xFF, sizeof answer.nameBytes);
    if (held) std::memcpy(answer.nameBytes, text, length);
}

bool HoldsName(const char* name, size_t size, const CallSiteAnswer& answer) {
    return answer.nameLength <= size && std::memcmp(name, answer.name, answer.nameLength) == 0 &&
           (answer.nameLength == size || name[answer.nameLength] == '\0');
}

std::string_view NameInArray(const char* name, size_t size) {
    const void* end = std::memchr(name, '\0', size);
    return {name, end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - name) : size};
}

const CallSiteAnswer* AnswerForCallSite(bool targetIsClass, void* target, std::string_view methodName,
                                        std::span<const Il2CppType* const> argTypes, const bool* isValue) {
    Il2CppClass* klass = targetIsClass
                             ? static_cast<Il2CppClass*>(target)
                             : unchecked::ClassOfInstance(static_cast<Il2CppObject*>(target), "FindMethod");
    if (klass == nullptr) return nullptr;
    uint64_t valueArguments = 0;
    for (size_t i = 0; i < argTypes.size(); ++i)
        if (isValue[i]) valueArguments |= uint64_t{1} << i;
    CallSiteKeyView key{klass, methodName, targetIsClass, valueArguments, argTypes};
    if (const auto* known = callSiteAnswers().find(key)) return &known->value;

    CallSiteAnswer answer{};
    answer.klass = klass;
    answer.route = CallRoute::Checked; // no method: Invoke says so on every call
    answer.method = unchecked::FindMethod(klass, methodName, argTypes);
    if (answer.method != nullptr) {
        // Refused calls take the checked way, which says why on every call.
        CallPlan plan = planCall(targetIsClass, klass, answer.method, isValue, {nullptr, argTypes.data()},
                                 argTypes.size(), false);
        answer.route = !plan.accepted                                                  ? CallRoute::Checked
                       : plan.noTarget || plan.unboxTarget || plan.unboxArguments != 0 ? CallRoute::Adjusted
                                                                                       : CallRoute::Direct;
        answer.noTarget = plan.noTarget;
        answer.unboxTarget = plan.unboxTarget;
        answer.unboxArguments = plan.unboxArguments;
    }
    auto text = std::make_unique<char[]>(methodName.size() + 1);
    methodName.copy(text.get(), methodName.size());
    CallSiteKey stored{.klass = klass,
                       .name = std::move(text),
                       .nameLength = methodName.size(),
                       .targetIsClass = targetIsClass,
                       .valueArguments = valueArguments,
                       .types = {argTypes.begin(), argTypes.end()}};
    // The name and the types the answer is compared with are those of the
    // stored key (neither moves when the key is moved).
    SetAnswerName(answer, stored.name.get(), stored.nameLength);
    answer.types = stored.types.data();
    return &callSiteAnswers().insert(std::move(stored), answer).value;
}

} // namespace detail

std::string ExceptionToString(Il2CppException* exception) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: ExceptionToString")) return {};
    // The runtime need not end the text with a NUL when it fills the buffer.
    char text[kExceptionTextSize] = {};
    il2cpp_functions::format_exception(exception, text, kExceptionTextSize);
    // The search for the NUL stops at the buffer's end: a text that fills all 4096 bytes is
    // returned whole, a shorter one up to its NUL.
    return std::string(text, strnlen(text, kExceptionTextSize));
}

// An exact comparison of class pointers, so an instance of a derived class does not match. It
// reads only the object's record and needs no bound runtime function.
bool Match(const Il2CppObject* source, const Il2CppClass* klass) {
    return source != nullptr && source->klass == klass;
}

// A mismatch is fatal: it logs both names and aborts. False comes back only when the runtime
// functions cannot be bound, before anything is compared.
bool AssertMatch(const Il2CppObject* source, const Il2CppClass* klass) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: AssertMatch")) return false;
    if (Match(source, klass)) return true;
    // The names are built only after a mismatch, and either side may be null, which prints as
    // "null".
    std::string sourceName = source != nullptr ? unchecked::ClassStandardName(source->klass, true) : "null";
    std::string expectedName =
        klass != nullptr ? unchecked::ClassStandardName(const_cast<Il2CppClass*>(klass), true) : "null";
    LOG_FATAL("il2cpp_utils: AssertMatch: source with class '%s' does not match class '%s'!",
              sourceName.c_str(), expectedName.c_str());
    safeAbort(__FILE__, __LINE__);
}

} // namespace il2cpp_utils
