// An image's name-to-class table: open addressing over a power-of-two bucket
// array, triangular probing, a deleted marker, growth past half full. The
// runtime creates it on the first lookup by name in the image (the core
// library's at start-up, where the default classes are looked up); a table
// that is already attached (the framework builds one for images nothing has
// searched) is used as it is. Nested types are keyed as Outer/Inner under the
// outermost type's namespace (in the core library only up to its first nested
// definition).

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "runtime-internal.hpp"

namespace emberline::sim::runtime {

namespace {

using Table = Il2CppNameToTypeDefinitionIndexHashTable;
using Bucket = Il2CppNameToTypeDefinitionIndexBucket;

uint64_t stringHash(const char* text) {
    uint64_t even = 5381, odd = 5381;
    for (size_t i = 0; text[i]; i += 2) {
        even = (even * 33) ^ static_cast<uint8_t>(text[i]);
        if (!text[i + 1]) break;
        odd = (odd * 33) ^ static_cast<uint8_t>(text[i + 1]);
    }
    return even + odd * 1566083941ull;
}

bool sameKey(const Bucket& bucket, int32_t state, const char* namespaze, const char* name) {
    if (bucket.keyState != state) return false;
    if (state != IL2CPP_NAME_TABLE_KEY_ENTRY) return true;
    return std::strcmp(bucket.namespaze, namespaze) == 0 && std::strcmp(bucket.name, name) == 0;
}

bool isEmpty(const Table* table, const Bucket& bucket) {
    return sameKey(bucket, table->emptyKey.keyState, nullptr, nullptr);
}

bool isDeleted(const Table* table, const Bucket& bucket) {
    return table->useDeleted && table->numDeleted > 0 &&
           sameKey(bucket, table->deletedKey.keyState, nullptr, nullptr);
}

struct Probe {
    bool found;
    uint64_t bucket; // where the key is, or where it would go
};

Probe probe(const Table* table, const char* namespaze, const char* name) {
    uint64_t mask = table->numBuckets - 1;
    uint64_t bucket = nameTableKeyHash(namespaze, name) & mask;
    bool haveInsertion = false;
    uint64_t insertion = 0;
    for (uint64_t probes = 1;; ++probes) {
        const Bucket& current = table->buckets[bucket];
        if (isEmpty(table, current)) return {false, haveInsertion ? insertion : bucket};
        if (isDeleted(table, current)) {
            if (!haveInsertion) {
                haveInsertion = true;
                insertion = bucket;
            }
        } else if (sameKey(current, IL2CPP_NAME_TABLE_KEY_ENTRY, namespaze, name)) {
            return {true, bucket};
        }
        bucket = (bucket + probes) & mask;
    }
}

void setThresholds(Table* table) {
    table->shrinkThreshold =
        static_cast<uint64_t>(static_cast<double>(table->numBuckets) * kIl2CppNameTableShrinkFactor);
    table->enlargeThreshold =
        static_cast<uint64_t>(static_cast<double>(table->numBuckets) * kIl2CppNameTableEnlargeFactor);
}

Bucket* emptyBuckets(const Table* table, uint64_t count) {
    // From operator new, as the device's tables allocate (and operator delete
    // when a table grows).
    auto* buckets = static_cast<Bucket*>(::operator new(count * sizeof(Bucket)));
    for (uint64_t i = 0; i < count; ++i)
        buckets[i] = table->emptyKey;
    return buckets;
}

// Moves every entry into a new bucket array of `size`; deleted buckets go.
void rebuild(Table* table, uint64_t size) {
    Bucket* old = table->buckets;
    uint64_t oldCount = table->numBuckets;
    table->buckets = emptyBuckets(table, size);
    table->numBuckets = size;
    table->numElements = 0;
    table->numDeleted = 0;
    for (uint64_t i = 0; i < oldCount; ++i) {
        if (old[i].keyState != IL2CPP_NAME_TABLE_KEY_ENTRY) continue;
        uint64_t mask = size - 1;
        uint64_t bucket = nameTableKeyHash(old[i].namespaze, old[i].name) & mask;
        for (uint64_t probes = 1; !isEmpty(table, table->buckets[bucket]); ++probes)
            bucket = (bucket + probes) & mask;
        table->buckets[bucket] = old[i];
        ++table->numElements;
    }
    ::operator delete(old);
    setThresholds(table);
    table->considerShrink = false;
}

uint64_t smallestSize(uint64_t needed, double factor) {
    uint64_t size = kIl2CppNameTableMinBuckets;
    while (!(static_cast<double>(needed) < static_cast<double>(size) * factor))
        size *= 2;
    return size;
}

void shrinkIfMarked(Table* table) {
    if (!table->considerShrink) return;
    uint64_t live = table->numElements - table->numDeleted;
    if (live < table->shrinkThreshold && table->numBuckets > kIl2CppNameTableMinBuckets) {
        uint64_t size = table->numBuckets;
        while (size > kIl2CppNameTableMinBuckets &&
               static_cast<double>(live) < static_cast<double>(size) * kIl2CppNameTableShrinkFactor)
            size /= 2;
        rebuild(table, size);
    }
    table->considerShrink = false;
}

// Room for `delta` more entries.
void growFor(Table* table, uint64_t delta) {
    shrinkIfMarked(table);
    if (table->numElements + delta <= table->enlargeThreshold) return;
    if (smallestSize(table->numElements + delta, kIl2CppNameTableEnlargeFactor) <= table->numBuckets) return;
    rebuild(table,
            smallestSize(table->numElements - table->numDeleted + delta, kIl2CppNameTableEnlargeFactor));
}

} // namespace

uint64_t nameTableKeyHash(const char* namespaze, const char* name) {
    return stringHash(namespaze) * 486187739ull + stringHash(name);
}

Il2CppNameToTypeDefinitionIndexHashTable* createNameTable() {
    auto* table = static_cast<Table*>(std::calloc(1, sizeof(Table)));
    table->numBuckets = kIl2CppNameTableMinBuckets;
    setThresholds(table);
    table->useEmpty = true;
    table->emptyKey.keyState = IL2CPP_NAME_TABLE_KEY_EMPTY;
    table->buckets = emptyBuckets(table, table->numBuckets);
    table->useDeleted = true;
    table->deletedKey.keyState = IL2CPP_NAME_TABLE_KEY_DELETED;
    return table;
}

void nameTableInsert(Il2CppNameToTypeDefinitionIndexHashTable* table, const char* namespaze, const char* name,
                     TypeDefinitionIndex index) {
    growFor(table, 1);
    Probe place = probe(table, namespaze, name);
    if (place.found) return; // the first index stays
    Bucket& bucket = table->buckets[place.bucket];
    bool wasDeleted = isDeleted(table, bucket);
    bucket = {IL2CPP_NAME_TABLE_KEY_ENTRY, 0, namespaze, name, index, 0};
    if (wasDeleted)
        --table->numDeleted;
    else
        ++table->numElements;
}

TypeDefinitionIndex nameTableFind(const Il2CppNameToTypeDefinitionIndexHashTable* table,
                                  const char* namespaze, const char* name) {
    if (!table || !table->buckets || !table->numBuckets) return -1;
    Probe place = probe(table, namespaze, name);
    return place.found ? table->buckets[place.bucket].typeDefinitionIndex : -1;
}

namespace {

// The nested types of `definition`, under the outermost type's namespace and
// as the chain of names ("Outer/Inner/Deeper"). The table keeps the names for
// the life of the process.
void insertNestedTypes(Table* table, const char* namespaze, const std::string& parentName,
                       const Il2CppTypeDefinition* definition) {
    for (uint16_t i = 0; i < definition->nested_type_count; ++i) {
        TypeDefinitionIndex index = nestedTypeAt(definition->nestedTypesStart + i);
        const Il2CppTypeDefinition* nested = typeDefinitionAt(index);
        if (!nested) continue;
        std::string name = parentName + "/" + metadataString(nested->nameIndex);
        nameTableInsert(table, namespaze, strdup(name.c_str()), index);
        insertNestedTypes(table, namespaze, name, nested);
    }
}

} // namespace

Il2CppNameToTypeDefinitionIndexHashTable* imageNameTable(Il2CppImage* image) {
    if (image->nameToClassHashTable) return image->nameToClassHashTable;
    Table* table = createNameTable();
    image->nameToClassHashTable = table;
    // Top-level types, each after its nested types. In the core library, as
    // the device's Image::InitNestedTypes leaves it, only the top-level types
    // before its first nested definition have their nested types listed.
    const bool corlib = image == imageOf(ImageId::Corlib);
    bool listsNested = true;
    auto add = [&](TypeDefinitionIndex index) {
        const Il2CppTypeDefinition* definition = typeDefinitionAt(index);
        if (!definition) return;
        if (definition->declaringTypeIndex != -1) {
            if (corlib) listsNested = false;
            return;
        }
        const char* namespaze = metadataString(definition->namespaceIndex);
        const char* name = metadataString(definition->nameIndex);
        if (listsNested) insertNestedTypes(table, namespaze, name, definition);
        nameTableInsert(table, namespaze, name, index);
    };
    for (uint32_t i = 0; i < image->typeCount; ++i)
        add(static_cast<TypeDefinitionIndex>(image->typeStart + i));
    if (corlib) listsNested = false;
    for (uint32_t i = 0; i < image->exportedTypeCount; ++i) {
        TypeDefinitionIndex index = exportedTypeAt(image->exportedTypeStart + static_cast<int32_t>(i));
        if (index != -1) add(index);
    }
    return table;
}

} // namespace emberline::sim::runtime
