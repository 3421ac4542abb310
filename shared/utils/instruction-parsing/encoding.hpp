#pragma once
// The A64 encoding as the Arm encoding tables write it: named bit fields of an
// instruction word, each unsigned or signed by its definition, and bit
// patterns such as "x101" tested against a field. Internal to the
// instruction-analysis area and the inline hook, which reads and writes the
// same fields.

#include <cstddef>
#include <cstdint>

namespace emberline::a64 {

// The low `bits` bits of `value` as a two's complement number.
constexpr int64_t signExtend(uint64_t value, unsigned bits) {
    const unsigned unused = 64 - bits;
    return static_cast<int64_t>(value << unused) >> unused;
}

// Bits high..low of an instruction word. A signed field reads them as a two's
// complement number of its own width (VIXL's ExtractSignedBits), so no use
// states the width again; `bits` gives the raw bits of either kind.
template <bool kSigned>
struct BitField {
    unsigned high;
    unsigned low;

    constexpr unsigned width() const { return high - low + 1; }
    constexpr uint32_t bits(uint32_t word) const { return (word >> low) & (0xFFFFFFFFu >> (32 - width())); }
    constexpr auto operator()(uint32_t word) const {
        if constexpr (kSigned)
            return signExtend(bits(word), width());
        else
            return bits(word);
    }
};
using UnsignedBitField = BitField<false>;
using SignedBitField = BitField<true>;

// Two fields read as one number, high:low (ADR's immhi:immlo); signed when the
// high field is.
template <bool kSigned>
struct JoinedBitField {
    BitField<kSigned> highField;
    UnsignedBitField lowField;

    constexpr unsigned width() const { return highField.width() + lowField.width(); }
    constexpr uint64_t bits(uint32_t word) const {
        return (uint64_t{highField.bits(word)} << lowField.width()) | lowField.bits(word);
    }
    constexpr auto operator()(uint32_t word) const {
        if constexpr (kSigned)
            return signExtend(bits(word), width());
        else
            return bits(word);
    }
};
template <bool kSigned>
JoinedBitField(BitField<kSigned>, UnsignedBitField) -> JoinedBitField<kSigned>;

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
