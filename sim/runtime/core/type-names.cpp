// Type names in the runtime's four formats:
//   IL                   System.Collections.Generic.List`1<System.Int32>, Levels.Outer/Inner
//   reflection           System.Collections.Generic.List`1[System.Int32], Levels.Outer+Inner
//   full name            System.Collections.Generic.List`1[[System.Int32, mscorlib, Version=...]]
//   assembly qualified   the full name, ", " and the assembly's display name

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime-internal.hpp"

namespace emberline::sim::runtime {

namespace {

std::string assemblyDisplayName(const Il2CppClass* klass) {
    if (!klass || !klass->image || !klass->image->assembly) return {};
    const Il2CppAssemblyName& name = klass->image->assembly->aname;
    char version[64];
    std::snprintf(version, sizeof version, "%d.%d.%d.%d", name.major, name.minor, name.build, name.revision);
    std::string token;
    for (uint8_t byte : name.public_key_token) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        token += digits;
    }
    if (token == std::string(16, '0')) token = "null";
    return std::string(name.name) + ", Version=" + version +
           ", Culture=" + (name.culture && *name.culture ? name.culture : "neutral") +
           ", PublicKeyToken=" + token;
}

// The class whose assembly a type belongs to: an array's, a pointer's or a
// generic instance's is that of its element or definition.
const Il2CppClass* owningClass(const Il2CppType* type) {
    switch (type->type) {
    case IL2CPP_TYPE_SZARRAY:
    case IL2CPP_TYPE_PTR:
        return owningClass(type->data.type);
    case IL2CPP_TYPE_ARRAY:
        return owningClass(type->data.array->etype);
    case IL2CPP_TYPE_GENERICINST:
        return classOfDefinition(type->data.generic_class->typeDefinitionIndex);
    default:
        return classFromType(type);
    }
}

void appendType(std::string& out, const Il2CppType* type, int32_t format);

void appendClassName(std::string& out, const Il2CppClass* klass, int32_t format) {
    if (klass->declaringType) {
        appendClassName(out, klass->declaringType, format);
        out += format == IL2CPP_TYPE_NAME_FORMAT_IL ? "/" : "+";
    } else if (klass->namespaze && *klass->namespaze) {
        out += klass->namespaze;
        out += '.';
    }
    out += klass->name;
}

void appendArguments(std::string& out, const Il2CppGenericInst* inst, int32_t format) {
    if (!inst) return;
    bool il = format == IL2CPP_TYPE_NAME_FORMAT_IL;
    bool qualified =
        format == IL2CPP_TYPE_NAME_FORMAT_FULL_NAME || format == IL2CPP_TYPE_NAME_FORMAT_ASSEMBLY_QUALIFIED;
    out += il ? '<' : '[';
    for (uint32_t i = 0; i < inst->type_argc; ++i) {
        if (i) out += ',';
        if (qualified) {
            out += '[';
            appendType(out, inst->type_argv[i], IL2CPP_TYPE_NAME_FORMAT_FULL_NAME);
            out += ", " + assemblyDisplayName(owningClass(inst->type_argv[i]));
            out += ']';
        } else {
            appendType(out, inst->type_argv[i], format);
        }
    }
    out += il ? '>' : ']';
}

void appendType(std::string& out, const Il2CppType* type, int32_t format) {
    switch (type->type) {
    case IL2CPP_TYPE_VAR:
    case IL2CPP_TYPE_MVAR: {
        const Il2CppGenericParameter* parameter = genericParameterAt(type->data.genericParameterIndex);
        out += parameter ? metadataString(parameter->nameIndex) : "?";
        break;
    }
    case IL2CPP_TYPE_SZARRAY:
        appendType(out, type->data.type, format);
        out += "[]";
        break;
    case IL2CPP_TYPE_ARRAY: {
        appendType(out, type->data.array->etype, format);
        uint8_t rank = type->data.array->rank;
        out += rank == 1 ? "[*]" : "[" + std::string(rank - 1, ',') + "]";
        break;
    }
    case IL2CPP_TYPE_PTR:
        appendType(out, type->data.type, format);
        out += '*';
        break;
    case IL2CPP_TYPE_GENERICINST: {
        const Il2CppGenericClass* genericClass = type->data.generic_class;
        Il2CppClass* definition = classOfDefinition(genericClass->typeDefinitionIndex);
        if (!definition) {
            out += '?';
            break;
        }
        appendClassName(out, definition, format);
        appendArguments(out, genericClass->context.class_inst, format);
        break;
    }
    default: {
        Il2CppClass* klass = classFromType(type);
        if (!klass) {
            out += '?';
            break;
        }
        appendClassName(out, klass, format);
        // A generic definition shows its parameters where the format lists arguments.
        if (klass->is_generic &&
            (format == IL2CPP_TYPE_NAME_FORMAT_IL || format == IL2CPP_TYPE_NAME_FORMAT_REFLECTION)) {
            const Il2CppGenericContainer* container = genericContainerAt(klass->genericContainerIndex);
            out += format == IL2CPP_TYPE_NAME_FORMAT_IL ? '<' : '[';
            for (int32_t i = 0; container && i < container->type_argc; ++i) {
                if (i) out += ',';
                out += metadataString(genericParameterAt(container->genericParameterStart + i)->nameIndex);
            }
            out += format == IL2CPP_TYPE_NAME_FORMAT_IL ? '>' : ']';
        }
        break;
    }
    }
    if (type->byref) out += '&';
}

} // namespace

std::string typeName(const Il2CppType* type, int32_t format) {
    if (!type) return {};
    std::string out;
    appendType(out, type, format);
    if (format == IL2CPP_TYPE_NAME_FORMAT_ASSEMBLY_QUALIFIED)
        out += ", " + assemblyDisplayName(owningClass(type));
    return out;
}

std::string classFullName(const Il2CppClass* klass) {
    if (!klass) return {};
    std::string out;
    appendClassName(out, klass, IL2CPP_TYPE_NAME_FORMAT_REFLECTION);
    return out;
}

} // namespace emberline::sim::runtime

using namespace emberline::sim::runtime;

extern "C" {

SimRuntimeString Type_GetName(const Il2CppType* type, int32_t format) {
    std::string name = typeName(type, format);
    char* chars = static_cast<char*>(std::malloc(name.size() + 1));
    std::memcpy(chars, name.c_str(), name.size() + 1);
    return {chars, name.size(), name.size() + 1};
}

char* Sim_TakeRuntimeString(SimRuntimeString* name) {
    if (!name) return nullptr;
    char* chars = name->chars ? name->chars : strdup("");
    *name = {nullptr, 0, 0};
    return chars;
}

char* Sim_type_get_name(const Il2CppType* type) {
    if (!type) return nullptr;
    return strdup(typeName(type, IL2CPP_TYPE_NAME_FORMAT_IL).c_str());
}

char* Sim_type_get_assembly_qualified_name(const Il2CppType* type) {
    if (!type) return nullptr;
    SimRuntimeString name = Type_GetName(type, IL2CPP_TYPE_NAME_FORMAT_ASSEMBLY_QUALIFIED);
    return Sim_TakeRuntimeString(&name);
}

} // extern "C"
