// The instruction classes discovery's routes read, and what the registers hold
// through a walk. The words are llvm-mc's for the assembler text beside them,
// each decoded at address 0.

#include <gtest/gtest.h>

#include <string>

#include "il2cpp-functions/code-reading.hpp"

namespace {

using emberline::binding::code::decode;
using emberline::binding::code::Decoded;
using emberline::binding::code::Op;
using emberline::binding::code::Registers;
using emberline::binding::code::Value;

struct Row {
    const char* text;
    uint32_t word;
    Op op;
    int rd, rn, rm;  // -1: not compared
    int64_t imm;     // offset, immediate, compared value
    uint64_t target; // branch and address targets
    int size;        // bytes a load or store reads, or the shift of an add
};

TEST(CodeReading, DecodesTheClassesTheRoutesRead) {
    const Row rows[] = {
        {"adrp x9, 0x5000", 0xb0000029, Op::Adrp, 9, -1, -1, 0, 0x5000, 0},
        {"adr x10, 0x40", 0x1000020a, Op::Adr, 10, -1, -1, 0, 0x40, 0},
        {"add x9, x9, #0x730", 0x911cc129, Op::AddImm, 9, 9, -1, 0x730, 0, 0},
        {"sub w8, w8, #1", 0x51000508, Op::AddImm, 8, 8, -1, -1, 0, 0},
        {"cmp w8, #0x1d", 0x7100751f, Op::CompareImm, -1, 8, -1, 0x1d, 0, 0},
        {"cmn w0, #1", 0x3100041f, Op::CompareImm, -1, 0, -1, -1, 0, 0},
        {"add x10, x10, x11, lsl #2", 0x8b0b094a, Op::AddReg, 10, 10, 11, 0, 0, 2},
        {"ldrb w8, [x19, #10]", 0x39402a68, Op::Load, 8, 19, -1, 10, 0, 1},
        {"ldrsw x11, [x9, x8, lsl #2]", 0xb8a8792b, Op::LoadRegOffset, 11, 9, 8, 0, 0, 4},
        {"ldrb w11, [x9, x8]", 0x3868692b, Op::LoadRegOffset, 11, 9, 8, 0, 0, 1},
        {"ldr x8, [x20, #2472]", 0xf944d688, Op::Load, 8, 20, -1, 2472, 0, 8},
        {"ldur x9, [x29, #-8]", 0xf85f83a9, Op::Load, 9, 29, -1, -8, 0, 8},
        {"ldr w0, [x0]", 0xb9400000, Op::Load, 0, 0, -1, 0, 0, 4},
        {"ldp x9, x8, [x21, #16]", 0xa94122a9, Op::LoadPair, 9, 21, -1, 16, 0, 8},
        {"stp x29, x30, [sp, #-48]!", 0xa9bd7bfd, Op::StorePair, 29, 31, -1, -48, 0, 8},
        {"mov x19, x0", 0xaa0003f3, Op::MovReg, 19, -1, 0, 0, 0, 0},
        {"mov w1, #1", 0x52800021, Op::MovWide, 1, -1, -1, 1, 0, 0},
        {"b 0x100", 0x14000040, Op::Branch, -1, -1, -1, 0, 0x100, 0},
        {"bl 0x100", 0x94000040, Op::Call, -1, -1, -1, 0, 0x100, 0},
        {"b.eq 0x20", 0x54000100, Op::CondBranch, -1, -1, -1, 0, 0x20, 0},
        {"tbnz w0, #31, 0x40", 0x37f80200, Op::TestBranch, 0, -1, -1, 0, 0x40, 0},
        {"ret", 0xd65f03c0, Op::Return, -1, -1, -1, 0, 0, 0},
        {"br x10", 0xd61f0140, Op::BranchReg, -1, 10, -1, 0, 0, 0},
        {"blr x8", 0xd63f0100, Op::CallReg, -1, 8, -1, 0, 0, 0},
        {"nop", 0xd503201f, Op::Hint, -1, -1, -1, 0, 0, 0},
        {"udf #0", 0x00000000, Op::Padding, -1, -1, -1, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Decoded inst = decode(row.word, 0);
        EXPECT_EQ(inst.op, row.op);
        if (row.rd >= 0) {
            EXPECT_EQ(inst.rd, row.rd);
        }
        if (row.rn >= 0) {
            EXPECT_EQ(inst.rn, row.rn);
        }
        if (row.rm >= 0) {
            EXPECT_EQ(inst.rm, row.rm);
        }
        EXPECT_EQ(inst.imm, row.imm);
        EXPECT_EQ(inst.target, row.target);
        if (row.op == Op::AddReg) {
            EXPECT_EQ(inst.shift, row.size);
        } else if (row.size != 0) {
            EXPECT_EQ(inst.size, row.size);
        }
    }
    // GCC's jump tables: bytes loaded unsigned, sign-extended in the add.
    Decoded gccAdd = decode(0x8b208820 /* add x0, x1, w0, sxtb #2 */, 0);
    EXPECT_EQ(gccAdd.op, Op::AddReg);
    EXPECT_EQ(gccAdd.shift, 2);
    EXPECT_EQ(gccAdd.extendBits, 8);
    EXPECT_TRUE(gccAdd.extendSigned);
    EXPECT_TRUE(decode(0xb8a8792b, 0).signedLoad) << "ldrsw";
    EXPECT_TRUE(decode(0xa9bd7bfd, 0).writeback) << "stp pre-index";
    EXPECT_FALSE(decode(0x7100751f, 0).wide) << "cmp w8";
}

// A B.cond tests the flags of the last instruction that set them: every
// flag-setting form is marked, whatever class it is decoded as, and no other.
TEST(CodeReading, TheInstructionsThatSetTheFlagsAreMarked) {
    const struct {
        const char* text;
        uint32_t word;
        bool setsFlags;
    } rows[] = {
        {"cmp w8, #0x1d", 0x7100751f, true},
        {"subs w9, w8, #1", 0x71000509, true},
        {"adds x0, x1, x2", 0xab020020, true},
        {"cmp x1, w2, uxtw", 0xeb22403f, true},
        {"tst w1, #1", 0x7200003f, true},
        {"tst x1, x2", 0xea02003f, true},
        {"bics x0, x1, x2", 0xea220020, true},
        {"ccmp w1, #0, #0, eq", 0x7a400820, true},
        {"ccmn x1, x2, #4, ne", 0xba421024, true},
        {"adcs x0, x1, x2", 0xba020020, true},
        {"sbcs w0, w1, w2", 0x7a020020, true},
        {"fcmp d0, d1", 0x1e612000, true},
        {"fcmpe s0, #0.0", 0x1e202018, true},
        {"fccmp d0, d1, #0, eq", 0x1e610400, true},
        {"sub w8, w8, #1", 0x51000508, false},
        {"and w1, w1, #1", 0x12000021, false},
        {"and x1, x1, x2", 0x8a020021, false},
        {"adc x0, x1, x2", 0x9a020020, false},
        {"csel w0, w1, w2, eq", 0x1a820020, false},
        {"fadd d0, d1, d2", 0x1e622820, false},
        {"fcsel d0, d1, d2, eq", 0x1e620c20, false},
        {"mov x19, x0", 0xaa0003f3, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(decode(row.word, 0).setsFlags, row.setsFlags) << row.text;
}

// A register-offset load's index is 32-bit when it is extended from Wm (UXTW,
// SXTW), whatever the size loaded, which is what bit 31 is there.
TEST(CodeReading, ARegisterOffsetIndexIsAsWideAsItsRegister) {
    const struct {
        const char* text;
        uint32_t word;
        bool wide;
    } rows[] = {
        {"ldr x9, [x10, w0, sxtw #3]", 0xf860d949, false},
        {"ldrb w9, [x10, w0, uxtw]", 0x38604949, false},
        {"ldrb w9, [x10, x0]", 0x38606949, true},
        {"ldr x9, [x10, x0, lsl #3]", 0xf8607949, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        Decoded inst = decode(row.word, 0);
        EXPECT_EQ(inst.op, Op::LoadRegOffset);
        EXPECT_EQ(inst.rm, 0);
        EXPECT_EQ(inst.wide, row.wide);
    }
}

// The start of a class-of-type switch: the argument copied, its type code
// read and biased; a call keeps the callee-saved copy and the rest is lost.
TEST(CodeReading, RegistersFollowTheArgumentThroughCopiesLoadsAndCalls) {
    Registers regs;
    for (uint32_t word : {0xaa0003f3u /* mov x19, x0 */, 0x39402a68u /* ldrb w8, [x19, #10] */,
                          0x51000508u /* sub w8, w8, #1 */})
        regs.apply(decode(word, 0));
    EXPECT_TRUE(regs[19].isArgument(0));
    const Value& code = regs[8];
    EXPECT_TRUE(code.is(Value::Kind::ArgField));
    EXPECT_EQ(code.offset, 10);
    EXPECT_EQ(code.size, 1);
    EXPECT_EQ(code.bias, 1);

    // adrp x20, page; ldr x8, [x20, #2472]: the variable's value; a field of it.
    regs.apply(decode(0xb0000034 /* adrp x20, 0x5000 */, 0));
    regs.apply(decode(0xf944d688 /* ldr x8, [x20, #2472] */, 0));
    EXPECT_TRUE(regs[8].is(Value::Kind::Loaded));
    EXPECT_EQ(regs[8].address, 0x5000u + 2472);
    regs.apply(decode(0xb9400100 /* ldr w0, [x8] */, 0));
    EXPECT_TRUE(regs[0].is(Value::Kind::Field));

    regs.apply(decode(0x94000040 /* bl 0x100 */, 0));
    EXPECT_TRUE(regs[19].isArgument(0));
    EXPECT_TRUE(regs[0].is(Value::Kind::CallResult));
    EXPECT_EQ(regs[0].address, 0x100u);
    EXPECT_TRUE(regs[8].is(Value::Kind::Unknown));
}

// Instructions that write no general register leave what the argument
// registers hold: a vector register cleared, a store through an index, a
// prefetch, a tagged pair stored, a release store. Those that write one from a
// vector register or memory lose it; a SIMD&FP load or store that writes its
// base back loses the base, an exclusive store or a compare-and-swap the
// register it writes (Rs), not the one it stores, and a pair both of its own.
TEST(CodeReading, InstructionsThatWriteNoGeneralRegisterKeepWhatTheRegistersHold) {
    const struct {
        const char* text;
        uint32_t word;
        int lost;          // the register written, or -1
        int alsoLost = -1; // a second one a pair writes
    } rows[] = {
        {"movi v0.2d, #0", 0x6f00e400, -1},
        {"fadd d0, d1, d2", 0x1e622820, -1},
        {"ldr q0, [x1]", 0x3dc00020, -1},
        {"str x1, [x2, x3]", 0xf8236841, -1},
        {"prfm pldl1keep, [x0, x1]", 0xf8a16800, -1},
        {"prfm pldl1keep, [x1, #8]", 0xf9800420, -1},
        {"prfum pldl1keep, [x1, #1]", 0xf8801020, -1},
        {"stgp x1, x2, [x3]", 0x69000861, -1},
        {"fmov x0, d1", 0x9e660020, 0},
        {"mov w0, v1.s[1]", 0x0e0c3c20, 0},
        {"ldar x0, [x1]", 0xc8dffc20, 0},
        {"stlr x0, [x1]", 0xc89ffc20, -1},
        {"ldr q0, [x1, #16]", 0x3dc00420, -1},
        {"ldp q0, q1, [x3]", 0xad400460, -1},
        {"ld1 {v0.16b}, [x1]", 0x4c407020, -1},
        {"ldr q0, [x1], #16", 0x3cc10420, 1},
        {"ldr d0, [x1, #8]!", 0xfc408c20, 1},
        {"str s0, [x2], #4", 0xbc004440, 2},
        {"ldp q0, q1, [x3], #32", 0xacc10460, 3},
        {"stp d0, d1, [x4, #-16]!", 0x6dbf0480, 4},
        {"ld1 {v0.16b}, [x1], #16", 0x4cdf7020, 1},
        {"st1 {v0.4s, v1.4s}, [x2], x3", 0x4c83a840, 2},
        {"ld1 {v0.s}[1], [x1], #4", 0x0ddf9020, 1},
        {"ld1r {v0.4s}, [x5], #4", 0x4ddfc8a0, 5},
        {"stxr w2, x0, [x1]", 0xc8027c20, 2},
        {"stlxr w3, w0, [x1]", 0x8803fc20, 3},
        {"stxp w4, x0, x1, [x2]", 0xc8240440, 4},
        {"cas x2, x0, [x1]", 0xc8a27c20, 2},
        {"casal w5, w0, [x1]", 0x88e5fc20, 5},
        {"ldxr x0, [x1]", 0xc85f7c20, 0},
        {"ldxp x0, x1, [x2]", 0xc87f0440, 0, 1},
        {"ldaxp w3, w4, [x5]", 0x887f90a3, 3, 4},
        {"casp x2, x3, x0, x1, [x4]", 0x48227c80, 2, 3},
        {"caspal w6, w7, w0, w1, [x4]", 0x0866fc80, 6, 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        Registers regs;
        regs.apply(decode(row.word, 0));
        for (unsigned reg = 0; reg <= 8; ++reg)
            EXPECT_EQ(regs[reg].isArgument(reg),
                      static_cast<int>(reg) != row.lost && static_cast<int>(reg) != row.alsoLost)
                << "x" << reg;
    }
}

} // namespace
