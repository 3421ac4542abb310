// Register data processing and loads and stores: records decoded from real
// assembler words.

#include <gtest/gtest.h>

#include "decoder-cases.hpp"
#include "instruction-parsing.hpp"

namespace {

using emberline::testing::assembled;
using emberline::testing::DecoderCase;
using emberline::testing::DecoderRecord;
using emberline::testing::DecoderRows;
using emberline::testing::withBits;

constexpr const char* kUnallocated = "UNALLOCATED";
constexpr const char* kRegister = "Data Processing -- Register";
constexpr const char* kLogicalShifted = "Logical (shifted register)";
constexpr const char* kAddSubShifted = "Add/subtract (shifted register)";
constexpr const char* kAddSubExtended = "Add/subtract (extended register)";
constexpr const char* kSelect = "Conditional select";
constexpr const char* kThreeSource = "Data-processing (3 source)";
constexpr const char* kLoadsStores = "Loads and Stores";
constexpr const char* kNoAllocatePair = "Load/store no-allocate pair (offset)";
constexpr const char* kPairPost = "Load/store register pair (post-indexed)";
constexpr const char* kPairOffset = "Load/store register pair (offset)";
constexpr const char* kPairPre = "Load/store register pair (pre-indexed)";
constexpr const char* kUnsignedOffset = "Load/store register (unsigned immediate)";
constexpr const char* kPostIndexed = "Load/store register (immediate post-indexed)";
constexpr const char* kPreIndexed = "Load/store register (immediate pre-indexed)";
constexpr const char* kRegisterOffset = "Load/store register (register offset)";

constexpr DecoderRows registerGroup{kRegister};
constexpr DecoderRows logicalShifted{kRegister, kLogicalShifted};
constexpr DecoderRows addSubShifted{kRegister, kAddSubShifted};
constexpr DecoderRows addSubExtended{kRegister, kAddSubExtended};
constexpr DecoderRows conditionalSelect{kRegister, kSelect};
constexpr DecoderRows threeSource{kRegister, kThreeSource};
constexpr DecoderRows loadsStoresGroup{kLoadsStores};
constexpr DecoderRows noAllocatePair{kLoadsStores, kNoAllocatePair};
constexpr DecoderRows pairPostIndexed{kLoadsStores, kPairPost};
constexpr DecoderRows pairOffset{kLoadsStores, kPairOffset};
constexpr DecoderRows pairPreIndexed{kLoadsStores, kPairPre};
constexpr DecoderRows unsignedOffset{kLoadsStores, kUnsignedOffset};
constexpr DecoderRows postIndexed{kLoadsStores, kPostIndexed};
constexpr DecoderRows preIndexed{kLoadsStores, kPreIndexed};
constexpr DecoderRows registerOffset{kLoadsStores, kRegisterOffset};

const DecoderCase kLogicalShiftedRegisterRows[] = {
    logicalShifted("mov x0, x1", 0xAA0103E0, "MOV (register)", "Rd=0 Rs=1 imm=0 shift=lsl"),
    logicalShifted("mov w0, w1", 0x2A0103E0, "MOV (register)", "Rd=0 Rs=1 imm=0 shift=lsl"),
    logicalShifted("mov x0, xzr", 0xAA1F03E0, "MOV (register)", "Rd=0 Rs=none imm=0 result=0 shift=lsl"),
    logicalShifted("orr x0, x1, x2, lsl #3", 0xAA020C20, "ORR (shifted register) — 64-bit",
                   "Rd=0 Rs=1,2 imm=3 shift=lsl"),
    // Rn = XZR, but a shift amount or a shift other than LSL is not the MOV alias.
    logicalShifted("orr w0, wzr, w1, lsl #2", 0x2A010BE0, "ORR (shifted register) — 32-bit",
                   "Rd=0 Rs=31,1 imm=2 shift=lsl"),
    logicalShifted("orr x0, xzr, x1, lsr #0", 0xAA4103E0, "ORR (shifted register) — 64-bit",
                   "Rd=0 Rs=31,1 imm=0 shift=lsr"),
    logicalShifted("orr x0, x1, x2, lsl #32", 0xAA028020, "ORR (shifted register) — 64-bit",
                   "Rd=0 Rs=1,2 imm=32 shift=lsl"),
    // A 32-bit operand shifted by 32 or more is unallocated, whatever the operation.
    logicalShifted(withBits(assembled("orr w0, w1, w2", 0x2A020020), 15, 15, 1), kUnallocated,
                   "Rd=0 Rs=1,2 imm=32 shift=lsl invalid"),
    logicalShifted(withBits(assembled("and w0, w1, w2, lsl #31", 0x0A027C20), 15, 15, 1), kUnallocated,
                   "Rd=0 Rs=1,2 imm=63 shift=lsl invalid"),
    // Only ORR is named: the others keep what the class set.
    logicalShifted.stops("and x0, x1, x2", 0x8A020020, "Rd=0 Rs=1,2 imm=0 shift=lsl"),
    logicalShifted.stops("orn x0, x1, x2", 0xAA220020, "Rd=0 Rs=1,2 imm=0 shift=lsl"),
};
INSTANTIATE_TEST_SUITE_P(LogicalShiftedRegister, DecoderRecord,
                         ::testing::ValuesIn(kLogicalShiftedRegisterRows));

const DecoderCase kAddSubtractShiftedRegisterRows[] = {
    addSubShifted("add x0, x1, x2, lsr #4", 0x8B421020, "ADD (shifted register) — 64-bit",
                  "Rd=0 Rs=1,2 imm=4 shift=lsr"),
    addSubShifted("add x0, x1, x2, asr #63", 0x8B82FC20, "ADD (shifted register) — 64-bit",
                  "Rd=0 Rs=1,2 imm=63 shift=asr"),
    addSubShifted("add w0, w1, w2, lsl #31", 0x0B027C20, "ADD (shifted register) — 32-bit",
                  "Rd=0 Rs=1,2 imm=31 shift=lsl"),
    addSubShifted("adds x3, x4, x5", 0xAB050083, "ADDS (shifted register) — 64-bit",
                  "Rd=3 Rs=4,5 imm=0 shift=lsl"),
    addSubShifted("cmn x1, x2", 0xAB02003F, "CMN (shifted register)", "Rd=-1 Rs=1,2 imm=0 shift=lsl"),
    addSubShifted("sub w0, w1, w2", 0x4B020020, "SUB (shifted register) — 32-bit",
                  "Rd=0 Rs=1,2 imm=0 shift=lsl"),
    addSubShifted("cmp x0, x1", 0xEB01001F, "CMP (shifted register)", "Rd=-1 Rs=0,1 imm=0 shift=lsl"),
    // SUBS tests Rd before Rn.
    addSubShifted("cmp xzr, x1", 0xEB0103FF, "CMP (shifted register)", "Rd=-1 Rs=31,1 imm=0 shift=lsl"),
    addSubShifted("neg x0, x1", 0xCB0103E0, "NEG (shifted register)", "Rd=0 Rs=1 imm=0 shift=lsl"),
    addSubShifted("negs x0, x1", 0xEB0103E0, "NEGS", "Rd=0 Rs=1 imm=0 shift=lsl"),
    // Shift 11, and a 32-bit shift of 32 or more.
    addSubShifted(withBits(assembled("add x0, x1, x2, asr #63", 0x8B82FC20), 23, 22, 0b11), kUnallocated,
                  "Rd=0 Rs=1,2 imm=63 shift=ror invalid"),
    addSubShifted(withBits(assembled("add w0, w1, w2, lsl #31", 0x0B027C20), 15, 15, 1), kUnallocated,
                  "Rd=0 Rs=1,2 imm=63 shift=lsl invalid"),
};
INSTANTIATE_TEST_SUITE_P(AddSubtractShiftedRegister, DecoderRecord,
                         ::testing::ValuesIn(kAddSubtractShiftedRegisterRows));

const DecoderCase kAddSubtractExtendedRegisterRows[] = {
    addSubExtended("add x0, sp, w1, uxtw", 0x8B2143E0, "ADD (shifted register) — 64-bit",
                   "Rd=0 Rs=31,1 imm=0 extend=uxtw RdSP Rs0SP"),
    // UXTX on SP (64-bit) and UXTW on WSP (32-bit) are the LSL form.
    addSubExtended("add x0, sp, x1", 0x8B2163E0, "ADD (shifted register) — 64-bit",
                   "Rd=0 Rs=31,1 imm=0 shift=lsl extend=uxtx RdSP Rs0SP"),
    addSubExtended("add w0, wsp, w1", 0x0B2143E0, "ADD (shifted register) — 32-bit",
                   "Rd=0 Rs=31,1 imm=0 shift=lsl extend=uxtw RdSP Rs0SP"),
    addSubExtended("adds x0, x1, w2, sxtw #2", 0xAB22C820, "ADDS (shifted register) — 64-bit",
                   "Rd=0 Rs=1,2 imm=2 extend=sxtw Rs0SP"),
    // Rn = 31 is SP here, so SUB and SUBS from it are no negations: SP is a source.
    addSubExtended("sub x0, sp, x1", 0xCB2163E0, "SUB (shifted register) — 64-bit",
                   "Rd=0 Rs=31,1 imm=0 shift=lsl extend=uxtx RdSP Rs0SP"),
    addSubExtended("sub w0, wsp, w1, sxtb", 0x4B2183E0, "SUB (shifted register) — 32-bit",
                   "Rd=0 Rs=31,1 imm=0 extend=sxtb RdSP Rs0SP"),
    addSubExtended("subs x0, sp, x1", 0xEB2163E0, "SUBS (shifted register) — 64-bit",
                   "Rd=0 Rs=31,1 imm=0 shift=lsl extend=uxtx Rs0SP"),
    addSubExtended("cmp sp, x1", 0xEB2163FF, "CMP (shifted register)",
                   "Rd=-1 Rs=31,1 imm=0 shift=lsl extend=uxtx Rs0SP"),
    // A left shift above 4, and opt other than 00.
    addSubExtended(withBits(assembled("add x0, sp, w1, uxtw", 0x8B2143E0), 12, 10, 5), kUnallocated,
                   "Rd=0 Rs=31,1 imm=5 extend=uxtw invalid RdSP Rs0SP"),
    addSubExtended(withBits(assembled("add x0, sp, w1, uxtw", 0x8B2143E0), 23, 22, 0b01), kUnallocated,
                   "Rd=0 Rs=31,1 imm=0 extend=uxtw invalid RdSP Rs0SP"),
};
INSTANTIATE_TEST_SUITE_P(AddSubtractExtendedRegister, DecoderRecord,
                         ::testing::ValuesIn(kAddSubtractExtendedRegisterRows));

const DecoderCase kConditionalSelectRows[] = {
    conditionalSelect("csel x0, x1, x2, eq", 0x9A820020, "CSEL — 64-bit", "Rd=0 Rs=1,2 cond=0"),
    conditionalSelect("csinc w0, w1, w2, ne", 0x1A821420, "CSINC — 32-bit", "Rd=0 Rs=1,2 cond=1"),
    conditionalSelect("csinv x0, x1, x2, lt", 0xDA82B020, "CSINV — 64-bit", "Rd=0 Rs=1,2 cond=11"),
    conditionalSelect("csneg x0, x1, x2, gt", 0xDA82C420, "CSNEG — 64-bit", "Rd=0 Rs=1,2 cond=12"),
    conditionalSelect("cset x0, eq", 0x9A9F17E0, "CSINC — 64-bit", "Rd=0 Rs=31,31 cond=1"),
    conditionalSelect(withBits(assembled("csel x0, x1, x2, eq", 0x9A820020), 29, 29, 1), kUnallocated,
                      "Rd=0 Rs=1,2 cond=0 invalid"),
    conditionalSelect(withBits(assembled("csel x0, x1, x2, eq", 0x9A820020), 11, 11, 1), kUnallocated,
                      "Rd=0 Rs=1,2 cond=0 invalid"),
};
INSTANTIATE_TEST_SUITE_P(ConditionalSelect, DecoderRecord, ::testing::ValuesIn(kConditionalSelectRows));

const DecoderCase kDataProcessing3SourceRows[] = {
    threeSource("madd x0, x1, x2, xzr", 0x9B027C20, "MUL", "Rd=0 Rs=1,2"),
    threeSource("mul w0, w1, w2", 0x1B027C20, "MUL", "Rd=0 Rs=1,2"),
    threeSource("madd x0, x1, x2, x3", 0x9B020C20, "MADD — 64-bit", "Rd=0 Rs=1,2,3"),
    threeSource("msub w0, w1, w2, w3", 0x1B028C20, "MSUB — 32-bit", "Rd=0 Rs=1,2,3"),
    threeSource("mneg x0, x1, x2", 0x9B02FC20, "MNEG", "Rd=0 Rs=1,2"),
    threeSource("smull x0, w1, w2", 0x9B227C20, "SMULL", "Rd=0 Rs=1,2"),
    threeSource("smaddl x0, w1, w2, x3", 0x9B220C20, "SMADDL", "Rd=0 Rs=1,2,3"),
    threeSource("smnegl x0, w1, w2", 0x9B22FC20, "SMNEGL", "Rd=0 Rs=1,2"),
    threeSource("smsubl x0, w1, w2, x3", 0x9B228C20, "SMSUBL", "Rd=0 Rs=1,2,3"),
    threeSource("umull x0, w1, w2", 0x9BA27C20, "UMULL", "Rd=0 Rs=1,2"),
    threeSource("umaddl x0, w1, w2, x3", 0x9BA20C20, "UMADDL", "Rd=0 Rs=1,2,3"),
    threeSource("umnegl x0, w1, w2", 0x9BA2FC20, "UMNEGL", "Rd=0 Rs=1,2"),
    threeSource("umsubl x0, w1, w2, x3", 0x9BA28C20, "UMSUBL", "Rd=0 Rs=1,2,3"),
    threeSource("smulh x0, x1, x2", 0x9B427C20, "SMULH", "Rd=0 Rs=1,2"),
    threeSource("umulh x0, x1, x2", 0x9BC27C20, "UMULH", "Rd=0 Rs=1,2"),
    // SMULH with an addend, and a widening multiply with sf = 0.
    threeSource(withBits(assembled("smulh x0, x1, x2", 0x9B427C20), 14, 10, 3), kUnallocated,
                "Rd=0 Rs=1,2,3 invalid"),
    threeSource(withBits(assembled("smull x0, w1, w2", 0x9B227C20), 31, 31, 0), kUnallocated,
                "Rd=0 Rs=1,2 invalid"),
};
INSTANTIATE_TEST_SUITE_P(DataProcessing3Source, DecoderRecord,
                         ::testing::ValuesIn(kDataProcessing3SourceRows));

const DecoderCase kUnclassifiedRegisterClassesRows[] = {
    registerGroup.stops("adc x0, x1, x2", 0x9A020020),
    registerGroup.stops("udiv x0, x1, x2", 0x9AC20820),
    registerGroup.stops("ccmp x0, #1, #0, eq", 0xFA410800),
};
INSTANTIATE_TEST_SUITE_P(UnclassifiedRegisterClasses, DecoderRecord,
                         ::testing::ValuesIn(kUnclassifiedRegisterClassesRows));

const DecoderCase kUnsignedOffsetRows[] = {
    unsignedOffset("ldr x0, [x1, #16]", 0xF9400820, "LDR (immediate) — 64-bit", "Rd=0 Rs=1 imm=16 Rs0SP"),
    unsignedOffset("ldr w0, [x1, #12]", 0xB9400C20, "LDR (immediate) — 32-bit", "Rd=0 Rs=1 imm=12 Rs0SP"),
    unsignedOffset("ldrb w0, [x1, #1]", 0x39400420, "LDRB (immediate)", "Rd=0 Rs=1 imm=1 Rs0SP"),
    unsignedOffset("ldrh w0, [x1, #4]", 0x79400820, "LDRH (immediate)", "Rd=0 Rs=1 imm=4 Rs0SP"),
    unsignedOffset("ldrsb x0, [x1, #3]", 0x39800C20, "LDRSB (immediate) — 64-bit", "Rd=0 Rs=1 imm=3 Rs0SP"),
    unsignedOffset("ldrsb w0, [x1, #1]", 0x39C00420, "LDRSB (immediate) — 32-bit", "Rd=0 Rs=1 imm=1 Rs0SP"),
    unsignedOffset("ldrsh x0, [x1, #2]", 0x79800420, "LDRSH (immediate) — 64-bit", "Rd=0 Rs=1 imm=2 Rs0SP"),
    unsignedOffset("ldrsh w0, [x1, #6]", 0x79C00C20, "LDRSH (immediate) — 32-bit", "Rd=0 Rs=1 imm=6 Rs0SP"),
    unsignedOffset("ldrsw x0, [x1, #4]", 0xB9800420, "LDRSW (immediate)", "Rd=0 Rs=1 imm=4 Rs0SP"),
    unsignedOffset("prfm pldl1keep, [x1, #8]", 0xF9800420, "PRFM (immediate)", "Rd=0 Rs=1 imm=8 Rs0SP"),
    unsignedOffset("strb w0, [x1, #5]", 0x39001420, "STRB (immediate)", "Rd=1 Rs=0 imm=5 RdSP"),
    unsignedOffset("strh w0, [x1, #2]", 0x79000420, "STRH (immediate)", "Rd=1 Rs=0 imm=2 RdSP"),
    unsignedOffset("str w0, [x1, #8]", 0xB9000820, "STR (immediate) — 32-bit", "Rd=1 Rs=0 imm=8 RdSP"),
    unsignedOffset("str x0, [sp, #8]", 0xF90007E0, "STR (immediate) — 64-bit", "Rd=31 Rs=0 imm=8 RdSP"),
    // size 10 with opc 11.
    unsignedOffset(withBits(assembled("ldrsw x0, [x1, #4]", 0xB9800420), 23, 22, 0b11), kUnallocated,
                   "Rd=0 Rs=1 imm=4 invalid Rs0SP"),
    // A SIMD&FP register stops at the class, with no register numbers.
    unsignedOffset.stops("ldr d0, [x1, #8]", 0xFD400420, "Rs=-1 imm=8"),
};
INSTANTIATE_TEST_SUITE_P(UnsignedOffset, DecoderRecord, ::testing::ValuesIn(kUnsignedOffsetRows));

const DecoderCase kPreAndPostIndexedRows[] = {
    preIndexed("str x0, [sp, #-16]!", 0xF81F0FE0, "STR (immediate) — 64-bit",
               "Rd=31 Rs=0 imm=-16 RdSP writeback"),
    preIndexed("ldr x0, [x1, #8]!", 0xF8408C20, "LDR (immediate) — 64-bit",
               "Rd=0 Rs=1 imm=8 Rs0SP writeback"),
    preIndexed("ldrsh x0, [x1, #-2]!", 0x789FEC20, "LDRSH (immediate) — 64-bit",
               "Rd=0 Rs=1 imm=-2 Rs0SP writeback"),
    postIndexed("ldrsb w0, [x1], #1", 0x38C01420, "LDRSB (immediate) — 32-bit",
                "Rd=0 Rs=1 imm=1 Rs0SP writeback postIndex"),
    postIndexed("str w0, [x1], #4", 0xB8004420, "STR (immediate) — 32-bit",
                "Rd=1 Rs=0 imm=4 RdSP writeback postIndex"),
    // The 9-bit offset's extremes.
    preIndexed("ldr x0, [x1, #255]!", 0xF84FFC20, "LDR (immediate) — 64-bit",
               "Rd=0 Rs=1 imm=255 Rs0SP writeback"),
    preIndexed("ldrb w0, [x1, #-256]!", 0x38500C20, "LDRB (immediate)", "Rd=0 Rs=1 imm=-256 Rs0SP writeback"),
    postIndexed("str x0, [x1], #-256", 0xF8100420, "STR (immediate) — 64-bit",
                "Rd=1 Rs=0 imm=-256 RdSP writeback postIndex"),
    preIndexed.stops("ldr q0, [sp, #-16]!", 0x3CDF0FE0, "Rs=-1 imm=-16 writeback"),
    // Unscaled and unprivileged forms stop at the group with their offset.
    loadsStoresGroup.stops("ldur x0, [x1, #-8]", 0xF85F8020, "imm=-8"),
    loadsStoresGroup.stops("ldtr x0, [x1]", 0xF8400820, "imm=0"),
    loadsStoresGroup.stops("ldur x0, [x1, #-256]", 0xF8500020, "imm=-256"),
    loadsStoresGroup.stops("stur w0, [x1, #255]", 0xB80FF020, "imm=255"),
};
INSTANTIATE_TEST_SUITE_P(PreAndPostIndexed, DecoderRecord, ::testing::ValuesIn(kPreAndPostIndexedRows));

const DecoderCase kRegisterOffsetRows[] = {
    registerOffset("ldr x0, [x1, x2, lsl #3]", 0xF8627820, "LDR (register) — 64-bit",
                   "Rd=0 Rs=1,2 imm=3 shift=lsl extend=uxtx Rs0SP"),
    registerOffset("ldr w0, [x1, w2, uxtw #2]", 0xB8625820, "LDR (register) — 32-bit",
                   "Rd=0 Rs=1,2 imm=2 extend=uxtw Rs0SP"),
    registerOffset("str x0, [x1, x2]", 0xF8226820, "STR (register) — 64-bit",
                   "Rd=1 Rs=0,2 imm=0 shift=lsl extend=uxtx RdSP"),
    registerOffset("str w0, [x1, x2, lsl #2]", 0xB8227820, "STR (register) — 32-bit",
                   "Rd=1 Rs=0,2 imm=2 shift=lsl extend=uxtx RdSP"),
    // Byte sizes name the shifted (LSL) and the extended index apart.
    registerOffset("strb w0, [x1, x2]", 0x38226820, "STRB (register) — shifted register",
                   "Rd=1 Rs=0,2 imm=0 shift=lsl extend=uxtx RdSP"),
    registerOffset("ldrb w0, [x1, x2]", 0x38626820, "LDRB (register) — shifted register",
                   "Rd=0 Rs=1,2 imm=0 shift=lsl extend=uxtx Rs0SP"),
    registerOffset("ldrb w0, [x1, w2, sxtw]", 0x3862C820, "LDRB (register) — extended register",
                   "Rd=0 Rs=1,2 imm=0 extend=sxtw Rs0SP"),
    registerOffset("ldrsb x0, [x1, x2]", 0x38A26820, "LDRSB (register) — 64-bit with shifted register offset",
                   "Rd=0 Rs=1,2 imm=0 shift=lsl extend=uxtx Rs0SP"),
    registerOffset("ldrsb x0, [x1, w2, sxtw]", 0x38A2C820,
                   "LDRSB (register) — 64-bit with extended register offset",
                   "Rd=0 Rs=1,2 imm=0 extend=sxtw Rs0SP"),
    registerOffset("ldrsb w0, [x1, w2, uxtw]", 0x38E24820,
                   "LDRSB (register) — 32-bit with extended register offset",
                   "Rd=0 Rs=1,2 imm=0 extend=uxtw Rs0SP"),
    registerOffset("strh w0, [x1, x2]", 0x78226820, "STRH (register)",
                   "Rd=1 Rs=0,2 imm=0 shift=lsl extend=uxtx RdSP"),
    registerOffset("ldrh w0, [x1, x2, lsl #1]", 0x78627820, "LDRH (register)",
                   "Rd=0 Rs=1,2 imm=1 shift=lsl extend=uxtx Rs0SP"),
    registerOffset("ldrsh x0, [x1, x2]", 0x78A26820, "LDRSH (register) — 64-bit",
                   "Rd=0 Rs=1,2 imm=0 shift=lsl extend=uxtx Rs0SP"),
    registerOffset("ldrsh w0, [x1, x2, lsl #1]", 0x78E27820, "LDRSH (register) — 32-bit",
                   "Rd=0 Rs=1,2 imm=1 shift=lsl extend=uxtx Rs0SP"),
    registerOffset("ldrsw x0, [x1, x2, lsl #2]", 0xB8A27820, "LDRSW (register)",
                   "Rd=0 Rs=1,2 imm=2 shift=lsl extend=uxtx Rs0SP"),
    registerOffset("prfm pldl1keep, [x1, x2]", 0xF8A26820, "PRFM (register)",
                   "Rd=0 Rs=1,2 imm=0 shift=lsl extend=uxtx Rs0SP"),
    // option<1> = 0 is unallocated; a SIMD&FP register stops at the class.
    registerOffset(withBits(assembled("ldr x0, [x1, x2, lsl #3]", 0xF8627820), 14, 14, 0), kUnallocated,
                   "Rs=-1,2 imm=3 extend=uxth invalid"),
    registerOffset.stops("ldr d0, [x1, x2]", 0xFC626820, "Rs=-1,2 imm=0 shift=lsl extend=uxtx"),
};
INSTANTIATE_TEST_SUITE_P(RegisterOffset, DecoderRecord, ::testing::ValuesIn(kRegisterOffsetRows));

const DecoderCase kPairsRows[] = {
    pairPostIndexed("ldp x29, x30, [sp], #16", 0xA8C17BFD, "LDP — 64-bit",
                    "Rd=29 Rd2=30 Rs=31 Rs0SP writeback postIndex"),
    pairPreIndexed("stp x29, x30, [sp, #-16]!", 0xA9BF7BFD, "STP — 64-bit", "Rd=31 Rs=29,30 RdSP writeback"),
    pairOffset("ldp w0, w1, [x2, #8]", 0x29410440, "LDP — 32-bit", "Rd=0 Rd2=1 Rs=2 Rs0SP"),
    pairOffset("ldpsw x0, x1, [x2]", 0x69400440, "LDPSW", "Rd=0 Rd2=1 Rs=2 Rs0SP"),
    pairOffset("stp w1, w2, [x3, #4]", 0x29008861, "STP — 32-bit", "Rd=3 Rs=1,2 RdSP"),
    // A stored register 31 is XZR; only the base may be SP.
    pairPreIndexed("stp xzr, x1, [sp, #-16]!", 0xA9BF07FF, "STP — 64-bit", "Rd=31 Rs=31,1 RdSP writeback"),
    pairOffset("stgp x0, x1, [x2]", 0x69000440, "STGP", "Rd=2 Rs=0,1 RdSP"),
    pairPostIndexed(withBits(assembled("ldp x29, x30, [sp], #16", 0xA8C17BFD), 31, 30, 0b11), kUnallocated,
                    "invalid writeback postIndex"),
    noAllocatePair.stops("ldnp x0, x1, [x2]", 0xA8400440),
    pairOffset.stops("ldp d0, d1, [sp]", 0x6D4007E0),
};
INSTANTIATE_TEST_SUITE_P(Pairs, DecoderRecord, ::testing::ValuesIn(kPairsRows));

const DecoderCase kUnclassifiedMemoryClassesRows[] = {
    loadsStoresGroup.stops("ldr x0, #8", 0x58000040),
    loadsStoresGroup.stops("ldxr x0, [x1]", 0xC85F7C20),
    loadsStoresGroup.stops("ldadd x0, x1, [x2]", 0xF8200041),
    loadsStoresGroup.stops("ldraa x0, [x1]", 0xF8200420),
};
INSTANTIATE_TEST_SUITE_P(UnclassifiedMemoryClasses, DecoderRecord,
                         ::testing::ValuesIn(kUnclassifiedMemoryClassesRows));

} // namespace
