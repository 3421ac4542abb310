// Tables filled from the metadata, against the stand-in runtime: what they
// hold (nested types as Outer/Inner/Deeper under the outermost namespace, the
// core library's nested types left out, forwarded types in, stripped ones
// out), that the runtime's own class lookup uses a table filled here and that
// a table the runtime filled is walked here, and that a table is attached to
// its image only when complete and only when the image has none.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "bound-runtime.hpp"
#include "il2cpp-utils/name-tables.hpp"

namespace emberline::testing {
namespace {

namespace table = il2cpp_utils::name_table;
using Key = std::pair<std::string, std::string>;
using Table = Il2CppNameToTypeDefinitionIndexHashTable;

std::map<Key, int32_t> entriesOf(const Table* t) {
    std::map<Key, int32_t> entries;
    for (const auto* entry : table::entries(t))
        EXPECT_TRUE(entries.emplace(Key{entry->namespaze, entry->name}, entry->typeDefinitionIndex).second)
            << entry->namespaze << "." << entry->name << " twice";
    return entries;
}

// The index of a type definition, found in the metadata by its names.
int32_t definitionIndex(const Il2CppImage* image, const char* namespaze, const char* name) {
    for (uint32_t i = 0; i < image->typeCount; ++i) {
        int32_t index = image->typeStart + static_cast<int32_t>(i);
        const Il2CppTypeDefinition* definition =
            il2cpp_functions::MetadataCache_GetTypeDefinitionFromIndex(index);
        if (std::strcmp(il2cpp_functions::MetadataCache_GetStringFromIndex(definition->namespaceIndex),
                        namespaze) == 0 &&
            std::strcmp(il2cpp_functions::MetadataCache_GetStringFromIndex(definition->nameIndex), name) == 0)
            return index;
    }
    return -1;
}

class NameTablePopulation : public BoundRuntime {};

TEST_F(NameTablePopulation, NestedTypesAreKeyedByTheirChainUnderTheOutermostNamespace) {
    const Il2CppImage* assembly = game();
    Table* built = il2cpp_utils::BuildNameToClassHashTable(assembly);
    std::map<Key, int32_t> entries = entriesOf(built);
    const int32_t outer = definitionIndex(assembly, "Levels", "Outer");
    const int32_t inner = definitionIndex(assembly, "", "Inner");
    const int32_t deeper = definitionIndex(assembly, "", "Deeper");
    ASSERT_NE(outer, -1);
    EXPECT_EQ(entries[Key("Levels", "Outer")], outer);
    EXPECT_EQ(entries[Key("Levels", "Outer/Inner")], inner);
    EXPECT_EQ(entries[Key("Levels", "Outer/Inner/Deeper")], deeper);
    // A nested type is never added under its own name.
    EXPECT_EQ(entries.count(Key("", "Inner")), 0u);
    EXPECT_EQ(entries.count(Key("", "Deeper")), 0u);
    EXPECT_EQ(entries.count(Key("Levels", "Inner")), 0u);
    EXPECT_EQ(entries[Key("Inventory", "Item9")], definitionIndex(assembly, "Inventory", "Item9"));
    EXPECT_EQ(entries.size(), assembly->typeCount); // every type once, nested or not
    EXPECT_EQ(assembly->nameToClassHashTable, nullptr) << "a built table is not attached";
    il2cpp_utils::DropNameToClassHashTable(built);
}

TEST_F(NameTablePopulation, TheCoreLibrarysNestedTypesAreLeftOut) {
    std::map<Key, int32_t> entries = entriesOf(il2cpp_utils::BuildNameToClassHashTable(corlib()));
    EXPECT_TRUE(entries.count(Key("System.Collections.Generic", "List`1")));
    for (const auto& [key, index] : entries)
        EXPECT_EQ(key.second.find('/'), std::string::npos) << key.second;
    // ... while List`1/Enumerator is a type of the image all the same.
    EXPECT_NE(definitionIndex(corlib(), "", "Enumerator"), -1);
}

TEST_F(NameTablePopulation, ForwardedTypesAreInAndStrippedForwardersOut) {
    const Il2CppImage* ui = image("UnityEngine.UI.dll");
    std::map<Key, int32_t> entries = entriesOf(il2cpp_utils::BuildNameToClassHashTable(ui));
    EXPECT_EQ(entries[Key("UnityEngine", "Color")],
              definitionIndex(image("UnityEngine.CoreModule.dll"), "UnityEngine", "Color"));
    EXPECT_EQ(entries.size(), ui->typeCount + 1);
}

TEST_F(NameTablePopulation, TheRuntimesLookupUsesATableFilledHere) {
    auto* assembly = const_cast<Il2CppImage*>(game());
    ASSERT_EQ(assembly->nameToClassHashTable, nullptr);
    Table* ours = il2cpp_utils::PopulateNameToClassHashTable(assembly);
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(assembly->nameToClassHashTable, ours);
    Il2CppClass* deeper = il2cpp_functions::class_from_name(assembly, "Levels", "Outer/Inner/Deeper");
    ASSERT_NE(deeper, nullptr);
    EXPECT_STREQ(deeper->name, "Deeper");
    EXPECT_NE(il2cpp_functions::class_from_name(assembly, "", "GameEnergyUIPanel"), nullptr);
    EXPECT_EQ(il2cpp_functions::class_from_name(assembly, "", "Inner"), nullptr);
    EXPECT_EQ(assembly->nameToClassHashTable, ours) << "the runtime took the table as it is";
    // Populating again changes nothing.
    EXPECT_EQ(il2cpp_utils::PopulateNameToClassHashTable(assembly), ours);
    // An attached table is the image's: dropping it does nothing.
    il2cpp_utils::DropNameToClassHashTable(ours);
    EXPECT_EQ(assembly->nameToClassHashTable, ours);
    EXPECT_NE(il2cpp_functions::class_from_name(assembly, "Levels", "Outer/Inner"), nullptr);
}

TEST_F(NameTablePopulation, ATableTheRuntimeFilledHoldsWhatOneFilledHereHolds) {
    for (const char* name :
         {"mscorlib.dll", "UnityEngine.CoreModule.dll", "UnityEngine.UI.dll", "Assembly-CSharp.dll"}) {
        SCOPED_TRACE(name);
        const Il2CppImage* each = image(name);
        std::map<Key, int32_t> ours = entriesOf(il2cpp_utils::BuildNameToClassHashTable(each));
        il2cpp_functions::class_from_name(each, "", "NoSuchType"); // the runtime fills its own
        ASSERT_NE(each->nameToClassHashTable, nullptr);
        std::map<Key, int32_t> theirs = entriesOf(each->nameToClassHashTable);
        // Of the core library's nested types this code adds none; the runtime
        // those of its top-level types before its first nested definition.
        if (std::string(name) == "mscorlib.dll")
            std::erase_if(
                theirs, [](const auto& entry) { return entry.first.second.find('/') != std::string::npos; });
        EXPECT_EQ(theirs, ours);
    }
}

TEST_F(NameTablePopulation, AnImageThatGotATableMeanwhileKeepsIt) {
    auto* assembly = const_cast<Il2CppImage*>(game());
    Table* ours = il2cpp_utils::BuildNameToClassHashTable(assembly);
    il2cpp_functions::class_from_name(assembly, "Levels", "Outer"); // the runtime attaches its own
    Table* theirs = assembly->nameToClassHashTable;
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(il2cpp_utils::AttachNameToClassHashTable(assembly, ours), theirs);
    EXPECT_EQ(assembly->nameToClassHashTable, theirs);
    EXPECT_EQ(il2cpp_utils::PopulateNameToClassHashTable(assembly), theirs);
}

TEST_F(NameTablePopulation, AddingATypeToAnImageWithoutATableFillsTheWholeTableFirst) {
    auto* assembly = const_cast<Il2CppImage*>(game());
    il2cpp_utils::AddTypeToNametoClassHashTable(assembly, definitionIndex(assembly, "Levels", "Outer"));
    ASSERT_NE(assembly->nameToClassHashTable, nullptr);
    EXPECT_EQ(entriesOf(assembly->nameToClassHashTable).size(), assembly->typeCount);
    EXPECT_NE(il2cpp_functions::class_from_name(assembly, "", "GameEnergyCounter"), nullptr);
}

TEST_F(NameTablePopulation, AKeyAddedAgainKeepsItsFirstIndex) {
    Il2CppClass* outer = classNamed(game(), "Levels", "Outer");
    void* cursor = nullptr;
    Il2CppClass* inner = il2cpp_functions::class_get_nested_types(outer, &cursor);
    ASSERT_NE(inner, nullptr);
    Table* t = table::create(0);
    table::insert_noresize(t, "Levels", "Outer/Inner", 12345);
    il2cpp_utils::AddNestedTypesToNametoClassHashTable(t, "Levels", "Outer", inner);
    EXPECT_EQ(table::find(t, "Levels", "Outer/Inner"), 12345);
    EXPECT_EQ(table::find(t, "Levels", "Outer/Inner/Deeper"), definitionIndex(game(), "", "Deeper"));
    EXPECT_EQ(table::entries(t).size(), 2u);
}

// A game of real size: the large stand-in's image of 20,000 generated types.
class NameTablePopulationLarge : public BoundRuntime {
protected:
    std::string runtimeTarget() const override { return "il2cpp-large"; }
};

TEST_F(NameTablePopulationLarge, ALargeImagesTableHoldsWhatTheRuntimesOwnHolds) {
    auto* generated = const_cast<Il2CppImage*>(image("Generated.dll"));
    ASSERT_NE(generated, nullptr);
    ASSERT_EQ(generated->nameToClassHashTable, nullptr);
    Table* ours = il2cpp_utils::BuildNameToClassHashTable(generated);
    std::map<Key, int32_t> entries = entriesOf(ours);
    EXPECT_EQ(entries.size(), 20000u);
    EXPECT_EQ(ours->numBuckets, 65536u);
    EXPECT_TRUE(entries.count(Key("Generated.Zone39.Systems", "Unit3999/State/Cursor")));

    // The runtime's first lookup makes its own table for the image.
    Il2CppClass* cursor =
        il2cpp_functions::class_from_name(generated, "Generated.Zone7", "Unit7/State/Cursor");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(il2cpp_functions::MetadataCache_GetIndexForTypeDefinition(cursor),
              entries[Key("Generated.Zone7", "Unit7/State/Cursor")]);
    Table* theirs = generated->nameToClassHashTable;
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(entriesOf(theirs), entries);
    EXPECT_EQ(theirs->numBuckets, ours->numBuckets);
    // Ours came too late and goes.
    EXPECT_EQ(il2cpp_utils::AttachNameToClassHashTable(generated, ours), theirs);
}
} // namespace
} // namespace emberline::testing
