#pragma once
// Trampolines: the instructions a patch displaces, rewritten to run at another
// address exactly as they ran at their own, followed by a jump back to the
// first instruction not displaced.

#include <cstddef>
#include <cstdint>

namespace emberline::inline_hook {

inline constexpr size_t kInstructionBytes = 4;
inline constexpr size_t kMaxDisplaced = 4;
// Four displaced instructions in their longest forms, their literals and the
// jump back fit with room to spare.
inline constexpr size_t kMaxTrampolineBytes = 256;
// The bytes kept around the displaced instructions, for literal loads of
// data that the patch overwrites.
inline constexpr size_t kSnapshotBefore = 16;
inline constexpr size_t kSnapshotAfter = kMaxDisplaced * kInstructionBytes + 16;

// The displaced instructions and the bytes around them as they were before
// the patch: bytes[i] is the byte at address - kSnapshotBefore + i, valid
// where that address lies in [readableBegin, readableEnd).
struct DisplacedCode {
    uintptr_t address = 0;
    size_t count = 0;
    uint8_t bytes[kSnapshotBefore + kSnapshotAfter] = {};
    uintptr_t readableBegin = 0;
    uintptr_t readableEnd = 0;

    uint32_t word(size_t index) const;
    uintptr_t end() const { return address + count * kInstructionBytes; }
    bool contains(uintptr_t at) const { return at >= address && at < end(); }
};

struct Trampoline {
    alignas(16) uint8_t bytes[kMaxTrampolineBytes] = {};
    size_t size = 0;
};

enum class Relocation {
    Done,
    // The code needs a register for a far jump or load, and the displaced
    // instructions use both x16 and x17.
    NoScratchRegister,
};

// Writes into `trampoline` the code that runs at `destination` (16-byte
// aligned) in place of the displaced instructions. Every PC-relative form is
// rewritten for its new address (a longer sequence where the original form no
// longer reaches): B, BL, B.cond, CBZ/CBNZ, TBZ/TBNZ, ADR, ADRP, the literal
// loads and PRFM. A branch to a displaced instruction goes to its copy; a
// literal load of bytes that the patch overwrites reads their original value.
// Instructions after an unconditional branch that no displaced branch targets
// are not reached and not copied.
Relocation relocate(const DisplacedCode& code, uintptr_t destination, Trampoline& trampoline);

// Where the displaced branch `word` at `at` goes: its absolute target, when it
// is a B, BL, B.cond, CBZ/CBNZ or TBZ/TBNZ.
bool directBranchTarget(uint32_t word, uintptr_t at, uintptr_t& target, bool& link);

// The address and size of the data the literal load `word` at `at` reads, when
// it is a load (not a prefetch).
bool literalLoadData(uint32_t word, uintptr_t at, uintptr_t& data, size_t& bytes);

// Whether execution never falls through `word` to the next instruction: B,
// B.cond with an always condition, BR, RET and their authenticating forms.
bool endsFallThrough(uint32_t word);
// Whether `word` is a call: BL, BLR or BLRA*, which return to the next word.
bool isCall(uint32_t word);

// The 16 bytes `LDR X17, #8; BR X17; .quad target`: an island's code, and the
// patch written when no island can be placed.
void writeAbsoluteJump(uint8_t (&bytes)[16], uintptr_t target);
// Whether `words` begin with `LDR X17, #8; BR X17`, the 16-byte jump.
bool isAbsoluteJump(const uint32_t* words, size_t count);

} // namespace emberline::inline_hook
