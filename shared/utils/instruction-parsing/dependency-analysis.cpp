// Register dependency analysis: follows a function along its paths (straight
// line, direct and conditional branches, direct calls into their callees) and
// tracks which entry registers each register's value derives from.
//
// The worklist is the only stack: a tree's children are queued, never entered
// recursively, so arbitrarily long code costs heap, not call depth.

#include <unistd.h>

#include "instruction-parsing.hpp"
#include "instruction-parsing/kinds.hpp"
#include "logging.hpp"

namespace {

using emberline::a64::kDirectBranch;
using emberline::a64::kDirectBranchWithLink;
using emberline::a64::kIndirectBranchWithLink;
using emberline::a64::kIndirectBranchWithReturnHint;
using emberline::a64::kNotABranch;

constexpr int kRegisterCount = 32;
// `Rs` has room for three registers; a count beyond them names no register.
constexpr int kSourceRegisterSlots = 3;

// Lets the analysis's log lines reach the log before the report of candidates.
constexpr useconds_t kReportPauseMicroseconds = 10000;

unsigned long long offsetInRuntime(const void* address) {
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address) - emberline::a64::logBase());
}

int8_t sourceRegister(const Instruction& inst, int index) {
    return index < kSourceRegisterSlots ? inst.Rs[index] : -1;
}

DepMap identityMap() {
    DepMap map;
    for (int i = 0; i < kRegisterCount; ++i)
        map[i] = 1u << i;
    return map;
}

std::string registerText(int num) { return Register{static_cast<uint8_t>(num), true}.toString(); }

} // namespace

void ProcessRegisterDependencies(const Instruction& inst, uint8_t destination, DepMap& depMap) {
    uint32_t sources = 0;
    for (int i = 0; i < inst.numSourceRegisters; ++i) {
        int8_t source = sourceRegister(inst, i);
        if (source < 0 || source >= kRegisterCount) {
            LOG_FATAL("Instruction is wrong! numSourceRegisters = %i but Rs[%i] = %i\n%s",
                      inst.numSourceRegisters, i, source, inst.toString().c_str());
            safeAbort(__FILE__, __LINE__);
        }
        sources |= depMap[source];
    }
    // Only architectural registers are tracked; the decoder gives no other.
    if (destination < kRegisterCount) depMap[destination] = sources;
}

void ProcessRegisterDependencies(const Instruction& inst, DepMap& depMap) {
    if (inst.Rd >= 0) ProcessRegisterDependencies(inst, static_cast<uint8_t>(inst.Rd), depMap);
    if (inst.Rd2 >= 0) ProcessRegisterDependencies(inst, static_cast<uint8_t>(inst.Rd2), depMap);
}

bool OnlySelfDeps(uint8_t reg, const DepMap& depMap) {
    return reg < kRegisterCount && depMap[reg] == 1u << reg;
}

std::string DepMapToString(const DepMap& depMap) {
    std::string text = "{self deps: [";
    for (int i = 0; i < kRegisterCount; ++i) {
        if (i > 0 && i % 8 == 0) text += '|';
        text += depMap[i] == 0 ? ' ' : OnlySelfDeps(static_cast<uint8_t>(i), depMap) ? 'O' : '>';
    }
    text += "]; ";
    bool first = true;
    for (int i = 0; i < kRegisterCount; ++i) {
        if (depMap[i] == 0 || OnlySelfDeps(static_cast<uint8_t>(i), depMap)) continue;
        if (!first) text += "; ";
        first = false;
        text += registerText(i) + " deps: ";
        bool firstMember = true;
        for (int j = 0; j < kRegisterCount; ++j) {
            if ((depMap[i] & (1u << j)) == 0) continue;
            if (!firstMember) text += ", ";
            firstMember = false;
            text += registerText(j);
        }
    }
    text += "}";
    return text;
}

InstructionTree* FindOrCreateInstruction(const int32_t* addr, ParseState& state, const char* message) {
    if (auto existing = state.trees.find(addr); existing != state.trees.end()) {
        LOG_DEBUG("not recursing: InstructionTree for %p (offset %llX) already exists",
                  static_cast<const void*>(addr), offsetInRuntime(addr));
        return existing->second.get();
    }
    LOG_DEBUG("%s (pc %p, offset %llX)", message, static_cast<const void*>(addr), offsetInRuntime(addr));
    auto tree = std::make_unique<InstructionTree>(addr);
    InstructionTree* created = tree.get();
    state.worklist.emplace_back(created, state.depMap);
    state.trees.emplace(addr, std::move(tree));
    return created;
}

void InstructionTree::PopulateChildren(ParseState& state) {
    LOG_DEBUG("InstructionTree: %p, %s", static_cast<const void*>(addr), toString().c_str());
    if (!parsed || !valid) return;
    if (numSourceRegisters < 0 ||
        (numSourceRegisters > 0 && sourceRegister(*this, numSourceRegisters - 1) < 0))
        LOG_ERROR("The Instruction constructor did not properly parse this instruction's source registers! "
                  "Please fix!");
    if (branchType == kIndirectBranchWithReturnHint) return;
    ProcessRegisterDependencies(*this, state.depMap);
    if (branchType == kDirectBranch || branchType == kDirectBranchWithLink) {
        if (imm) {
            auto target = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(*imm));
            branchTree =
                FindOrCreateInstruction(target, state, "InstructionTree: recursing to branch location");
            if (branchType == kDirectBranchWithLink || branchType == kIndirectBranchWithLink)
                state.candidates.try_emplace(target, state.depMap);
        } else {
            LOG_ERROR("Direct branch instruction had no immediate!");
        }
    }
    // A B.cond also falls through; B, BL, BR and BLR end this path here.
    if (branchType == kNotABranch || cond != -1)
        nextTree = FindOrCreateInstruction(addr + 1, state, "InstructionTree: recursing to next instruction");
}

AssemblyFunction::AssemblyFunction(const int32_t* entry) {
    state.depMap = identityMap();
    LOG_DEBUG("Starting dependency map: %s", DepMapToString(state.depMap).c_str());
    // The root stays out of `trees`: a branch back to the entry gets a tree of its own.
    root = std::make_unique<InstructionTree>(entry);
    state.worklist.emplace_back(root.get(), state.depMap);
    while (!state.worklist.empty()) {
        auto [tree, depMap] = state.worklist.back();
        state.worklist.pop_back();
        state.depMap = depMap;
        tree->PopulateChildren(state);
    }
    usleep(kReportPauseMicroseconds);
    LOG_INFO("Function candidates: ");
    for (const auto& [target, depMap] : state.candidates)
        LOG_INFO("%p (offset %llX): depMap %s", static_cast<const void*>(target), offsetInRuntime(target),
                 DepMapToString(depMap).c_str());
}

std::string AssemblyFunction::toString() const { return ""; }

std::ostream& operator<<(std::ostream& os, const AssemblyFunction& function) {
    return os << function.toString();
}
