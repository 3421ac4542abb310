// The tables are the runtime's own: the stand-in runtime's table code, which
// its class lookup uses, serves as the oracle. The same insertions give the
// same bytes; each side finds what the other inserted, and keeps working on a
// table the other grew.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "il2cpp-utils/name-tables.hpp"
#include "runtime-internal.hpp"

namespace {

namespace table = il2cpp_utils::name_table;
namespace runtime = emberline::sim::runtime;
using Table = Il2CppNameToTypeDefinitionIndexHashTable;

struct Key {
    std::string namespaze, name;
};

std::vector<Key> keys(int count) {
    std::vector<Key> all;
    for (int i = 0; i < count; ++i)
        all.push_back({i % 5 ? "Generated.Zone" + std::to_string(i % 5) : "",
                       i % 3 ? "Unit" + std::to_string(i) : "Unit" + std::to_string(i) + "/State"});
    return all;
}

void expectSameBytes(const Table* ours, const Table* theirs) {
    EXPECT_EQ(ours->numBuckets, theirs->numBuckets);
    EXPECT_EQ(ours->numElements, theirs->numElements);
    EXPECT_EQ(ours->numDeleted, theirs->numDeleted);
    EXPECT_EQ(ours->shrinkThreshold, theirs->shrinkThreshold);
    EXPECT_EQ(ours->enlargeThreshold, theirs->enlargeThreshold);
    EXPECT_EQ(ours->useEmpty, theirs->useEmpty);
    EXPECT_EQ(ours->useDeleted, theirs->useDeleted);
    EXPECT_EQ(ours->considerShrink, theirs->considerShrink);
    EXPECT_EQ(ours->emptyKey.keyState, theirs->emptyKey.keyState);
    EXPECT_EQ(ours->deletedKey.keyState, theirs->deletedKey.keyState);
    ASSERT_EQ(ours->numBuckets, theirs->numBuckets);
    for (uint64_t i = 0; i < ours->numBuckets; ++i) {
        const auto& a = ours->buckets[i];
        const auto& b = theirs->buckets[i];
        ASSERT_EQ(a.keyState, b.keyState) << "bucket " << i;
        EXPECT_EQ(a.namespaze, b.namespaze) << "bucket " << i;
        EXPECT_EQ(a.name, b.name) << "bucket " << i;
        EXPECT_EQ(a.typeDefinitionIndex, b.typeDefinitionIndex) << "bucket " << i;
    }
}

TEST(NameTableLayout, TheHashIsTheRuntimes) {
    for (const Key& key : keys(50))
        EXPECT_EQ(table::key_hash(key.namespaze.c_str(), key.name.c_str()),
                  runtime::nameTableKeyHash(key.namespaze.c_str(), key.name.c_str()));
}

TEST(NameTableLayout, TheSameInsertionsGiveTheRuntimesBytes) {
    for (int count : {0, 16, 17, 100, 3000}) {
        std::vector<Key> all = keys(count);
        Table* ours = table::create(0);
        Table* theirs = runtime::createNameTable();
        expectSameBytes(ours, theirs);
        for (size_t i = 0; i < all.size(); ++i) {
            table::resize_delta(ours, 1);
            table::insert_noresize(ours, all[i].namespaze.c_str(), all[i].name.c_str(),
                                   static_cast<int32_t>(i));
            runtime::nameTableInsert(theirs, all[i].namespaze.c_str(), all[i].name.c_str(),
                                     static_cast<int32_t>(i));
        }
        SCOPED_TRACE(count);
        expectSameBytes(ours, theirs);
        table::destroy(ours);
    }
}

TEST(NameTableLayout, TheRuntimeFindsAndExtendsATableBuiltHere) {
    std::vector<Key> all = keys(400);
    Table* ours = table::create(0);
    for (size_t i = 0; i < 200; ++i) {
        table::resize_delta(ours, 1);
        table::insert_noresize(ours, all[i].namespaze.c_str(), all[i].name.c_str(), static_cast<int32_t>(i));
    }
    for (size_t i = 0; i < 200; ++i)
        ASSERT_EQ(runtime::nameTableFind(ours, all[i].namespaze.c_str(), all[i].name.c_str()),
                  static_cast<int32_t>(i));
    // The runtime grows it (freeing the bucket array allocated here), and both
    // still find every entry.
    for (size_t i = 200; i < all.size(); ++i)
        runtime::nameTableInsert(ours, all[i].namespaze.c_str(), all[i].name.c_str(),
                                 static_cast<int32_t>(i));
    EXPECT_EQ(ours->numBuckets, 1024u);
    EXPECT_EQ(table::entries(ours).size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(table::find(ours, all[i].namespaze.c_str(), all[i].name.c_str()), static_cast<int32_t>(i));
        ASSERT_EQ(runtime::nameTableFind(ours, all[i].namespaze.c_str(), all[i].name.c_str()),
                  static_cast<int32_t>(i));
    }
}

TEST(NameTableLayout, ATableTheRuntimeBuiltIsWalkedAndExtendedHere) {
    std::vector<Key> all = keys(300);
    Table* theirs = runtime::createNameTable();
    for (size_t i = 0; i < 150; ++i)
        runtime::nameTableInsert(theirs, all[i].namespaze.c_str(), all[i].name.c_str(),
                                 static_cast<int32_t>(i));
    std::vector<const Il2CppNameToTypeDefinitionIndexBucket*> entries = table::entries(theirs);
    EXPECT_EQ(entries.size(), 150u);
    for (const auto* entry : entries)
        EXPECT_EQ(all[static_cast<size_t>(entry->typeDefinitionIndex)].name, entry->name);
    for (size_t i = 150; i < all.size(); ++i) {
        table::resize_delta(theirs, 1);
        table::insert_noresize(theirs, all[i].namespaze.c_str(), all[i].name.c_str(),
                               static_cast<int32_t>(i));
    }
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(runtime::nameTableFind(theirs, all[i].namespaze.c_str(), all[i].name.c_str()),
                  static_cast<int32_t>(i));
}

} // namespace
