// The interface's field, method and property operations, and invocation.

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime-internal.hpp"

using namespace emberline::sim::runtime;

namespace {

bool isStatic(const FieldInfo* field) {
    return field->type->attrs & (FIELD_ATTRIBUTE_STATIC | FIELD_ATTRIBUTE_LITERAL);
}

// The device reaches fields without checking what it is given: a null field
// or buffer is dereferenced, a static field through an instance form is
// written at the object's address plus the static offset, an instance field
// through a static form in the class's static data. Each of those ends the
// process here instead.
void requireField(const char* call, const FieldInfo* field) {
    if (!field) fatal(call, "null field");
}

void requireBuffer(const char* call, const FieldInfo* field, const void* value) {
    if (!value) fatal(call, "null value buffer for %s", fieldName(field).c_str());
}

// The place of an instance field in an object.
void* instanceAddress(const char* call, Il2CppObject* obj, FieldInfo* field) {
    requireField(call, field);
    if (isStatic(field))
        fatal(call,
              "%s is a static field; the device would reach it at offset %d of the given object "
              "(static fields go through the static forms)",
              fieldName(field).c_str(), field->offset);
    if (!obj)
        fatal(call, "null object for the instance field %s; the device would reach address %d",
              fieldName(field).c_str(), field->offset);
    return reinterpret_cast<char*>(obj) + field->offset;
}

// The place of a static field in its class's static data. Neither the class's
// initialisation nor its static constructor runs here (the device's typed
// static forms only set up the fields); a class reaches its FieldInfo through
// a lookup that has initialised it.
void* staticAddress(const char* call, FieldInfo* field) {
    requireField(call, field);
    if (!isStatic(field))
        fatal(call,
              "%s is an instance field; the device would reach it at offset %d of the class's static data",
              fieldName(field).c_str(), field->offset);
    if (!field->parent->static_fields)
        fatal(call, "%s belongs to a class without static data (it was not initialised)",
              fieldName(field).c_str());
    return static_cast<char*>(field->parent->static_fields) + field->offset;
}

// Whether a field of this type holds a pointer that the set operations take
// as the value argument itself: a reference (class, string, object, array, a
// generic instance of a class), a pointer, or a field by reference. Every
// other value is copied from where the argument points.
bool storedAsGiven(const Il2CppType* type) {
    if (type->byref) return true;
    switch (type->type) {
    case IL2CPP_TYPE_PTR:
    case IL2CPP_TYPE_FNPTR:
        return true;
    case IL2CPP_TYPE_VAR:
    case IL2CPP_TYPE_MVAR:
        return false; // a field of an open type is copied like a value
    default:
        return heldByReference(type);
    }
}

// In the IntPtr gap variant the typed field forms copy nothing for IntPtr and
// UIntPtr, as the device's did from Unity 2017.4.0 to 2018.4.28 and 2019.1.0
// to 2019.4.11 (their copy sat behind a test of SIZEOF_VOID_P, which nothing
// defined); the boxed forms work.
bool inIntPtrGap(const FieldInfo* field) {
    return (Sim_VariantTraits & SIM_TRAIT_INTPTR_FIELD_GAP) && !field->type->byref &&
           (field->type->type == IL2CPP_TYPE_I || field->type->type == IL2CPP_TYPE_U);
}

// A null argument for a copied value stores zeros.
void storeValue(void* place, const FieldInfo* field, void* value) {
    if (inIntPtrGap(field)) return;
    if (storedAsGiven(field->type))
        *static_cast<void**>(place) = value;
    else if (value)
        std::memcpy(place, value, valueSize(field->type));
    else
        std::memset(place, 0, valueSize(field->type));
}

[[noreturn]] void throwNoCode(const MethodInfo* method) {
    std::string message = "Attempting to call method '" +
                          typeName(&method->klass->byval_arg, IL2CPP_TYPE_NAME_FORMAT_REFLECTION) +
                          "::" + method->name + "' for which no ahead of time (AOT) code was generated.";
    throwNew(ImageId::Corlib, "System", "ExecutionEngineException", message.c_str());
}

Il2CppRuntimeUnhandledExceptionPolicy unhandledExceptionPolicy = IL2CPP_UNHANDLED_POLICY_CURRENT;

} // namespace

extern "C" {

// Fields

int Sim_field_get_flags(FieldInfo* field) { return field ? field->type->attrs : 0; }
const char* Sim_field_get_name(FieldInfo* field) { return field ? field->name : nullptr; }
Il2CppClass* Sim_field_get_parent(FieldInfo* field) { return field ? field->parent : nullptr; }
size_t Sim_field_get_offset(FieldInfo* field) { return field ? static_cast<size_t>(field->offset) : 0; }
const Il2CppType* Sim_field_get_type(FieldInfo* field) { return field ? field->type : nullptr; }

void Sim_field_get_value(Il2CppObject* obj, FieldInfo* field, void* value) {
    void* place = instanceAddress("il2cpp_field_get_value", obj, field);
    requireBuffer("il2cpp_field_get_value", field, value);
    if (!inIntPtrGap(field)) std::memcpy(value, place, valueSize(field->type));
}

// The value boxed when it is a value, the object itself when it is a
// reference; a static field is read whatever the object, after the class's
// static constructor (the device runs Runtime::ClassInit here).
Il2CppObject* Sim_field_get_value_object(FieldInfo* field, Il2CppObject* obj) {
    requireField("il2cpp_field_get_value_object", field);
    if (isStatic(field)) runClassConstructor(field->parent);
    void* place = isStatic(field) ? staticAddress("il2cpp_field_get_value_object", field)
                                  : instanceAddress("il2cpp_field_get_value_object", obj, field);
    if (isValueType(field->type)) return Sim_value_box(classFromType(field->type), place);
    return *static_cast<Il2CppObject**>(place);
}

// A reference-typed field takes `value` itself (the object, or null); any
// other field takes the value `value` points at.
void Sim_field_set_value(Il2CppObject* obj, FieldInfo* field, void* value) {
    storeValue(instanceAddress("il2cpp_field_set_value", obj, field), field, value);
}

void Sim_field_static_get_value(FieldInfo* field, void* value) {
    void* place = staticAddress("il2cpp_field_static_get_value", field);
    requireBuffer("il2cpp_field_static_get_value", field, value);
    if (!inIntPtrGap(field)) std::memcpy(value, place, valueSize(field->type));
}

void Sim_field_static_set_value(FieldInfo* field, void* value) {
    storeValue(staticAddress("il2cpp_field_static_set_value", field), field, value);
}

void Sim_field_set_value_object(Il2CppObject* instance, FieldInfo* field, Il2CppObject* value) {
    void* place = instanceAddress("il2cpp_field_set_value_object", instance, field);
    if (!isValueType(field->type))
        *static_cast<Il2CppObject**>(place) = value;
    else if (value)
        std::memcpy(place, Sim_object_unbox(value), valueSize(field->type));
    else
        std::memset(place, 0, valueSize(field->type));
}

// Methods

const Il2CppType* Sim_method_get_return_type(const MethodInfo* method) {
    return method ? method->return_type : nullptr;
}
Il2CppClass* Sim_method_get_declaring_type(const MethodInfo* method) {
    return method ? method->klass : nullptr;
}
Il2CppClass* Sim_method_get_class(const MethodInfo* method) { return method ? method->klass : nullptr; }
const char* Sim_method_get_name(const MethodInfo* method) { return method ? method->name : nullptr; }
const MethodInfo* Sim_method_get_from_reflection(const Il2CppReflectionMethod* method) {
    return method ? method->method : nullptr;
}

Il2CppReflectionMethod* Sim_method_get_object(const MethodInfo* method, Il2CppClass* refclass) {
    if (!method) return nullptr;
    static std::map<std::pair<const MethodInfo*, Il2CppClass*>, Il2CppReflectionMethod*> objects;
    auto key = std::make_pair(method, refclass);
    auto found = objects.find(key);
    if (found != objects.end()) return found->second;
    Il2CppClass* klass = findClass(ImageId::Corlib, "System.Reflection", "RuntimeMethodInfo");
    Class_Init(klass);
    auto* object = reinterpret_cast<Il2CppReflectionMethod*>(allocateObject(klass, klass->instance_size));
    object->method = method;
    object->name = newStringUtf8(method->name);
    object->reftype = reflectionTypeOf(&(refclass ? refclass : method->klass)->byval_arg);
    pinObject(&object->object);
    objects.emplace(key, object);
    return object;
}

bool Sim_method_is_generic(const MethodInfo* method) { return method && method->is_generic; }
bool Sim_method_is_inflated(const MethodInfo* method) { return method && method->is_inflated; }
bool Sim_method_is_instance(const MethodInfo* method) {
    return method && !(method->flags & METHOD_ATTRIBUTE_STATIC);
}
uint32_t Sim_method_get_param_count(const MethodInfo* method) {
    return method ? method->parameters_count : 0;
}
const Il2CppType* Sim_method_get_param(const MethodInfo* method, uint32_t index) {
    return method && index < method->parameters_count ? method->parameters[index].parameter_type : nullptr;
}
uint32_t Sim_method_get_flags(const MethodInfo* method, uint32_t* iflags) {
    if (!method) return 0;
    if (iflags) *iflags = method->iflags;
    return method->flags;
}
uint32_t Sim_method_get_token(const MethodInfo* method) { return method ? method->token : 0; }
const char* Sim_method_get_param_name(const MethodInfo* method, uint32_t index) {
    return method && index < method->parameters_count ? method->parameters[index].name : nullptr;
}

// Properties

uint32_t Sim_property_get_flags(PropertyInfo* prop) { return prop ? prop->attrs : 0; }
const MethodInfo* Sim_property_get_get_method(PropertyInfo* prop) { return prop ? prop->get : nullptr; }
const MethodInfo* Sim_property_get_set_method(PropertyInfo* prop) { return prop ? prop->set : nullptr; }
const char* Sim_property_get_name(PropertyInfo* prop) { return prop ? prop->name : nullptr; }
Il2CppClass* Sim_property_get_parent(PropertyInfo* prop) { return prop ? prop->parent : nullptr; }

// The override of a virtual method in the object's class.
const MethodInfo* Sim_object_get_virtual_method(Il2CppObject* obj, const MethodInfo* method) {
    if (!obj || !method || !(method->flags & METHOD_ATTRIBUTE_VIRTUAL) || method->slot == kNoSlot)
        return method;
    for (Il2CppClass* klass = obj->klass; klass; klass = klass->parent) {
        Class_Init(klass);
        for (uint16_t i = 0; klass->methods && i < klass->method_count; ++i)
            if (klass->methods[i]->slot == method->slot &&
                (klass->methods[i]->flags & METHOD_ATTRIBUTE_VIRTUAL))
                return klass->methods[i];
        if (klass == method->klass) break;
    }
    return method;
}

// Monitors: the game's managed code runs on one thread.
void Sim_monitor_enter(Il2CppObject*) {}
bool Sim_monitor_try_enter(Il2CppObject*, uint32_t) { return true; }
void Sim_monitor_exit(Il2CppObject*) {}
void Sim_monitor_pulse(Il2CppObject*) {}
void Sim_monitor_pulse_all(Il2CppObject*) {}
void Sim_monitor_wait(Il2CppObject*) {}
bool Sim_monitor_try_wait(Il2CppObject*, uint32_t) { return false; }

// Invocation: the method's invoker calls its compiled code with the instance
// (a value type's address for its methods, as the caller passes it) and the
// argument pointers; a managed exception comes back through the slot.
Il2CppObject* Sim_runtime_invoke(const MethodInfo* method, void* obj, void** params, Il2CppException** exc) {
    if (exc) *exc = nullptr;
    if (!method) fatal("il2cpp_runtime_invoke", "null method");
    // The device hands a null instance to the compiled code as its this.
    if (!(method->flags & METHOD_ATTRIBUTE_STATIC) && !obj)
        fatal("il2cpp_runtime_invoke", "null instance for the instance method %s",
              methodName(method).c_str());
    try {
        if (!runClassConstructor(method->klass))
            throwManaged(reinterpret_cast<Il2CppException*>(
                Sim_gchandle_get_target(method->klass->initializationExceptionGCHandle)));
        if (method->is_generic)
            throwNew(ImageId::Corlib, "System", "InvalidOperationException",
                     "Late bound operations cannot be performed on types or methods for which "
                     "ContainsGenericParameters is true.");
        if (!method->methodPointer || !method->invoker_method) throwNoCode(method);
        return static_cast<Il2CppObject*>(method->invoker_method(method->methodPointer, method, obj, params));
    } catch (const ManagedException& thrown) {
        if (exc) *exc = thrown.exception;
        return nullptr;
    }
}

// Boxed arguments: values are passed by their address inside the box.
Il2CppObject* Sim_runtime_invoke_convert_args(const MethodInfo* method, void* obj, Il2CppObject** params,
                                              int paramCount, Il2CppException** exc) {
    if (exc) *exc = nullptr;
    if (!method) fatal("il2cpp_runtime_invoke_convert_args", "null method");
    std::vector<void*> arguments;
    std::vector<std::vector<uint8_t>> defaults;
    for (int i = 0; i < paramCount && i < method->parameters_count; ++i) {
        const Il2CppType* type = method->parameters[i].parameter_type;
        if (!isValueType(type)) {
            arguments.push_back(params[i]);
        } else if (params[i]) {
            arguments.push_back(Sim_object_unbox(params[i]));
        } else {
            defaults.emplace_back(valueSize(type), 0);
            arguments.push_back(defaults.back().data());
        }
    }
    if (method->klass->valuetype && obj) obj = Sim_object_unbox(static_cast<Il2CppObject*>(obj));
    return Sim_runtime_invoke(method, obj, arguments.data(), exc);
}

void Sim_runtime_class_init(Il2CppClass* klass) { runClassConstructor(klass); }

void Sim_runtime_object_init_exception(Il2CppObject* obj, Il2CppException** exc) {
    if (exc) *exc = nullptr;
    if (!obj) return;
    Class_Init(obj->klass);
    for (uint16_t i = 0; obj->klass->methods && i < obj->klass->method_count; ++i) {
        const MethodInfo* method = obj->klass->methods[i];
        if (method->parameters_count == 0 && std::strcmp(method->name, ".ctor") == 0) {
            Sim_runtime_invoke(method, obj, nullptr, exc);
            return;
        }
    }
}

void Sim_runtime_object_init(Il2CppObject* obj) { Sim_runtime_object_init_exception(obj, nullptr); }

void Sim_runtime_unhandled_exception_policy_set(Il2CppRuntimeUnhandledExceptionPolicy value) {
    unhandledExceptionPolicy = value;
}

// Types

Il2CppObject* Sim_type_get_object(const Il2CppType* type) {
    Il2CppReflectionType* object = reflectionTypeOf(type);
    return object ? &object->object : nullptr;
}
int Sim_type_get_type(const Il2CppType* type) { return type ? type->type : 0; }
bool Sim_type_is_byref(const Il2CppType* type) { return type && type->byref; }
uint32_t Sim_type_get_attrs(const Il2CppType* type) { return type ? type->attrs : 0; }
bool Sim_type_equals(const Il2CppType* type, const Il2CppType* otherType) {
    return typesEqual(type, otherType);
}

} // extern "C"
