#pragma once
// What the decoder tests share: instruction words with the assembler text they
// came from, a page of code to decode them in place, and the expected record.
//
// Every `assembled("text", 0xWORD)` and every table row `rows("text", 0xWORD,
// ...)` in this folder is checked against llvm-mc by the test
// instruction-parsing-decoder-encodings, so a wrong word in a table fails
// there. Encodings no assembler emits (unallocated, reserved) are made from an
// assembled word with `withBits`, naming the field that changes.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "instruction-parsing.hpp"

namespace emberline::testing {

struct AssembledWord {
    const char* text;
    uint32_t word;
};

constexpr AssembledWord assembled(const char* text, uint32_t word) { return {text, word}; }

// `base` with bits high..low replaced by `bits`.
constexpr AssembledWord withBits(AssembledWord base, unsigned high, unsigned low, uint32_t bits) {
    const uint32_t mask = (0xFFFFFFFFu >> (31 - (high - low))) << low;
    return {base.text, (base.word & ~mask) | ((bits << low) & mask)};
}

// Words are decoded where they lie, since the record keeps their address. The
// default slot is not page aligned, so ADRP's page is visible.
inline constexpr size_t kDefaultSlot = 0x1FF;
const int32_t* placeWord(uint32_t word, size_t slot = kDefaultSlot);
Instruction decodeAt(uint32_t word, size_t slot = kDefaultSlot);

// The record's fields as the tests state them; unset fields keep the
// record's initial values.
struct Expected {
    std::array<const char*, 3> kinds{};
    int Rd = -2;
    int Rd2 = -2;
    int numSources = -1;
    std::array<int, 3> Rs{-1, -1, -1}; // compared up to numSources
    std::optional<int64_t> imm{};
    std::optional<int64_t> result{}; // checked when given
    unsigned shiftType = 4;
    unsigned extendType = 8;
    unsigned branchType = 0;
    bool valid = true;
    bool RdCanBeSP = false;
    bool Rs0CanBeSP = false;
    bool writeback = false;
    bool postIndex = false;
    int cond = -1;
};

// One row of a decoder table: the word, the kinds it reaches and the fields
// it sets, written as text (`fields`, items separated by blanks). Fields not
// named keep the record's initial values:
//
//   Rd=N Rd2=N             destination registers
//   Rs=a,b,c Rs=none       the sources; numSourceRegisters is their count
//   imm=V result=V         decimal or 0x hex, either with a sign
//   shift=lsl|lsr|asr|ror  extend=uxtb|uxth|uxtw|uxtx|sxtb|sxth|sxtw|sxtx
//   branch=N cond=N        branchTypeInfo index, condition field
//   invalid RdSP Rs0SP writeback postIndex   the flags that differ from their initial values
struct DecoderCase {
    AssembledWord word;
    std::array<const char*, 3> kinds{};
    const char* fields = "";
};

inline void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.word.text; }

// The rows of one encoding class (or, without a class, of a top-level group).
struct DecoderRows {
    const char* group;
    const char* encodingClass = nullptr;

    // A row that reaches the third level, naming `name` (or "UNALLOCATED").
    constexpr DecoderCase operator()(AssembledWord word, const char* name, const char* fields = "") const {
        return {word, {group, encodingClass, name}, fields};
    }
    constexpr DecoderCase operator()(const char* text, uint32_t word, const char* name,
                                     const char* fields = "") const {
        return (*this)(assembled(text, word), name, fields);
    }
    // A row whose decoding stops at this class (or group).
    constexpr DecoderCase stops(AssembledWord word, const char* fields = "") const {
        return {word, {group, encodingClass, nullptr}, fields};
    }
    constexpr DecoderCase stops(const char* text, uint32_t word, const char* fields = "") const {
        return stops(assembled(text, word), fields);
    }
};

// The record's fields as `fields` states them, with `kinds`; false (and a
// reason in `error`) when the text does not parse.
bool parseExpected(const std::array<const char*, 3>& kinds, const char* fields, Expected& expected,
                   std::string& error);

// Decodes each case's word and compares the whole record.
class DecoderRecord : public ::testing::TestWithParam<DecoderCase> {};

// Compares every field; also checks that each kind text is stored at one
// address across all decodes of the program.
void expectRecord(const Instruction& inst, const Expected& expected);

std::string upperHex(uint64_t value);
// "0x<address> (offset 0x<address minus the runtime base>)", as the decoder's
// first log line shows an address.
std::string pointerAndOffset(const void* address);
uint64_t runtimeOffset(uint64_t address);

// The runtime's base as log lines subtract it: a stand-in library is loaded
// once for the whole program, so offsets differ from addresses.
class RuntimeBaseEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

} // namespace emberline::testing
