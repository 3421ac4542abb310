// The name-to-class table in the runtime's layout: open addressing over a
// power-of-two bucket array with triangular probing, an empty and a deleted
// marker, growth past half full and shrinking below a fifth. The runtime reads
// and extends the same bytes, so every rule here is the runtime's.

#include <cstdlib>
#include <cstring>

#include "il2cpp-functions/runtime-cxx-library.hpp"
#include "il2cpp-utils/name-tables.hpp"

namespace il2cpp_utils::name_table {

namespace {

using Table = Il2CppNameToTypeDefinitionIndexHashTable;
using Bucket = Il2CppNameToTypeDefinitionIndexBucket;

// These values decide which bucket a key starts in. The runtime probes the same buckets, so
// changing one here would leave entries where the runtime does not look for them.
constexpr uint64_t kStringHashSeed = 5381;
constexpr uint64_t kStringHashOddFactor = 1566083941ull;
constexpr uint64_t kKeyHashNamespaceFactor = 486187739ull;

// The state is compared before the strings because the marker checks pass null names; strcmp is
// reached only when both sides are real entries.
bool sameKey(const Bucket& bucket, int32_t state, const char* namespaze, const char* name) {
    if (bucket.keyState != state) return false;
    if (state != IL2CPP_NAME_TABLE_KEY_ENTRY) return true; // markers of one state are equal
    return std::strcmp(bucket.namespaze, namespaze) == 0 && std::strcmp(bucket.name, name) == 0;
}

bool isEmpty(const Table* table, const Bucket& bucket) {
    return sameKey(bucket, table->emptyKey.keyState, nullptr, nullptr);
}

bool isDeleted(const Table* table, const Bucket& bucket) {
    return table->useDeleted && table->numDeleted > 0 &&
           sameKey(bucket, table->deletedKey.keyState, nullptr, nullptr);
}

bool isEntry(const Table* table, const Bucket& bucket) {
    return !isEmpty(table, bucket) && !isDeleted(table, bucket);
}

struct Place {
    bool found;
    uint64_t bucket; // where the key is, or where it goes
};

// Steps grow by one each time: from bucket 5 of 32 the probe visits 5, 6, 8, 11, 15. With a
// power-of-two size this reaches every bucket, and the mask works as a modulo. The loop has no
// other end than the key or an empty bucket, so the table must always keep one empty.
Place probe(const Table* table, const char* namespaze, const char* name) {
    const uint64_t mask = table->numBuckets - 1;
    uint64_t bucket = key_hash(namespaze, name) & mask;
    bool passedDeleted = false;
    uint64_t firstDeleted = 0;
    for (uint64_t probes = 1;; ++probes) {
        const Bucket& current = table->buckets[bucket];
        if (isEmpty(table, current)) return {false, passedDeleted ? firstDeleted : bucket};
        if (isDeleted(table, current)) {
            // A deleted bucket does not end the search, since the key may lie further along. The
            // first one is remembered so that an insert can reuse it.
            if (!passedDeleted) {
                passedDeleted = true;
                firstDeleted = bucket;
            }
        } else if (sameKey(current, IL2CPP_NAME_TABLE_KEY_ENTRY, namespaze, name)) {
            return {true, bucket};
        }
        bucket = (bucket + probes) & mask;
    }
}

// The product is cut to a whole number: for 32 buckets a half gives 16 and a fifth gives 6.
uint64_t threshold(uint64_t buckets, double factor) {
    return static_cast<uint64_t>(static_cast<double>(buckets) * factor);
}

void setThresholds(Table* table) {
    table->shrinkThreshold = threshold(table->numBuckets, kIl2CppNameTableShrinkFactor);
    table->enlargeThreshold = threshold(table->numBuckets, kIl2CppNameTableEnlargeFactor);
}

// A bucket array of `count` empty buckets, from the runtime's operator new:
// the runtime frees a table's array with its operator delete when it grows the
// table, and so does this code with an array the runtime made.
Bucket* emptyBuckets(const Table* table, uint64_t count) {
    // Without this test the byte count below could wrap and yield an array too small for the loop
    // that fills it.
    if (count > SIZE_MAX / sizeof(Bucket)) std::abort();
    auto* buckets = static_cast<Bucket*>(
        il2cpp_functions::RuntimeCxx().operatorNew(static_cast<size_t>(count) * sizeof(Bucket)));
    if (!buckets) std::abort();
    for (uint64_t i = 0; i < count; ++i)
        buckets[i] = table->emptyKey;
    return buckets;
}

// The smallest power of two, at least `minimum` and 32, with needed < size * factor.
uint64_t smallestSize(uint64_t needed, double factor, uint64_t minimum) {
    uint64_t size = kIl2CppNameTableMinBuckets;
    // The comparison is strict: at a factor of one half, 15 entries fit 32 buckets but 16 ask for
    // 64.
    while (size < minimum || !(static_cast<double>(needed) < static_cast<double>(size) * factor)) {
        // Doubling past this point would wrap the size to 0 and the loop would never end.
        if (size > UINT64_MAX / 2) std::abort();
        size *= 2;
    }
    return size;
}

// Moves every entry into a new bucket array of `size`; deleted buckets go.
void rebuild(Table* table, uint64_t size) {
    Bucket* old = table->buckets;
    const uint64_t oldCount = table->numBuckets;
    // The new state is built in a copy because isEntry still needs the old markers and deleted
    // count to judge the old buckets. Keys are already unique, so each entry goes to the first
    // empty bucket without comparing names. Only pointers to the names move, not the strings.
    Table fresh = *table;
    fresh.buckets = emptyBuckets(table, size);
    fresh.numBuckets = size;
    fresh.numElements = 0;
    fresh.numDeleted = 0;
    for (uint64_t i = 0; i < oldCount; ++i) {
        if (!isEntry(table, old[i])) continue;
        const uint64_t mask = size - 1;
        uint64_t bucket = key_hash(old[i].namespaze, old[i].name) & mask;
        for (uint64_t probes = 1; !isEmpty(&fresh, fresh.buckets[bucket]); ++probes)
            bucket = (bucket + probes) & mask;
        fresh.buckets[bucket] = old[i];
        ++fresh.numElements;
    }
    il2cpp_functions::RuntimeCxx().operatorDelete(old);
    setThresholds(&fresh);
    fresh.considerShrink = false;
    *table = fresh;
}

void shrinkIfMarked(Table* table) {
    if (!table->considerShrink) return;
    // numElements counts deleted buckets as well, so the live entries are the difference.
    const uint64_t live = table->numElements - table->numDeleted;
    if (live < table->shrinkThreshold && table->numBuckets > kIl2CppNameTableMinBuckets) {
        uint64_t size = table->numBuckets;
        // With 10 live entries in 128 buckets and a factor of a fifth, the size halves to 64 (10 <
        // 25.6) and to 32 (10 < 12.8), where the minimum stops it.
        while (size > kIl2CppNameTableMinBuckets &&
               static_cast<double>(live) < static_cast<double>(size) * kIl2CppNameTableShrinkFactor)
            size /= 2;
        rebuild(table, size);
    }
    table->considerShrink = false;
}

} // namespace

// Bytes at even and odd positions feed two separate sums: "ab" gives 177604 and 177607 before they
// are combined. The unsigned casts keep bytes above 127 from being sign-extended.
uint64_t string_hash(const char* text) {
    uint64_t even = kStringHashSeed, odd = kStringHashSeed;
    for (size_t i = 0; text[i]; i += 2) {
        even = (even * 33) ^ static_cast<unsigned char>(text[i]);
        // A text of odd length ends here; going on would step the index over the terminator.
        if (!text[i + 1]) break;
        odd = (odd * 33) ^ static_cast<unsigned char>(text[i + 1]);
    }
    return even + odd * kStringHashOddFactor;
}

// Only the namespace is multiplied, so swapping namespace and name generally changes the hash.
uint64_t key_hash(const char* namespaze, const char* name) {
    return string_hash(namespaze) * kKeyHashNamespaceFactor + string_hash(name);
}

// The hint counts buckets, not entries: 100 gives 128. The empty key must be set before
// emptyBuckets runs, which copies it into each bucket.
Table* create(uint64_t hint) {
    auto* table = static_cast<Table*>(std::calloc(1, sizeof(Table)));
    if (!table) std::abort();
    table->numBuckets = smallestSize(0, kIl2CppNameTableEnlargeFactor, hint);
    setThresholds(table);
    table->useEmpty = true;
    table->emptyKey.keyState = IL2CPP_NAME_TABLE_KEY_EMPTY;
    table->buckets = emptyBuckets(table, table->numBuckets);
    table->useDeleted = true;
    table->deletedKey.keyState = IL2CPP_NAME_TABLE_KEY_DELETED;
    return table;
}

// The two allocations go back to different owners: the buckets to the runtime's operator delete,
// the table to free. The names are not freed.
void destroy(Table* table) {
    if (!table) return;
    il2cpp_functions::RuntimeCxx().operatorDelete(table->buckets);
    std::free(table);
}

// Makes room for `delta` more entries and belongs before insert_noresize, which never grows the
// table. Deleted buckets count when deciding whether to rebuild, but not for the new size: 32
// buckets with 16 used, 10 of them deleted, and a delta of 1 are rebuilt at 32 again, without the
// deleted ones.
void resize_delta(Table* table, uint64_t delta, uint64_t minBuckets) {
    shrinkIfMarked(table);
    if (table->numElements + delta <= table->enlargeThreshold && table->numBuckets >= minBuckets) return;
    if (smallestSize(table->numElements + delta, kIl2CppNameTableEnlargeFactor, minBuckets) <=
        table->numBuckets)
        return;
    rebuild(table, smallestSize(table->numElements - table->numDeleted + delta, kIl2CppNameTableEnlargeFactor,
                                minBuckets));
}

bool insert_noresize(Table* table, const char* namespaze, const char* name, TypeDefinitionIndex index) {
    Place place = probe(table, namespaze, name);
    if (place.found) return false; // the first value stays
    Bucket& bucket = table->buckets[place.bucket];
    // Read before the bucket is overwritten, as its old state decides the counters: a reused
    // deleted bucket was already counted in numElements.
    const bool wasDeleted = isDeleted(table, bucket);
    // The bucket keeps the two name pointers themselves, so the strings must live as long as the
    // table.
    bucket = {IL2CPP_NAME_TABLE_KEY_ENTRY, 0, namespaze, name, index, 0};
    if (wasDeleted)
        --table->numDeleted;
    else
        ++table->numElements;
    return true;
}

TypeDefinitionIndex find(const Table* table, const char* namespaze, const char* name) {
    // A bucket count of 0 would make the probe's mask wrap to all ones and index outside the
    // array.
    if (!table || !table->buckets || !table->numBuckets) return -1;
    Place place = probe(table, namespaze, name);
    return place.found ? table->buckets[place.bucket].typeDefinitionIndex : -1;
}

// Entries come in bucket order, not insertion order, and the pointers lead into the table's own
// array, so a rebuild makes them dangle.
std::vector<const Bucket*> entries(const Table* table) {
    std::vector<const Bucket*> found;
    if (!table || !table->buckets) return found;
    for (uint64_t i = 0; i < table->numBuckets; ++i)
        if (isEntry(table, table->buckets[i])) found.push_back(&table->buckets[i]);
    return found;
}

} // namespace il2cpp_utils::name_table
