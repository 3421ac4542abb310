// An image's name-to-class table. On the device this is a dense hash map
// (open addressing, one flat bucket array) keyed by a wrapped (namespace,
// name) pair: the wrapper carries a state, so the empty and the deleted key
// are keys like any other and compare equal to a bucket of the same state.
// The table type below does what that map's own members do, in their terms:
// find_position answers where a key is or where it would go, insert_at fills
// a bucket, resize_delta makes room, copy_from rebuilds into a new array.
//
// The runtime creates an image's table on the first lookup by name in the
// image (the core library's at start-up, where the default classes are looked
// up); a table that is already attached (the framework builds one for images
// nothing has searched) is used as it is. Nested types are keyed as
// Outer/Inner under the outermost type's namespace (in the core library only
// up to its first nested definition).

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "runtime-internal.hpp"

namespace emberline::sim::runtime {

namespace {

using Table = Il2CppNameToTypeDefinitionIndexHashTable;
using Bucket = Il2CppNameToTypeDefinitionIndexBucket;

// The map's string hasher: two interleaved djb2 streams over the even and the
// odd characters, folded together.
uint64_t stringHash(const char* text) {
    uint64_t hashes[2] = {5381, 5381};
    for (size_t i = 0; text[i]; ++i)
        hashes[i & 1] = (hashes[i & 1] * 33) ^ static_cast<uint8_t>(text[i]);
    return hashes[0] + hashes[1] * 1566083941ull;
}

// The key wrapper's equality: the states first; two markers of one state are
// the same key, two entries compare by their strings.
bool keysEqual(const Bucket& left, const Bucket& right) {
    if (left.keyState != right.keyState) return false;
    if (left.keyState != IL2CPP_NAME_TABLE_KEY_ENTRY) return true;
    return std::strcmp(left.namespaze, right.namespaze) == 0 && std::strcmp(left.name, right.name) == 0;
}

class DenseNameTable {
public:
    static constexpr uint64_t kIllegalBucket = ~uint64_t{0};

    explicit DenseNameTable(Table& table) : table_(table) {}

    bool test_empty(uint64_t bucknum) const { return keysEqual(table_.emptyKey, table_.buckets[bucknum]); }

    // The device tests the deleted key only once something was deleted.
    bool test_deleted(uint64_t bucknum) const {
        return table_.numDeleted > 0 && keysEqual(table_.deletedKey, table_.buckets[bucknum]);
    }

    // {where the key is, kIllegalBucket} or {kIllegalBucket, where it would
    // go}: the first deleted bucket passed, else the empty one that ended the
    // search. The n-th probe steps n buckets further. The order of the tests
    // is the compiled map's (the runtime builds' find_position): empty, then
    // deleted (only while something is deleted), then the key.
    std::pair<uint64_t, uint64_t> find_position(const Bucket& key) const {
        const uint64_t bucket_count_minus_one = table_.numBuckets - 1;
        uint64_t bucknum = nameTableKeyHash(key.namespaze, key.name) & bucket_count_minus_one;
        uint64_t insert_pos = kIllegalBucket;
        for (uint64_t num_probes = 1;; ++num_probes) {
            if (test_empty(bucknum))
                return {kIllegalBucket, insert_pos == kIllegalBucket ? bucknum : insert_pos};
            if (test_deleted(bucknum)) {
                if (insert_pos == kIllegalBucket) insert_pos = bucknum;
            } else if (keysEqual(key, table_.buckets[bucknum])) {
                return {bucknum, kIllegalBucket};
            }
            bucknum = (bucknum + num_probes) & bucket_count_minus_one;
        }
    }

    void insert_at(const Bucket& entry, uint64_t pos) {
        if (test_deleted(pos))
            --table_.numDeleted; // the deleted bucket was counted among the elements
        else
            ++table_.numElements;
        table_.buckets[pos] = entry;
    }

    // Room for `delta` more keys: a marked table may shrink first, and a
    // table that would pass its enlarge threshold is copied to the smallest
    // size that holds its live keys.
    void resize_delta(uint64_t delta) {
        if (table_.considerShrink) maybe_shrink();
        if (table_.numBuckets >= kIl2CppNameTableMinBuckets &&
            table_.numElements + delta <= table_.enlargeThreshold)
            return;
        if (min_buckets(table_.numElements + delta, 0) <= table_.numBuckets) return;
        copy_from(min_buckets(table_.numElements - table_.numDeleted + delta, table_.numBuckets));
    }

    // The smallest power of two, at least the minimum size and `wanted`, that
    // keeps `elements` under the enlarge factor.
    static uint64_t min_buckets(uint64_t elements, uint64_t wanted) {
        uint64_t size = kIl2CppNameTableMinBuckets;
        while (size < wanted ||
               static_cast<double>(elements) >= static_cast<double>(size) * kIl2CppNameTableEnlargeFactor)
            size *= 2;
        return size;
    }

    void reset_thresholds() {
        const auto buckets = static_cast<double>(table_.numBuckets);
        table_.enlargeThreshold = static_cast<uint64_t>(buckets * kIl2CppNameTableEnlargeFactor);
        table_.shrinkThreshold = static_cast<uint64_t>(buckets * kIl2CppNameTableShrinkFactor);
        table_.considerShrink = false;
    }

    // A fresh array of `count` empty buckets, from operator new as the
    // device's tables allocate (and free with operator delete).
    void clear_to_size(uint64_t count) {
        table_.buckets = static_cast<Bucket*>(::operator new(count * sizeof(Bucket)));
        for (uint64_t i = 0; i < count; ++i)
            table_.buckets[i] = table_.emptyKey;
        table_.numBuckets = count;
        table_.numElements = 0;
        table_.numDeleted = 0;
        reset_thresholds();
    }

private:
    void maybe_shrink() {
        const uint64_t live = table_.numElements - table_.numDeleted;
        if (live < table_.shrinkThreshold && table_.numBuckets > kIl2CppNameTableMinBuckets) {
            uint64_t size = table_.numBuckets / 2;
            while (size > kIl2CppNameTableMinBuckets &&
                   static_cast<double>(live) < static_cast<double>(size) * kIl2CppNameTableShrinkFactor)
                size /= 2;
            copy_from(size);
        }
        table_.considerShrink = false;
    }

    // Moves the live entries into a new array of `size` buckets, each to the
    // first empty bucket of its probe sequence; deleted buckets are dropped.
    void copy_from(uint64_t size) {
        Bucket* old = table_.buckets;
        const uint64_t oldCount = table_.numBuckets;
        const bool hadDeleted = table_.numDeleted > 0;
        clear_to_size(size);
        for (const Bucket* it = old; it != old + oldCount; ++it) {
            if (keysEqual(table_.emptyKey, *it) || (hadDeleted && keysEqual(table_.deletedKey, *it)))
                continue;
            uint64_t bucknum = nameTableKeyHash(it->namespaze, it->name) & (size - 1);
            for (uint64_t num_probes = 1; !test_empty(bucknum); ++num_probes)
                bucknum = (bucknum + num_probes) & (size - 1);
            table_.buckets[bucknum] = *it;
            ++table_.numElements;
        }
        ::operator delete(old);
    }

    Table& table_;
};

Bucket entryKey(const char* namespaze, const char* name, TypeDefinitionIndex index = -1) {
    return {IL2CPP_NAME_TABLE_KEY_ENTRY, 0, namespaze, name, index, 0};
}

} // namespace

uint64_t nameTableKeyHash(const char* namespaze, const char* name) {
    return stringHash(namespaze) * 486187739ull + stringHash(name);
}

Il2CppNameToTypeDefinitionIndexHashTable* createNameTable() {
    auto* table = static_cast<Il2CppNameToTypeDefinitionIndexHashTable*>(
        std::calloc(1, sizeof(Il2CppNameToTypeDefinitionIndexHashTable)));
    table->useEmpty = true;
    table->emptyKey.keyState = IL2CPP_NAME_TABLE_KEY_EMPTY;
    table->useDeleted = true;
    table->deletedKey.keyState = IL2CPP_NAME_TABLE_KEY_DELETED;
    DenseNameTable(*table).clear_to_size(kIl2CppNameTableMinBuckets);
    return table;
}

void nameTableInsert(Il2CppNameToTypeDefinitionIndexHashTable* table, const char* namespaze, const char* name,
                     TypeDefinitionIndex index) {
    DenseNameTable dense(*table);
    dense.resize_delta(1);
    const Bucket entry = entryKey(namespaze, name, index);
    const auto [found, insert_pos] = dense.find_position(entry);
    if (found == DenseNameTable::kIllegalBucket)
        dense.insert_at(entry, insert_pos); // else the first index stays
}

TypeDefinitionIndex nameTableFind(const Il2CppNameToTypeDefinitionIndexHashTable* table,
                                  const char* namespaze, const char* name) {
    if (!table || !table->buckets || !table->numBuckets) return -1;
    auto& shared = const_cast<Table&>(*table);
    const uint64_t found = DenseNameTable(shared).find_position(entryKey(namespaze, name)).first;
    return found == DenseNameTable::kIllegalBucket ? -1 : table->buckets[found].typeDefinitionIndex;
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
