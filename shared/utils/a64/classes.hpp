#pragma once
// The A64 encoding classes as whole-word patterns, bit 31 first, as Arm's
// encoding index draws them: each is its group's op0 with the class's own
// opcode bits. The decoder reaches a class through its group's fields and
// tests the class with these; the inline hook tests words with them directly.

#include <cstdint>

#include "a64/bit-fields.hpp"
#include "a64/fields.hpp"

namespace emberline::a64 {

namespace classes {
// Branches, Exception Generating and System instructions.
inline constexpr BitPattern UnconditionalBranchImmediate{"x00101xxxxxxxxxxxxxxxxxxxxxxxxxx"};
// B.cond and BC.cond (o1 = 0). The decoder's class test takes o1 = 1 into the
// class too, as its unallocated form.
inline constexpr BitPattern ConditionalBranchImmediate{"01010100xxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern CompareAndBranchImmediate{"x011010xxxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern TestAndBranchImmediate{"x011011xxxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern UnconditionalBranchRegister{"1101011xxxxxxxxxxxxxxxxxxxxxxxxx"};
// Unconditional branch (register) with opc<0> = 0: BR, RET and their
// authenticating forms, which never fall through (BLR and BLRA* have opc<0> = 1).
inline constexpr BitPattern BranchRegisterWithoutLink{"1101011xxx0xxxxxxxxxxxxxxxxxxxxx"};
// The calls, which return to the next word: BL, and the register forms with
// opc<0> = 1 (BLR, BLRA*; the class's other such encodings are unallocated
// or not run at EL0).
inline constexpr BitPattern BranchWithLinkImmediate{"100101xxxxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern BranchRegisterWithLink{"1101011xxx1xxxxxxxxxxxxxxxxxxxxx"};
// SVC #imm16: a system call, after which a thread may sleep in the kernel.
inline constexpr BitPattern SupervisorCall{"11010100000xxxxxxxxxxxxxxxx00001"};
// The hints a function built with branch protection opens with, before its
// frame: PACIASP and PACIBSP (HINT #25, #27) sign the return address, BTI c and
// BTI jc (HINT #34, #38) mark a target of calls.
inline constexpr BitPattern SignReturnAddress{"1101010100000011001000110x111111"};
inline constexpr BitPattern CallTargetLanding{"110101010000001100100100x1011111"};

// Data Processing -- Immediate.
inline constexpr BitPattern PcRelativeAddressing{"xxx10000xxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern AddSubtractImmediate{"xxx100010xxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern AddSubtractImmediateWithTags{"xxx100011xxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern LogicalImmediate{"xxx100100xxxxxxxxxxxxxxxxxxxxxxx"};

// Data Processing -- Register.
inline constexpr BitPattern LogicalShiftedRegister{"xxx01010xxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern AddSubtractShiftedRegister{"xxx01011xx0xxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern AddSubtractExtendedRegister{"xxx01011xx1xxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern ConditionalSelect{"xxx11010100xxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern DataProcessing3Source{"xxx11011xxxxxxxxxxxxxxxxxxxxxxxx"};

// Loads and Stores.
inline constexpr BitPattern LoadRegisterLiteral{"xx011x00xxxxxxxxxxxxxxxxxxxxxxxx"};
// Load/store register pair, any addressing form: Rt2 is a second destination.
inline constexpr BitPattern LoadStorePair{"xx101x0xxxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern LoadStoreNoAllocatePairOffset{"xx101x000xxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern LoadStorePairPostIndexed{"xx101x001xxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern LoadStorePairOffset{"xx101x010xxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern LoadStorePairPreIndexed{"xx101x011xxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern LoadStoreUnsignedImmediate{"xx111x01xxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern LoadStoreImmediatePostIndexed{"xx111x00xx0xxxxxxxxx01xxxxxxxxxx"};
inline constexpr BitPattern LoadStoreImmediatePreIndexed{"xx111x00xx0xxxxxxxxx11xxxxxxxxxx"};
inline constexpr BitPattern LoadStoreRegisterOffset{"xx111x00xx1xxxxxxxxx10xxxxxxxxxx"};
// The SIMD&FP loads and stores (op1, V, = 1): their Rt is a vector register.
inline constexpr BitPattern SimdFpLoadStore{"xxxx110xxxxxxxxxxxxxxxxxxxxxxxxx"};
// The Advanced SIMD structure loads and stores that write their base back
// (by the immediate, or by Rm).
inline constexpr BitPattern AdvancedSimdLoadStoreMultipleStructuresPostIndexed{
    "0x0011001x0xxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern AdvancedSimdLoadStoreSingleStructurePostIndexed{
    "0x0011011xxxxxxxxxxxxxxxxxxxxxxx"};

// Data Processing -- Scalar Floating-Point and Advanced SIMD, and its two
// classes that write a general register: conversion between floating-point and
// integer (FMOV, FCVT* to a general register) and Advanced SIMD copy (UMOV, SMOV).
inline constexpr BitPattern DataProcessingSimdFp{"xxxx111xxxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern FloatingPointIntegerConversion{"x0x11110xx1xxxxx000000xxxxxxxxxx"};
inline constexpr BitPattern AdvancedSimdCopy{"0xx01110000xxxxx0xxxx1xxxxxxxxxx"};
} // namespace classes

// B.cond conditions 1110 and 1111 both mean "always" and have no inverse.
inline constexpr BitPattern kAlwaysCondition{"111x"};

// The forms of Load register (literal), by opc and V.
enum class LiteralLoad { W, X, SW, Prefetch, S, D, Q, Unallocated };
constexpr LiteralLoad literalLoadKind(uint32_t word) {
    constexpr LiteralLoad kinds[2][4] = {
        {LiteralLoad::W, LiteralLoad::X, LiteralLoad::SW, LiteralLoad::Prefetch},
        {LiteralLoad::S, LiteralLoad::D, LiteralLoad::Q, LiteralLoad::Unallocated}};
    return kinds[fields::loadLiteral::V(word)][fields::loadLiteral::opc(word)];
}
// The bytes a literal load reads (0 for a prefetch or an unallocated form).
constexpr unsigned literalLoadBytes(LiteralLoad kind) {
    switch (kind) {
    case LiteralLoad::W:
    case LiteralLoad::SW:
    case LiteralLoad::S:
        return 4;
    case LiteralLoad::X:
    case LiteralLoad::D:
        return 8;
    case LiteralLoad::Q:
        return 16;
    case LiteralLoad::Prefetch:
    case LiteralLoad::Unallocated:
        return 0;
    }
    return 0;
}

} // namespace emberline::a64
