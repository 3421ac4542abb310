// The images' name-to-class tables: the core library's made at start-up, the
// others on their first lookup, in the shared layout, holding exactly the
// image's top-level and forwarded types and, but in mscorlib, their nested
// types as Outer/Inner.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "runtime-fixture.hpp"

namespace emberline::sim::testing {
namespace {

using Key = std::pair<std::string, std::string>;
using Table = Il2CppNameToTypeDefinitionIndexHashTable;

// The entries of a table, by walking its buckets.
std::map<Key, int32_t> entriesOf(const Table* table) {
    std::map<Key, int32_t> entries;
    for (uint64_t i = 0; i < table->numBuckets; ++i) {
        const Il2CppNameToTypeDefinitionIndexBucket& bucket = table->buckets[i];
        if (bucket.keyState != IL2CPP_NAME_TABLE_KEY_ENTRY) continue;
        EXPECT_TRUE(entries.emplace(Key{bucket.namespaze, bucket.name}, bucket.typeDefinitionIndex).second)
            << bucket.namespaze << "." << bucket.name << " twice";
    }
    return entries;
}

// What an image's table must hold: its top-level types and the types it
// forwards, the first of a name winning, and outside mscorlib every type
// nested in them, named by its chain of declaring types.
std::map<Key, int32_t> expectedEntries(const Il2CppImage* image) {
    std::map<Key, int32_t> expected;
    // The core library's nested types are listed only for its top-level types
    // before its first nested definition.
    const bool corlib = std::string(image->name) == "mscorlib.dll";
    bool nestedListed = true;
    auto addNested = [&](auto& self, const std::string& namespaze, const std::string& outerName,
                         const Il2CppTypeDefinition* outer) -> void {
        for (uint16_t i = 0; i < outer->nested_type_count; ++i) {
            int32_t index = runtime::nestedTypeAt(outer->nestedTypesStart + i);
            const Il2CppTypeDefinition* nested = runtime::typeDefinitionAt(index);
            std::string name = outerName + "/" + runtime::metadataString(nested->nameIndex);
            expected.emplace(Key{namespaze, name}, index);
            self(self, namespaze, name, nested);
        }
    };
    auto add = [&](int32_t index) {
        const Il2CppTypeDefinition* definition = runtime::typeDefinitionAt(index);
        if (definition->declaringTypeIndex != -1) {
            nestedListed = nestedListed && !corlib;
            return;
        }
        std::string namespaze = runtime::metadataString(definition->namespaceIndex);
        std::string name = runtime::metadataString(definition->nameIndex);
        expected.emplace(Key{namespaze, name}, index);
        if (nestedListed) addNested(addNested, namespaze, name, definition);
    };
    for (uint32_t i = 0; i < image->typeCount; ++i)
        add(image->typeStart + static_cast<int32_t>(i));
    nestedListed = !corlib;
    for (uint32_t i = 0; i < image->exportedTypeCount; ++i)
        if (int32_t index = runtime::exportedTypeAt(image->exportedTypeStart + static_cast<int32_t>(i));
            index != -1)
            add(index);
    return expected;
}

uint64_t referenceStringHash(const std::string& text) {
    uint64_t even = 5381, odd = 5381;
    for (size_t i = 0; i < text.size(); ++i)
        (i % 2 ? odd : even) = ((i % 2 ? odd : even) * 33) ^ static_cast<uint8_t>(text[i]);
    return even + odd * 1566083941ull;
}

// Every entry must be reachable from its home bucket by the probe sequence
// home, home+1, home+3, home+6, ... without meeting an empty bucket first.
void expectReachable(const Table* table) {
    uint64_t mask = table->numBuckets - 1;
    for (uint64_t i = 0; i < table->numBuckets; ++i) {
        const Il2CppNameToTypeDefinitionIndexBucket& entry = table->buckets[i];
        if (entry.keyState != IL2CPP_NAME_TABLE_KEY_ENTRY) continue;
        uint64_t home =
            (referenceStringHash(entry.namespaze) * 486187739ull + referenceStringHash(entry.name)) & mask;
        uint64_t bucket = home;
        for (uint64_t probes = 1; bucket != i; ++probes) {
            ASSERT_NE(table->buckets[bucket].keyState, IL2CPP_NAME_TABLE_KEY_EMPTY)
                << entry.namespaze << "." << entry.name << " is cut off from its home bucket";
            ASSERT_LE(probes, table->numBuckets);
            bucket = (bucket + probes) & mask;
        }
    }
}

void expectSoundHeader(const Table* table) {
    EXPECT_GE(table->numBuckets, 32u);
    EXPECT_EQ(table->numBuckets & (table->numBuckets - 1), 0u);
    EXPECT_EQ(table->enlargeThreshold, static_cast<uint64_t>(static_cast<double>(table->numBuckets) * 0.5));
    EXPECT_EQ(table->shrinkThreshold, static_cast<uint64_t>(static_cast<double>(table->numBuckets) * 0.2));
    EXPECT_TRUE(table->useEmpty);
    EXPECT_TRUE(table->useDeleted);
    EXPECT_EQ(table->emptyKey.keyState, IL2CPP_NAME_TABLE_KEY_EMPTY);
    EXPECT_EQ(table->emptyKey.namespaze, nullptr);
    EXPECT_EQ(table->deletedKey.keyState, IL2CPP_NAME_TABLE_KEY_DELETED);
    EXPECT_EQ(table->numDeleted, 0u);
    EXPECT_FALSE(table->considerShrink);
    EXPECT_LE(table->numElements, table->enlargeThreshold);
}

using SimRuntimeNameTable = StartedRuntime;

// The core library's table is built at start-up, where the default classes
// are looked up by name; every other image gets its table on its first lookup.
TEST_F(SimRuntimeNameTable, TheCoreLibraryHasItsTableFromStartUpTheOthersFromTheirFirstLookup) {
    const Table* corlibTable = corlib()->nameToClassHashTable;
    ASSERT_NE(corlibTable, nullptr);
    EXPECT_EQ(entriesOf(corlibTable), expectedEntries(corlib()));
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(image(i)->nameToClassHashTable, nullptr) << image(i)->name;
    classNamed(game(), "", "GameEnergyUIPanel");
    const Table* table = game()->nameToClassHashTable;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(ui()->nameToClassHashTable, nullptr);
    EXPECT_EQ(coreModule()->nameToClassHashTable, nullptr);
    // A failed lookup does not make another table.
    EXPECT_EQ(Sim_class_from_name(game(), "", "Missing"), nullptr);
    EXPECT_EQ(game()->nameToClassHashTable, table);
    EXPECT_EQ(corlib()->nameToClassHashTable, corlibTable);
    // Internal lookups (exceptions, the runtime's own classes) never make one.
    Sim_exception_from_name_msg(coreModule(), "UnityEngine", "MissingReferenceException", "x");
    EXPECT_EQ(coreModule()->nameToClassHashTable, nullptr);
}

TEST_F(SimRuntimeNameTable, EachImageTableHoldsExactlyItsTopLevelNestedAndForwardedTypes) {
    for (size_t i = 0; i < 4; ++i) {
        const Il2CppImage* each = image(i);
        Sim_class_from_name(each, "", "<Module>");
        const Table* table = each->nameToClassHashTable;
        ASSERT_NE(table, nullptr);
        expectSoundHeader(table);
        std::map<Key, int32_t> entries = entriesOf(table);
        EXPECT_EQ(entries, expectedEntries(each)) << each->name;
        EXPECT_EQ(table->numElements, entries.size());
        expectReachable(table);
        for (const auto& [key, index] : entries)
            EXPECT_EQ(Sim_class_from_name(each, key.first.c_str(), key.second.c_str()),
                      runtime::classOfDefinition(index));
    }
    // mscorlib has more than sixteen types: its table grew past 32 buckets.
    EXPECT_GT(corlib()->nameToClassHashTable->numBuckets, 32u);
    // The three levels of Levels.Outer, all under the outermost namespace.
    std::map<Key, int32_t> gameEntries = entriesOf(game()->nameToClassHashTable);
    for (const char* name : {"Outer", "Outer/Inner", "Outer/Inner/Deeper"})
        EXPECT_EQ(gameEntries.count(Key{"Levels", name}), 1u) << name;
    EXPECT_EQ(gameEntries.count(Key{"", "Inner"}), 0u);
}

TEST_F(SimRuntimeNameTable, KeyHashOfTheEmptyNames) {
    const uint64_t empty = 5381ull + 5381ull * 1566083941ull;
    EXPECT_EQ(runtime::nameTableKeyHash("", ""), empty * 486187739ull + empty);
    // "ab": a updates the even accumulator, b the odd one.
    const uint64_t ab = ((5381ull * 33) ^ 'a') + ((5381ull * 33) ^ 'b') * 1566083941ull;
    EXPECT_EQ(runtime::nameTableKeyHash("", "ab"), empty * 486187739ull + ab);
    EXPECT_EQ(runtime::nameTableKeyHash("UnityEngine", "Color"),
              referenceStringHash("UnityEngine") * 486187739ull + referenceStringHash("Color"));
}

TEST_F(SimRuntimeNameTable, GrowsToSixtyFourBucketsOnTheSeventeenthEntryAndKeepsTheFirstIndex) {
    Table* table = runtime::createNameTable();
    expectSoundHeader(table);
    EXPECT_EQ(table->numBuckets, 32u);
    static const char* names[] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8",
                                  "A9", "B0", "B1", "B2", "B3", "B4", "B5", "B6"};
    for (int i = 0; i < 16; ++i)
        runtime::nameTableInsert(table, "N", names[i], i);
    EXPECT_EQ(table->numBuckets, 32u);
    EXPECT_EQ(table->numElements, 16u);
    runtime::nameTableInsert(table, "N", names[16], 16);
    EXPECT_EQ(table->numBuckets, 64u);
    EXPECT_EQ(table->numElements, 17u);
    expectSoundHeader(table);
    expectReachable(table);
    runtime::nameTableInsert(table, "N", "A3", 99);
    EXPECT_EQ(runtime::nameTableFind(table, "N", "A3"), 3);
    EXPECT_EQ(table->numElements, 17u);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(runtime::nameTableFind(table, "N", names[i]), i);
    EXPECT_EQ(runtime::nameTableFind(table, "M", "A3"), -1);
}

// A deleted bucket is passed over by a search and reused by an insertion.
TEST_F(SimRuntimeNameTable, DeletedBucketsArePassedOverAndReused) {
    Table* table = runtime::createNameTable();
    static const char* names[] = {"C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8", "C9"};
    for (int i = 0; i < 10; ++i)
        runtime::nameTableInsert(table, "", names[i], i);
    uint64_t deleted = table->numBuckets;
    for (uint64_t i = 0; i < table->numBuckets; ++i)
        if (table->buckets[i].keyState == IL2CPP_NAME_TABLE_KEY_ENTRY &&
            std::strcmp(table->buckets[i].name, "C4") == 0)
            deleted = i;
    ASSERT_LT(deleted, table->numBuckets);
    table->buckets[deleted] = table->deletedKey;
    table->numDeleted = 1;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(runtime::nameTableFind(table, "", names[i]), i == 4 ? -1 : i);
    runtime::nameTableInsert(table, "", "C4", 40);
    EXPECT_EQ(table->numDeleted, 0u);
    EXPECT_EQ(table->numElements, 10u);
    EXPECT_EQ(runtime::nameTableFind(table, "", "C4"), 40);
}

// The framework builds a table for an image nothing has searched yet, with
// nested types as Outer/Inner; the runtime then uses that table as it is.
TEST_F(SimRuntimeNameTable, ATableAttachedBeforeTheFirstLookupIsUsedAsItIs) {
    auto* gameImage = const_cast<Il2CppImage*>(game());
    ASSERT_EQ(gameImage->nameToClassHashTable, nullptr);
    Il2CppClass* counter = runtime::findClass(gameImage, "", "GameEnergyCounter");
    Il2CppClass* outer = runtime::findClass(gameImage, "Levels", "Outer");
    void* iter = nullptr;
    Il2CppClass* nested = Sim_class_get_nested_types(outer, &iter);
    ASSERT_NE(nested, nullptr);
    auto indexOf = [](const Il2CppClass* klass) {
        return static_cast<int32_t>(klass->typeDefinition - runtime::typeDefinitionAt(0));
    };
    Table* table = runtime::createNameTable();
    runtime::nameTableInsert(table, "", "GameEnergyCounter", indexOf(counter));
    runtime::nameTableInsert(table, "Levels", "Outer/Inner", indexOf(nested));
    gameImage->nameToClassHashTable = table;

    EXPECT_EQ(Sim_class_from_name(game(), "", "GameEnergyCounter"), counter);
    EXPECT_EQ(Sim_class_from_name(game(), "Levels", "Outer/Inner"), nested);
    EXPECT_EQ(Sim_class_from_name(game(), "", "GameEnergyUIPanel"), nullptr);
    EXPECT_EQ(game()->nameToClassHashTable, table);
    EXPECT_EQ(table->numElements, 2u);
}

} // namespace
} // namespace emberline::sim::testing
