#pragma once
// What the decoder must record for a word, derived from Capstone's decoding of
// the same word, in the decoder's own conventions.
//
// Where the decoder defines a field its own way, or names an alias by its base
// instruction, the derivation applies one named rule of `kAcceptedDifferences`
// and counts it; nothing else is adjusted.

#include <capstone/capstone.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace emberline::testing {

enum class AcceptedDifference {
    PcRelativeOffset,
    LinkRegisterWritten,
    PlainRetUsesX30,
    CompareWritesNoRegister,
    SubtractImmediateNegated,
    AddImmediateShiftApplied,
    MovSpFromShiftedZero,
    TstIsAnds,
    LogicalImmediateFromZero,
    MovFromZero,
    ShiftAmountInImm,
    ExtendedNamedShifted,
    ExtendedShiftType,
    ConditionalAliasesNamedByBase,
    StoreDestinationIsBase,
    RegisterOffsetImmIsShift,
    PrefetchOperationInRd,
    PairOffsetNotDecoded,
    Count
};

struct AcceptedDifferenceRule {
    const char* name;
    const char* rule; // one line
};
extern const std::array<AcceptedDifferenceRule, static_cast<size_t>(AcceptedDifference::Count)>
    kAcceptedDifferences;

// How often each rule was needed.
using RuleUse = std::array<size_t, static_cast<size_t>(AcceptedDifference::Count)>;

// A general register as the decoder records it: number, and whether 31 is SP.
struct ExpectedRegister {
    int8_t num = -1;
    bool sp = false;
};

struct ExpectedRecord {
    std::string group;         // the first kind level
    std::string encodingClass; // the second
    std::string kind;          // the third
    int8_t rd = -1;
    bool rdSP = false; // meaningful when rd is 31
    int8_t rd2 = -2;
    bool rd2SP = false;
    int8_t numSources = 0;
    std::array<ExpectedRegister, 3> sources{};
    std::optional<int64_t> imm;
    std::optional<int64_t> result; // compared only when set
    uint32_t shiftType = 4;
    uint32_t extendType = 8;
    uint32_t branchType = 0;
    bool writeback = false;
    bool postIndex = false;
    int8_t cond = -1;
};

// The record for `insn` (decoded with details at `address`), or nothing when
// Capstone's instruction is none that the decoder names.
std::optional<ExpectedRecord> expectFromCapstone(const cs_insn& insn, uint64_t address, RuleUse& use);

} // namespace emberline::testing
