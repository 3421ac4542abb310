// Type records: one shared record per distinct type, one generic instance and
// one generic class record per distinct argument list, and inflation of types
// over a generic context.

#include <cstdio>
#include <string>
#include <unordered_map>

#include "runtime-internal.hpp"

namespace emberline::sim::runtime {

namespace {

// The keys of these tables contain the addresses of other records, so a record that has been
// entered must stay allocated and in place: a reused address would make a key match the wrong
// type.
struct TypeTables {
    std::unordered_map<std::string, const Il2CppType*> types;
    std::unordered_map<std::string, const Il2CppGenericInst*> insts;
    std::unordered_map<std::string, Il2CppGenericClass*> classes;
};

TypeTables& tables() {
    // Built on first use, so the tables exist even when a caller runs during static
    // initialisation.
    static TypeTables instance;
    return instance;
}

// Makes the text under which a type is shared: kind, attributes, by-ref flag, array rank and an
// identity that depends on the kind. Element types and generic classes enter by address, so they
// must already be shared records for equal types to give equal keys.
std::string typeKey(const Il2CppType& type) {
    uint64_t identity = 0;
    uint32_t rank = 0;
    switch (type.type) {
    case IL2CPP_TYPE_VAR:
    case IL2CPP_TYPE_MVAR:
        identity = static_cast<uint32_t>(type.data.genericParameterIndex);
        break;
    case IL2CPP_TYPE_SZARRAY:
    case IL2CPP_TYPE_PTR:
        identity = reinterpret_cast<uintptr_t>(type.data.type);
        break;
    case IL2CPP_TYPE_ARRAY:
        identity = reinterpret_cast<uintptr_t>(type.data.array->etype);
        // Only general arrays set a rank; it keeps int[,] and int[,,], which have the same element
        // address, apart.
        rank = type.data.array->rank;
        break;
    case IL2CPP_TYPE_GENERICINST:
        identity = reinterpret_cast<uintptr_t>(type.data.generic_class);
        break;
    default:
        identity = static_cast<uint32_t>(type.data.klassIndex);
        break;
    }
    char key[80];
    std::snprintf(key, sizeof key, "%u:%u:%u:%u:%llx", static_cast<unsigned>(type.type), type.attrs,
                  static_cast<unsigned>(type.byref), rank, static_cast<unsigned long long>(identity));
    return key;
}

// The comma ends each address: 0x1 and 0x12 give "1,12,", while 0x11 and 0x2 give "11,2,". Without
// it both would read "112".
std::string argumentsKey(const std::vector<const Il2CppType*>& arguments) {
    std::string key;
    char part[24];
    for (const Il2CppType* argument : arguments) {
        std::snprintf(part, sizeof part, "%llx,",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(argument)));
        key += part;
    }
    return key;
}

// While the metadata is built, new records also join the registration.
bool collectingRegistration() { return !runtime().metadataLoaded; }

} // namespace

// Returns the one shared record equal to the given type, adding it on first sight. The argument
// may be a temporary, since what is kept is a copy. Elements are made canonical first, which
// recurses through canonicalType until a type without an element is reached.
const Il2CppType* internType(const Il2CppType& type) {
    Il2CppType copy = type;
    if (copy.type == IL2CPP_TYPE_SZARRAY || copy.type == IL2CPP_TYPE_PTR)
        copy.data.type = canonicalType(copy.data.type);
    Il2CppArrayType* array = nullptr;
    if (copy.type == IL2CPP_TYPE_ARRAY) {
        // The array record is copied because the caller's may live on its stack, as inflateType's
        // does, and because its etype is about to be replaced.
        array = new Il2CppArrayType(*copy.data.array);
        array->etype = canonicalType(array->etype);
        copy.data.array = array;
    }
    std::string key = typeKey(copy);
    auto found = tables().types.find(key);
    if (found != tables().types.end()) {
        // The record found has its own array record, so this copy is dropped; otherwise the new
        // shared record keeps it.
        delete array;
        return found->second;
    }
    auto* shared = new Il2CppType(copy);
    tables().types.emplace(std::move(key), shared);
    // Types first seen after the metadata is loaded are still shared, but the registration's list
    // no longer grows.
    if (collectingRegistration()) runtime().types.push_back(shared);
    return shared;
}

// Strips what belongs to one use of a type, such as a field's attributes or a parameter's by-ref
// flag, so that int and a by-ref int meet in the same record when used as an element or argument.
const Il2CppType* canonicalType(const Il2CppType* type) {
    if (!type) return nullptr;
    Il2CppType copy = *type;
    copy.attrs = 0;
    copy.byref = 0;
    copy.num_mods = 0;
    copy.pinned = 0;
    return internType(copy);
}

// Arguments are made canonical before the key is built, so lists that differ only in attributes or
// by-ref flags share one instance. Order counts: <int, string> and <string, int> are two
// instances.
const Il2CppGenericInst* genericInstFor(const std::vector<const Il2CppType*>& arguments) {
    std::vector<const Il2CppType*> canonical;
    for (const Il2CppType* argument : arguments)
        canonical.push_back(canonicalType(argument));
    std::string key = argumentsKey(canonical);
    auto found = tables().insts.find(key);
    if (found != tables().insts.end()) return found->second;
    auto* argv = new const Il2CppType*[canonical.size() ? canonical.size() : 1];
    for (size_t i = 0; i < canonical.size(); ++i)
        argv[i] = canonical[i];
    auto* inst = new Il2CppGenericInst{static_cast<uint32_t>(canonical.size()), argv};
    tables().insts.emplace(std::move(key), inst);
    if (collectingRegistration()) runtime().genericInsts.push_back(inst);
    return inst;
}

Il2CppGenericClass* genericClassFor(TypeDefinitionIndex definition,
                                    const std::vector<const Il2CppType*>& arguments) {
    const Il2CppGenericInst* inst = genericInstFor(arguments);
    // The key uses the instance's canonical arguments, not the caller's, which may be other
    // records of the same types. Definition 5 with arguments at 0x10 and 0x20 gives "5:10,20,".
    std::vector<const Il2CppType*> canonical(inst->type_argv, inst->type_argv + inst->type_argc);
    std::string key = std::to_string(definition) + ":" + argumentsKey(canonical);
    auto found = tables().classes.find(key);
    if (found != tables().classes.end()) return found->second;
    auto* genericClass = new Il2CppGenericClass{definition, {inst, nullptr}, nullptr};
    tables().classes.emplace(std::move(key), genericClass);
    if (collectingRegistration()) runtime().genericClasses.push_back(genericClass);
    return genericClass;
}

namespace {

// Finds what a parameter is bound to. The type holds an index into all parameters; the record's
// num is the position within its owner, so the second parameter of a class, num 1, takes
// type_argv[1] of class_inst. Null means unbound, and callers then treat the parameter as still
// open.
const Il2CppType* argumentFor(const Il2CppType* parameter, const Il2CppGenericContext* context) {
    if (!context) return nullptr;
    const Il2CppGenericInst* inst =
        parameter->type == IL2CPP_TYPE_VAR ? context->class_inst : context->method_inst;
    const Il2CppGenericParameter* record = genericParameterAt(parameter->data.genericParameterIndex);
    if (!inst || !record || record->num >= inst->type_argc) return nullptr;
    return inst->type_argv[record->num];
}

} // namespace

// Replaces generic parameters by the context's arguments, at any depth. When nothing changes the
// very same pointer comes back, and the cases below rely on this to tell by comparison whether an
// element or argument was replaced.
const Il2CppType* inflateType(const Il2CppType* type, const Il2CppGenericContext* context) {
    if (!type || !context) return type;
    switch (type->type) {
    case IL2CPP_TYPE_VAR:
    case IL2CPP_TYPE_MVAR: {
        const Il2CppType* argument = argumentFor(type, context);
        if (!argument) return type;
        // The shape comes from the argument, the attributes and by-ref flag from the place where
        // the parameter stood: a by-ref T with T bound to int becomes a by-ref int.
        Il2CppType copy = *argument;
        copy.attrs = type->attrs;
        copy.byref = type->byref;
        return internType(copy);
    }
    case IL2CPP_TYPE_SZARRAY:
    case IL2CPP_TYPE_PTR: {
        const Il2CppType* element = inflateType(type->data.type, context);
        if (element == type->data.type) return type;
        Il2CppType copy = *type;
        copy.data.type = element;
        return internType(copy);
    }
    case IL2CPP_TYPE_ARRAY: {
        const Il2CppType* element = inflateType(type->data.array->etype, context);
        if (element == type->data.array->etype) return type;
        Il2CppArrayType array = *type->data.array;
        array.etype = element;
        Il2CppType copy = *type;
        // This points at a local, which is sound only because internType copies the array record
        // before keeping anything.
        copy.data.array = &array;
        return internType(copy);
    }
    case IL2CPP_TYPE_GENERICINST: {
        const Il2CppGenericClass* genericClass = type->data.generic_class;
        const Il2CppGenericInst* inst = genericClass->context.class_inst;
        std::vector<const Il2CppType*> arguments;
        bool changed = false;
        for (uint32_t i = 0; i < inst->type_argc; ++i) {
            arguments.push_back(inflateType(inst->type_argv[i], context));
            changed |= arguments.back() != inst->type_argv[i];
        }
        if (!changed) return type;
        Il2CppType copy = *type;
        // Going through genericClassFor makes List<T> with T bound to int end in the same generic
        // class record as a List<int> written out elsewhere.
        copy.data.generic_class = genericClassFor(genericClass->typeDefinitionIndex, arguments);
        return internType(copy);
    }
    default:
        return type;
    }
}

// A by-ref is an address whatever it points to, so it is ruled out before the kind is looked at.
// Pointers and open parameters are not values either, while void counts as one.
bool isValueType(const Il2CppType* type) {
    if (type->byref) return false;
    switch (type->type) {
    case IL2CPP_TYPE_BOOLEAN:
    case IL2CPP_TYPE_CHAR:
    case IL2CPP_TYPE_I1:
    case IL2CPP_TYPE_U1:
    case IL2CPP_TYPE_I2:
    case IL2CPP_TYPE_U2:
    case IL2CPP_TYPE_I4:
    case IL2CPP_TYPE_U4:
    case IL2CPP_TYPE_I8:
    case IL2CPP_TYPE_U8:
    case IL2CPP_TYPE_R4:
    case IL2CPP_TYPE_R8:
    case IL2CPP_TYPE_I:
    case IL2CPP_TYPE_U:
    case IL2CPP_TYPE_VALUETYPE:
    case IL2CPP_TYPE_TYPEDBYREF:
    case IL2CPP_TYPE_VOID:
        return true;
    case IL2CPP_TYPE_GENERICINST: {
        // The answer for a generic instance needs its class; without one it counts as no value
        // type.
        Il2CppClass* klass = classFromType(type);
        return klass && klass->valuetype;
    }
    default:
        return false;
    }
}

// Bit 0 of the definition's bitfield marks a value type. An index without a definition gives
// false.
bool definitionIsValueType(TypeDefinitionIndex index) {
    const Il2CppTypeDefinition* definition = typeDefinitionAt(index);
    return definition && (definition->bitfield & 1);
}

// Whatever is not a value and not an unmanaged address is a managed
// reference: the reference kinds, a generic instance of a class (told by its
// definition, so a class being laid out need not exist yet) and an open
// generic parameter, which stands for a reference until it is bound.
bool heldByReference(const Il2CppType* type) {
    // This test cannot be left to isValueType, whose false for a by-ref would be turned into true
    // by the negation below.
    if (type->byref) return false;
    switch (type->type) {
    case IL2CPP_TYPE_PTR:
    case IL2CPP_TYPE_FNPTR:
        return false;
    case IL2CPP_TYPE_GENERICINST:
        return !definitionIsValueType(type->data.generic_class->typeDefinitionIndex);
    default:
        return !isValueType(type);
    }
}

// Tells whether a parameter inside the type is bound to a value type. List<T> gives true with T as
// int and false with T as string; List<int> gives false, as it has no parameter to bind. A null
// context gives false too.
bool needsValueTypeSpecialisation(const Il2CppType* type, const Il2CppGenericContext* context) {
    switch (type->type) {
    case IL2CPP_TYPE_VAR:
    case IL2CPP_TYPE_MVAR: {
        const Il2CppType* argument = argumentFor(type, context);
        return argument && isValueType(argument);
    }
    case IL2CPP_TYPE_SZARRAY:
    case IL2CPP_TYPE_PTR:
        return needsValueTypeSpecialisation(type->data.type, context);
    case IL2CPP_TYPE_ARRAY:
        return needsValueTypeSpecialisation(type->data.array->etype, context);
    case IL2CPP_TYPE_GENERICINST: {
        const Il2CppGenericInst* inst = type->data.generic_class->context.class_inst;
        for (uint32_t i = 0; i < inst->type_argc; ++i)
            if (needsValueTypeSpecialisation(inst->type_argv[i], context)) return true;
        return false;
    }
    default:
        return false;
    }
}

// Compares by structure, so records that were never shared can still be equal. Attributes are
// ignored, but the by-ref flag counts.
bool typesEqual(const Il2CppType* a, const Il2CppType* b) {
    if (a == b) return true;
    if (!a || !b || a->type != b->type || a->byref != b->byref) return false;
    switch (a->type) {
    case IL2CPP_TYPE_VAR:
    case IL2CPP_TYPE_MVAR:
        return a->data.genericParameterIndex == b->data.genericParameterIndex;
    case IL2CPP_TYPE_SZARRAY:
    case IL2CPP_TYPE_PTR:
        return typesEqual(a->data.type, b->data.type);
    case IL2CPP_TYPE_ARRAY:
        return a->data.array->rank == b->data.array->rank &&
               typesEqual(a->data.array->etype, b->data.array->etype);
    case IL2CPP_TYPE_GENERICINST: {
        const Il2CppGenericClass* x = a->data.generic_class;
        const Il2CppGenericClass* y = b->data.generic_class;
        if (x == y) return true;
        if (x->typeDefinitionIndex != y->typeDefinitionIndex) return false;
        const Il2CppGenericInst* xi = x->context.class_inst;
        const Il2CppGenericInst* yi = y->context.class_inst;
        // With a missing instance or differing counts, the pointers are equal only if both are
        // null, so just that case yields true.
        if (!xi || !yi || xi->type_argc != yi->type_argc) return xi == yi;
        for (uint32_t i = 0; i < xi->type_argc; ++i)
            if (!typesEqual(xi->type_argv[i], yi->type_argv[i])) return false;
        return true;
    }
    default:
        return a->data.klassIndex == b->data.klassIndex;
    }
}

} // namespace emberline::sim::runtime
