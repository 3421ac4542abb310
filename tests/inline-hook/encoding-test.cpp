// The hook's encoders and class tests against words from llvm-mc (every
// assembled("text", word) here is checked by the assembler).

#include <gtest/gtest.h>

#include "a64/encoders.hpp"
#include "relocation.hpp"
#include "targets.hpp"

namespace emberline::testing {
namespace {

namespace encode = a64::encode;
using inline_hook::directBranchTarget;
using inline_hook::endsFallThrough;
using inline_hook::literalLoadData;

struct EncoderCase {
    uint32_t encoded;
    uint32_t expected;
};

// Many operands sit at the ends of a field's range, where a wrong mask or sign shows. Branch and
// literal offsets are given in bytes and stored in words: b(8) stores 2. adr stores bytes
// unscaled, and adrp counts 4 KiB pages, so adrp(5, -1) is #-0x1000. The withImm encoders replace
// only the offset of an existing word: for b.ne, -8 becomes -2 in the 19-bit field while the
// condition stays.
TEST(HookEncoding, EncodersWriteWhatTheAssemblerWrites) {
    const EncoderCase cases[] = {
        {encode::b(8), assembled("b #8", 0x14000002)},
        {encode::b(-0x8000000), assembled("b #-0x8000000", 0x16000000)},
        {encode::bl(0x7fffffc), assembled("bl #0x7fffffc", 0x95FFFFFF)},
        {encode::br(17), assembled("br x17", 0xD61F0220)},
        {encode::blr(16), assembled("blr x16", 0xD63F0200)},
        {encode::adr(3, -1), assembled("adr x3, #-1", 0x70FFFFE3)},
        {encode::adr(30, 0xfffff), assembled("adr x30, #0xfffff", 0x707FFFFE)},
        {encode::adrp(5, -1), assembled("adrp x5, #-0x1000", 0xF0FFFFE5)},
        {encode::adrp(0, 0xfffff), assembled("adrp x0, #0xfffff000", 0xF07FFFE0)},
        {encode::addImmediate(7, 7, 0xfff), assembled("add x7, x7, #0xfff", 0x913FFCE7)},
        {encode::ldrLiteral(17, 8), assembled("ldr x17, #8", 0x58000051)},
        {encode::ldrLiteral(0, -4), assembled("ldr x0, #-4", 0x58FFFFE0)},
        {encode::loadFromRegister(encode::kLdr32, 3, 3), assembled("ldr w3, [x3]", 0xB9400063)},
        {encode::loadFromRegister(encode::kLdr64, 4, 4), assembled("ldr x4, [x4]", 0xF9400084)},
        {encode::loadFromRegister(encode::kLdrsw, 5, 5), assembled("ldrsw x5, [x5]", 0xB98000A5)},
        {encode::loadFromRegister(encode::kLdrS, 6, 17), assembled("ldr s6, [x17]", 0xBD400226)},
        {encode::loadFromRegister(encode::kLdrD, 7, 17), assembled("ldr d7, [x17]", 0xFD400227)},
        {encode::loadFromRegister(encode::kLdrQ, 31, 16), assembled("ldr q31, [x16]", 0x3DC0021F)},
        {encode::kNop, assembled("nop", 0xD503201F)},
        {encode::withImm19(assembled("b.ne #4", 0x54000021), -8), assembled("b.ne #-8", 0x54FFFFC1)},
        {encode::withImm19(assembled("cbnz w2, #4", 0x35000022), 0xffffc),
         assembled("cbnz w2, #0xffffc", 0x357FFFE2)},
        {encode::withImm14(assembled("tbz x9, #33, #4", 0xB6080029), -0x8000),
         assembled("tbz x9, #33, #-0x8000", 0xB60C0009)},
        {encode::withImm26(assembled("bl #4", 0x94000001), -4), assembled("bl #-4", 0x97FFFFFF)},
    };
    for (const EncoderCase& c : cases)
        EXPECT_EQ(c.encoded, c.expected) << std::hex << c.expected;
}

// offset and link are compared only where direct is true; in the other rows they are filler.
struct BranchCase {
    uint32_t word;
    bool direct;
    int64_t offset;
    bool link;
    bool endsFallThrough;
};

// B, BR and RET end the fall-through, but BL and BLR do not, because the callee returns to the
// next instruction. The condition codes AL and NV both always branch, so b.al and b.nv count as
// unconditional although they are encoded like b.eq.
TEST(HookEncoding, BranchesTheirTargetsAndWhetherTheyFallThrough) {
    // Used for arithmetic only; nothing is read there. It is large enough that the furthest
    // backward case, -0x100000, gives 0x0FF00000 and does not wrap below zero.
    constexpr uintptr_t at = 0x10000000;
    const BranchCase cases[] = {
        {assembled("b #-8", 0x17FFFFFE), true, -8, false, true},
        {assembled("bl #0x7fffffc", 0x95FFFFFF), true, 0x7fffffc, true, false},
        {assembled("b.eq #-0x100000", 0x54800000), true, -0x100000, false, false},
        {assembled("b.al #4", 0x5400002E), true, 4, false, true},
        {assembled("b.nv #4", 0x5400002F), true, 4, false, true},
        {assembled("cbz x1, #0xffffc", 0xB47FFFE1), true, 0xffffc, false, false},
        {assembled("cbnz w3, #-4", 0x35FFFFE3), true, -4, false, false},
        {assembled("tbz x0, #63, #-0x8000", 0xB6FC0000), true, -0x8000, false, false},
        {assembled("tbnz w7, #0, #0x7ffc", 0x3703FFE7), true, 0x7ffc, false, false},
        {assembled("br x3", 0xD61F0060), false, 0, false, true},
        {assembled("ret", 0xD65F03C0), false, 0, false, true},
        {assembled("retaa", 0xD65F0BFF), false, 0, false, true},
        {assembled("braaz x3", 0xD61F087F), false, 0, false, true},
        {assembled("blr x3", 0xD63F0060), false, 0, false, false},
        {assembled("blraaz x3", 0xD63F087F), false, 0, false, false},
        {assembled("adr x0, #4", 0x10000020), false, 0, false, false},
        {assembled("add x0, x1, #1", 0x91000420), false, 0, false, false},
    };
    for (const BranchCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.word);
        uintptr_t target = 0;
        bool link = false;
        EXPECT_EQ(directBranchTarget(c.word, at, target, link), c.direct);
        if (c.direct) {
            // The unsigned difference wraps for a backward branch and the cast recovers the sign:
            // 0x0FFFFFF8 - 0x10000000 becomes -8.
            EXPECT_EQ(static_cast<int64_t>(target - at), c.offset);
            EXPECT_EQ(link, c.link);
        }
        EXPECT_EQ(endsFallThrough(c.word), c.endsFallThrough);
    }
}

// bytes is what is read from memory, not the register's width: ldrsw fills a 64-bit register from
// 4 bytes.
struct LiteralCase {
    uint32_t word;
    bool load;
    int64_t offset;
    size_t bytes;
};

// prfm has the form of a literal load but only hints at the cache and delivers no data, so it
// counts as none; ldr x0, [x1] takes its address from a register and not from the PC.
TEST(HookEncoding, LiteralLoadsTheirDataAndSize) {
    constexpr uintptr_t at = 0x10000000;
    const LiteralCase cases[] = {
        {assembled("ldr w1, #-4", 0x18FFFFE1), true, -4, 4},
        {assembled("ldr x2, #0xffffc", 0x587FFFE2), true, 0xffffc, 8},
        {assembled("ldrsw x3, #-0x100000", 0x98800003), true, -0x100000, 4},
        {assembled("ldr s4, #8", 0x1C000044), true, 8, 4},
        {assembled("ldr d5, #8", 0x5C000045), true, 8, 8},
        {assembled("ldr q6, #16", 0x9C000086), true, 16, 16},
        {assembled("prfm pldl1keep, #8", 0xD8000040), false, 0, 0},
        {assembled("ldr x0, [x1]", 0xF9400020), false, 0, 0},
    };
    for (const LiteralCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.word);
        uintptr_t data = 0;
        size_t bytes = 0;
        EXPECT_EQ(literalLoadData(c.word, at, data, bytes), c.load);
        // For a word that is no literal load only the return value is checked, and the outputs may
        // hold anything.
        if (c.load) {
            EXPECT_EQ(static_cast<int64_t>(data - at), c.offset);
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

} // namespace
} // namespace emberline::testing
