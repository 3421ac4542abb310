#pragma once
// Instruction analysis: a partial AArch64 decoder (`Instruction`), forward
// searches and address extractors over decoded instructions, and a register
// dependency analysis of whole functions (`AssemblyFunction`).
//
// The decoder reads code in place, one 32-bit word per record, and runs on any
// host. Offsets in its log lines are addresses minus logBase(): a
// ScopedLogBase's base, else getRealOffset(0), the managed runtime library's
// load address. Only a B or BL decode (which checks its target's offset) and a
// line that prints an offset look that base up, and never while a
// ScopedLogBase is set. Until the runtime library's base is known (no runtime
// library loaded, or not yet found) each such lookup composes the library's
// path, an allocated string, and calls dlopen on it, which makes that decode
// about two orders of magnitude slower (measured by bench/decoder).

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>

#include "export.hpp"

namespace emberline::a64 {

// The base that the decoder's and the searches' log lines count offsets from:
// by default the runtime library's load address, getRealOffset(0). A caller
// that decodes other code (a library read from its file) or knows the base
// already sets it for as long as a ScopedLogBase lives, on its thread, so
// that no line looks the base up.
class EMBERLINE_EXPORT ScopedLogBase {
public:
    explicit ScopedLogBase(uintptr_t base);
    ~ScopedLogBase();
    ScopedLogBase(const ScopedLogBase&) = delete;
    ScopedLogBase& operator=(const ScopedLogBase&) = delete;

private:
    uintptr_t previous_;
    bool hadPrevious_;
};

// The innermost scoped base of this thread, else getRealOffset(0).
EMBERLINE_EXPORT uintptr_t logBase();

} // namespace emberline::a64

// A register operand as printed: number 31 is SP when canBeSP, else XZR.
class EMBERLINE_EXPORT Register {
public:
    uint8_t num;
    bool canBeSP;

    std::string toString() const;
};
EMBERLINE_EXPORT std::ostream& operator<<(std::ostream& os, const Register& reg);

// One decoded instruction. A plain copyable record; its fields are read
// directly by the searches, the dependency analysis and the runtime binding.
class EMBERLINE_EXPORT Instruction {
public:
    // Decodes the word at `inst` completely (little-endian, as the processor
    // reads it). Reads no other memory and cannot fail. A B or BL, and a decode
    // that writes a line with an offset, look up the log base: while the
    // runtime's base is not known and no ScopedLogBase is set, that looks for
    // the runtime library (a path string and a dlopen), see above.
    explicit Instruction(const int32_t* inst);

    const int32_t* addr;
    int8_t Rd = -2;  // -2: not determined; -1: writes no general register
    int8_t Rd2 = -2; // set by load-pair instructions only
    int8_t numSourceRegisters = -1;
    union {
        int8_t Rs[3];   // source registers, valid up to numSourceRegisters
        int64_t result; // what Rd holds afterwards; meaningful only while numSourceRegisters is 0
    };
    std::optional<int64_t> imm;                        // for direct branches the absolute target address
    uint32_t shiftType = 4;                            // 0 LSL, 1 LSR, 2 ASR, 3 ROR; 4 none
    uint32_t extendType = 8;                           // raw option field 0..7; 8 none
    uint32_t branchType = 0;                           // index into branchTypeInfo
    bool parsed = false;                               // decoding reached the third kind level
    bool valid = true;                                 // false for invalid, unallocated or reserved encodings
    const char* kind[3] = {nullptr, nullptr, nullptr}; // constant texts, most general first
    uint8_t numKinds = 0;
    bool RdCanBeSP = false;
    bool Rs0CanBeSP = false;
    bool writeback = false;
    bool postIndex = false;
    int8_t cond = -1;

    static const char* const branchTypeInfo[11];

    std::string toString() const;

    // Predicates on this record.
    bool isPcRelAdr() const;
    bool isAddOrSubImm() const;
    bool isLoadOrStore() const;
    bool isLoad() const;
    bool isStore() const;
    bool hasImmOffsetOnReg(uint8_t reg) const;

    // Forward searches from this instruction (tested first), one word at a
    // time. retCount: negative, no limit; 0, give up at the first return; k,
    // pass k returns and give up at the next. The result is an owned record:
    // a copy of this instruction when it is the match, else the match itself;
    // null when the budget ran out.
    std::unique_ptr<Instruction> findNthCall(int n, int retCount = -1) const;
    std::unique_ptr<Instruction> findNthDirectBranchWithoutLink(int n, int retCount = -1) const;
    std::unique_ptr<Instruction> findNthPcRelAdr(int n, int retCount = -1) const;
    std::unique_ptr<Instruction> findNthImmOffsetOnReg(int n, uint8_t reg, int retCount = -1) const;
};
EMBERLINE_EXPORT std::ostream& operator<<(std::ostream& os, const Instruction& inst);

// The Arm pseudocode's DecodeBitMasks (wmask), with the reserved encodings of
// the logical immediate returning all ones.
EMBERLINE_EXPORT uint64_t DecodeBitMasks(uint32_t immN, uint32_t imms, uint32_t immr, uint32_t dataSize);

// Address extraction.
EMBERLINE_EXPORT uintptr_t ExtractAddress(const Instruction* adrpInst, const Instruction* offInst);
EMBERLINE_EXPORT uintptr_t ExtractAddress(const int32_t* code, int n, int m);
EMBERLINE_EXPORT uintptr_t ExtractAddressFixed(const int32_t* code, int adrpIndex, int offsetIndex);
EMBERLINE_EXPORT std::unique_ptr<Instruction> EvalSwitch(const uint32_t* switchTable, int caseNumber);
EMBERLINE_EXPORT std::unique_ptr<Instruction> EvalSwitch(const int32_t* code, int n, int m, int caseNumber);

// Register dependency analysis.

// Entry i: the set of entry registers (bit j = register j) that register i's
// current value derives from. Number 31 is one slot for SP and XZR.
using DepMap = std::array<uint32_t, 32>;

class EMBERLINE_EXPORT InstructionTree : public Instruction {
public:
    explicit InstructionTree(const int32_t* inst) : Instruction(inst) {}

    InstructionTree* nextTree = nullptr;
    InstructionTree* branchTree = nullptr;

    void PopulateChildren(struct ParseState& state);
};

struct EMBERLINE_EXPORT ParseState {
    DepMap depMap;
    std::unordered_map<const int32_t*, std::unique_ptr<InstructionTree>> trees;
    std::unordered_map<const int32_t*, DepMap> candidates;
    std::deque<std::pair<InstructionTree*, DepMap>> worklist;
};

class EMBERLINE_EXPORT AssemblyFunction {
public:
    explicit AssemblyFunction(const int32_t* entry);

    std::string toString() const;

    ParseState state;
    std::unique_ptr<InstructionTree> root;
};
EMBERLINE_EXPORT std::ostream& operator<<(std::ostream& os, const AssemblyFunction& function);

EMBERLINE_EXPORT void ProcessRegisterDependencies(const Instruction& inst, uint8_t destination,
                                                  DepMap& depMap);
EMBERLINE_EXPORT void ProcessRegisterDependencies(const Instruction& inst, DepMap& depMap);
EMBERLINE_EXPORT bool OnlySelfDeps(uint8_t reg, const DepMap& depMap);
EMBERLINE_EXPORT std::string DepMapToString(const DepMap& depMap);
EMBERLINE_EXPORT InstructionTree* FindOrCreateInstruction(const int32_t* addr, ParseState& state,
                                                          const char* message);
