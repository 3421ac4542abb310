// The named fields of the encoding header: a signed field reads its top bit as
// the sign, an unsigned one does not, at the ends of each field's range.

#include <gtest/gtest.h>

#include "a64/fields.hpp"
#include "decoder-cases.hpp"

namespace {

using emberline::testing::assembled;
using emberline::testing::AssembledWord;
namespace fields = emberline::a64::fields;

template <typename Field>
void expectField(AssembledWord word, Field field, int64_t value) {
    EXPECT_EQ(static_cast<int64_t>(field(word.word)), value) << word.text;
}

template <typename Field>
void expectBits(AssembledWord word, Field field, uint64_t bits) {
    EXPECT_EQ(static_cast<uint64_t>(field.bits(word.word)), bits) << word.text;
}

TEST(EncodingFields, SignedFieldsReadTheirTopBitAsTheSign) {
    expectField(assembled("b.eq #1048572", 0x547FFFE0), fields::condBranch::imm19, 262143);
    expectField(assembled("b.lt #-1048576", 0x5480000B), fields::condBranch::imm19, -262144);
    expectField(assembled("tbnz x1, #63, #32764", 0xB7FBFFE1), fields::testBranch::imm14, 8191);
    expectField(assembled("tbz w0, #0, #-32768", 0x36040000), fields::testBranch::imm14, -8192);
    expectField(assembled("b #134217724", 0x15FFFFFF), fields::uncondBranchImm::imm26, 33554431);
    expectField(assembled("b #-134217728", 0x16000000), fields::uncondBranchImm::imm26, -33554432);
    expectField(assembled("b #-4", 0x17FFFFFF), fields::uncondBranchImm::imm26, -1);
    expectField(assembled("ldr x0, [x1, #255]!", 0xF84FFC20), fields::loadStoreReg::imm9, 255);
    expectField(assembled("str x0, [x1], #-256", 0xF8100420), fields::loadStoreReg::imm9, -256);
    expectField(assembled("stp w0, w1, [x2, #252]", 0x291F8440), fields::loadStorePair::imm7, 63);
    expectField(assembled("ldp x0, x1, [x2, #-512]", 0xA9600440), fields::loadStorePair::imm7, -64);
    // immhi:immlo as one number: immhi holds the sign, immlo the two low bits.
    expectField(assembled("adr x0, #1048575", 0x707FFFE0), fields::pcRel::imm, 1048575);
    expectField(assembled("adr x0, #-1048576", 0x10800000), fields::pcRel::imm, -1048576);
    expectField(assembled("adr x1, #-4", 0x10FFFFE1), fields::pcRel::imm, -4);
}

TEST(EncodingFields, RawBitsAndUnsignedFieldsKeepTheirTopBit) {
    expectBits(assembled("b.lt #-1048576", 0x5480000B), fields::condBranch::imm19, 0x40000);
    expectBits(assembled("str x0, [x1], #-256", 0xF8100420), fields::loadStoreReg::imm9, 0x100);
    expectBits(assembled("adr x0, #-1048576", 0x10800000), fields::pcRel::imm, 0x100000);
    expectField(assembled("ldr x0, [x1, #32760]", 0xF97FFC20), fields::loadStoreReg::imm12, 4095);
    expectField(assembled("add x0, x1, x2, lsl #63", 0x8B02FC20), fields::addSubShifted::imm6, 63);
    EXPECT_EQ(fields::pcRel::imm.width(), 21u);
    EXPECT_EQ(fields::word::sf.width(), 1u);
}

} // namespace
