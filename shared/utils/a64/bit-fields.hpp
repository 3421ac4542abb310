#pragma once
// How the Arm encoding tables read an instruction word: bit fields, each
// unsigned or signed by its definition, and bit patterns such as "x101"
// tested against a field or a whole word.

#include <cstddef>
#include <cstdint>

namespace emberline::a64 {

// The low `bits` bits of `value` as a two's complement number.
constexpr int64_t signExtend(uint64_t value, unsigned bits) {
    const unsigned unused = 64 - bits;
    return static_cast<int64_t>(value << unused) >> unused;
}

// Whether `value` is a two's complement number of `bits` bits.
constexpr bool fitsSigned(int64_t value, unsigned bits) {
    const int64_t limit = int64_t{1} << (bits - 1);
    return value >= -limit && value < limit;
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

// `word` with `field` replaced by the low bits of `value`.
template <bool kSigned>
constexpr uint32_t withField(uint32_t word, BitField<kSigned> field, uint64_t value) {
    const uint32_t width = 0xFFFFFFFFu >> (31 - (field.high - field.low));
    return (word & ~(width << field.low)) | ((static_cast<uint32_t>(value) & width) << field.low);
}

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

} // namespace emberline::a64
