// Code following: predicates on one decoded instruction, forward searches that
// count matches and give up at return instructions, and the extractors that
// turn an ADRP plus an immediate offset, or a switch-table entry, into an
// address.

#include <unistd.h>

#include <cstring>

#include "instruction-parsing.hpp"
#include "instruction-parsing/kinds.hpp"
#include "logging.hpp"

namespace {

namespace kinds = emberline::a64::kinds;
using emberline::a64::kDirectBranch;
using emberline::a64::kDirectBranchWithLink;
using emberline::a64::kIndirectBranchWithLink;
using emberline::a64::kIndirectBranchWithReturnHint;

// A failed search pauses so that its log lines reach the log before whatever
// the caller does next (start-up aborts on it).
constexpr useconds_t kFailedSearchPauseMicroseconds = 10000;

// Kinds are the decoder's constant texts: one object each, compared by address.
bool kindIs(const Instruction& inst, int level, const char* text) {
    return inst.numKinds > level && inst.kind[level] == text;
}

bool thirdKindStartsWith(const Instruction& inst, const char (&prefix)[3]) {
    return inst.numKinds >= 3 && inst.kind[2] != nullptr && std::strncmp(inst.kind[2], prefix, 2) == 0;
}

unsigned long long offsetInRuntime(uintptr_t address) {
    return static_cast<unsigned long long>(address - emberline::a64::logBase());
}

unsigned long long offsetInRuntime(const void* address) {
    return offsetInRuntime(reinterpret_cast<uintptr_t>(address));
}

// The search shared by the four findNth* members. Every record is decoded
// into `current` on the stack; only the match leaves the function, as an
// owned copy.
template <typename Predicate>
std::unique_ptr<Instruction> findNth(const Instruction& start, int n, int retCount, Predicate matches) {
    int found = 0;
    Instruction current = start;
    while (true) {
        if (matches(current)) {
            if (++found == n) return std::make_unique<Instruction>(current);
        } else if (retCount >= 0 && current.branchType == kIndirectBranchWithReturnHint) {
            if (retCount == 0) break;
            --retCount;
        }
        current = Instruction(current.addr + 1);
    }
    LOG_DEBUG("Breaking on offset %llX", offsetInRuntime(current.addr));
    LOG_ERROR("Only found %i instructions matching this predicate!", found);
    usleep(kFailedSearchPauseMicroseconds);
    return nullptr;
}

} // namespace

bool Instruction::isPcRelAdr() const { return kindIs(*this, 1, kinds::PcRelAddressing); }

bool Instruction::isAddOrSubImm() const { return kindIs(*this, 1, kinds::AddSubtractImmediate); }

bool Instruction::isLoadOrStore() const { return kindIs(*this, 0, kinds::LoadsAndStores); }

bool Instruction::isLoad() const { return isLoadOrStore() && thirdKindStartsWith(*this, "LD"); }

bool Instruction::isStore() const { return isLoadOrStore() && thirdKindStartsWith(*this, "ST"); }

bool Instruction::hasImmOffsetOnReg(uint8_t reg) const {
    if (!imm) return false;
    if (isLoadOrStore()) {
        // A store's destination is its base register.
        if (isStore()) return reg == Rd || reg == Rd2;
    } else if (!isAddOrSubImm()) {
        return false;
    }
    int sources = numSourceRegisters < 3 ? numSourceRegisters : 3;
    for (int i = 0; i < sources; ++i)
        if (reg == Rs[i]) return true;
    return false;
}

std::unique_ptr<Instruction> Instruction::findNthCall(int n, int retCount) const {
    return findNth(*this, n, retCount, [](const Instruction& inst) {
        return inst.branchType == kDirectBranchWithLink || inst.branchType == kIndirectBranchWithLink;
    });
}

std::unique_ptr<Instruction> Instruction::findNthDirectBranchWithoutLink(int n, int retCount) const {
    return findNth(*this, n, retCount,
                   [](const Instruction& inst) { return inst.branchType == kDirectBranch; });
}

std::unique_ptr<Instruction> Instruction::findNthPcRelAdr(int n, int retCount) const {
    return findNth(*this, n, retCount, [](const Instruction& inst) { return inst.isPcRelAdr(); });
}

std::unique_ptr<Instruction> Instruction::findNthImmOffsetOnReg(int n, uint8_t reg, int retCount) const {
    return findNth(*this, n, retCount,
                   [reg](const Instruction& inst) { return inst.hasImmOffsetOnReg(reg); });
}

uintptr_t ExtractAddress(const Instruction* adrpInst, const Instruction* instWithImmOffset) {
    CHECK_OR_RETURN(instWithImmOffset->imm);
    int64_t offset = *instWithImmOffset->imm;
    uintptr_t target = static_cast<uintptr_t>(adrpInst->result) + static_cast<uintptr_t>(offset);
    LOG_DEBUG("offset: %lX, jmp: %lX (offset %llX)", static_cast<unsigned long>(offset),
              static_cast<unsigned long>(target), offsetInRuntime(target));
    return target;
}

uintptr_t ExtractAddress(const int32_t* code, int n, int m) {
    Instruction start(code);
    std::unique_ptr<Instruction> adrpMatch = start.findNthPcRelAdr(n, 0);
    const Instruction* instAdrp = adrpMatch.get();
    CHECK_OR_RETURN(instAdrp);
    std::unique_ptr<Instruction> offsetMatch =
        instAdrp->findNthImmOffsetOnReg(m, static_cast<uint8_t>(instAdrp->Rd), 0);
    const Instruction* instOff = offsetMatch.get();
    CHECK_OR_RETURN(instOff);
    LOG_DEBUG("adrp idx: %lu, offset instruction idx: %lu", static_cast<unsigned long>(instAdrp->addr - code),
              static_cast<unsigned long>(instOff->addr - code));
    LOG_DEBUG("instAdrp: %s", instAdrp->toString().c_str());
    LOG_DEBUG("instOff:  %s", instOff->toString().c_str());
    return ExtractAddress(instAdrp, instOff);
}

uintptr_t ExtractAddressFixed(const int32_t* code, int adrpIndex, int offsetIndex) {
    Instruction adrpInst(code + adrpIndex);
    Instruction offInst(code + offsetIndex);
    return ExtractAddress(&adrpInst, &offInst);
}

std::unique_ptr<Instruction> EvalSwitch(const uint32_t* switchTable, int caseNumber) {
    // Cases count from 1: a smaller number names no entry (and the smallest
    // int has no predecessor to index with).
    CHECK_OR_RETURN(caseNumber >= 1);
    // The entries are signed byte offsets from the table's own start.
    int64_t entry = static_cast<int32_t>(switchTable[caseNumber - 1]);
    uintptr_t target = reinterpret_cast<uintptr_t>(switchTable) + static_cast<uintptr_t>(entry);
    LOG_DEBUG("jmp offset from switch table: %lX (-%lX); jmp: %lX (offset %llX)",
              static_cast<unsigned long>(entry), static_cast<unsigned long>(-entry),
              static_cast<unsigned long>(target), offsetInRuntime(target));
    return std::make_unique<Instruction>(reinterpret_cast<const int32_t*>(target));
}

std::unique_ptr<Instruction> EvalSwitch(const int32_t* code, int n, int m, int caseNumber) {
    auto switchTable = reinterpret_cast<const uint32_t*>(ExtractAddress(code, n, m));
    CHECK_OR_RETURN(switchTable);
    return EvalSwitch(switchTable, caseNumber);
}
