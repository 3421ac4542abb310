// Type names in the runtime's four formats:
//   IL                   System.Collections.Generic.List<System.Int32>, Levels.Outer.Inner
//   reflection           System.Collections.Generic.List`1[System.Int32], Levels.Outer+Inner
//   full name            System.Collections.Generic.List`1[[System.Int32, mscorlib, Version=...]]
//   assembly qualified   the full name, ", " and the assembly's display name
// The IL form cuts a generic type's name at its backtick; a generic
// definition shows its parameters in the IL and reflection forms only.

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
    // Each byte gives two lowercase hex digits, so 0x0a becomes "0a"; digits holds those two and
    // the terminating NUL.
    for (uint8_t byte : name.public_key_token) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        token += digits;
    }
    // Display names write the word null for an assembly without a token, which shows here as
    // digits that are all 0.
    if (token == std::string(16, '0')) token = "null";
    return std::string(name.name) + ", Version=" + version +
           ", Culture=" + (name.culture && *name.culture ? name.culture : "neutral") +
           ", PublicKeyToken=" + token;
}

bool isIl(int32_t format) { return format == IL2CPP_TYPE_NAME_FORMAT_IL; }
bool isQualified(int32_t format) { return format == IL2CPP_TYPE_NAME_FORMAT_ASSEMBLY_QUALIFIED; }

void appendAssembly(std::string& out, const Il2CppClass* klass) { out += ", " + assemblyDisplayName(klass); }

// `nested` is set while a declaring type is written in front of a nested
// one: its name alone, without arguments, "&" or assembly.
void appendType(std::string& out, const Il2CppType* type, int32_t format, bool nested) {
    // An element type is written in full-name form; the assembly comes once, at the end.
    int32_t elementFormat = isQualified(format) ? IL2CPP_TYPE_NAME_FORMAT_FULL_NAME : format;
    // The order within a case matters: the name, then "&" for a by-ref, then the assembly, so a
    // by-ref string reads "System.String&, mscorlib, Version=...". A generic parameter gets no
    // assembly in any format.
    switch (type->type) {
    case IL2CPP_TYPE_ARRAY:
    case IL2CPP_TYPE_SZARRAY: {
        Il2CppClass* element =
            classFromType(type->type == IL2CPP_TYPE_SZARRAY ? type->data.type : type->data.array->etype);
        if (!element) {
            out += '?';
            break;
        }
        // For an array of arrays this call already writes "System.Int32[]", and the step below
        // adds the outer "[]".
        appendType(out, &element->byval_arg, elementFormat, false);
        if (type->type == IL2CPP_TYPE_SZARRAY) {
            out += "[]";
        } else {
            uint8_t rank = type->data.array->rank;
            // "[*]" tells a general array of rank 1 from a vector's "[]"; higher ranks show rank -
            // 1 commas, so rank 3 gives "[,,]".
            out += rank == 1 ? "[*]" : "[" + std::string(rank - 1, ',') + "]";
        }
        if (type->byref) out += '&';
        if (isQualified(format)) appendAssembly(out, element);
        break;
    }
    case IL2CPP_TYPE_PTR: {
        appendType(out, type->data.type, elementFormat, false);
        out += '*';
        if (type->byref) out += '&';
        if (isQualified(format)) appendAssembly(out, classFromType(type->data.type));
        break;
    }
    case IL2CPP_TYPE_VAR:
    case IL2CPP_TYPE_MVAR: {
        const Il2CppGenericParameter* parameter = genericParameterAt(type->data.genericParameterIndex);
        out += parameter ? metadataString(parameter->nameIndex) : "?";
        if (type->byref) out += '&';
        break;
    }
    default: {
        Il2CppClass* klass = classFromType(type);
        if (!klass) {
            out += '?';
            break;
        }
        if (klass->declaringType) {
            // The recursion climbs to the outermost type, and only that one writes its namespace.
            // The nested class's own namespaze is not read.
            appendType(out, &klass->declaringType->byval_arg, format, true);
            out += isIl(format) ? '.' : '+';
        } else if (*klass->namespaze) {
            out += klass->namespaze;
            out += '.';
        }
        const char* backtick = isIl(format) ? std::strchr(klass->name, '`') : nullptr;
        out += backtick ? std::string(klass->name, backtick) : std::string(klass->name);
        // A declaring type stops here, so the arguments of a nested generic instance follow the
        // innermost name: Outer`1+Inner[System.Int32].
        if (nested) break;
        if (klass->generic_class) {
            // Arguments of a full name are assembly qualified, each between
            // brackets but for a class's own parameters.
            int32_t argumentFormat = format == IL2CPP_TYPE_NAME_FORMAT_FULL_NAME
                                         ? IL2CPP_TYPE_NAME_FORMAT_ASSEMBLY_QUALIFIED
                                         : format;
            // In a full name, List of int becomes List`1[[System.Int32, mscorlib, ...]]: the outer
            // brackets hold the list, the inner ones keep the commas of an argument's assembly
            // name apart from those between arguments. Arguments of arguments stay qualified too,
            // and a missing instance leaves the list empty.
            const Il2CppGenericInst* inst = klass->generic_class->context.class_inst;
            out += isIl(format) ? '<' : '[';
            for (uint32_t i = 0; inst && i < inst->type_argc; ++i) {
                const Il2CppType* argument = inst->type_argv[i];
                bool bracketed = isQualified(argumentFormat) && argument->type != IL2CPP_TYPE_VAR;
                if (i) out += ',';
                if (bracketed) out += '[';
                appendType(out, argument, argumentFormat, false);
                if (bracketed) out += ']';
            }
            out += isIl(format) ? '>' : ']';
        } else if (klass->is_generic && format != IL2CPP_TYPE_NAME_FORMAT_FULL_NAME && !isQualified(format)) {
            // An open definition lists its parameters' names, as List<T> or List`1[T].
            const Il2CppGenericContainer* container = genericContainerAt(klass->genericContainerIndex);
            out += isIl(format) ? '<' : '[';
            for (int32_t i = 0; container && i < container->type_argc; ++i) {
                if (i) out += ',';
                out += metadataString(genericParameterAt(container->genericParameterStart + i)->nameIndex);
            }
            out += isIl(format) ? '>' : ']';
        }
        if (type->byref) out += '&';
        if (isQualified(format)) appendAssembly(out, klass);
        break;
    }
    }
}

} // namespace

std::string typeName(const Il2CppType* type, int32_t format) {
    if (!type) return {};
    std::string out;
    appendType(out, type, format, false);
    return out;
}

// Passing nested as true drops generic arguments: a List of int gives
// "System.Collections.Generic.List`1". An array class still takes the array case, which ignores
// the flag and writes its element in full.
std::string classFullName(const Il2CppClass* klass) {
    if (!klass) return {};
    std::string out;
    appendType(out, &klass->byval_arg, IL2CPP_TYPE_NAME_FORMAT_REFLECTION, true);
    return out;
}

} // namespace emberline::sim::runtime

using namespace emberline::sim::runtime;

extern "C" {

// A null type gives an empty string, not a null. The caller owns the result and must destroy it or
// hand it to Sim_TakeRuntimeString.
SimRuntimeString Type_GetName(const Il2CppType* type, int32_t format) {
    return makeRuntimeString(typeName(type, format));
}

char* Sim_TakeRuntimeString(SimRuntimeString* name) {
    if (!name) return nullptr;
    // The copy must come before the destruction, since the characters belong to the string.
    char* chars = strdup(runtimeStringChars(name));
    Sim_RuntimeString_Destroy(name);
    return chars;
}

// Unlike Type_GetName this returns null for a null type. The result is a strdup copy that the
// caller frees.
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
