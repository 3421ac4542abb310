// The interface's class operations and custom attributes.

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "runtime-internal.hpp"

using namespace emberline::sim::runtime;

namespace {

// The iterator cursor points at the current element of the table; it starts
// null and the call after the last element gives null. The tables are walked
// as the class initialiser left them, whether or not it succeeded.
template <typename Element>
Element* nextOf(Element* table, uint16_t count, void** iter) {
    if (!iter || !table || count == 0) return nullptr;
    // The cursor is the address of the element last returned, so a walk has to pass the same table
    // each time, and a caller starts a new walk by setting its cursor back to null.
    Element* next = *iter ? static_cast<Element*>(*iter) + 1 : table;
    // The cursor is left on the last element here, so further calls keep giving null instead of
    // starting over.
    if (next >= table + count) return nullptr;
    *iter = const_cast<void*>(static_cast<const void*>(next));
    return next;
}

// The class whose definition carries a class's metadata: a generic instance's
// is its definition's.
const Il2CppTypeDefinition* definitionRecord(const Il2CppClass* klass, int* image) {
    // The image is written only when a record is found, so a caller has to test the result before
    // using it.
    const ClassInfo* info = findClassInfo(klass);
    if (!info || info->definition < 0) return nullptr;
    *image = imageOfDefinition(info->definition);
    return typeDefinitionAt(info->definition);
}

// Finds the attribute types recorded for one metadata token of an image, or null when it has none.
// The result belongs to the cache and is shared by later callers, who must neither free nor change
// it.
Il2CppCustomAttrInfo* attributesFor(int image, uint32_t token) {
    static std::map<std::pair<int, uint32_t>, Il2CppCustomAttrInfo*> infos;
    // A token is unique only within its image, so the image is part of the key. The token's top
    // byte tells types, methods and fields apart, which lets one map serve all three.
    auto key = std::make_pair(image, token);
    auto found = infos.find(key);
    if (found != infos.end()) return found->second;
    Il2CppCustomAttrInfo* info = nullptr;
    const Il2CppImage& record = runtime().images[image];
    // Both tables lie inside the loaded metadata at offsets from its start. An image owns a run of
    // customAttributeCount ranges, and each range in turn names a run of entries in the type
    // table.
    const auto* ranges = reinterpret_cast<const MetadataCustomAttributeTypeRange*>(
        runtime().metadata + runtime().header->attributesInfoOffset);
    const auto* types =
        reinterpret_cast<const TypeIndex*>(runtime().metadata + runtime().header->attributeTypesOffset);
    for (uint32_t i = 0; i < record.customAttributeCount; ++i) {
        const MetadataCustomAttributeTypeRange& range =
            ranges[record.customAttributeStart + static_cast<int32_t>(i)];
        if (range.token != token) continue;
        // One block holds the count and the type indices that follow it, so its size grows with
        // the range: a count of 3 adds room for three TypeIndex values.
        info = static_cast<Il2CppCustomAttrInfo*>(std::calloc(
            1, sizeof(Il2CppCustomAttrInfo) + static_cast<size_t>(range.count) * sizeof(TypeIndex)));
        info->count = range.count;
        for (int32_t t = 0; t < range.count; ++t)
            info->typeIndices[t] = types[range.start + t];
        break;
    }
    // A null is stored as well, so a member without attributes costs the scan only once.
    infos.emplace(key, info);
    return info;
}

// The number of size_t words that hold one bit per pointer-sized slot, rounded up at both steps.
// With 8-byte pointers, 24 bytes make 3 slots and 1 word; 520 bytes make 65 slots and 2 words.
size_t bitmapWords(const Il2CppClass* klass) {
    size_t slots = (klass->instance_size + sizeof(void*) - 1) / sizeof(void*);
    return (slots + 8 * sizeof(size_t) - 1) / (8 * sizeof(size_t));
}

} // namespace

extern "C" {

// For an enum, element_class is the class of its underlying integer type; any other class gives
// null.
const Il2CppType* Sim_class_enum_basetype(Il2CppClass* klass) {
    return klass && klass->enumtype ? &klass->element_class->byval_arg : nullptr;
}
bool Sim_class_is_generic(const Il2CppClass* klass) { return klass && klass->is_generic; }
bool Sim_class_is_inflated(const Il2CppClass* klass) { return klass && klass->generic_class; }
// The first argument is the target: the question is whether a value of oklass can be held as
// klass. Swapping the two changes the answer.
bool Sim_class_is_assignable_from(Il2CppClass* klass, Il2CppClass* oklass) {
    return classIsAssignableFrom(klass, oklass);
}
bool Sim_class_is_subclass_of(Il2CppClass* klass, Il2CppClass* klassc, bool check_interfaces) {
    if (!klass || !klassc) return false;
    // The walk starts at klass itself, so a class counts as a subclass of itself.
    for (Il2CppClass* ancestor = klass; ancestor; ancestor = ancestor->parent)
        if (ancestor == klassc) return true;
    // Interfaces are not on the parent chain, so they need a test of their own. The arguments swap
    // places because classIsAssignableFrom takes the target first.
    return check_interfaces && (klassc->flags & TYPE_ATTRIBUTE_INTERFACE) &&
           classIsAssignableFrom(klassc, klass);
}
// Follows the parent chain only, so an interface that klass implements does not count, while klass
// itself does.
bool Sim_class_has_parent(Il2CppClass* klass, Il2CppClass* klassc) {
    if (!klass || !klassc) return false;
    for (Il2CppClass* ancestor = klass; ancestor; ancestor = ancestor->parent)
        if (ancestor == klassc) return true;
    return false;
}

Il2CppClass* Sim_class_from_il2cpp_type(const Il2CppType* type) { return classFromType(type); }
Il2CppClass* Sim_class_from_type(const Il2CppType* type) { return classFromType(type); }
Il2CppClass* Sim_type_get_class_or_element_class(const Il2CppType* type) {
    if (!type) return nullptr;
    // Exactly one level is removed, so an array of int arrays gives the int array class. A
    // multi-dimensional array keeps its element type in a separate array record, whereas a plain
    // array or a pointer refers to it directly.
    switch (type->type) {
    case IL2CPP_TYPE_ARRAY:
        return classFromType(type->data.array->etype);
    case IL2CPP_TYPE_SZARRAY:
    case IL2CPP_TYPE_PTR:
        return classFromType(type->data.type);
    default:
        return classFromType(type);
    }
}

Il2CppClass* Sim_class_from_name(const Il2CppImage* image, const char* namespaze, const char* name) {
    // Until the runtime has started, every lookup gives null. A null namespace is refused too, not
    // read as the global namespace.
    if (!image || !namespaze || !name || !runtime().started) return nullptr;
    Il2CppNameToTypeDefinitionIndexHashTable* table = imageNameTable(const_cast<Il2CppImage*>(image));
    return classOfDefinition(nameTableFind(table, namespaze, name));
}

Il2CppClass* Sim_class_from_system_type(Il2CppReflectionType* type) {
    return type ? classFromType(type->type) : nullptr;
}
Il2CppClass* Sim_class_get_element_class(Il2CppClass* klass) {
    return klass ? klass->element_class : nullptr;
}

const EventInfo* Sim_class_get_events(Il2CppClass* klass, void** iter) {
    if (!klass) return nullptr;
    // This has to come before the table and its count are read, because the initialiser sets them
    // up. The other member walks below follow the same order.
    Class_Init(klass);
    return nextOf(klass->events, klass->event_count, iter);
}
FieldInfo* Sim_class_get_fields(Il2CppClass* klass, void** iter) {
    if (!klass) return nullptr;
    Class_Init(klass);
    // Fields, like events and properties, are stored in the table itself, so the cursor and the
    // returned pointer are the same address.
    return nextOf(klass->fields, klass->field_count, iter);
}
Il2CppClass* Sim_class_get_nested_types(Il2CppClass* klass, void** iter) {
    if (!klass) return nullptr;
    Class_Init(klass);
    // This table holds class pointers, so the cursor points at a slot and the class is read out of
    // it. Handing the returned class back as the cursor would break the walk.
    Il2CppClass** next = nextOf(klass->nestedTypes, klass->nested_type_count, iter);
    return next ? *next : nullptr;
}
Il2CppClass* Sim_class_get_interfaces(Il2CppClass* klass, void** iter) {
    if (!klass) return nullptr;
    Class_Init(klass);
    Il2CppClass** next = nextOf(klass->implementedInterfaces, klass->interfaces_count, iter);
    return next ? *next : nullptr;
}
const PropertyInfo* Sim_class_get_properties(Il2CppClass* klass, void** iter) {
    if (!klass) return nullptr;
    Class_Init(klass);
    return nextOf(klass->properties, klass->property_count, iter);
}
const MethodInfo* Sim_class_get_methods(Il2CppClass* klass, void** iter) {
    if (!klass) return nullptr;
    Class_Init(klass);
    // Methods are also kept as pointers: the cursor is the slot's address, not the MethodInfo that
    // the caller receives.
    const MethodInfo** next = nextOf(klass->methods, klass->method_count, iter);
    return next ? *next : nullptr;
}

const PropertyInfo* Sim_class_get_property_from_name(Il2CppClass* klass, const char* name) {
    if (!name) return nullptr;
    // The nearest class wins, so a property declared again in a derived class hides its parent's.
    // A null class skips the loop and gives null.
    for (Il2CppClass* current = klass; current; current = current->parent) {
        Class_Init(current);
        for (uint16_t i = 0; current->properties && i < current->property_count; ++i)
            if (std::strcmp(current->properties[i].name, name) == 0) return &current->properties[i];
    }
    return nullptr;
}

FieldInfo* Sim_class_get_field_from_name(Il2CppClass* klass, const char* name) {
    if (!name) return nullptr;
    for (Il2CppClass* current = klass; current; current = current->parent) {
        // Each ancestor is initialised before its own table is searched; the loop below also
        // accepts a table that is still null.
        Class_Init(current);
        for (uint16_t i = 0; current->fields && i < current->field_count; ++i)
            if (std::strcmp(current->fields[i].name, name) == 0) return &current->fields[i];
    }
    return nullptr;
}

// By name and parameter count (-1: any count), the class first, then its parents.
const MethodInfo* Sim_class_get_method_from_name(Il2CppClass* klass, const char* name, int argsCount) {
    if (!name) return nullptr;
    for (Il2CppClass* current = klass; current; current = current->parent) {
        Class_Init(current);
        for (uint16_t i = 0; current->methods && i < current->method_count; ++i) {
            const MethodInfo* method = current->methods[i];
            // Parameter types are not compared, so among overloads with the same count the first
            // in table order is returned. With -1, that is the first method of the name, whatever
            // its parameters.
            if ((argsCount < 0 || method->parameters_count == argsCount) &&
                std::strcmp(method->name, name) == 0)
                return method;
        }
    }
    return nullptr;
}

const char* Sim_class_get_name(Il2CppClass* klass) { return klass ? klass->name : nullptr; }
const char* Sim_class_get_namespace(Il2CppClass* klass) { return klass ? klass->namespaze : nullptr; }
Il2CppClass* Sim_class_get_parent(Il2CppClass* klass) { return klass ? klass->parent : nullptr; }
Il2CppClass* Sim_class_get_declaring_type(Il2CppClass* klass) {
    return klass ? klass->declaringType : nullptr;
}
int32_t Sim_class_instance_size(Il2CppClass* klass) {
    // This size includes the object header, unlike the one from Sim_class_value_size.
    return klass ? static_cast<int32_t>(klass->instance_size) : 0;
}
size_t Sim_class_num_fields(const Il2CppClass* enumKlass) { return enumKlass ? enumKlass->field_count : 0; }
bool Sim_class_is_valuetype(const Il2CppClass* klass) { return klass && klass->valuetype; }
// As the device computes it for every class: the instance size less an
// object header (so a reference class gives the size of its fields, a
// pointer class -8), aligned as the class's instances.
int32_t Sim_class_value_size(Il2CppClass* klass, uint32_t* align) {
    if (!klass) return 0;
    if (align) *align = klass->minimumAlignment;
    // Both sides are made signed before subtracting, since the result can be negative: with a
    // 16-byte header, a size of 24 gives 8 and a size of 8 gives -8.
    return static_cast<int32_t>(klass->instance_size) - static_cast<int32_t>(sizeof(Il2CppObject));
}
bool Sim_class_is_blittable(const Il2CppClass* klass) { return klass && klass->is_blittable; }
int Sim_class_get_flags(const Il2CppClass* klass) { return klass ? static_cast<int>(klass->flags) : 0; }
bool Sim_class_is_abstract(const Il2CppClass* klass) {
    return klass && (klass->flags & TYPE_ATTRIBUTE_ABSTRACT);
}
bool Sim_class_is_interface(const Il2CppClass* klass) {
    return klass && (klass->flags & TYPE_ATTRIBUTE_INTERFACE);
}
const Il2CppType* Sim_class_get_type(Il2CppClass* klass) { return klass ? &klass->byval_arg : nullptr; }
uint32_t Sim_class_get_type_token(Il2CppClass* klass) { return klass ? klass->token : 0; }
bool Sim_class_has_references(Il2CppClass* klass) { return klass && klass->has_references; }
bool Sim_class_is_enum(const Il2CppClass* klass) { return klass && klass->enumtype; }
const Il2CppImage* Sim_class_get_image(Il2CppClass* klass) { return klass ? klass->image : nullptr; }
const char* Sim_class_get_assemblyname(const Il2CppClass* klass) {
    return klass && klass->image ? klass->image->name : nullptr;
}
int Sim_class_get_rank(const Il2CppClass* klass) { return klass ? klass->rank : 0; }

size_t Sim_class_get_bitmap_size(const Il2CppClass* klass) { return klass ? bitmapWords(klass) : 0; }

// One bit per pointer-sized word of an instance, set where a reference lives.
void Sim_class_get_bitmap(Il2CppClass* klass, size_t* bitmap) {
    if (!klass || !bitmap) return;
    // The caller's buffer must have room for bitmapWords(klass) words of size_t. They are cleared
    // first because the loop only ever sets bits.
    std::memset(bitmap, 0, bitmapWords(klass) * sizeof(size_t));
    // A class's table lists its own fields, so the parents are walked to reach the inherited ones.
    for (Il2CppClass* current = klass; current; current = current->parent) {
        Class_Init(current);
        for (uint16_t i = 0; current->fields && i < current->field_count; ++i) {
            const FieldInfo& field = current->fields[i];
            if ((field.type->attrs & FIELD_ATTRIBUTE_STATIC) || isValueType(field.type)) continue;
            // An instance field's offset counts from the start of the object, header included.
            // With 8-byte pointers, offset 16 is word 2 and sets bit 2 of bitmap[0]; offset 520 is
            // word 65 and sets bit 1 of bitmap[1].
            size_t word = static_cast<size_t>(field.offset) / sizeof(void*);
            bitmap[word / (8 * sizeof(size_t))] |= size_t{1} << (word % (8 * sizeof(size_t)));
        }
    }
}

// Custom attributes

Il2CppCustomAttrInfo* Sim_custom_attrs_from_class(Il2CppClass* klass) {
    int image = 0;
    const Il2CppTypeDefinition* definition = definitionRecord(klass, &image);
    // Null stands both for a class without a definition record and for one without attributes.
    return definition ? attributesFor(image, definition->token) : nullptr;
}

Il2CppCustomAttrInfo* Sim_custom_attrs_from_method(const MethodInfo* method) {
    // The origin gives the defining type and the method's position within it. Added to
    // methodStart, that position selects the method's row, so a start of 100 and an index of 2
    // read row 102.
    const MemberOrigin* origin = methodOrigin(method);
    if (!origin) return nullptr;
    const Il2CppTypeDefinition* definition = typeDefinitionAt(origin->definition);
    return attributesFor(imageOfDefinition(origin->definition),
                         methodDefinitionAt(definition->methodStart + origin->index)->token);
}

bool Sim_custom_attrs_has_attr(Il2CppCustomAttrInfo* ainfo, Il2CppClass* attr_klass) {
    if (!ainfo || !attr_klass) return false;
    // The test is assignability, not equality, so asking for a base attribute class also finds
    // attributes derived from it.
    for (int32_t i = 0; i < ainfo->count; ++i)
        if (classIsAssignableFrom(attr_klass, MetadataCache_GetTypeInfoFromTypeIndex(ainfo->typeIndices[i])))
            return true;
    return false;
}

Il2CppObject* Sim_custom_attrs_get_attr(Il2CppCustomAttrInfo* ainfo, Il2CppClass* attr_klass) {
    if (!ainfo || !attr_klass) return nullptr;
    for (int32_t i = 0; i < ainfo->count; ++i) {
        Il2CppClass* klass = MetadataCache_GetTypeInfoFromTypeIndex(ainfo->typeIndices[i]);
        // The first match in metadata order decides, and the object is made from the attribute's
        // own class, which may derive from attr_klass. Each call creates another object.
        if (classIsAssignableFrom(attr_klass, klass)) return Sim_object_new(klass);
    }
    return nullptr;
}

Il2CppArray* Sim_custom_attrs_construct(Il2CppCustomAttrInfo* cinfo) {
    if (!cinfo) return nullptr;
    // The class cached in the defaults is preferred, with a lookup by name while it is unset.
    // Attribute as the element type lets one array hold attributes of different classes.
    Il2CppClass* attribute = il2cpp_defaults.attribute_class
                                 ? il2cpp_defaults.attribute_class
                                 : findClass(ImageId::Corlib, "System", "Attribute");
    Il2CppArray* array = Sim_array_new(attribute, static_cast<il2cpp_array_size_t>(cinfo->count));
    // The elements keep the order of the type indices, one object for each.
    for (int32_t i = 0; i < cinfo->count; ++i)
        reinterpret_cast<Il2CppArraySize*>(array)->vector[i] =
            Sim_object_new(MetadataCache_GetTypeInfoFromTypeIndex(cinfo->typeIndices[i]));
    return array;
}

// Attribute information is kept per member for the life of the process.
void Sim_custom_attrs_free(Il2CppCustomAttrInfo*) {}

bool Sim_class_has_attribute(Il2CppClass* klass, Il2CppClass* attr_class) {
    // A null from the inner call reads as no attribute, so no separate test is needed here.
    return Sim_custom_attrs_has_attr(Sim_custom_attrs_from_class(klass), attr_class);
}

bool Sim_method_has_attribute(const MethodInfo* method, Il2CppClass* attr_class) {
    return Sim_custom_attrs_has_attr(Sim_custom_attrs_from_method(method), attr_class);
}

bool Sim_field_has_attribute(FieldInfo* field, Il2CppClass* attr_class) {
    const MemberOrigin* origin = fieldOrigin(field);
    if (!origin) return false;
    const Il2CppTypeDefinition* definition = typeDefinitionAt(origin->definition);
    // As with methods, fieldStart plus the field's position in its defining type selects the row
    // whose token keys the attribute search.
    uint32_t token = fieldDefinitionAt(definition->fieldStart + origin->index)->token;
    return Sim_custom_attrs_has_attr(attributesFor(imageOfDefinition(origin->definition), token), attr_class);
}

} // extern "C"
