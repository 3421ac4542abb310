// The top-level groups, branches and immediate data processing: records
// decoded from real assembler words, and the bit-mask immediates.

#include <gtest/gtest.h>

#include "decoder-cases.hpp"
#include "instruction-parsing.hpp"

namespace {

using emberline::testing::assembled;
using emberline::testing::decodeAt;
using emberline::testing::DecoderCase;
using emberline::testing::DecoderRecord;
using emberline::testing::DecoderRows;
using emberline::testing::expectRecord;
using emberline::testing::placeWord;
using emberline::testing::withBits;

constexpr const char* kInvalid = "Invalid instruction";
constexpr const char* kUnallocated = "UNALLOCATED";
constexpr const char* kBranches = "Branches, Exception Generating and System instructions";
constexpr const char* kBranchRegister = "Unconditional branch (register)";
constexpr const char* kBranchImmediate = "Unconditional branch (immediate)";
constexpr const char* kConditionalBranch = "Conditional branch (immediate)";
constexpr const char* kImmediate = "Data Processing -- Immediate";
constexpr const char* kAddSub = "Add/subtract (immediate)";
constexpr const char* kAddSubTags = "Add/subtract (immediate, with tags)";
constexpr const char* kLogical = "Logical (immediate)";
constexpr const char* kFloatingPoint = "Data Processing -- Scalar Floating-Point and Advanced SIMD";

// Each of these carries the kind levels its rows have in common, so a row adds the word, its last
// kind and the expected fields. stops() takes no further kind, for words whose decoding ends at
// the shared levels.
constexpr DecoderRows invalidWord{kInvalid, kInvalid};
constexpr DecoderRows floatingPointGroup{kFloatingPoint};
constexpr DecoderRows immediateGroup{kImmediate};
constexpr DecoderRows branchesGroup{kBranches};
constexpr DecoderRows branchRegister{kBranches, kBranchRegister};
constexpr DecoderRows unallocatedBranchClass{kBranches, kUnallocated};
constexpr DecoderRows conditionalBranch{kBranches, kConditionalBranch};
constexpr DecoderRows addSubImmediate{kImmediate, kAddSub};
constexpr DecoderRows addSubImmediateTags{kImmediate, kAddSubTags};
constexpr DecoderRows logicalImmediate{kImmediate, kLogical};

// The top-level groups: invalid words decode completely but invalid; groups
// and classes that are not classified stop with the record filled so far.
const DecoderCase kGroupsRows[] = {
    invalidWord({"the word 0", 0}, kInvalid, "invalid"),
    invalidWord("udf #1", 0x00000001, kInvalid, "invalid"),
    floatingPointGroup.stops("fadd d0, d1, d2", 0x1E622820),
    immediateGroup.stops("mov x0, #1", 0xD2800020, "Rd=0"),
    immediateGroup.stops("mov x0, #-1", 0x92800000, "Rd=0"),
    branchesGroup.stops("cbz x0, #0", 0xB4000000, "Rd=-1"),
    branchesGroup.stops("tbz w0, #0, #0", 0x36000000, "Rd=-1"),
    branchesGroup.stops("nop", 0xD503201F, "Rd=-1"),
    branchesGroup.stops("svc #0", 0xD4000001, "Rd=-1"),
};
INSTANTIATE_TEST_SUITE_P(Groups, DecoderRecord, ::testing::ValuesIn(kGroupsRows));

// Rs comes from bits 9 to 5: 0x3C0 in the RET word gives 30, 0x20 gives 1. The two altered BR
// words show the order of the checks: a wrong op4 is found once the branch type is recorded, a
// wrong op2 before that, so its row has no branch.
const DecoderCase kRegisterBranchesRows[] = {
    branchRegister("ret", 0xD65F03C0, "RET", "Rd=-1 Rs=30 branch=5"),
    branchRegister("ret x1", 0xD65F0020, "RET", "Rd=-1 Rs=1 branch=5"),
    branchRegister("br x16", 0xD61F0200, "BR", "Rd=-1 Rs=16 branch=7"),
    branchRegister("blr x8", 0xD63F0100, "BLR", "Rd=30 Rs=8 branch=2"),
    // op4 must be 0 for BR, op2 all ones for the whole class.
    branchRegister(withBits(assembled("br x16", 0xD61F0200), 4, 0, 1), kUnallocated,
                   "Rd=-1 Rs=16 branch=7 invalid"),
    branchRegister(withBits(assembled("br x16", 0xD61F0200), 20, 16, 0b11110), kUnallocated,
                   "Rd=-1 Rs=16 invalid"),
    // Pointer authentication variants stop at the class with their branch type;
    // RETAA's Rn field is 11111.
    branchRegister.stops("braaz x16", 0xD61F0A1F, "Rd=-1 Rs=16 branch=7"),
    branchRegister.stops("blraaz x1", 0xD63F083F, "Rd=30 Rs=1 branch=2"),
    branchRegister.stops("retaa", 0xD65F0BFF, "Rd=-1 Rs=31 branch=5"),
    branchRegister.stops("eret", 0xD69F03E0, "Rd=-1 Rs=31"),
};
INSTANTIATE_TEST_SUITE_P(RegisterBranches, DecoderRecord, ::testing::ValuesIn(kRegisterBranchesRows));

// Each row changes one bit of b.eq. With bit 25 set the word never reaches the conditional class,
// so no condition is expected. Bits 24 and 4 are checked inside that class, after the condition
// was read; cond is 0 because bits 3 to 0 are untouched.
const DecoderCase kConditionalBranchEncodingsRows[] = {
    // Bit 25 set: unallocated at the class level, which leaves the record valid.
    unallocatedBranchClass.stops(withBits(assembled("b.eq #0", 0x54000000), 25, 25, 1), "Rd=-1"),
    conditionalBranch(withBits(assembled("b.eq #0", 0x54000000), 24, 24, 1), kUnallocated,
                      "Rd=-1 Rs=none cond=0 invalid"),
    conditionalBranch(withBits(assembled("b.eq #0", 0x54000000), 4, 4, 1), kUnallocated,
                      "Rd=-1 Rs=none cond=0 invalid"),
};
INSTANTIATE_TEST_SUITE_P(ConditionalBranchEncodings, DecoderRecord,
                         ::testing::ValuesIn(kConditionalBranchEncodingsRows));

// RdSP and Rs0SP say how number 31 would be read in that field, not that the register is SP, so
// they also stand in rows for X0 and X1. The flag-setting forms lack RdSP, because their
// destination 31 is the zero register. Subtractions expect a negated immediate: sub #1, LSL #12 is
// -4096. An add of #0 is named MOV when Rd or Rn is 31 and stays ADD otherwise.
const DecoderCase kAddSubtractImmediateRows[] = {
    addSubImmediate("add x0, sp, #16", 0x910043E0, "ADD (immediate) — 64-bit",
                    "Rd=0 Rs=31 imm=16 RdSP Rs0SP"),
    addSubImmediate("add x0, x1, #0", 0x91000020, "ADD (immediate) — 64-bit", "Rd=0 Rs=1 imm=0 RdSP Rs0SP"),
    addSubImmediate("mov x0, sp", 0x910003E0, "MOV (to/from SP)", "Rd=0 Rs=31 imm=0 RdSP Rs0SP"),
    addSubImmediate("mov sp, x1", 0x9100003F, "MOV (to/from SP)", "Rd=31 Rs=1 imm=0 RdSP Rs0SP"),
    addSubImmediate("add w1, w2, #1, lsl #12", 0x11400441, "ADD (immediate) — 32-bit",
                    "Rd=1 Rs=2 imm=4096 RdSP Rs0SP"),
    addSubImmediate("adds x0, x1, #4", 0xB1001020, "ADDS (immediate) — 64-bit", "Rd=0 Rs=1 imm=4 Rs0SP"),
    addSubImmediate("cmn x1, #5", 0xB100143F, "CMN (immediate)", "Rd=-1 Rs=1 imm=5 Rs0SP"),
    addSubImmediate("sub x0, x1, #16", 0xD1004020, "SUB (immediate) — 64-bit",
                    "Rd=0 Rs=1 imm=-16 RdSP Rs0SP"),
    addSubImmediate("sub x0, x1, #1, lsl #12", 0xD1400420, "SUB (immediate) — 64-bit",
                    "Rd=0 Rs=1 imm=-4096 RdSP Rs0SP"),
    addSubImmediate("sub sp, sp, #32", 0xD10083FF, "SUB (immediate) — 64-bit",
                    "Rd=31 Rs=31 imm=-32 RdSP Rs0SP"),
    addSubImmediate("subs w0, w1, #2", 0x71000820, "SUBS (immediate) — 32-bit", "Rd=0 Rs=1 imm=-2 Rs0SP"),
    addSubImmediate("cmp x0, #1", 0xF100041F, "CMP (immediate)", "Rd=-1 Rs=0 imm=-1 Rs0SP"),
    // The tag instructions are not named; S = 1 or sf = 0 is unallocated.
    addSubImmediateTags.stops("addg x0, x1, #16, #1", 0x91810420, "Rd=0 Rs=1 RdSP Rs0SP"),
    addSubImmediateTags(withBits(assembled("addg x0, x1, #16, #1", 0x91810420), 29, 29, 1), kUnallocated,
                        "Rd=0 Rs=1 invalid RdSP Rs0SP"),
    addSubImmediateTags(withBits(assembled("addg x0, x1, #16, #1", 0x91810420), 31, 31, 0), kUnallocated,
                        "Rd=0 Rs=1 invalid RdSP Rs0SP"),
};
INSTANTIATE_TEST_SUITE_P(AddSubtractImmediate, DecoderRecord, ::testing::ValuesIn(kAddSubtractImmediateRows));

// No row has Rs0SP, since a source of 31 is the zero register in this class. TST keeps Rd=31,
// where CMP and CMN record -1. In the reserved row, imm=-1 is the all-ones value that
// DecodeBitMasks returns for an encoding without a mask. The last row is unallocated, yet its
// immediate is still decoded, to 1.
const DecoderCase kLogicalImmediateRows[] = {
    // N = 1, imms = 0, immr = 0: a single bit.
    logicalImmediate("and x0, x1, #1", 0x92400020, "AND (immediate) — 64-bit", "Rd=0 Rs=1 imm=1 RdSP"),
    // With XZR as the operand the destination's value is known.
    logicalImmediate("mov x0, #0x5555555555555555", 0xB200F3E0, "ORR (immediate) — 64-bit",
                     "Rd=0 Rs=none imm=0x5555555555555555 result=0x5555555555555555 RdSP"),
    logicalImmediate("orr w3, wzr, #0xff", 0x32001FE3, "ORR (immediate) — 32-bit",
                     "Rd=3 Rs=none imm=0xFF result=0xFF RdSP"),
    logicalImmediate("eor x0, xzr, #0xff", 0xD2401FE0, "EOR (immediate) — 64-bit",
                     "Rd=0 Rs=none imm=0xFF result=0xFF RdSP"),
    logicalImmediate("and x0, xzr, #1", 0x924003E0, "AND (immediate) — 64-bit",
                     "Rd=0 Rs=none imm=1 result=0 RdSP"),
    logicalImmediate("eor x0, x1, #0x8000000000000000", 0xD2410020, "EOR (immediate) — 64-bit",
                     "Rd=0 Rs=1 imm=0x8000000000000000 RdSP"),
    // ANDS writes flags, so its destination 31 is XZR.
    logicalImmediate("ands x2, x3, #0xff000000ff", 0xF2001C62, "ANDS (immediate) — 64-bit",
                     "Rd=2 Rs=3 imm=0xFF000000FF"),
    logicalImmediate("tst x1, #1", 0xF240003F, "ANDS (immediate) — 64-bit", "Rd=31 Rs=1 imm=1"),
    // Reserved: N = 0 with imms = 111111. The instruction is still named.
    logicalImmediate(withBits(withBits(assembled("and x0, x1, #1", 0x92400020), 22, 22, 0), 15, 10, 0b111111),
                     "AND (immediate) — 64-bit", "Rd=0 Rs=1 imm=-1 invalid RdSP"),
    // sf = 0 with N = 1.
    logicalImmediate(withBits(assembled("and w0, w1, #1", 0x12000020), 22, 22, 1), kUnallocated,
                     "Rd=0 Rs=1 imm=1 invalid RdSP"),
};
INSTANTIATE_TEST_SUITE_P(LogicalImmediate, DecoderRecord, ::testing::ValuesIn(kLogicalImmediateRows));

// The decoded immediate is the value the assembler was given.
struct LogicalImmediateCase {
    emberline::testing::AssembledWord word;
    // Unsigned, since several masks have bit 63 set; the test converts the decoded immediate to
    // match.
    uint64_t value;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. It makes a failure show the assembler text instead of raw bytes.
void PrintTo(const LogicalImmediateCase& c, std::ostream* os) { *os << c.word.text; }

class DecoderLogicalImmediate : public ::testing::TestWithParam<LogicalImmediateCase> {};

TEST_P(DecoderLogicalImmediate, IsTheAssembledImmediate) {
    const auto& c = GetParam();
    Instruction inst = decodeAt(c.word.word);
    // Has to be an ASSERT: the next check dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(inst.imm.has_value()) << c.word.text;
    EXPECT_EQ(static_cast<uint64_t>(*inst.imm), c.value) << c.word.text;
    EXPECT_TRUE(inst.valid) << c.word.text;
}

// The rows cover element sizes of 2, 4, 8, 16, 32 and 64 bits, some of them rotated. In
// 0x9200E420, N is 0 and imms 111001: the element has 4 bits, two of them set, so 0011 repeats to
// 0x3333333333333333. In 0x92607C20, N is 1, imms 31 and immr 32: 32 ones rotated right by 32 fill
// the upper half.
INSTANTIATE_TEST_SUITE_P(
    Elements, DecoderLogicalImmediate,
    ::testing::Values(
        LogicalImmediateCase{assembled("and x0, x1, #0x3333333333333333", 0x9200E420), 0x3333333333333333},
        LogicalImmediateCase{assembled("and x0, x1, #0x0f0f0f0f0f0f0f0f", 0x9200CC20), 0x0F0F0F0F0F0F0F0F},
        LogicalImmediateCase{assembled("and x0, x1, #0x00ff00ff00ff00ff", 0x92009C20), 0x00FF00FF00FF00FF},
        LogicalImmediateCase{assembled("and x0, x1, #0xffffffff00000000", 0x92607C20), 0xFFFFFFFF00000000},
        LogicalImmediateCase{assembled("and x0, x1, #0x7ffffffffffffffe", 0x927FF420), 0x7FFFFFFFFFFFFFFE},
        LogicalImmediateCase{assembled("and x0, x1, #0xfffffffffffffffe", 0x927FF820), 0xFFFFFFFFFFFFFFFE},
        LogicalImmediateCase{assembled("orr x0, xzr, #0x8000000000000000", 0xB24103E0), 0x8000000000000000},
        LogicalImmediateCase{assembled("and w0, w1, #0x7fffffff", 0x12007820), 0x7FFFFFFF},
        LogicalImmediateCase{assembled("and w0, w1, #0xffff0000", 0x12103C20), 0xFFFF0000},
        LogicalImmediateCase{assembled("and w0, w1, #0x55555555", 0x1200F020), 0x55555555}));

struct BitMaskCase {
    uint32_t immN, imms, immr, dataSize;
    uint64_t mask;
};

TEST(DecoderBitMasks, DecodesElementsAndMarksReservedEncodings) {
    // All ones can serve as the mark for a reserved encoding because no valid one yields it: an
    // element of all ones is itself reserved, and 32-bit masks have a zero upper half.
    constexpr uint64_t kReserved = ~uint64_t{0};
    // imms gives the number of ones less one, immr the rotation to the right within the element.
    // For imms 7 and immr 4, 0xFF in a 32-bit element becomes 0xF000000F. For N = 1, imms 3 and
    // immr 2, 0xF becomes 0xC000000000000003 in 64 bits, and the low 32 bits leave 0x3.
    const BitMaskCase cases[] = {
        {1, 0, 0, 64, 1},
        {1, 0, 1, 64, 0x8000000000000000},
        {0, 0b111100, 0, 64, 0x5555555555555555},
        {0, 0b000111, 0, 64, 0x000000FF000000FF},
        // 32-bit data: replicated to 32 bits only.
        {0, 0b111100, 0, 32, 0x55555555},
        {0, 0b000111, 0, 32, 0xFF},
        {0, 0b000111, 4, 32, 0xF000000F},
        // A 64-bit element with 32-bit data (N = 1, sf = 0): the upper half stays zero.
        {1, 0b000011, 2, 32, 0x3},
        // imms all ones with N = 0: no element size.
        {0, 0b111111, 0, 64, kReserved},
        {0, 0b111111, 5, 32, kReserved},
        // Element size 2 from imms = 11110x: len 0 is reserved as well.
        {0, 0b111110, 0, 64, kReserved},
        // An element of all ones.
        {1, 0b111111, 0, 64, kReserved},
        {0, 0b011111, 0, 32, kReserved},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeBitMasks(c.immN, c.imms, c.immr, c.dataSize), c.mask)
            << "N " << c.immN << ", imms " << c.imms << ", immr " << c.immr << ", size " << c.dataSize;
}

// PC-relative results depend on where the word lies; the default slot is at
// page offset 0x7FC.
TEST(DecoderPcRelative, AdrAndAdrpAddTheirImmediateToPcOrPage) {
    struct Case {
        emberline::testing::AssembledWord word;
        const char* name;
        int Rd;
        int64_t imm;
        bool page;
    };
    // The offset is immhi (bits 23 to 5) followed by immlo (bits 30 and 29). 0x707FFFE0 has immhi
    // 0x3FFFF and immlo 3, which makes 0xFFFFF or 1048575. ADRP scales the same number by 4096, so
    // immlo 1 alone is one page.
    const Case cases[] = {
        {assembled("adr x1, #-4", 0x10FFFFE1), "ADR", 1, -4, false},
        {assembled("adr x2, #1048572", 0x107FFFE2), "ADR", 2, 1048572, false},
        // The ends of ADR's reach: immhi carries the sign, immlo the low bits.
        {assembled("adr x0, #-1048576", 0x10800000), "ADR", 0, -1048576, false},
        {assembled("adr x0, #1048575", 0x707FFFE0), "ADR", 0, 1048575, false},
        {assembled("adrp x0, #4096", 0xB0000000), "ADRP", 0, 4096, true},
        // immhi:immlo all ones is the page below.
        {assembled("adrp x8, #-4096", 0xF0FFFFE8), "ADRP", 8, -4096, true},
        // immhi:immlo = 0x100000 is the most negative page offset, -4 GiB.
        {assembled("adrp x0, #-4294967296", 0x90800000), "ADRP", 0, -(int64_t{1} << 32), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.text);
        const int32_t* address = placeWord(c.word.word);
        Instruction inst(address);
        auto pc = reinterpret_cast<int64_t>(address);
        int64_t base = c.page ? (pc & ~int64_t{0xFFF}) : pc;
        // On a page boundary the instruction and its page have the same address, and an ADRP that
        // wrongly added to the instruction's address would still pass.
        ASSERT_NE(pc & 0xFFF, 0) << "the slot must not be page aligned";
        // imm stays the offset while result is the final address. From page offset 0x7FC, adr #-4
        // gives the page plus 0x7F8 and adrp #4096 the page plus 0x1000.
        expectRecord(inst, {.kinds = {kImmediate, "PC-rel. addressing", c.name},
                            .Rd = c.Rd,
                            .numSources = 0,
                            .imm = c.imm,
                            .result = base + c.imm});
    }
}

TEST(DecoderBranch, DirectBranchTargetsAreAbsolute) {
    struct Case {
        emberline::testing::AssembledWord word;
        const char* kind;
        int64_t offset;
    };
    // The 26-bit field counts words: 0x400 makes 4096 bytes. The last two rows are the ends of the
    // reach, with just the sign bit set and with all bits but the sign set. Offset 0 is a branch
    // to itself and must give the instruction's own address.
    const Case cases[] = {
        {assembled("b #0", 0x14000000), "B", 0},
        {assembled("b #4096", 0x14000400), "B", 4096},
        {assembled("b #-134217728", 0x16000000), "B", -134217728},
        {assembled("b #134217724", 0x15FFFFFF), "B", 134217724},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.text);
        const int32_t* address = placeWord(c.word.word);
        expectRecord(Instruction(address), {.kinds = {kBranches, kBranchImmediate, c.kind},
                                            .Rd = -1,
                                            .numSources = 0,
                                            .imm = reinterpret_cast<int64_t>(address) + c.offset,
                                            .branchType = 6});
    }
}

// With an offset of 8 the target (pc + 8) and the return address (pc + 4) differ, so swapping imm
// and result would fail; an offset of 4 would hide it.
TEST(DecoderBranch, BranchWithLinkWritesTheReturnAddressToX30) {
    const int32_t* address = placeWord(assembled("bl #8", 0x94000002).word);
    auto pc = reinterpret_cast<int64_t>(address);
    expectRecord(Instruction(address), {.kinds = {kBranches, kBranchImmediate, "BL"},
                                        .Rd = 30,
                                        .numSources = 0,
                                        .imm = pc + 8,
                                        .result = pc + 4,
                                        .branchType = 1});
}

// B.cond's target is its own address plus the offset, to the ends of its
// reach (+1 MiB - 4 and -1 MiB), and it keeps its condition.
TEST(DecoderBranch, ConditionalBranchTargetsAreAbsolute) {
    struct Case {
        emberline::testing::AssembledWord word;
        int64_t offset;
        int cond;
    };
    // The condition is the low four bits: 0x54FFFFC1 ends in 1 (NE), 0x5480000B in 11 (LT). The
    // offset is the signed 19-bit field above bit 4, times four: 0x7FFFE is -2, so -8 bytes.
    const Case cases[] = {
        {assembled("b.ne #-8", 0x54FFFFC1), -8, 1},
        {assembled("b.eq #1048572", 0x547FFFE0), 1048572, 0},
        {assembled("b.lt #-1048576", 0x5480000B), -1048576, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.text);
        const int32_t* address = placeWord(c.word.word);
        // The branch type is the same 6 as for a plain B; kind and cond tell the two apart.
        expectRecord(Instruction(address), {.kinds = {kBranches, kConditionalBranch, "B.cond"},
                                            .Rd = -1,
                                            .numSources = 0,
                                            .imm = reinterpret_cast<int64_t>(address) + c.offset,
                                            .branchType = 6,
                                            .cond = c.cond});
    }
}

} // namespace
