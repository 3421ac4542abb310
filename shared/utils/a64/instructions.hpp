#pragma once
// Single instructions and narrower forms of the encoding classes, as
// whole-word patterns, bit 31 first: what discovery's code reading picks out
// of compiled runtime code (an ADRP apart from an ADR, a register move, a
// return, the general-register forms of the loads and stores). The classes
// themselves, which it reads too, are classes.hpp.

#include "a64/bit-fields.hpp"

namespace emberline::a64::instructions {
inline constexpr BitPattern Adr{"0xx10000xxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern Adrp{"1xx10000xxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern MoveRegister{"x0101010000xxxxx00000011111xxxxx"};
inline constexpr BitPattern MoveWideInverted{"x00100101xxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern MoveWideZero{"x10100101xxxxxxxxxxxxxxxxxxxxxxx"};
// General-register loads and stores (V = 0).
inline constexpr BitPattern LoadStoreUnsignedOffset{"xx111001xxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern LoadStoreUnscaled{"xx111000xx0xxxxxxxxx00xxxxxxxxxx"};
inline constexpr BitPattern LoadStorePostIndex{"xx111000xx0xxxxxxxxx01xxxxxxxxxx"};
inline constexpr BitPattern LoadStorePreIndex{"xx111000xx0xxxxxxxxx11xxxxxxxxxx"};
inline constexpr BitPattern LoadStoreRegisterOffset{"xx111000xx1xxxxxxxxx10xxxxxxxxxx"};
inline constexpr BitPattern StoreRegisterOffset{"xx111000001xxxxxxxxx10xxxxxxxxxx"};
// PRFM (immediate, register, literal) and PRFUM: Rt names the prefetch, no register.
inline constexpr BitPattern PrefetchUnsignedOffset{"1111100110xxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern PrefetchUnscaled{"11111000100xxxxxxxxx00xxxxxxxxxx"};
inline constexpr BitPattern PrefetchRegisterOffset{"11111000101xxxxxxxxx10xxxxxxxxxx"};
inline constexpr BitPattern PrefetchLiteral{"11011000xxxxxxxxxxxxxxxxxxxxxxxx"};
// The exclusive stores and compare-and-swap write Rs (the status, the old
// value), not Rt, which they store; the ordered stores write no register.
inline constexpr BitPattern StoreExclusive{"xx001000000xxxxxxxxxxxxxxxxxxxxx"};     // STXR, STLXR
inline constexpr BitPattern StoreExclusivePair{"1x001000001xxxxxxxxxxxxxxxxxxxxx"}; // STXP, STLXP
inline constexpr BitPattern CompareAndSwap{"xx0010001x1xxxxxx11111xxxxxxxxxx"};     // CAS, CASA, CASL, CASAL
// Two registers written: a pair loaded exclusively (Rt, Rt2), a pair compared
// and swapped (Rs and the next).
inline constexpr BitPattern LoadExclusivePair{"1x001000011xxxxxxxxxxxxxxxxxxxxx"}; // LDXP, LDAXP
inline constexpr BitPattern CompareAndSwapPair{
    "0x0010000x1xxxxxx11111xxxxxxxxxx"};                                      // CASP, CASPA, CASPL, CASPAL
inline constexpr BitPattern StoreOrdered{"xx001000100xxxxxxxxxxxxxxxxxxxxx"}; // STLR, STLLR
inline constexpr BitPattern LoadStorePairOffset{"xx1010010xxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern LoadStorePairNoAllocate{"xx1010000xxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern LoadStorePairPostIndex{"xx1010001xxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern LoadStorePairPreIndex{"xx1010011xxxxxxxxxxxxxxxxxxxxxxx"};
// The flag-setting forms of classes whose other forms set no flags: ADCS and
// SBCS, ANDS and BICS (TST), CCMP and CCMN, FCMP and FCMPE, FCCMP and FCCMPE.
inline constexpr BitPattern AddSubtractWithCarrySettingFlags{"xx111010000xxxxx000000xxxxxxxxxx"};
inline constexpr BitPattern LogicalImmediateSettingFlags{"x11100100xxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern LogicalShiftedRegisterSettingFlags{"x1101010xxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern ConditionalCompare{"xx111010010xxxxxxxxxx0xxxxx0xxxx"};
inline constexpr BitPattern FloatingPointCompare{"00011110xx1xxxxx001000xxxxxxxxxx"};
inline constexpr BitPattern FloatingPointConditionalCompare{"00011110xx1xxxxxxxxx01xxxxxxxxxx"};
inline constexpr BitPattern Branch{"000101xxxxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern Call{"100101xxxxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern ConditionalBranch{"01010100xxxxxxxxxxxxxxxxxxx0xxxx"};
inline constexpr BitPattern Return{"1101011001011111000000xxxxx00000"};
inline constexpr BitPattern ReturnAuthenticated{"110101100101111100001x1111111111"};
inline constexpr BitPattern BranchRegister{"1101011000011111000000xxxxx00000"};
inline constexpr BitPattern CallRegister{"1101011000111111000000xxxxx00000"};
inline constexpr BitPattern Hint{"11010101000000110010xxxxxxx11111"};
inline constexpr BitPattern Permanently{"0000000000000000xxxxxxxxxxxxxxxx"}; // UDF, and zero fill
} // namespace emberline::a64::instructions
