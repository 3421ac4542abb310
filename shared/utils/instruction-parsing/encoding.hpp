#pragma once
// The A64 encoding as the Arm encoding tables write it: named bit fields of an
// instruction word, bit patterns such as "x101" tested against a field, and
// sign extension of immediates. Internal to the instruction-analysis area.

#include <cstddef>
#include <cstdint>

namespace emberline::a64 {

// Bits high..low of an instruction word.
struct BitField {
    unsigned high;
    unsigned low;

    constexpr uint32_t operator()(uint32_t word) const {
        return (word >> low) & (0xFFFFFFFFu >> (31 - (high - low)));
    }
};

// A field value pattern as the tables write it, most significant bit first:
// '0' and '1' must match, 'x' matches either. Resolved at compile time into a
// mask and a value.
struct BitPattern {
    uint32_t mask = 0;
    uint32_t value = 0;

    template <size_t N>
    consteval BitPattern(const char (&bits)[N]) {
        static_assert(N >= 2 && N - 1 <= 32, "a bit pattern has 1 to 32 bits");
        for (size_t i = 0; i + 1 < N; ++i) {
            mask <<= 1;
            value <<= 1;
            if (bits[i] == '1') {
                mask |= 1;
                value |= 1;
            } else if (bits[i] == '0') {
                mask |= 1;
            } else if (bits[i] != 'x') {
                throw "a bit pattern holds only 0, 1 and x";
            }
        }
    }
};

constexpr bool matches(uint32_t fieldValue, BitPattern pattern) {
    return (fieldValue & pattern.mask) == pattern.value;
}

// The low `bits` bits of `value` as a two's complement number.
constexpr int64_t signExtend(uint64_t value, unsigned bits) {
    const unsigned unused = 64 - bits;
    return static_cast<int64_t>(value << unused) >> unused;
}

// The fields, by the encoding class whose table names them (name, high bit,
// low bit). `word` holds the fields that keep their place in every class.
#define EMBERLINE_A64_FIELDS(X)                                                                              \
    X(word, sf, 31, 31)                                                                                      \
    X(word, op0, 28, 25)                                                                                     \
    X(word, Rd, 4, 0)                                                                                        \
    X(word, Rn, 9, 5)                                                                                        \
    X(word, Rm, 20, 16)                                                                                      \
    X(word, Ra, 14, 10)                                                                                      \
    X(word, Rt, 4, 0)                                                                                        \
    X(word, Rt2, 14, 10)                                                                                     \
    /* Branches, Exception Generating and System instructions */                                             \
    X(branches, op0, 31, 29)                                                                                 \
    X(branches, op1, 25, 12)                                                                                 \
    X(condBranch, o1, 24, 24)                                                                                \
    X(condBranch, imm19, 23, 5)                                                                              \
    X(condBranch, o0, 4, 4)                                                                                  \
    X(condBranch, cond, 3, 0)                                                                                \
    X(uncondBranchImm, op, 31, 31)                                                                           \
    X(uncondBranchImm, imm26, 25, 0)                                                                         \
    X(uncondBranchReg, opc, 24, 21)                                                                          \
    X(uncondBranchReg, op2, 20, 16)                                                                          \
    X(uncondBranchReg, op3, 15, 10)                                                                          \
    X(uncondBranchReg, op4, 4, 0)                                                                            \
    /* Data Processing -- Immediate */                                                                       \
    X(dpImm, op0, 25, 23)                                                                                    \
    X(pcRel, op, 31, 31)                                                                                     \
    X(pcRel, immlo, 30, 29)                                                                                  \
    X(pcRel, immhi, 23, 5)                                                                                   \
    X(addSubImm, op, 30, 30)                                                                                 \
    X(addSubImm, S, 29, 29)                                                                                  \
    X(addSubImm, sh, 22, 22)                                                                                 \
    X(addSubImm, imm12, 21, 10)                                                                              \
    X(addSubImmTags, S, 29, 29)                                                                              \
    X(logicalImm, opc, 30, 29)                                                                               \
    X(logicalImm, N, 22, 22)                                                                                 \
    X(logicalImm, immr, 21, 16)                                                                              \
    X(logicalImm, imms, 15, 10)                                                                              \
    /* Data Processing -- Register */                                                                        \
    X(dpReg, op0, 30, 30)                                                                                    \
    X(dpReg, op1, 28, 28)                                                                                    \
    X(dpReg, op2, 24, 21)                                                                                    \
    X(dpReg, op3, 15, 10)                                                                                    \
    X(logicalShifted, opc, 30, 29)                                                                           \
    X(logicalShifted, shift, 23, 22)                                                                         \
    X(logicalShifted, N, 21, 21)                                                                             \
    X(logicalShifted, imm6, 15, 10)                                                                          \
    X(addSubShifted, op, 30, 30)                                                                             \
    X(addSubShifted, S, 29, 29)                                                                              \
    X(addSubShifted, shift, 23, 22)                                                                          \
    X(addSubShifted, imm6, 15, 10)                                                                           \
    X(addSubExtended, op, 30, 30)                                                                            \
    X(addSubExtended, S, 29, 29)                                                                             \
    X(addSubExtended, opt, 23, 22)                                                                           \
    X(addSubExtended, option, 15, 13)                                                                        \
    X(addSubExtended, imm3, 12, 10)                                                                          \
    X(condSelect, op, 30, 30)                                                                                \
    X(condSelect, S, 29, 29)                                                                                 \
    X(condSelect, cond, 15, 12)                                                                              \
    X(condSelect, op2, 11, 10)                                                                               \
    X(dp3Source, op54, 30, 29)                                                                               \
    X(dp3Source, op31, 23, 21)                                                                               \
    X(dp3Source, o0, 15, 15)                                                                                 \
    /* Loads and Stores */                                                                                   \
    X(loadStore, op0, 31, 28)                                                                                \
    X(loadStore, op2, 24, 23)                                                                                \
    X(loadStore, op3, 21, 16)                                                                                \
    X(loadStore, op4, 11, 10)                                                                                \
    X(loadStorePair, opc, 31, 30)                                                                            \
    X(loadStorePair, V, 26, 26)                                                                              \
    X(loadStorePair, L, 22, 22)                                                                              \
    X(loadStoreReg, size, 31, 30)                                                                            \
    X(loadStoreReg, V, 26, 26)                                                                               \
    X(loadStoreReg, opc, 23, 22)                                                                             \
    X(loadStoreReg, imm12, 21, 10)                                                                           \
    X(loadStoreReg, imm9, 20, 12)                                                                            \
    X(loadStoreReg, option, 15, 13)                                                                          \
    X(loadStoreReg, S, 12, 12)

#define EMBERLINE_A64_DEFINE_FIELD(scope, name, high, low)                                                   \
    namespace scope {                                                                                        \
    inline constexpr BitField name{high, low};                                                               \
    }

namespace fields {
EMBERLINE_A64_FIELDS(EMBERLINE_A64_DEFINE_FIELD)
} // namespace fields

#undef EMBERLINE_A64_DEFINE_FIELD

} // namespace emberline::a64
