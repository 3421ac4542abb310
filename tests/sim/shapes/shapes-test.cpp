// The runtime library's machine code, as the cross objdump shows it, followed
// the way the framework's binding follows it at start-up: every target found
// must be the symbol of that name, and each library variant must break exactly
// the walk it is named for.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "disassembly.hpp"
#include "il2cpp-records.hpp" // before the list is expanded in a function body

namespace emberline::sim::shapes {
namespace {

// What one step of the walk found, or why it stopped.
struct Outcome {
    std::optional<uint64_t> address;
    std::string failure;
};

// The steps, keyed by the symbol each one is meant to reach. A step whose
// starting point was not found is absent.
using Discovery = std::map<std::string, Outcome>;

const std::vector<std::string> kDiscoveredSymbols = {
    "Array_NewSpecific",
    "Class_Init",
    "CustomAttrs_HasAttr",
    "MetadataCache_GetTypeInfoFromTypeIndex",
    "Type_GetClassOrElementClass",
    "MetadataCache_GetTypeInfoFromTypeDefinitionIndex",
    "Type_GetName",
    "Class_FromIl2CppType",
    "GenericClass_GetClass",
    "Runtime_Init",
    "il2cpp_defaults",
    "s_TypeInfoDefinitionTable",
    "s_TypeInfoDefinitionCount",
    "s_GlobalMetadataHeader",
    "s_Il2CppMetadataRegistration",
    "s_GlobalMetadata",
};

struct RuntimeLibrary {
    std::string path;
    Disassembly code;
};

RuntimeLibrary readLibrary(const std::string& target) {
    std::string base = std::string(SIM_SHAPES_DISASSEMBLY_DIR) + "/" + target;
    std::optional<Disassembly> code = Disassembly::read(base + ".disassembly", base + ".symbols");
    if (!code) ADD_FAILURE() << "no disassembly at " << base;
    return {std::string(SIM_RUNTIME_LIBRARY_DIR) + "/lib" + target + ".so", code ? *code : Disassembly()};
}

Outcome found(uint64_t address) { return {address, ""}; }
Outcome failed(std::string why) { return {std::nullopt, std::move(why)}; }

Outcome fromWalk(const Walk& walk, bool takeTarget) {
    if (!walk.found) return failed(walk.failure);
    if (!takeTarget) return found(walk.found->address);
    std::optional<uint64_t> target = walk.found->target();
    return target ? found(*target) : failed(walk.found->text() + " has no target");
}

// The export is a thin wrapper: its first instruction must branch to the
// implementation.
Outcome firstBranchTarget(const Disassembly& code, const std::string& exportName) {
    std::optional<SymbolEntry> symbol = code.symbol(exportName);
    if (!symbol) return failed("no symbol " + exportName);
    const DisassembledWord* first = code.at(symbol->address);
    if (first == nullptr) return failed("no code at " + exportName);
    if (first->mnemonic != "b" || !first->target())
        return failed(exportName + " begins with " + first->text() + ", not a branch");
    return found(*first->target());
}

Outcome extracted(const Disassembly& code, uint64_t start, int n, int m) {
    std::string failure;
    std::optional<uint64_t> address = code.extractAddress(start, n, m, failure);
    return address ? found(*address) : failed(failure);
}

Discovery discover(const RuntimeLibrary& library) {
    const Disassembly& code = library.code;
    Discovery steps;
    auto foundAt = [&steps](const std::string& name) -> std::optional<uint64_t> {
        auto step = steps.find(name);
        return step == steps.end() ? std::nullopt : step->second.address;
    };

    steps["Array_NewSpecific"] = firstBranchTarget(code, "il2cpp_array_new_specific");
    if (auto start = foundAt("Array_NewSpecific"))
        steps["Class_Init"] = fromWalk(code.findNthCall(*start, 1), true);

    steps["CustomAttrs_HasAttr"] = firstBranchTarget(code, "il2cpp_custom_attrs_has_attr");
    if (auto start = foundAt("CustomAttrs_HasAttr"))
        steps["MetadataCache_GetTypeInfoFromTypeIndex"] = fromWalk(code.findNthCall(*start, 1), true);

    steps["Type_GetClassOrElementClass"] = firstBranchTarget(code, "il2cpp_type_get_class_or_element_class");
    if (auto start = foundAt("Type_GetClassOrElementClass"))
        steps["MetadataCache_GetTypeInfoFromTypeDefinitionIndex"] =
            fromWalk(code.findNthDirectBranch(*start, 5), true);

    if (auto name = code.symbol("il2cpp_type_get_assembly_qualified_name"))
        steps["Type_GetName"] = fromWalk(code.findNthCall(name->address, 1), true);

    // The switch on the type code: case 0x15 is entry 20 of a table of offsets
    // relative to the table, found by the first ADRP and its completing offset.
    steps["Class_FromIl2CppType"] = firstBranchTarget(code, "il2cpp_class_from_il2cpp_type");
    if (auto start = foundAt("Class_FromIl2CppType")) {
        Outcome table = extracted(code, *start, 1, 1);
        if (!table.address) {
            steps["GenericClass_GetClass"] = table;
        } else if (auto entry = readInt32AtAddress(library.path, *table.address + 4 * (21 - 1))) {
            steps["GenericClass_GetClass"] =
                fromWalk(code.findNthDirectBranch(*table.address + *entry, 1), true);
        } else {
            steps["GenericClass_GetClass"] = failed("no table entry in " + library.path);
        }
    }

    // The third call of il2cpp_init_utf16, then its first load, then the ADRP
    // and offset that follow the load.
    if (auto init = code.symbol("il2cpp_init_utf16")) {
        steps["Runtime_Init"] = fromWalk(code.findNthCall(init->address, 3), true);
        if (auto start = foundAt("Runtime_Init")) {
            Walk load = code.findFirstLoad(*start);
            steps["il2cpp_defaults"] =
                load.found ? extracted(code, load.found->address, 1, 1) : failed(load.failure);
        }
    }

    if (auto start = foundAt("MetadataCache_GetTypeInfoFromTypeDefinitionIndex")) {
        steps["s_TypeInfoDefinitionTable"] = extracted(code, *start, 1, 1);
        steps["s_TypeInfoDefinitionCount"] = extracted(code, *start, 2, 1);
        steps["s_GlobalMetadataHeader"] = extracted(code, *start, 3, 1);
        steps["s_Il2CppMetadataRegistration"] = extracted(code, *start, 4, 1);
        steps["s_GlobalMetadata"] = extracted(code, *start, 5, 1);
    }

    return steps;
}

void expectFoundAsItsSymbol(const RuntimeLibrary& library, const Discovery& steps, const std::string& name) {
    auto step = steps.find(name);
    ASSERT_NE(step, steps.end()) << name << " was not looked for";
    ASSERT_TRUE(step->second.address) << name << ": " << step->second.failure;
    std::optional<SymbolEntry> symbol = library.code.symbol(name);
    ASSERT_TRUE(symbol) << "no symbol " << name;
    EXPECT_EQ(*step->second.address, symbol->address)
        << name << " found at " << library.code.describe(*step->second.address);
}

TEST(SimShapes, DiscoveryFindsEachTargetAtItsSymbol) {
    RuntimeLibrary library = readLibrary("il2cpp");
    Discovery steps = discover(library);
    for (const std::string& name : kDiscoveredSymbols)
        expectFoundAsItsSymbol(library, steps, name);
}

TEST(SimShapes, GenericInstanceCaseIsEntryTwentyOfTheTableInsideClassFromIl2CppType) {
    RuntimeLibrary library = readLibrary("il2cpp");
    std::optional<SymbolEntry> function = library.code.symbol("Class_FromIl2CppType");
    ASSERT_TRUE(function);
    std::string failure;
    std::optional<uint64_t> table = library.code.extractAddress(function->address, 1, 1, failure);
    ASSERT_TRUE(table) << failure;
    EXPECT_GT(*table, function->address);
    EXPECT_LE(*table + 4 * 30, function->address + function->size);
    // Neighbouring entries lead elsewhere, so an off-by-one reading of the
    // table cannot land on the generic instance case by chance.
    std::optional<int32_t> generic = readInt32AtAddress(library.path, *table + 4 * 20);
    ASSERT_TRUE(generic);
    for (int entry : {19, 21})
        EXPECT_NE(readInt32AtAddress(library.path, *table + 4 * entry), generic);
}

// Every export of the interface list is a single branch to its C++
// implementation, but for those the binding follows.
TEST(SimShapes, OtherExportsAreOneBranchToTheirImplementation) {
    const std::set<std::string> handWritten = {
        "array_new_specific",
        "custom_attrs_has_attr",
        "type_get_class_or_element_class",
        "class_from_il2cpp_type",
        "type_get_assembly_qualified_name",
        "init_utf16",
    };
    const std::vector<std::string> entries = {
#define IL2CPP_API(result, entry, parameters) #entry,
#include "il2cpp-api-list.hpp"
#undef IL2CPP_API
    };
    ASSERT_EQ(entries.size(), 200u);
    RuntimeLibrary library = readLibrary("il2cpp");
    for (const std::string& entry : entries) {
        if (handWritten.count(entry) != 0) continue;
        std::optional<SymbolEntry> thunk = library.code.symbol("il2cpp_" + entry);
        std::optional<SymbolEntry> implementation = library.code.symbol("Sim_" + entry);
        ASSERT_TRUE(thunk && implementation) << entry;
        const DisassembledWord* first = library.code.at(thunk->address);
        ASSERT_NE(first, nullptr) << entry;
        EXPECT_EQ(first->mnemonic, "b") << entry;
        EXPECT_EQ(first->target(), implementation->address) << entry << ": " << first->text();
        EXPECT_EQ(thunk->size, 4u) << entry;
    }
}

struct BrokenShape {
    std::string library;
    std::string failingStep;
    std::string failure;
    std::set<std::string> notReached; // steps that start from the failing one
};

void PrintTo(const BrokenShape& shape, std::ostream* out) { *out << shape.library; }

class SimShapesVariant : public testing::TestWithParam<BrokenShape> {};

TEST_P(SimShapesVariant, BreaksOnlyItsOwnWalk) {
    const BrokenShape& shape = GetParam();
    RuntimeLibrary library = readLibrary(shape.library);
    Discovery steps = discover(library);
    for (const std::string& name : kDiscoveredSymbols) {
        if (name == shape.failingStep) {
            ASSERT_NE(steps.count(name), 0u) << name;
            EXPECT_FALSE(steps[name].address)
                << name << " found at " << library.code.describe(*steps[name].address);
            EXPECT_EQ(steps[name].failure, shape.failure) << name;
        } else if (shape.notReached.count(name) != 0) {
            EXPECT_EQ(steps.count(name), 0u) << name;
        } else {
            expectFoundAsItsSymbol(library, steps, name);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, SimShapesVariant,
    testing::Values(
        BrokenShape{"il2cpp-no-leading-branch",
                    "Array_NewSpecific",
                    "il2cpp_array_new_specific begins with nop, not a branch",
                    {"Class_Init"}},
        BrokenShape{"il2cpp-leading-immediate",
                    "Array_NewSpecific",
                    "il2cpp_array_new_specific begins with sub sp, sp, #0x30, not a branch",
                    {"Class_Init"}},
        BrokenShape{"il2cpp-missing-call", "Class_Init", "return after 0 of 1 calls", {}},
        BrokenShape{"il2cpp-return-before-load", "il2cpp_defaults", "return after 0 of 1 loads", {}},
        BrokenShape{"il2cpp-too-few-branches",
                    "MetadataCache_GetTypeInfoFromTypeDefinitionIndex",
                    "return after 4 of 5 direct branches",
                    {"s_TypeInfoDefinitionTable", "s_TypeInfoDefinitionCount", "s_GlobalMetadataHeader",
                     "s_Il2CppMetadataRegistration", "s_GlobalMetadata"}}),
    [](const testing::TestParamInfo<BrokenShape>& info) {
        std::string name = info.param.library;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

} // namespace
} // namespace emberline::sim::shapes
