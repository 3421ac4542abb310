// The table operations on the runtime's layout: sizes and thresholds, growth
// at the seventeenth insertion, the first value kept, deleted buckets passed
// over and reused, shrinking only when marked, and the hash.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "il2cpp-utils/name-tables.hpp"

namespace {

namespace table = il2cpp_utils::name_table;
using Table = Il2CppNameToTypeDefinitionIndexHashTable;

// A plain transcription of the runtime's string hash: bytes at even positions
// go into one accumulator, bytes at odd positions into the other.
uint64_t referenceHash(const std::string& text) {
    uint64_t accumulators[2] = {5381, 5381};
    for (size_t i = 0; i < text.size(); ++i)
        accumulators[i % 2] = accumulators[i % 2] * 33 ^ static_cast<unsigned char>(text[i]);
    return accumulators[0] + accumulators[1] * 1566083941ull;
}

// Keeps the key texts alive for the tables, which hold pointers.
const char* text(const std::string& value) {
    static std::set<std::string> texts;
    return texts.insert(value).first->c_str();
}

void add(Table* t, const std::string& namespaze, const std::string& name, int32_t index) {
    table::resize_delta(t, 1);
    table::insert_noresize(t, text(namespaze), text(name), index);
}

TEST(NameTableHash, MatchesThePlainTranscription) {
    const uint64_t empty = 5381 + 5381 * 1566083941ull;
    EXPECT_EQ(table::string_hash(""), empty);
    EXPECT_EQ(table::key_hash("", ""), empty * 486187739ull + empty);
    for (std::string sample : {"", "a", "ab", "abc", "System", "Outer/Inner/Deeper", "List`1", "\xff\x80\x7f",
                               "UnityEngine.CoreModule"}) {
        EXPECT_EQ(table::string_hash(sample.c_str()), referenceHash(sample)) << sample;
        EXPECT_EQ(table::key_hash(sample.c_str(), "Color"),
                  referenceHash(sample) * 486187739ull + referenceHash("Color"))
            << sample;
    }
}

TEST(NameTableCreate, SizesAPowerOfTwoOfAtLeastThirtyTwo) {
    struct Case {
        uint64_t hint, buckets, shrink, enlarge;
    };
    for (Case c : {Case{0, 32, 6, 16}, Case{31, 32, 6, 16}, Case{32, 32, 6, 16}, Case{33, 64, 12, 32},
                   Case{1000, 1024, 204, 512}}) {
        Table* t = table::create(c.hint);
        EXPECT_EQ(t->numBuckets, c.buckets) << c.hint;
        EXPECT_EQ(t->shrinkThreshold, c.shrink) << c.hint;
        EXPECT_EQ(t->enlargeThreshold, c.enlarge) << c.hint;
        EXPECT_EQ(t->numElements, 0u);
        EXPECT_EQ(t->numDeleted, 0u);
        EXPECT_TRUE(t->useEmpty);
        EXPECT_TRUE(t->useDeleted);
        EXPECT_FALSE(t->considerShrink);
        EXPECT_EQ(t->emptyKey.keyState, IL2CPP_NAME_TABLE_KEY_EMPTY);
        EXPECT_EQ(t->deletedKey.keyState, IL2CPP_NAME_TABLE_KEY_DELETED);
        EXPECT_EQ(t->emptyKey.namespaze, nullptr);
        for (uint64_t i = 0; i < t->numBuckets; ++i)
            ASSERT_EQ(t->buckets[i].keyState, IL2CPP_NAME_TABLE_KEY_EMPTY);
        EXPECT_TRUE(table::entries(t).empty());
        table::destroy(t);
    }
}

TEST(NameTableCreate, AHintTooLargeToAllocateEndsTheProcess) {
    EXPECT_DEATH(table::create(uint64_t{1} << 62), "");
}

TEST(NameTableGrowth, TheSeventeenthInsertionGrowsThirtyTwoBucketsToSixtyFour) {
    Table* t = table::create(0);
    for (int i = 0; i < 16; ++i)
        add(t, "Inventory", "Item" + std::to_string(i), i);
    EXPECT_EQ(t->numBuckets, 32u);
    EXPECT_EQ(t->numElements, 16u);
    Il2CppNameToTypeDefinitionIndexBucket* before = t->buckets;
    add(t, "Inventory", "Item16", 16);
    EXPECT_EQ(t->numBuckets, 64u);
    EXPECT_NE(t->buckets, before);
    EXPECT_EQ(t->numElements, 17u);
    EXPECT_EQ(t->shrinkThreshold, 12u);
    EXPECT_EQ(t->enlargeThreshold, 32u);
    for (int i = 0; i <= 16; ++i)
        EXPECT_EQ(table::find(t, "Inventory", ("Item" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(table::entries(t).size(), 17u);
    table::destroy(t);
}

TEST(NameTableGrowth, GrowsForSeveralInsertionsAtOnceAndKeepsEveryEntry) {
    Table* t = table::create(0);
    table::resize_delta(t, 100);
    EXPECT_EQ(t->numBuckets, 256u); // 100 < 128 is the first half that holds them
    for (int i = 0; i < 2000; ++i)
        add(t, "N" + std::to_string(i % 7), "T" + std::to_string(i), i);
    EXPECT_EQ(t->numBuckets, 4096u);
    EXPECT_LE(t->numElements, t->enlargeThreshold);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(table::find(t, text("N" + std::to_string(i % 7)), text("T" + std::to_string(i))), i);
    EXPECT_EQ(table::find(t, "N0", "T1"), -1);
    table::destroy(t);
}

TEST(NameTableInsert, KeepsTheFirstIndexOfAKey) {
    Table* t = table::create(0);
    std::string first = "Levels", second = "Levels"; // equal texts at other addresses
    EXPECT_TRUE(table::insert_noresize(t, first.c_str(), "Outer", 7));
    EXPECT_FALSE(table::insert_noresize(t, second.c_str(), "Outer", 8));
    EXPECT_EQ(table::find(t, "Levels", "Outer"), 7);
    EXPECT_EQ(t->numElements, 1u);
    EXPECT_TRUE(table::insert_noresize(t, "", "Outer", 9)); // another namespace
    EXPECT_EQ(table::find(t, "", "Outer"), 9);
    table::destroy(t);
}

// A bucket the runtime has erased: the deleted marker, counted.
void erase(Table* t, const char* namespaze, const char* name) {
    for (uint64_t i = 0; i < t->numBuckets; ++i) {
        auto& bucket = t->buckets[i];
        if (bucket.keyState == IL2CPP_NAME_TABLE_KEY_ENTRY && std::string(bucket.namespaze) == namespaze &&
            std::string(bucket.name) == name) {
            bucket = t->deletedKey;
            ++t->numDeleted;
            return;
        }
    }
    FAIL() << "no entry " << name;
}

// Keys whose home bucket in a table of 32 is `home`.
std::vector<std::string> keysAt(uint64_t home, size_t count) {
    std::vector<std::string> keys;
    for (int i = 0; keys.size() < count; ++i) {
        std::string name = "K" + std::to_string(i);
        if ((table::key_hash("", name.c_str()) & 31) == home) keys.push_back(name);
    }
    return keys;
}

TEST(NameTableDeleted, IsPassedOverBySearchesAndReusedByInsertions) {
    Table* t = table::create(0);
    std::vector<std::string> keys = keysAt(5, 3); // probe 5, 6, 8
    for (size_t i = 0; i < keys.size(); ++i)
        add(t, "", keys[i], static_cast<int32_t>(i));
    EXPECT_EQ(t->buckets[6].keyState, IL2CPP_NAME_TABLE_KEY_ENTRY);
    erase(t, "", keys[1].c_str());
    EXPECT_EQ(t->buckets[6].keyState, IL2CPP_NAME_TABLE_KEY_DELETED);
    EXPECT_EQ(table::find(t, "", text(keys[1])), -1);
    EXPECT_EQ(table::find(t, "", text(keys[2])), 2); // behind the deleted bucket
    EXPECT_EQ(table::entries(t).size(), 2u);

    // A new key of the same home goes into the first deleted bucket on its way.
    std::string newcomer = keysAt(5, 4)[3];
    EXPECT_TRUE(table::insert_noresize(t, "", text(newcomer), 9));
    EXPECT_EQ(t->buckets[6].keyState, IL2CPP_NAME_TABLE_KEY_ENTRY);
    EXPECT_STREQ(t->buckets[6].name, newcomer.c_str());
    EXPECT_EQ(t->numDeleted, 0u);
    EXPECT_EQ(t->numElements, 3u);
    table::destroy(t);
}

TEST(NameTableDeleted, AreDroppedWhenTheTableIsRebuilt) {
    Table* t = table::create(0);
    for (int i = 0; i < 16; ++i)
        add(t, "", "T" + std::to_string(i), i);
    erase(t, "", "T3");
    erase(t, "", "T4");
    EXPECT_EQ(t->numElements, 16u); // deleted buckets are counted as elements
    Il2CppNameToTypeDefinitionIndexBucket* before = t->buckets;
    add(t, "", "T16", 16); // 17 > 16: rebuilt, at the size for 14 live + 1
    EXPECT_NE(t->buckets, before);
    EXPECT_EQ(t->numBuckets, 32u);
    EXPECT_EQ(t->numDeleted, 0u);
    EXPECT_EQ(t->numElements, 15u);
    EXPECT_EQ(table::find(t, "", "T3"), -1);
    EXPECT_EQ(table::find(t, "", "T16"), 16);
    for (uint64_t i = 0; i < t->numBuckets; ++i)
        EXPECT_NE(t->buckets[i].keyState, IL2CPP_NAME_TABLE_KEY_DELETED);
    table::destroy(t);
}

TEST(NameTableShrink, HappensOnlyWhenTheTableIsMarked) {
    Table* t = table::create(128);
    for (int i = 0; i < 3; ++i)
        add(t, "", "T" + std::to_string(i), i);
    EXPECT_EQ(t->numBuckets, 128u); // the system itself never marks a table
    t->considerShrink = true;
    table::resize_delta(t, 1);
    EXPECT_EQ(t->numBuckets, 32u);
    EXPECT_FALSE(t->considerShrink);
    EXPECT_EQ(t->shrinkThreshold, 6u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(table::find(t, "", text("T" + std::to_string(i))), i);
    table::destroy(t);
}

TEST(NameTableEntries, VisitsBucketsInArrayOrder) {
    Table* t = table::create(0);
    for (int i = 0; i < 10; ++i)
        add(t, "Zone", "T" + std::to_string(i), i);
    std::vector<const Il2CppNameToTypeDefinitionIndexBucket*> entries = table::entries(t);
    ASSERT_EQ(entries.size(), 10u);
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT(entries[i - 1], entries[i]);
    EXPECT_TRUE(table::entries(nullptr).empty());
    EXPECT_EQ(table::find(nullptr, "Zone", "T1"), -1);
    table::destroy(t);
}

} // namespace
