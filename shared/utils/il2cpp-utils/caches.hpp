#pragma once
// The lookup caches: their table, their keys, hashes and equality.
//
// Every cache is an InsertOnlyTable: any number of threads look keys up at
// once without a lock and without allocating; an insertion takes the table's
// lock. Each key has a view form (string views and a span in place of the strings
// and the vector) with the same hash and an equality across both forms, so a
// lookup builds nothing and copies no name; only an insertion makes the key.
// The hashes are the standard library's: the hash of a string view is that of
// a string with the same characters.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "il2cpp-records.hpp"

namespace il2cpp_utils::caches {

// A hash table that only grows, for tables that live as long as the process.
// Readers take no lock and allocate nothing: an entry is built whole before a
// release store publishes it in its slot, and it never changes, moves or goes
// away, so a pointer to it stays valid for good. Insertions take the table's
// lock. When the slots fill half way a new array twice the size is published
// in one store; the old one is kept (a reader may still be probing it), and
// all of them together are never more than twice the current one.
template <typename Key, typename Value, typename Hash, typename Equal>
class InsertOnlyTable {
public:
    struct Entry {
        Key key;
        Value value;
        size_t hash;
    };

    InsertOnlyTable() : slots_(new Slots(kInitialSlots, nullptr)) {}
    InsertOnlyTable(const InsertOnlyTable&) = delete;
    InsertOnlyTable& operator=(const InsertOnlyTable&) = delete;
    ~InsertOnlyTable() {
        Slots* slots = slots_.load(std::memory_order_relaxed);
        for (size_t i = 0; i <= slots->mask; ++i)
            delete slots->entries[i].load(std::memory_order_relaxed);
        delete slots;
    }

    // The entry of the key (a key or its view form), or null.
    template <typename View>
    const Entry* find(const View& key) const {
        const size_t hash = Hash{}(key);
        const Slots* slots = slots_.load(std::memory_order_acquire);
        for (size_t i = hash & slots->mask;; i = (i + 1) & slots->mask) {
            const Entry* entry = slots->entries[i].load(std::memory_order_acquire);
            if (entry == nullptr) return nullptr;
            if (entry->hash == hash && Equal{}(entry->key, key)) return entry;
        }
    }

    // Inserts the key with its value unless it is there by now; the entry
    // that holds the key, so that threads that looked the same key up at once
    // all go on with the first answer stored.
    const Entry& insert(Key key, Value value) {
        std::lock_guard lock(mutex_);
        if (const Entry* present = find(key)) return *present;
        Slots* slots = slots_.load(std::memory_order_relaxed);
        size_t count = count_.load(std::memory_order_relaxed);
        if (2 * (count + 1) > slots->mask + 1) slots = grow(slots);
        const size_t hash = Hash{}(key);
        auto* entry = new Entry{std::move(key), std::move(value), hash};
        place(*slots, entry);
        count_.store(count + 1, std::memory_order_relaxed);
        return *entry;
    }

    size_t size() const { return count_.load(std::memory_order_relaxed); }
    bool empty() const { return size() == 0; }

private:
    static constexpr size_t kInitialSlots = 16;

    struct Slots {
        Slots(size_t count, Slots* older)
            : mask(count - 1), entries(new std::atomic<const Entry*>[count]()), previous(older) {}
        size_t mask;
        std::unique_ptr<std::atomic<const Entry*>[]> entries;
        std::unique_ptr<Slots> previous; // kept for readers still probing it
    };

    static void place(Slots& slots, const Entry* entry) {
        size_t i = entry->hash & slots.mask;
        while (slots.entries[i].load(std::memory_order_relaxed) != nullptr)
            i = (i + 1) & slots.mask;
        slots.entries[i].store(entry, std::memory_order_release);
    }

    Slots* grow(Slots* old) {
        auto* bigger = new Slots(2 * (old->mask + 1), old);
        for (size_t i = 0; i <= old->mask; ++i)
            if (const Entry* entry = old->entries[i].load(std::memory_order_relaxed)) place(*bigger, entry);
        slots_.store(bigger, std::memory_order_release);
        return bigger;
    }

    std::atomic<Slots*> slots_;
    std::atomic<size_t> count_{0};
    std::mutex mutex_;
};

inline size_t hashName(std::string_view name) { return std::hash<std::string_view>{}(name); }
inline size_t hashClass(const Il2CppClass* klass) { return std::hash<const Il2CppClass*>{}(klass); }

// The hash of a vector of types: the element count as the seed, each element
// folded in order.
inline uint64_t hashTypes(std::span<const Il2CppType* const> types) {
    uint64_t seed = types.size();
    for (const Il2CppType* type : types)
        seed ^= std::hash<const Il2CppType*>{}(type) + 0x9E3779B9u + (seed << 6) + (seed >> 2);
    return seed;
}

inline size_t hashPart(std::string_view name) { return hashName(name); }
inline size_t hashPart(const Il2CppClass* klass) { return hashClass(klass); }

// A key of a first part and a name, hashed as hash_pair: the hash of the
// first part XOR the hash of the name. classCache keys on (namespace, name),
// fieldCache on (class, name).
template <typename First>
struct PairKeyView {
    First first;
    std::string_view name;
};
template <typename First, typename StoredFirst>
struct PairKey {
    StoredFirst first;
    std::string name;
    operator PairKeyView<First>() const { return {first, name}; }
};
template <typename First>
struct PairKeyHash {
    using is_transparent = void;
    size_t operator()(PairKeyView<First> key) const { return hashPart(key.first) ^ hashName(key.name); }
};
template <typename First>
struct PairKeyEqual {
    using is_transparent = void;
    bool operator()(PairKeyView<First> left, PairKeyView<First> right) const {
        return left.first == right.first && left.name == right.name;
    }
};

// classCache: (namespace, name).
using ClassKeyView = PairKeyView<std::string_view>;
using ClassKey = PairKey<std::string_view, std::string>;
using ClassKeyHash = PairKeyHash<std::string_view>;
using ClassKeyEqual = PairKeyEqual<std::string_view>;

// methodCountCache: (class, name, count as 8 bits), hash_pair_3.
struct MethodCountKeyView {
    const Il2CppClass* klass;
    std::string_view name;
    uint8_t count;
};
struct MethodCountKey {
    const Il2CppClass* klass;
    std::string name;
    uint8_t count;
    operator MethodCountKeyView() const { return {klass, name, count}; }
};
struct MethodCountKeyHash {
    using is_transparent = void;
    size_t operator()(MethodCountKeyView key) const {
        return hashClass(key.klass) ^ hashName(key.name) ^ key.count;
    }
};
struct MethodCountKeyEqual {
    using is_transparent = void;
    bool operator()(MethodCountKeyView left, MethodCountKeyView right) const {
        return left.klass == right.klass && left.count == right.count && left.name == right.name;
    }
};

// methodTypesCache: (class, name, argument types), hash_pair_3.
struct MethodTypesKeyView {
    const Il2CppClass* klass;
    std::string_view name;
    std::span<const Il2CppType* const> types;
};
struct MethodTypesKey {
    const Il2CppClass* klass;
    std::string name;
    std::vector<const Il2CppType*> types;
    operator MethodTypesKeyView() const { return {klass, name, types}; }
};
struct MethodTypesKeyHash {
    using is_transparent = void;
    size_t operator()(MethodTypesKeyView key) const {
        return hashClass(key.klass) ^ hashName(key.name) ^ hashTypes(key.types);
    }
};
struct MethodTypesKeyEqual {
    using is_transparent = void;
    bool operator()(MethodTypesKeyView left, MethodTypesKeyView right) const {
        return left.klass == right.klass && left.name == right.name &&
               std::equal(left.types.begin(), left.types.end(), right.types.begin(), right.types.end());
    }
};

// fieldCache: (class, name).
using FieldKeyView = PairKeyView<const Il2CppClass*>;
using FieldKey = PairKey<const Il2CppClass*, const Il2CppClass*>;
using FieldKeyHash = PairKeyHash<const Il2CppClass*>;
using FieldKeyEqual = PairKeyEqual<const Il2CppClass*>;

using ClassCache = InsertOnlyTable<ClassKey, Il2CppClass*, ClassKeyHash, ClassKeyEqual>;
using MethodCountCache =
    InsertOnlyTable<MethodCountKey, const MethodInfo*, MethodCountKeyHash, MethodCountKeyEqual>;
using MethodTypesCache =
    InsertOnlyTable<MethodTypesKey, const MethodInfo*, MethodTypesKeyHash, MethodTypesKeyEqual>;
using FieldCache = InsertOnlyTable<FieldKey, FieldInfo*, FieldKeyHash, FieldKeyEqual>;

// The process's caches: created empty on first use (by whichever thread comes
// first) and never destroyed, so a hook that runs while the process exits
// still finds them.
ClassCache& classCache();
MethodCountCache& methodCountCache();
MethodTypesCache& methodTypesCache();
FieldCache& fieldCache();

} // namespace il2cpp_utils::caches
