#pragma once
// The lookup caches: their keys, hashes and equality.
//
// Each key has a view form (string views and a span in place of the strings
// and the vector) with the same hash and an equality across both forms, so a
// lookup builds nothing and copies no name; only an insertion makes the key.
// The hashes are the standard library's: the hash of a string view is that of
// a string with the same characters.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "il2cpp-records.hpp"

namespace il2cpp_utils::caches {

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

using ClassCache = std::unordered_map<ClassKey, Il2CppClass*, ClassKeyHash, ClassKeyEqual>;
using MethodCountCache =
    std::unordered_map<MethodCountKey, const MethodInfo*, MethodCountKeyHash, MethodCountKeyEqual>;
using MethodTypesCache =
    std::unordered_map<MethodTypesKey, const MethodInfo*, MethodTypesKeyHash, MethodTypesKeyEqual>;
using FieldCache = std::unordered_map<FieldKey, FieldInfo*, FieldKeyHash, FieldKeyEqual>;

// The process's caches: created empty on first use and never destroyed, so a
// hook that runs while the process exits still finds them.
ClassCache& classCache();
MethodCountCache& methodCountCache();
MethodTypesCache& methodTypesCache();
FieldCache& fieldCache();

} // namespace il2cpp_utils::caches
