#pragma once
// The runtime's per-image name-to-class tables, in the runtime's own layout
// (Il2CppNameToTypeDefinitionIndexHashTable of il2cpp-records.hpp), and the
// index of the runtime's generic instances by their generic definition. The
// class dumps walk both.
//
// A table is shared with the runtime: the runtime's own class_from_name reads
// it and may later extend it, freeing a bucket array with its operator delete
// when it grows, so bucket arrays come from the runtime's operator new and go
// back to its operator delete (il2cpp_functions::RuntimeCxx).
//
// Threads: the population functions may run on any thread (a table is filled
// before it is attached, and attached with a compare-and-swap); the table
// operations of name_table work on a table that one thread owns, or that no
// one changes.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "export.hpp"
#include "il2cpp-records.hpp"
#include "il2cpp-utils/alphanum.hpp"

namespace il2cpp_utils {

// For each generic definition's class, the standard names (generics shown) of
// its instances the runtime knows, in natural order, with their records.
// BuildGenericsMap fills it under genericsMapMutex; a thread that reads it
// while another may be building it holds that lock too.
using GenericInstances = std::map<std::string, Il2CppGenericClass*, alphanum_less_then_bytes>;
EMBERLINE_EXPORT extern std::unordered_map<Il2CppClass*, GenericInstances> genericsMap;
EMBERLINE_EXPORT extern std::mutex genericsMapMutex;

// ---------------------------------------------------------------------------
// Table operations

namespace name_table {

// The hash of a C string as the runtime computes it: two interleaved djb2
// accumulators over the even and the odd bytes.
EMBERLINE_EXPORT uint64_t string_hash(const char* text);
// The hash of a (namespace, name) key.
EMBERLINE_EXPORT uint64_t key_hash(const char* namespaze, const char* name);

// A new empty table of at least max(32, hint) buckets (a power of two); the
// process ends (abort) when the bucket array cannot be sized or allocated.
EMBERLINE_EXPORT Il2CppNameToTypeDefinitionIndexHashTable* create(uint64_t hint);
// Frees a table and its buckets: only for a table nobody else has seen.
EMBERLINE_EXPORT void destroy(Il2CppNameToTypeDefinitionIndexHashTable* table);
// Makes room for `delta` more insertions (shrinking first when the table is
// marked for it); the bucket array is replaced when the table grows.
EMBERLINE_EXPORT void resize_delta(Il2CppNameToTypeDefinitionIndexHashTable* table, uint64_t delta,
                                   uint64_t minBuckets = 0);
// Inserts the key unless it is present (the first value stays); never grows.
// True when the key was inserted.
EMBERLINE_EXPORT bool insert_noresize(Il2CppNameToTypeDefinitionIndexHashTable* table, const char* namespaze,
                                      const char* name, TypeDefinitionIndex index);
// The key's value, or -1.
EMBERLINE_EXPORT TypeDefinitionIndex find(const Il2CppNameToTypeDefinitionIndexHashTable* table,
                                          const char* namespaze, const char* name);
// The entries, in bucket order.
EMBERLINE_EXPORT std::vector<const Il2CppNameToTypeDefinitionIndexBucket*>
entries(const Il2CppNameToTypeDefinitionIndexHashTable* table);

} // namespace name_table

// ---------------------------------------------------------------------------
// Populating tables from the metadata

// Adds the type at `index`, and outside the core library its nested types, to
// the image's table (a new table is attached when the image has none). A
// nested type is not added directly: it is reached through its outermost type.
EMBERLINE_EXPORT void AddTypeToNametoClassHashTable(const Il2CppImage* img, TypeDefinitionIndex index);
// Adds the nested types of `typeDefinition` to the image's table as
// Outer/Inner, recursively.
EMBERLINE_EXPORT void AddNestedTypesToNametoClassHashTable(const Il2CppImage* img,
                                                           const Il2CppTypeDefinition* typeDefinition);
// Adds `klass` to `hashTable` as parentName/name under `namespaze`, then its
// own nested classes. The key's name is a calloc buffer the table keeps.
EMBERLINE_EXPORT void
AddNestedTypesToNametoClassHashTable(Il2CppNameToTypeDefinitionIndexHashTable* hashTable,
                                     const char* namespaze, const std::string& parentName,
                                     Il2CppClass* klass);

// A new table holding the image's types and exported types, filled but not
// attached to the image; the caller attaches it (AttachNameToClassHashTable)
// or drops it (DropNameToClassHashTable).
EMBERLINE_EXPORT Il2CppNameToTypeDefinitionIndexHashTable* BuildNameToClassHashTable(const Il2CppImage* img);
// Attaches a table built by BuildNameToClassHashTable to the image unless the
// image has one by now; then the image's table stays and ours, which nobody
// has seen, is freed. The table the image ends up with.
EMBERLINE_EXPORT Il2CppNameToTypeDefinitionIndexHashTable*
AttachNameToClassHashTable(Il2CppImage* img, Il2CppNameToTypeDefinitionIndexHashTable* table);
// Frees a table built by BuildNameToClassHashTable and not attached, with the
// names of its nested-type keys.
EMBERLINE_EXPORT void DropNameToClassHashTable(Il2CppNameToTypeDefinitionIndexHashTable* table);
// The image's table: the one it has, or a new one, filled first and attached
// only when the image still has none (a table the runtime attached meanwhile
// wins, and ours, which nobody has seen, is dropped). Null when the metadata
// cannot be read.
EMBERLINE_EXPORT Il2CppNameToTypeDefinitionIndexHashTable* PopulateNameToClassHashTable(Il2CppImage* img);

// Fills genericsMap from the runtime's metadata registration.
EMBERLINE_EXPORT void BuildGenericsMap();

} // namespace il2cpp_utils
