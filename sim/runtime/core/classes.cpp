// Classes: built from type definitions on first use, from generic class
// records, and for arrays, pointers and generic parameters; their member
// tables are filled by the class initialiser, not before.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "runtime-internal.hpp"

namespace emberline::sim::runtime {

namespace {

// The map lives inside the function, so it exists on first use even when another file's static
// initialiser asks for a class. Callers hold references to its records while further classes are
// added: an unordered_map keeps its elements in place when it grows, which a vector or a flat
// table would not.
std::unordered_map<const Il2CppClass*, ClassInfo>& classInfos() {
    static std::unordered_map<const Il2CppClass*, ClassInfo> infos;
    return infos;
}
// Keyed by the address of the MethodInfo that buildMethods allocated, so a copy of a MethodInfo
// has no origin here.
std::unordered_map<const MethodInfo*, MemberOrigin>& methodOrigins() {
    static std::unordered_map<const MethodInfo*, MemberOrigin> origins;
    return origins;
}
// Keyed by the address of an entry in a class's field table. buildOtherMembers enters it, so a
// class whose initialisation stopped before that step has no field origins.
std::unordered_map<const FieldInfo*, MemberOrigin>& fieldOrigins() {
    static std::unordered_map<const FieldInfo*, MemberOrigin> origins;
    return origins;
}

// Records come zeroed and no constructor runs, so T must be a type for which all zero bytes are a
// valid start. A count of zero still asks for one record: an empty table then has a pointer that
// is not null, and a null table can mean that the table has not been built.
template <typename T>
T* allocateRecords(size_t count) {
    return static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)));
}

// Makes the blank class that the builders below fill in. It is its own element and cast class
// until an array, a pointer or an enum replaces them; layoutOf relies on that to see whether an
// enum's underlying type is known. The container index must be set to -1, since zero would be a
// valid index. The call to classInfo enters the class in the map, without which Class_Init would
// refuse it.
Il2CppClass* newClass(ClassKind kind) {
    auto* klass = allocateRecords<Il2CppClass>(1);
    klass->klass = klass;
    klass->element_class = klass;
    klass->castClass = klass;
    klass->genericContainerIndex = -1;
    classInfo(klass).kind = kind;
    return klass;
}

// Copies the text, because the string it is given is usually a temporary while the class keeps the
// pointer. Nothing here frees the copy.
const char* keepString(const std::string& text) { return strdup(text.c_str()); }

// Rounds up to a multiple of the alignment, which must not be zero because it is divided by. With
// alignment 4, 5 gives (5 + 3) / 4 * 4 = 8, and 8 stays 8.
uint32_t alignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The room a value takes where it is stored, in a field or an array element. For a reference that
// is the pointer, not the object it points to.
struct ValueLayout {
    uint32_t size;
    uint8_t alignment;
};

// Gives size and alignment by type code. Looking up a value type may build its class, which lays
// out that class's fields through this same function, so nested structs are measured from the
// inside out.
ValueLayout layoutOf(const Il2CppType* type) {
    if (type->byref) return {8, 8};
    switch (type->type) {
    case IL2CPP_TYPE_BOOLEAN:
    case IL2CPP_TYPE_I1:
    case IL2CPP_TYPE_U1:
        return {1, 1};
    case IL2CPP_TYPE_CHAR:
    case IL2CPP_TYPE_I2:
    case IL2CPP_TYPE_U2:
        return {2, 2};
    case IL2CPP_TYPE_I4:
    case IL2CPP_TYPE_U4:
    case IL2CPP_TYPE_R4:
        return {4, 4};
    case IL2CPP_TYPE_I8:
    case IL2CPP_TYPE_U8:
    case IL2CPP_TYPE_R8:
        return {8, 8};
    case IL2CPP_TYPE_TYPEDBYREF:
        return {16, 8};
    // No room at all, but an alignment of 1, so that alignUp can still divide by it.
    case IL2CPP_TYPE_VOID:
        return {0, 1};
    // The definition alone says whether an instance is a reference, so a reference is answered
    // without building the instance's class. A class with a field of its own generic type would
    // otherwise need its layout while it is being laid out. Instances of value types go on to the
    // case below.
    case IL2CPP_TYPE_GENERICINST:
        if (!definitionIsValueType(type->data.generic_class->typeDefinitionIndex)) return {8, 8};
        [[fallthrough]];
    case IL2CPP_TYPE_VALUETYPE: {
        Il2CppClass* klass = classFromType(type);
        if (!klass) return {8, 8};
        // An enum is stored as its underlying type, so an enum over a byte takes one byte. The
        // second test keeps an enum whose element class is still itself from recursing without
        // end; its size then comes from its instance size.
        if (klass->enumtype && klass->element_class != klass)
            return layoutOf(&klass->element_class->byval_arg);
        // The instance size counts the object header, which a value stored in a field or an array
        // does not have. With a 16-byte header, an instance size of 24 leaves a value of 8 bytes.
        // The alignment is raised to at least 1 because alignUp divides by it.
        return {klass->instance_size - static_cast<uint32_t>(sizeof(Il2CppObject)),
                std::max<uint8_t>(klass->minimumAlignment, 1)};
    }
    default: // references, pointers, native integers, open generic parameters
        return {8, 8};
    }
}

// Whether a value of this type is or contains a reference the collector
// must see: a reference itself, or a value type whose class has one.
bool holdsReferences(const Il2CppType* type) {
    if (heldByReference(type)) return true;
    if (type->byref || (type->type != IL2CPP_TYPE_VALUETYPE && type->type != IL2CPP_TYPE_GENERICINST))
        return false;
    // Uses the answer layOutFields has already recorded for the value type, so a reference buried
    // several structs deep is carried up one level at a time. A type without a class counts as
    // holding none.
    Il2CppClass* klass = classFromType(type);
    return klass && klass->has_references;
}

// Literal fields count as static: they take no room in an instance, but get a slot in the static
// data, where their constant is written.
bool isStaticField(const Il2CppType* type) {
    return type->attrs & (FIELD_ATTRIBUTE_STATIC | FIELD_ATTRIBUTE_LITERAL);
}

// Instance fields from the parent's size (or their fixed offsets), then the
// static fields in the static data.
void layOutFields(Il2CppClass* klass, ClassInfo& info) {
    const TypeDefinitionInfo& definition = runtime().definitions[static_cast<size_t>(info.definition)];
    const Il2CppTypeDefinition* record = typeDefinitionAt(info.definition);
    // A value type starts right after the header whatever its parent is, while a class continues
    // where its parent ends. The caller must therefore have set the parent, with its size known,
    // before calling. The parent's size is normally rounded to 8: a parent with a single 4-byte
    // field after a 16-byte header ends at 24, and the first field here goes to 24, not 20.
    uint32_t start = klass->valuetype || !klass->parent ? static_cast<uint32_t>(sizeof(Il2CppObject))
                                                        : klass->parent->instance_size;
    // `offset` is where the next field without a fixed place goes; `end` is the furthest byte any
    // field reaches. They differ once fixed offsets are used, because fields may then overlap or
    // lie in any order.
    uint32_t offset = start, end = start;
    uint8_t alignment =
        klass->parent && !klass->valuetype ? std::max<uint8_t>(klass->parent->minimumAlignment, 1) : 1;
    bool references = klass->parent && !klass->valuetype && klass->parent->has_references;
    // The inflated types and the offsets are kept in the class's record, since the field table and
    // the static data are made later, in Class_Init, and read them from there.
    info.fieldTypes.resize(record->field_count);
    info.fieldOffsets.assign(record->field_count, 0);
    for (uint16_t i = 0; i < record->field_count; ++i) {
        const MetadataFieldDefinition* field = fieldDefinitionAt(record->fieldStart + i);
        // Putting in the type arguments here gives each generic instance a layout of its own from
        // the one shared field definition: a field of type T takes 1 byte for a byte argument and
        // 8 for a reference.
        const Il2CppType* type = inflateType(registrationType(field->typeIndex), info.context);
        info.fieldTypes[i] = type;
        if (isStaticField(type)) continue;
        ValueLayout layout = layoutOf(type);
        // A negative value means that the field has no fixed place. A fixed offset is used as it
        // stands, so it counts from the start of the object, header included, like the computed
        // ones. Example without fixed offsets, from 16: a byte goes to 16, and the int after it is
        // moved from 17 to 20 and ends at 24.
        int32_t fixed = definition.fields[i].explicitOffset;
        uint32_t at = fixed >= 0 ? static_cast<uint32_t>(fixed) : alignUp(offset, layout.alignment);
        if (fixed < 0) offset = at + layout.size;
        info.fieldOffsets[i] = static_cast<int32_t>(at);
        end = std::max(end, at + layout.size);
        alignment = std::max(alignment, layout.alignment);
        references |= holdsReferences(type);
    }
    if (klass->valuetype) {
        // An empty struct still takes one byte. Rounding to the struct's own alignment keeps the
        // elements of an array of them aligned: an int and a byte end at 21, which is 5 bytes
        // without the header, rounded up to 8, so the instance size becomes 24.
        uint32_t size = std::max<uint32_t>(end - static_cast<uint32_t>(sizeof(Il2CppObject)), 1);
        klass->instance_size = static_cast<uint32_t>(sizeof(Il2CppObject)) + alignUp(size, alignment);
    } else {
        klass->instance_size = alignUp(end, 8);
    }
    // A size given in the declaration replaces the computed one, but leaves the alignment and the
    // field offsets as they are. It must come before the lines below, which derive the actual and
    // the native size from it.
    if (definition.declaration->instanceSize) klass->instance_size = definition.declaration->instanceSize;
    klass->actualSize = klass->instance_size;
    klass->minimumAlignment = alignment;
    klass->naturalAligment = alignment;
    klass->has_references = references;
    klass->is_blittable = klass->valuetype && !references;
    klass->native_size =
        klass->is_blittable ? static_cast<int32_t>(klass->instance_size - sizeof(Il2CppObject)) : -1;
    klass->size_inited = 1;

    // Static fields wait for a second pass because a struct may have a static field of its own
    // type. layoutOf then asks for the size of this very class, which by now is set; in the first
    // pass it would still be zero.
    uint32_t staticOffset = 0;
    for (uint16_t i = 0; i < record->field_count; ++i) {
        const Il2CppType* type = info.fieldTypes[i];
        if (!isStaticField(type)) continue;
        ValueLayout layout = layoutOf(type);
        staticOffset = alignUp(staticOffset, std::max<uint8_t>(layout.alignment, 1));
        // Counted from the start of the static data, with no header, unlike an instance field's
        // offset. Both kinds share this table, so a reader must look at the field's attributes to
        // know which base to add.
        info.fieldOffsets[i] = static_cast<int32_t>(staticOffset);
        staticOffset += layout.size;
        // A static field with a starting value that is not a constant gets it when the static
        // constructor runs. The flag makes runClassConstructor do that work; without it the field
        // would stay zero.
        if (definition.fields[i].initial.kind != Constant::Kind::None &&
            !(type->attrs & FIELD_ATTRIBUTE_LITERAL))
            klass->has_cctor = 1;
    }
    klass->static_fields_size = staticOffset;
}

// Counts the class itself, so a class without a parent has depth 1. The parent's depth must be set
// first. Class_Init sizes the hierarchy table by this number.
uint8_t hierarchyDepth(const Il2CppClass* klass) {
    return static_cast<uint8_t>(klass->parent ? klass->parent->typeHierarchyDepth + 1 : 1);
}

// The defaults may not be filled in yet while the first classes are built, so the class is then
// looked up by name.
Il2CppClass* defaultOr(Il2CppClass* fromDefaults, const char* namespaze, const char* name) {
    return fromDefaults ? fromDefaults : findClass(ImageId::Corlib, namespaze, name);
}

// Writes a constant into static data as the field's type stores it.
void storeConstant(void* place, const Il2CppType* type, const Constant& value) {
    Il2CppTypeEnum code = type->type;
    if (code == IL2CPP_TYPE_VALUETYPE) {
        Il2CppClass* klass = classFromType(type);
        if (klass && klass->enumtype) code = klass->element_class->byval_arg.type;
    }
    switch (value.kind) {
    case Constant::Kind::Integer:
        // The width comes from the field, not from the constant, which is held in 64 bits: writing
        // all 8 bytes into a smaller slot would overwrite the static fields after it. Higher bits
        // are dropped, so 300 in a one-byte field becomes 44.
        switch (layoutOf(type).size) {
        case 1:
            *static_cast<int8_t*>(place) = static_cast<int8_t>(value.integer);
            break;
        case 2:
            *static_cast<int16_t*>(place) = static_cast<int16_t>(value.integer);
            break;
        case 4:
            *static_cast<int32_t*>(place) = static_cast<int32_t>(value.integer);
            break;
        default:
            *static_cast<int64_t*>(place) = value.integer;
            break;
        }
        break;
    case Constant::Kind::Real:
        // Converted, not cut down: the bytes of a double do not begin with those of the equal
        // float.
        if (code == IL2CPP_TYPE_R4)
            *static_cast<float*>(place) = static_cast<float>(value.real);
        else
            *static_cast<double*>(place) = value.real;
        break;
    case Constant::Kind::Text:
        *static_cast<Il2CppString**>(place) = literalString(value.text);
        break;
    case Constant::Kind::None:
        break;
    }
}

// Finds the method that a virtual method overrides, by name and number of parameters, the nearest
// ancestor first. Ancestors without a method table are passed over, so the parents have to be
// initialised before this is asked; Class_Init sees to that.
const MethodInfo* parentVirtual(const Il2CppClass* klass, const char* name, uint8_t parameterCount) {
    for (const Il2CppClass* parent = klass->parent; parent; parent = parent->parent) {
        if (!parent->methods) continue;
        for (uint16_t i = 0; i < parent->method_count; ++i) {
            const MethodInfo* method = parent->methods[i];
            if ((method->flags & METHOD_ATTRIBUTE_VIRTUAL) && method->parameters_count == parameterCount &&
                std::strcmp(method->name, name) == 0)
                return method;
        }
    }
    return nullptr;
}

// The method table, with each method's code and vtable slot.
void buildMethods(Il2CppClass* klass, const ClassInfo& info) {
    const TypeDefinitionInfo& definition = runtime().definitions[static_cast<size_t>(info.definition)];
    const Il2CppTypeDefinition* record = typeDefinitionAt(info.definition);
    const Il2CppGenericContext* context = info.context;
    bool instance = info.kind == ClassKind::GenericInstance;
    Il2CppClass* definitionClass = instance ? classOfDefinition(info.definition) : klass;
    // An instance's methods point to the definition's methods of the same index, so the
    // definition's table has to be there first.
    if (instance) Class_Init(definitionClass);
    bool valueTypeArguments = false;
    if (instance && context->class_inst)
        for (uint32_t i = 0; i < context->class_inst->type_argc; ++i)
            valueTypeArguments |= isValueType(context->class_inst->type_argv[i]);

    auto** methods = allocateRecords<const MethodInfo*>(record->method_count);
    // Numbering goes on from the parent's count, so inherited slots keep their numbers. With a
    // parent that has 4 slots, the first new virtual method here gets slot 4 and the count becomes
    // 5.
    uint16_t vtableCount = klass->parent ? klass->parent->vtable_count : 0;
    for (uint16_t i = 0; i < record->method_count; ++i) {
        const MetadataMethodDefinition* source = methodDefinitionAt(record->methodStart + i);
        auto* method = allocateRecords<MethodInfo>(1);
        method->name = metadataString(source->nameIndex);
        method->klass = klass;
        const Il2CppType* returnType = registrationType(source->returnType);
        method->return_type = inflateType(returnType, context);
        auto* parameters = allocateRecords<ParameterInfo>(source->parameterCount);
        // A method of an instance is specialised if its class is a value type with a value type
        // among its arguments, or if its return type or one of its parameters calls for it. The
        // loop below can turn this on but not off, so it is settled only after the last parameter.
        bool specialised = instance && ((klass->valuetype && valueTypeArguments) ||
                                        needsValueTypeSpecialisation(returnType, context));
        for (uint16_t p = 0; p < source->parameterCount; ++p) {
            const MetadataParameterDefinition* parameter = parameterDefinitionAt(source->parameterStart + p);
            const char* name = metadataString(parameter->nameIndex);
            const Il2CppType* type = registrationType(parameter->typeIndex);
            // Never null on the device: a parameter without a name has "".
            parameters[p] = {name, p, parameter->token, inflateType(type, context)};
            specialised |= instance && needsValueTypeSpecialisation(type, context);
        }
        method->parameters = parameters;
        method->parameters_count = static_cast<uint8_t>(source->parameterCount);
        method->flags = source->flags;
        method->iflags = source->iflags;
        method->token = source->token;
        const CompiledCode& compiled = definition.methods[i].compiled;
        // Shared code serves reference-type arguments only; an instance over a
        // value type would need code of its own, which this build has not got.
        method->methodPointer = specialised ? nullptr : compiled.code;
        method->invoker_method = compiled.invoker;
        if (source->genericContainerIndex >= 0) {
            method->is_generic = 1;
            method->genericContainer = genericContainerAt(source->genericContainerIndex);
        }
        if (instance) {
            method->is_inflated = 1;
            // The definition's table may still be null when the definition is itself in the middle
            // of Class_Init, which then returns without building it; the test covers that case.
            // The method half of the context is null because only the class's arguments are known
            // here.
            method->genericMethod =
                new Il2CppGenericMethod{definitionClass->methods ? definitionClass->methods[i] : nullptr,
                                        {context->class_inst, nullptr}};
        }
        method->slot = kNoSlot;
        if (method->flags & METHOD_ATTRIBUTE_VIRTUAL) {
            // An override takes over the slot of the method it replaces. A method marked as a new
            // slot does not look for one, even if an ancestor has a method of the same name, and
            // gets a fresh number.
            const MethodInfo* overridden = (method->flags & attributes::kNewSlot)
                                               ? nullptr
                                               : parentVirtual(klass, method->name, method->parameters_count);
            method->slot = overridden ? overridden->slot : vtableCount++;
        }
        methods[i] = method;
        methodOrigins()[method] = {info.definition, i};
    }
    klass->vtable_count = vtableCount;
    // Published only when complete: until then the pointer is null, which parentVirtual and the
    // lookup of the definition's methods above take as not built yet.
    klass->methods = methods;
}

// Writes the static fields' initial values into the class's static data: the
// constants (literal fields), or the values the static constructor assigns.
void storeInitialValues(Il2CppClass* klass, const ClassInfo& info, bool literals) {
    const TypeDefinitionInfo& definition = runtime().definitions[static_cast<size_t>(info.definition)];
    for (size_t i = 0; i < info.fieldTypes.size(); ++i) {
        const Il2CppType* type = info.fieldTypes[i];
        const Constant& initial = definition.fields[i].initial;
        bool literal = type->attrs & FIELD_ATTRIBUTE_LITERAL;
        // The two calls divide the work: Class_Init's pass takes the literal fields,
        // runClassConstructor's the others, so a value is written in one pass only. The static
        // data must be allocated before either.
        if (isStaticField(type) && literal == literals && initial.kind != Constant::Kind::None)
            storeConstant(static_cast<char*>(klass->static_fields) + info.fieldOffsets[i], type, initial);
    }
}

// Everything but the methods: fields, properties, events, nested types,
// interfaces and the static data with its constants.
void buildOtherMembers(Il2CppClass* klass, const ClassInfo& info) {
    const Il2CppTypeDefinition* record = typeDefinitionAt(info.definition);
    const Il2CppGenericContext* context = info.context;
    // The accessors of properties and events are given as indexes into this class's own method
    // table, with a negative number for none. buildMethods must therefore have run.
    const MethodInfo** methods = klass->methods;

    auto* fields = allocateRecords<FieldInfo>(record->field_count);
    for (uint16_t i = 0; i < record->field_count; ++i) {
        const MetadataFieldDefinition* field = fieldDefinitionAt(record->fieldStart + i);
        fields[i] = {metadataString(field->nameIndex), info.fieldTypes[i], klass, info.fieldOffsets[i],
                     field->token};
        fieldOrigins()[&fields[i]] = {info.definition, i};
    }

    auto* properties = allocateRecords<PropertyInfo>(record->property_count);
    for (uint16_t i = 0; i < record->property_count; ++i) {
        const MetadataPropertyDefinition* property = propertyDefinitionAt(record->propertyStart + i);
        properties[i] = {klass,
                         metadataString(property->nameIndex),
                         property->get >= 0 ? methods[property->get] : nullptr,
                         property->set >= 0 ? methods[property->set] : nullptr,
                         property->attrs,
                         property->token};
    }

    auto* events = allocateRecords<EventInfo>(record->event_count);
    for (uint16_t i = 0; i < record->event_count; ++i) {
        const MetadataEventDefinition* event = eventDefinitionAt(record->eventStart + i);
        events[i] = {metadataString(event->nameIndex),
                     inflateType(registrationType(event->typeIndex), context),
                     klass,
                     event->add >= 0 ? methods[event->add] : nullptr,
                     event->remove >= 0 ? methods[event->remove] : nullptr,
                     nullptr,
                     event->token};
    }

    // Nested types are taken from their definitions even when this class is a generic instance;
    // they are built here but not initialised.
    auto** nested = allocateRecords<Il2CppClass*>(record->nested_type_count);
    for (uint16_t i = 0; i < record->nested_type_count; ++i)
        nested[i] = classOfDefinition(nestedTypeAt(record->nestedTypesStart + i));

    // Interfaces do take the instance's arguments: an instance over int of a class that implements
    // an interface of T lists that interface over int.
    auto** interfaces = allocateRecords<Il2CppClass*>(record->interfaces_count);
    for (uint16_t i = 0; i < record->interfaces_count; ++i)
        interfaces[i] = classFromType(
            inflateType(registrationType(interfaceTypeAt(record->interfacesStart + i)), context));

    klass->fields = fields;
    klass->properties = properties;
    klass->events = events;
    klass->nestedTypes = nested;
    klass->implementedInterfaces = interfaces;

    // Static data starts zeroed; a constant's value comes from the metadata,
    // the other initial values from the static constructor (runClassConstructor).
    klass->static_fields = std::calloc(klass->static_fields_size ? klass->static_fields_size : 1, 1);
    // Writes through static_fields, so it has to follow the allocation.
    storeInitialValues(klass, info, true);
}

} // namespace

// Adds an empty record when the class is not known yet. To ask whether a class is known, use
// findClassInfo, which adds nothing.
ClassInfo& classInfo(const Il2CppClass* klass) { return classInfos()[klass]; }

// Returns a snapshot, so a caller may build further classes while going through it; adding to the
// map during a walk over the map itself could invalidate the iterator. The order is that of the
// hash table and means nothing.
std::vector<Il2CppClass*> everyClass() {
    std::vector<Il2CppClass*> classes;
    classes.reserve(classInfos().size());
    for (const auto& [klass, info] : classInfos())
        classes.push_back(const_cast<Il2CppClass*>(klass));
    return classes;
}

// Null for a class that newClass did not make. Class_Init uses this to turn such a class away.
const ClassInfo* findClassInfo(const Il2CppClass* klass) {
    auto found = classInfos().find(klass);
    return found == classInfos().end() ? nullptr : &found->second;
}

const MemberOrigin* methodOrigin(const MethodInfo* method) {
    auto found = methodOrigins().find(method);
    return found == methodOrigins().end() ? nullptr : &found->second;
}

const MemberOrigin* fieldOrigin(const FieldInfo* field) {
    auto found = fieldOrigins().find(field);
    return found == fieldOrigins().end() ? nullptr : &found->second;
}

uint32_t valueSize(const Il2CppType* type) { return layoutOf(type).size; }

// Builds the class on first use and gives the same pointer afterwards. The class has its size and
// layout but no member tables until Class_Init. An index out of range gives null.
Il2CppClass* classOfDefinition(int32_t index) {
    if (index < 0 || index >= s_TypeInfoDefinitionCount) return nullptr;
    if (s_TypeInfoDefinitionTable[index]) return s_TypeInfoDefinitionTable[index];
    return Sim_MetadataCache_BuildTypeInfo(index, s_GlobalMetadataHeader, s_Il2CppMetadataRegistration,
                                           s_GlobalMetadata);
}

Il2CppClass* arrayClassOf(Il2CppClass* element, uint32_t rank, bool bounded) {
    if (!element || rank == 0) return nullptr;
    // An array of more than one dimension is bounded whatever the caller says, so both spellings
    // lead to the same key and the same class. Classes are compared by address, and a second class
    // for the same array type would not match the first.
    bounded = bounded || rank > 1;
    static std::map<std::tuple<Il2CppClass*, uint32_t, bool>, Il2CppClass*> arrays;
    auto key = std::make_tuple(element, rank, bounded);
    auto found = arrays.find(key);
    if (found != arrays.end()) return found->second;

    Il2CppClass* klass = newClass(ClassKind::Array);
    arrays.emplace(key, klass);
    // Rank 1 gives "[]", or "[*]" if bounded; rank 3 gives two commas, "[,,]".
    std::string suffix = !bounded ? "[]" : (rank == 1 ? "[*]" : "[" + std::string(rank - 1, ',') + "]");
    klass->image = element->image;
    klass->name = keepString(std::string(element->name) + suffix);
    klass->namespaze = element->namespaze;
    Il2CppType type = {};
    Il2CppArrayType shape = {
        canonicalType(&element->byval_arg), static_cast<uint8_t>(rank), 0, 0, nullptr, nullptr};
    if (!bounded) {
        type.type = IL2CPP_TYPE_SZARRAY;
        type.data.type = shape.etype;
    } else {
        type.type = IL2CPP_TYPE_ARRAY;
        type.data.array = &shape;
    }
    // `type` and `shape` end with this call, so the class takes its type from what internType
    // returns and not from these locals.
    klass->byval_arg = *internType(type);
    klass->this_arg = klass->byval_arg;
    klass->this_arg.byref = 1;
    klass->element_class = element;
    klass->castClass = element;
    klass->parent = defaultOr(il2cpp_defaults.array_class, "System", "Array");
    klass->rank = static_cast<uint8_t>(rank);
    klass->flags = TYPE_ATTRIBUTE_PUBLIC | TYPE_ATTRIBUTE_SEALED | TYPE_ATTRIBUTE_SERIALIZABLE;
    klass->instance_size = sizeof(Il2CppArray);
    klass->actualSize = klass->instance_size;
    // The size of one element as stored, by which the array allocator multiplies the length: 1 for
    // bytes, 8 for references.
    klass->element_size = layoutOf(&element->byval_arg).size;
    klass->minimumAlignment = 8;
    klass->has_references = holdsReferences(&element->byval_arg);
    klass->size_inited = 1;
    klass->typeHierarchyDepth = hierarchyDepth(klass);
    return klass;
}

namespace {

// One class for each element class, kept by address. It gets no parent, which is why its depth is
// set to 1 directly.
Il2CppClass* pointerClassOf(Il2CppClass* element) {
    if (!element) return nullptr;
    static std::unordered_map<Il2CppClass*, Il2CppClass*> pointers;
    auto found = pointers.find(element);
    if (found != pointers.end()) return found->second;
    Il2CppClass* klass = newClass(ClassKind::Pointer);
    pointers.emplace(element, klass);
    klass->image = element->image;
    klass->name = keepString(std::string(element->name) + "*");
    klass->namespaze = element->namespaze;
    Il2CppType type = {};
    type.type = IL2CPP_TYPE_PTR;
    type.data.type = canonicalType(&element->byval_arg);
    klass->byval_arg = *internType(type);
    klass->this_arg = klass->byval_arg;
    klass->this_arg.byref = 1;
    klass->element_class = element;
    klass->castClass = element;
    klass->flags = TYPE_ATTRIBUTE_PUBLIC;
    // The device's: a pointer's size, with no object header, and no value type
    // (so its value size, instance size less a header, is -8).
    klass->instance_size = sizeof(void*);
    klass->actualSize = klass->instance_size;
    klass->minimumAlignment = 8;
    klass->valuetype = 0;
    klass->size_inited = 1;
    klass->typeHierarchyDepth = 1;
    return klass;
}

Il2CppClass* genericParameterClassOf(const Il2CppType* type) {
    static std::unordered_map<int64_t, Il2CppClass*> parameters;
    // Type and method parameters share one map: the index is doubled and the lowest bit tells the
    // two apart, so index 5 gives 10 for a type parameter and 11 for a method parameter. The sum
    // is made in 64 bits so that doubling cannot overflow.
    int64_t key =
        static_cast<int64_t>(type->data.genericParameterIndex) * 2 + (type->type == IL2CPP_TYPE_MVAR);
    auto found = parameters.find(key);
    if (found != parameters.end()) return found->second;
    const Il2CppGenericParameter* parameter = genericParameterAt(type->data.genericParameterIndex);
    if (!parameter) return nullptr;
    const Il2CppGenericContainer* container = genericContainerAt(parameter->ownerIndex);
    // Needed to find the image: a method's parameter belongs to the type that declares the method,
    // a type's parameter to that type itself.
    int32_t owner = container->is_method ? methodDefinitionAt(container->ownerIndex)->declaringType
                                         : container->ownerIndex;
    Il2CppClass* klass = newClass(ClassKind::GenericParameter);
    parameters.emplace(key, klass);
    klass->image = &runtime().images[imageOfDefinition(owner)];
    klass->name = metadataString(parameter->nameIndex);
    klass->namespaze = "";
    klass->byval_arg = *canonicalType(type);
    klass->this_arg = klass->byval_arg;
    klass->this_arg.byref = 1;
    klass->parent = defaultOr(il2cpp_defaults.object_class, "System", "Object");
    klass->flags = TYPE_ATTRIBUTE_PUBLIC;
    klass->instance_size = sizeof(Il2CppObject);
    klass->actualSize = klass->instance_size;
    klass->minimumAlignment = 8;
    klass->size_inited = 1;
    klass->typeHierarchyDepth = hierarchyDepth(klass);
    return klass;
}

// Null means either that the code is not a built-in type or that its default is not filled in yet;
// classFromType tells the two apart by the code.
Il2CppClass* builtInClass(Il2CppTypeEnum code) {
    const Il2CppDefaults& d = il2cpp_defaults;
    switch (code) {
    case IL2CPP_TYPE_OBJECT:
        return d.object_class;
    case IL2CPP_TYPE_VOID:
        return d.void_class;
    case IL2CPP_TYPE_BOOLEAN:
        return d.boolean_class;
    case IL2CPP_TYPE_CHAR:
        return d.char_class;
    case IL2CPP_TYPE_I1:
        return d.sbyte_class;
    case IL2CPP_TYPE_U1:
        return d.byte_class;
    case IL2CPP_TYPE_I2:
        return d.int16_class;
    case IL2CPP_TYPE_U2:
        return d.uint16_class;
    case IL2CPP_TYPE_I4:
        return d.int32_class;
    case IL2CPP_TYPE_U4:
        return d.uint32_class;
    case IL2CPP_TYPE_I8:
        return d.int64_class;
    case IL2CPP_TYPE_U8:
        return d.uint64_class;
    case IL2CPP_TYPE_R4:
        return d.single_class;
    case IL2CPP_TYPE_R8:
        return d.double_class;
    case IL2CPP_TYPE_STRING:
        return d.string_class;
    case IL2CPP_TYPE_I:
        return d.int_class;
    case IL2CPP_TYPE_U:
        return d.uint_class;
    case IL2CPP_TYPE_TYPEDBYREF:
        return d.typed_reference_class;
    default:
        return nullptr;
    }
}

} // namespace

// Null before the metadata is loaded. The byref flag is not looked at, so a reference to an int
// gives the class of int. The class may be built by this call, but it is not initialised: a caller
// that wants members must call Class_Init.
Il2CppClass* classFromType(const Il2CppType* type) {
    if (!type || !runtime().metadataLoaded) return nullptr;
    switch (type->type) {
    case IL2CPP_TYPE_CLASS:
    case IL2CPP_TYPE_VALUETYPE:
        return classOfDefinition(type->data.klassIndex);
    case IL2CPP_TYPE_GENERICINST:
        return GenericClass_GetClass(type->data.generic_class);
    case IL2CPP_TYPE_SZARRAY:
        return arrayClassOf(classFromType(type->data.type), 1, false);
    case IL2CPP_TYPE_ARRAY:
        return arrayClassOf(classFromType(type->data.array->etype), type->data.array->rank, true);
    case IL2CPP_TYPE_PTR:
        return pointerClassOf(classFromType(type->data.type));
    case IL2CPP_TYPE_VAR:
    case IL2CPP_TYPE_MVAR:
        return genericParameterClassOf(type);
    case IL2CPP_TYPE_FNPTR:
        return defaultOr(il2cpp_defaults.int_class, "System", "IntPtr");
    default: {
        // The built-in types: the defaults once the runtime runs, else the
        // definition the type names.
        if (Il2CppClass* klass = builtInClass(type->type)) return klass;
        if ((type->type >= IL2CPP_TYPE_VOID && type->type <= IL2CPP_TYPE_R8) ||
            type->type == IL2CPP_TYPE_STRING || type->type == IL2CPP_TYPE_OBJECT ||
            type->type == IL2CPP_TYPE_I || type->type == IL2CPP_TYPE_U ||
            type->type == IL2CPP_TYPE_TYPEDBYREF)
            return classOfDefinition(type->data.klassIndex);
        return nullptr;
    }
    }
}

Il2CppImage* imageOf(ImageId image) { return &runtime().images[static_cast<int>(image)]; }

// A null image searches all images in order, and the first match wins. Nested types are skipped,
// as their name alone does not say which type they belong to. Definitions are compared in the
// metadata, so only the matching class is built.
Il2CppClass* findClass(const Il2CppImage* image, const char* namespaze, const char* name) {
    if (!runtime().metadataLoaded || !namespaze || !name) return nullptr;
    for (int i = 0; i < kImageCount; ++i) {
        const Il2CppImage& candidate = runtime().images[i];
        if (image && image != &candidate) continue;
        for (uint32_t t = 0; t < candidate.typeCount; ++t) {
            auto index = static_cast<int32_t>(candidate.typeStart + t);
            const Il2CppTypeDefinition* definition = typeDefinitionAt(index);
            if (definition->declaringTypeIndex == -1 &&
                std::strcmp(metadataString(definition->nameIndex), name) == 0 &&
                std::strcmp(metadataString(definition->namespaceIndex), namespaze) == 0)
                return classOfDefinition(index);
        }
    }
    return nullptr;
}

Il2CppClass* findClass(ImageId image, const char* namespaze, const char* name) {
    return findClass(imageOf(image), namespaze, name);
}

bool classIsAssignableFrom(const Il2CppClass* target, const Il2CppClass* source) {
    if (!target || !source) return false;
    if (target == source) return true;
    // Settled before the walk up the parents, because an interface has no parent that would lead
    // to the object class.
    if (target == il2cpp_defaults.object_class && il2cpp_defaults.object_class) return true;
    if (target->rank && source->rank) {
        // Arrays convert by their elements, but only if the source holds references: string[]
        // passes as object[], while int[] does not, as its elements are bare values and not
        // pointers. An array of the same class was accepted above.
        return target->rank == source->rank && !source->element_class->valuetype &&
               classIsAssignableFrom(target->element_class, source->element_class);
    }
    bool interface = target->flags & TYPE_ATTRIBUTE_INTERFACE;
    for (Il2CppClass* klass = const_cast<Il2CppClass*>(source); klass; klass = klass->parent) {
        if (klass == target) return true;
        // For a target that is no interface the chain of parents is the whole answer, so no class
        // has to be initialised for it.
        if (!interface) continue;
        // Interface tables are filled by the initialiser, so this question may initialise the
        // source and its ancestors. The table can still be null afterwards, if the class failed or
        // is being initialised further up the call stack.
        Class_Init(klass);
        if (!klass->implementedInterfaces) continue;
        for (uint16_t i = 0; i < klass->interfaces_count; ++i) {
            Il2CppClass* implemented = klass->implementedInterfaces[i];
            // The recursive call follows interfaces that an interface itself implements.
            if (implemented == target || (implemented != klass && classIsAssignableFrom(target, implemented)))
                return true;
        }
    }
    return false;
}

} // namespace emberline::sim::runtime

using namespace emberline::sim::runtime;

extern "C" Il2CppClass* Sim_MetadataCache_BuildTypeInfo(int32_t index, const void* header,
                                                        const Il2CppMetadataRegistration* registration,
                                                        const void* metadata) {
    if (!header || !registration || !metadata || index < 0 || index >= s_TypeInfoDefinitionCount)
        return nullptr;
    // Building a class can lead back here for the same index, through its parent or its fields.
    // The entry made in the table below ends that circle, and the inner caller gets a class that
    // is only partly filled.
    if (s_TypeInfoDefinitionTable[index]) return s_TypeInfoDefinitionTable[index];
    const auto* metadataHeader = static_cast<const Il2CppGlobalMetadataHeader*>(header);
    const auto* definition = reinterpret_cast<const Il2CppTypeDefinition*>(
        static_cast<const uint8_t*>(metadata) + metadataHeader->typeDefinitionsOffset +
        static_cast<int64_t>(index) * static_cast<int64_t>(sizeof(Il2CppTypeDefinition)));
    const TypeDefinitionInfo& info = runtime().definitions[static_cast<size_t>(index)];

    Il2CppClass* klass = newClass(ClassKind::Definition);
    s_TypeInfoDefinitionTable[index] = klass; // before anything it refers to is built
    // This reference is used again at the end, after other classes may have been added to the map;
    // it stays valid because the map does not move its elements.
    ClassInfo& classRecord = classInfo(klass);
    classRecord.definition = index;
    klass->image = &runtime().images[info.image];
    klass->name = metadataString(definition->nameIndex);
    klass->namespaze = metadataString(definition->namespaceIndex);
    klass->byval_arg = *registration->types[definition->byvalTypeIndex];
    klass->this_arg = *registration->types[definition->byrefTypeIndex];
    klass->typeDefinition = definition;
    klass->flags = definition->flags;
    klass->token = definition->token;
    klass->genericContainerIndex = definition->genericContainerIndex;
    klass->is_generic = definition->genericContainerIndex != -1;
    klass->valuetype = definition->bitfield & 1;
    klass->enumtype = (definition->bitfield >> 1) & 1;
    klass->method_count = definition->method_count;
    klass->property_count = definition->property_count;
    klass->field_count = definition->field_count;
    klass->event_count = definition->event_count;
    klass->nested_type_count = definition->nested_type_count;
    klass->interfaces_count = definition->interfaces_count;
    if (definition->declaringTypeIndex != -1)
        klass->declaringType = classFromType(registration->types[definition->declaringTypeIndex]);
    if (definition->parentIndex != -1)
        klass->parent = classFromType(registration->types[definition->parentIndex]);
    if (klass->enumtype && definition->elementTypeIndex != -1) {
        // Must be set before anything asks for the enum's size, which layoutOf takes from this
        // class.
        klass->element_class = classFromType(registration->types[definition->elementTypeIndex]);
        klass->castClass = klass->element_class;
    }
    // Depth and layout both read the parent, so they come after it is set.
    klass->typeHierarchyDepth = hierarchyDepth(klass);
    layOutFields(klass, classRecord);
    return klass;
}

// Weak: a variant whose hand-written code has the lookup of its own
// (il2cpp-inlined-lookup) takes that one.
extern "C" __attribute__((weak)) Il2CppClass* MetadataCache_GetTypeInfoFromTypeIndex(int32_t typeIndex) {
    return classFromType(registrationType(typeIndex));
}

extern "C" Il2CppClass* GenericClass_GetClass(Il2CppGenericClass* genericClass) {
    if (!genericClass) return nullptr;
    if (genericClass->cached_class) return genericClass->cached_class;
    Il2CppClass* definition = classOfDefinition(genericClass->typeDefinitionIndex);
    if (!definition) return nullptr;

    Il2CppClass* klass = newClass(ClassKind::GenericInstance);
    // Entered before the parent and the fields are looked up, since either may name this same
    // instance again; without it the lookup would start a second class for it, and so on without
    // end.
    genericClass->cached_class = klass;
    ClassInfo& info = classInfo(klass);
    info.definition = genericClass->typeDefinitionIndex;
    // Points into the generic class record, which must therefore live as long as the class.
    info.context = &genericClass->context;
    klass->image = definition->image;
    klass->name = definition->name;
    klass->namespaze = definition->namespaze;
    klass->byval_arg.type = IL2CPP_TYPE_GENERICINST;
    klass->byval_arg.data.generic_class = genericClass;
    klass->this_arg = klass->byval_arg;
    klass->this_arg.byref = 1;
    klass->generic_class = genericClass;
    klass->flags = definition->flags;
    klass->token = definition->token;
    klass->valuetype = definition->valuetype;
    klass->enumtype = definition->enumtype;
    klass->method_count = definition->method_count;
    klass->property_count = definition->property_count;
    klass->field_count = definition->field_count;
    klass->event_count = definition->event_count;
    klass->nested_type_count = definition->nested_type_count;
    klass->interfaces_count = definition->interfaces_count;
    klass->declaringType = definition->declaringType;
    const Il2CppTypeDefinition* record = typeDefinitionAt(info.definition);
    // The parent is inflated from the definition's record and not copied from the definition's
    // class, because it may use the type parameters: where the definition derives from a base over
    // T, the instance over int derives from the base over int.
    if (record->parentIndex != -1)
        klass->parent = classFromType(inflateType(registrationType(record->parentIndex), info.context));
    klass->typeHierarchyDepth = hierarchyDepth(klass);
    layOutFields(klass, info);
    return klass;
}

// As the device's Class::Init: true whatever happened (a class that cannot be
// initialised says so by has_initialization_error, and stays init_pending).
// Static data is set up zeroed; the static constructor is not run here.
extern "C" bool Class_Init(Il2CppClass* klass) {
    if (!klass) return false;
    // The pending test ends circles, so true does not promise that the tables are there. A class
    // that failed stays pending and returns here, so it is not tried again.
    if (klass->initialized || klass->init_pending) return true;
    const ClassInfo* info = findClassInfo(klass);
    if (!info) return false;
    klass->init_pending = 1;
    // Parents first: buildMethods searches their method tables for overridden methods and
    // continues their slot count.
    if (klass->parent) Class_Init(klass->parent);
    if (info->kind == ClassKind::Definition || info->kind == ClassKind::GenericInstance) {
        const TypeDefinitionInfo& definition = runtime().definitions[static_cast<size_t>(info->definition)];
        // The method table is filled before anything can fail, so a class
        // whose initialisation fails still lists its methods.
        buildMethods(klass, *info);
        if (definition.declaration->initialisationError) {
            Il2CppClass* typeLoad = findClass(ImageId::Corlib, "System", "TypeLoadException");
            // The exception is made once and held through a handle, since the class record keeps
            // only the handle's number and not a pointer to the object.
            klass->initializationExceptionGCHandle =
                newGcHandle(&newException(typeLoad, definition.declaration->initialisationError)->object);
            klass->has_initialization_error = 1;
            // Leaves before the fields, the static data and the hierarchy are made, so callers
            // have to look at the error flag before they use any of those.
            return true;
        }
        buildOtherMembers(klass, *info);
    }
    auto** hierarchy = allocateRecords<Il2CppClass*>(klass->typeHierarchyDepth);
    uint8_t depth = klass->typeHierarchyDepth;
    // Filled from the back, so that the root stands at index 0 and the class itself last: with
    // depth 3 the class goes to 2, its parent to 1 and the root to 0. An ancestor's place thus
    // equals its own depth less one.
    for (Il2CppClass* ancestor = klass; ancestor && depth; ancestor = ancestor->parent)
        hierarchy[--depth] = ancestor;
    klass->typeHierarchy = hierarchy;
    klass->is_vtable_initialized = 1;
    klass->init_pending = 0;
    klass->initialized = 1;
    klass->initialized_and_no_error = 1;
    return true;
}

namespace emberline::sim::runtime {

bool runClassConstructor(Il2CppClass* klass) {
    if (!klass) return false;
    Class_Init(klass);
    // Tested before anything is written, because a class that failed has no static data.
    if (klass->has_initialization_error) return false;
    if (!klass->has_cctor || klass->cctor_started) return true;
    const ClassInfo* info = findClassInfo(klass);
    // Set before the values are stored, so a call that comes back to the same class meanwhile
    // returns at once and does not store them a second time. Later calls stop at the same flag, so
    // values the program has since written to the fields are kept.
    klass->cctor_started = 1;
    if (info && klass->static_fields) storeInitialValues(klass, *info, false);
    klass->cctor_finished = 1;
    return true;
}

} // namespace emberline::sim::runtime
