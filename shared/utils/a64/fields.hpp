#pragma once
// The named bit fields of an A64 instruction word, one list for the decoder
// and the inline hook, which read and write the same fields.

#include <cstdint>

#include "a64/bit-fields.hpp"

namespace emberline::a64 {

// Register 31 in a general register field is the zero register or SP, as the
// instruction says; the link register is x30.
inline constexpr uint32_t kZeroRegister = 31;
inline constexpr uint32_t kLinkRegister = 30;

// The fields, by the encoding class whose table names them (name, high bit,
// low bit, and whether the field is a two's complement number). `word` holds
// the fields that keep their place in every class; a class's field that the
// decoder does not read yet (imm7, and those only the hook's relocation reads)
// is listed with its sign all the same.
#define EMBERLINE_A64_FIELDS(X)                                                                              \
    X(word, sf, 31, 31, Unsigned)                                                                            \
    X(word, op0, 28, 25, Unsigned)                                                                           \
    X(word, Rd, 4, 0, Unsigned)                                                                              \
    X(word, Rn, 9, 5, Unsigned)                                                                              \
    X(word, Rm, 20, 16, Unsigned)                                                                            \
    X(word, Ra, 14, 10, Unsigned)                                                                            \
    X(word, Rt, 4, 0, Unsigned)                                                                              \
    X(word, Rt2, 14, 10, Unsigned)                                                                           \
    X(word, Rs, 20, 16, Unsigned)                                                                            \
    /* Branches, Exception Generating and System instructions */                                             \
    X(branches, op0, 31, 29, Unsigned)                                                                       \
    X(branches, op1, 25, 12, Unsigned)                                                                       \
    X(condBranch, o1, 24, 24, Unsigned)                                                                      \
    X(condBranch, imm19, 23, 5, Signed)                                                                      \
    X(condBranch, o0, 4, 4, Unsigned)                                                                        \
    X(condBranch, cond, 3, 0, Unsigned)                                                                      \
    X(compareBranch, op, 24, 24, Unsigned)                                                                   \
    X(compareBranch, imm19, 23, 5, Signed)                                                                   \
    X(testBranch, op, 24, 24, Unsigned)                                                                      \
    X(testBranch, imm14, 18, 5, Signed)                                                                      \
    X(uncondBranchImm, op, 31, 31, Unsigned)                                                                 \
    X(uncondBranchImm, imm26, 25, 0, Signed)                                                                 \
    X(uncondBranchReg, opc, 24, 21, Unsigned)                                                                \
    X(uncondBranchReg, op2, 20, 16, Unsigned)                                                                \
    X(uncondBranchReg, op3, 15, 10, Unsigned)                                                                \
    X(uncondBranchReg, op4, 4, 0, Unsigned)                                                                  \
    /* Data Processing -- Immediate */                                                                       \
    X(dpImm, op0, 25, 23, Unsigned)                                                                          \
    X(pcRel, op, 31, 31, Unsigned)                                                                           \
    X(pcRel, immlo, 30, 29, Unsigned)                                                                        \
    X(pcRel, immhi, 23, 5, Signed)                                                                           \
    X(addSubImm, op, 30, 30, Unsigned)                                                                       \
    X(addSubImm, S, 29, 29, Unsigned)                                                                        \
    X(addSubImm, sh, 22, 22, Unsigned)                                                                       \
    X(addSubImm, imm12, 21, 10, Unsigned)                                                                    \
    X(addSubImmTags, S, 29, 29, Unsigned)                                                                    \
    X(logicalImm, opc, 30, 29, Unsigned)                                                                     \
    X(moveWide, opc, 30, 29, Unsigned)                                                                       \
    X(moveWide, hw, 22, 21, Unsigned)                                                                        \
    X(moveWide, imm16, 20, 5, Unsigned)                                                                      \
    X(logicalImm, N, 22, 22, Unsigned)                                                                       \
    X(logicalImm, immr, 21, 16, Unsigned)                                                                    \
    X(logicalImm, imms, 15, 10, Unsigned)                                                                    \
    /* Data Processing -- Register */                                                                        \
    X(dpReg, op0, 30, 30, Unsigned)                                                                          \
    X(dpReg, op1, 28, 28, Unsigned)                                                                          \
    X(dpReg, op2, 24, 21, Unsigned)                                                                          \
    X(dpReg, op3, 15, 10, Unsigned)                                                                          \
    X(logicalShifted, opc, 30, 29, Unsigned)                                                                 \
    X(logicalShifted, shift, 23, 22, Unsigned)                                                               \
    X(logicalShifted, N, 21, 21, Unsigned)                                                                   \
    X(logicalShifted, imm6, 15, 10, Unsigned)                                                                \
    X(addSubShifted, op, 30, 30, Unsigned)                                                                   \
    X(addSubShifted, S, 29, 29, Unsigned)                                                                    \
    X(addSubShifted, shift, 23, 22, Unsigned)                                                                \
    X(addSubShifted, imm6, 15, 10, Unsigned)                                                                 \
    X(addSubExtended, op, 30, 30, Unsigned)                                                                  \
    X(addSubExtended, S, 29, 29, Unsigned)                                                                   \
    X(addSubExtended, opt, 23, 22, Unsigned)                                                                 \
    X(addSubExtended, option, 15, 13, Unsigned)                                                              \
    X(addSubExtended, imm3, 12, 10, Unsigned)                                                                \
    X(condSelect, op, 30, 30, Unsigned)                                                                      \
    X(condSelect, S, 29, 29, Unsigned)                                                                       \
    X(condSelect, cond, 15, 12, Unsigned)                                                                    \
    X(condSelect, op2, 11, 10, Unsigned)                                                                     \
    X(dp3Source, op54, 30, 29, Unsigned)                                                                     \
    X(dp3Source, op31, 23, 21, Unsigned)                                                                     \
    X(dp3Source, o0, 15, 15, Unsigned)                                                                       \
    /* Loads and Stores */                                                                                   \
    X(loadStore, op0, 31, 28, Unsigned)                                                                      \
    X(loadStore, op2, 24, 23, Unsigned)                                                                      \
    X(loadStore, op3, 21, 16, Unsigned)                                                                      \
    X(loadStore, op4, 11, 10, Unsigned)                                                                      \
    X(loadLiteral, opc, 31, 30, Unsigned)                                                                    \
    X(loadLiteral, V, 26, 26, Unsigned)                                                                      \
    X(loadLiteral, imm19, 23, 5, Signed)                                                                     \
    X(loadStorePair, opc, 31, 30, Unsigned)                                                                  \
    X(loadStorePair, V, 26, 26, Unsigned)                                                                    \
    X(loadStorePair, L, 22, 22, Unsigned)                                                                    \
    X(loadStorePair, imm7, 21, 15, Signed)                                                                   \
    X(loadStoreReg, size, 31, 30, Unsigned)                                                                  \
    X(loadStoreReg, V, 26, 26, Unsigned)                                                                     \
    X(loadStoreReg, opc, 23, 22, Unsigned)                                                                   \
    X(loadStoreReg, imm12, 21, 10, Unsigned)                                                                 \
    X(loadStoreReg, imm9, 20, 12, Signed)                                                                    \
    X(loadStoreReg, option, 15, 13, Unsigned)                                                                \
    /* option<0> of a register offset: the index is Xm (1) or Wm (0) */                                      \
    X(loadStoreReg, indexX, 13, 13, Unsigned)                                                                \
    X(loadStoreReg, S, 12, 12, Unsigned)

#define EMBERLINE_A64_DEFINE_FIELD(scope, name, high, low, sign)                                             \
    namespace scope {                                                                                        \
    inline constexpr sign##BitField name{high, low};                                                         \
    }

namespace fields {
EMBERLINE_A64_FIELDS(EMBERLINE_A64_DEFINE_FIELD)

namespace pcRel {
// The offset of ADR (in bytes) and of ADRP (in pages).
inline constexpr JoinedBitField imm{immhi, immlo};
} // namespace pcRel
} // namespace fields

#undef EMBERLINE_A64_DEFINE_FIELD

} // namespace emberline::a64
