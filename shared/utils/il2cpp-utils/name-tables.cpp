// Filling images' name-to-class tables from the global metadata.
//
// An image's table is read by the runtime's own class lookup, possibly on
// another thread, so a new table is filled completely before it is attached
// to its image, and attached only when the image still has none.

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "il2cpp-functions.hpp"
#include "il2cpp-utils/name-tables.hpp"

namespace il2cpp_utils {

namespace {

using Table = Il2CppNameToTypeDefinitionIndexHashTable;

// The names this process allocated for a table's nested-type keys; freed with
// the table when it is dropped unseen.
using OwnedNames = std::vector<char*>;

Table* attachedTable(const Il2CppImage* image) {
    return __atomic_load_n(&image->nameToClassHashTable, __ATOMIC_ACQUIRE);
}

// Publishes `table` as the image's table unless it has one; the table the
// image ends up with.
Table* attach(const Il2CppImage* image, Table* table) {
    Table* expected = nullptr;
    auto** slot = &const_cast<Il2CppImage*>(image)->nameToClassHashTable;
    if (__atomic_compare_exchange_n(slot, &expected, table, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return table;
    return expected;
}

void insert(Table* table, const char* namespaze, const char* name, TypeDefinitionIndex index) {
    name_table::resize_delta(table, 1);
    name_table::insert_noresize(table, namespaze, name, index);
}

void addNestedClass(Table* table, const char* namespaze, const std::string& parentName, Il2CppClass* klass,
                    OwnedNames* owned) {
    if (!klass) return;
    const char* name = il2cpp_functions::class_get_name(klass);
    if (!name) return;
    std::string fullName = parentName + "/" + name;
    auto* key = static_cast<char*>(std::calloc(fullName.length() + 1, 1));
    if (!key) std::abort();
    std::memcpy(key, fullName.data(), fullName.length());
    name_table::resize_delta(table, 1);
    if (name_table::insert_noresize(table, namespaze, key,
                                    il2cpp_functions::MetadataCache_GetIndexForTypeDefinition(klass))) {
        if (owned) owned->push_back(key);
    } else {
        std::free(key); // the key was there already: the table does not hold this one
    }
    void* cursor = nullptr;
    while (Il2CppClass* nested = il2cpp_functions::class_get_nested_types(klass, &cursor))
        addNestedClass(table, namespaze, fullName, nested, owned);
}

void addNestedTypes(Table* table, const Il2CppTypeDefinition* definition, OwnedNames* owned) {
    if (!definition) return;
    const char* namespaze = il2cpp_functions::MetadataCache_GetStringFromIndex(definition->namespaceIndex);
    std::string name = il2cpp_functions::MetadataCache_GetStringFromIndex(definition->nameIndex);
    for (uint16_t i = 0; i < definition->nested_type_count; ++i)
        addNestedClass(
            table, namespaze, name,
            il2cpp_functions::MetadataCache_GetNestedTypeFromIndex(definition->nestedTypesStart + i), owned);
}

void addType(Table* table, const Il2CppImage* image, TypeDefinitionIndex index, OwnedNames* owned) {
    const Il2CppTypeDefinition* definition =
        il2cpp_functions::MetadataCache_GetTypeDefinitionFromIndex(index);
    if (!definition) return;
    if (definition->declaringTypeIndex != -1) return; // reached through its outermost type
    if (image != il2cpp_functions::get_corlib()) addNestedTypes(table, definition, owned);
    insert(table, il2cpp_functions::MetadataCache_GetStringFromIndex(definition->namespaceIndex),
           il2cpp_functions::MetadataCache_GetStringFromIndex(definition->nameIndex), index);
}

} // namespace

// An image that has no table yet gets its whole table first: the runtime
// takes an attached table as complete.
void AddTypeToNametoClassHashTable(const Il2CppImage* img, TypeDefinitionIndex index) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: AddTypeToNametoClassHashTable") || !img) return;
    if (Table* table = PopulateNameToClassHashTable(const_cast<Il2CppImage*>(img)))
        addType(table, img, index, nullptr);
}

void AddNestedTypesToNametoClassHashTable(const Il2CppImage* img,
                                          const Il2CppTypeDefinition* typeDefinition) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: AddNestedTypesToNametoClassHashTable") || !img) return;
    if (Table* table = PopulateNameToClassHashTable(const_cast<Il2CppImage*>(img)))
        addNestedTypes(table, typeDefinition, nullptr);
}

void AddNestedTypesToNametoClassHashTable(Table* hashTable, const char* namespaze,
                                          const std::string& parentName, Il2CppClass* klass) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: AddNestedTypesToNametoClassHashTable")) return;
    if (!hashTable || !namespaze) return;
    addNestedClass(hashTable, namespaze, parentName, klass, nullptr);
}

namespace {

// Tables built here and not attached yet, with the names allocated for their
// nested-type keys: a table dropped unseen takes its names with it. Threads
// build tables at once, so the list is used under its lock.
std::mutex unattachedTablesMutex;
std::unordered_map<Table*, OwnedNames>& unattachedTables() {
    static std::unordered_map<Table*, OwnedNames> tables;
    return tables;
}

} // namespace

Table* BuildNameToClassHashTable(const Il2CppImage* img) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: BuildNameToClassHashTable") || !img) return nullptr;
    OwnedNames owned;
    Table* table = name_table::create(0);
    for (uint32_t i = 0; i < img->typeCount; ++i)
        addType(table, img, img->typeStart + static_cast<TypeDefinitionIndex>(i), &owned);
    for (uint32_t i = 0; i < img->exportedTypeCount; ++i) {
        TypeDefinitionIndex index = il2cpp_functions::MetadataCache_GetExportedTypeFromIndex(
            img->exportedTypeStart + static_cast<int32_t>(i));
        if (index != -1) addType(table, img, index, &owned);
    }
    std::lock_guard lock(unattachedTablesMutex);
    unattachedTables()[table] = std::move(owned);
    return table;
}

void DropNameToClassHashTable(Table* table) {
    OwnedNames names;
    {
        std::lock_guard lock(unattachedTablesMutex);
        auto pending = unattachedTables().find(table);
        if (pending == unattachedTables().end()) return; // not ours to free, or attached
        names = std::move(pending->second);
        unattachedTables().erase(pending);
    }
    for (char* name : names)
        std::free(name);
    name_table::destroy(table);
}

Table* AttachNameToClassHashTable(Il2CppImage* img, Table* table) {
    if (!img) return nullptr;
    if (!table) return attachedTable(img);
    Table* attached = attach(img, table);
    if (attached == table) {
        std::lock_guard lock(unattachedTablesMutex);
        unattachedTables().erase(table); // the image's now: its names live as long as it
    } else
        DropNameToClassHashTable(table);
    return attached;
}

Table* PopulateNameToClassHashTable(Il2CppImage* img) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: PopulateNameToClassHashTable") || !img) return nullptr;
    if (Table* table = attachedTable(img)) return table;
    return AttachNameToClassHashTable(img, BuildNameToClassHashTable(img));
}

} // namespace il2cpp_utils
