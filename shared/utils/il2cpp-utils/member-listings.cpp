// Member listings: a class's methods and fields as C#-like declarations, one
// line each, written after a failed lookup so that the log shows what the
// class does offer.

#include <unistd.h>

#include <string>

#include "il2cpp-utils.hpp"
#include "il2cpp-utils/internal.hpp"

namespace il2cpp_utils {

namespace {

constexpr const char kNoName[] = "__noname__";

// The runtime gives "" for a parameter without a name (never null), and null
// where it has no name at all.
const char* orNoName(const char* name) { return name != nullptr && *name != '\0' ? name : kNoName; }

// Each listing pauses briefly after a class, so that a long listing does not
// flood the log in one burst.
constexpr useconds_t kPauseAfterClass = 100;

} // namespace

namespace unchecked {

// Builds the whole declaration before logging it, so that it stays one line, for example "static A
// Add(B x, out/ref C y);". A null method writes no declaration.
void LogMethod(const MethodInfo* method) {
    CHECK_OR_RETURN_VOID(method);
    uint32_t flags = il2cpp_functions::method_get_flags(method, nullptr);
    std::string modifiers;
    if (flags & METHOD_ATTRIBUTE_STATIC) modifiers += "static ";
    if (flags & METHOD_ATTRIBUTE_VIRTUAL) modifiers += "virtual ";
    if (flags & METHOD_ATTRIBUTE_ABSTRACT) modifiers += "abstract ";
    const char* returnType = TypeGetSimpleName(il2cpp_functions::method_get_return_type(method));
    const char* name = orNoName(il2cpp_functions::method_get_name(method));
    std::string parameters;
    uint32_t count = il2cpp_functions::method_get_param_count(method);
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) parameters += ", ";
        const Il2CppType* type = il2cpp_functions::method_get_param(method, i);
        // Both kinds of by-reference parameter get the one prefix, since this test does not tell
        // out from ref.
        if (il2cpp_functions::type_is_byref(type)) parameters += "out/ref ";
        parameters += TypeGetSimpleName(type);
        parameters += " ";
        parameters += orNoName(il2cpp_functions::method_get_param_name(method, i));
    }
    LOG_DEBUG("%s%s %s(%s);", modifiers.c_str(), returnType, name, parameters.c_str());
}

// Reads the class record's method array directly instead of going through the runtime's iterator,
// which is why the class is initialised first and the array is tested before use.
void LogMethods(Il2CppClass* klass, bool logParents) {
    CHECK_OR_RETURN_VOID(klass);
    // The runtime fills in a class's method array lazily, so an uninitialised class could show
    // none. A class record without a name is not initialised.
    if (klass->name != nullptr) il2cpp_functions::Class_Init(klass);
    // Returning here also leaves the parents unlisted, even when logParents is set.
    if (klass->method_count != 0 && klass->methods == nullptr) {
        LOG_WARN("Class is valid and claims to have methods but ->methods is null! class name: %s",
                 ClassStandardName(klass, true).c_str());
        return;
    }
    if (logParents) LOG_INFO("class name: %s", ClassStandardName(klass, true).c_str());
    LOG_DEBUG("method_count: %i", klass->method_count);
    for (int i = 0; i < klass->method_count; ++i) {
        // An empty slot is reported with its index and passed over, so the methods after it are
        // still listed.
        if (klass->methods[i] == nullptr) {
            LOG_WARN("Method: %i Does not exist!", i);
            continue;
        }
        LOG_DEBUG("Method %i:", i);
        LogMethod(klass->methods[i]);
    }
    usleep(kPauseAfterClass);
    Il2CppClass* parent = klass->parent;
    // Parents follow their child in the log, up to a class without a parent or one that is its own
    // parent.
    if (logParents && parent != nullptr && parent != klass) LogMethods(parent, true);
}

// A non-static field of type T at offset 24 with flags 6 is written as "T name; // 0x18, flags:
// 0x0006".
void LogField(FieldInfo* field) {
    CHECK_OR_RETURN_VOID(field);
    int flags = il2cpp_functions::field_get_flags(field);
    const char* type = TypeGetSimpleName(il2cpp_functions::field_get_type(field));
    const char* name = orNoName(il2cpp_functions::field_get_name(field));
    unsigned long offset = il2cpp_functions::field_get_offset(field);
    LOG_DEBUG("%s%s %s; // 0x%lx, flags: 0x%.4X", (flags & FIELD_ATTRIBUTE_STATIC) ? "static " : "", type,
              name, offset, static_cast<unsigned>(flags));
}

// Fields come from the runtime's iterator, which starts as null, keeps its position between calls
// and ends with a null field. Unlike LogMethods this reads no array of the class record, so it
// needs no test for a missing one.
void LogFields(Il2CppClass* klass, bool logParents) {
    CHECK_OR_RETURN_VOID(klass);
    if (klass->name != nullptr) il2cpp_functions::Class_Init(klass);
    if (logParents) LOG_INFO("class name: %s", ClassStandardName(klass, true).c_str());
    LOG_DEBUG("property_count: %i, field_count: %i", klass->property_count, klass->field_count);
    void* iterator = nullptr;
    while (FieldInfo* field = il2cpp_functions::class_get_fields(klass, &iterator))
        LogField(field);
    usleep(kPauseAfterClass);
    Il2CppClass* parent = klass->parent;
    if (logParents && parent != nullptr && parent != klass) LogFields(parent, true);
}

} // namespace unchecked

// The public forms bind the function table first, because the unchecked ones call through it
// without looking. When binding fails nothing is listed. The unchecked forms recurse among
// themselves, so a listing with parents binds once.
void LogMethod(const MethodInfo* method) {
    if (il2cpp_functions::EnsureBound("il2cpp_utils: LogMethod")) unchecked::LogMethod(method);
}

void LogMethods(Il2CppClass* klass, bool logParents) {
    if (il2cpp_functions::EnsureBound("il2cpp_utils: LogMethods")) unchecked::LogMethods(klass, logParents);
}

void LogField(FieldInfo* field) {
    if (il2cpp_functions::EnsureBound("il2cpp_utils: LogField")) unchecked::LogField(field);
}

void LogFields(Il2CppClass* klass, bool logParents) {
    if (il2cpp_functions::EnsureBound("il2cpp_utils: LogFields")) unchecked::LogFields(klass, logParents);
}

} // namespace il2cpp_utils
