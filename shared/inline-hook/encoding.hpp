#pragma once
// The A64 forms the hook reads and writes: the encoding classes whose
// instructions depend on their own address, their named fields, and encoders
// for the few instructions that trampolines and islands are made of. Fields,
// patterns and sign extension are those of the instruction-analysis area.

#include <cstdint>

#include "instruction-parsing/encoding.hpp"

namespace emberline::inline_hook::a64 {

using emberline::a64::BitField;
using emberline::a64::BitPattern;
using emberline::a64::matches;

// The named fields are the instruction-analysis area's, one list for both.
namespace fields = emberline::a64::fields;

// `word` with `field` replaced by the low bits of `value`.
template <bool kSigned>
constexpr uint32_t withField(uint32_t word, BitField<kSigned> field, uint64_t value) {
    const uint32_t width = 0xFFFFFFFFu >> (31 - (field.high - field.low));
    return (word & ~(width << field.low)) | ((static_cast<uint32_t>(value) & width) << field.low);
}

// Whether `value` is a two's complement number of `bits` bits.
constexpr bool fitsSigned(int64_t value, unsigned bits) {
    const int64_t limit = int64_t{1} << (bits - 1);
    return value >= -limit && value < limit;
}

// The encoding classes, bit 31 first, as the encoding index draws them.
namespace classes {
inline constexpr BitPattern UnconditionalBranchImmediate{"x00101xxxxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern ConditionalBranchImmediate{"01010100xxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern CompareAndBranchImmediate{"x011010xxxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern TestAndBranchImmediate{"x011011xxxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern PcRelativeAddressing{"xxx10000xxxxxxxxxxxxxxxxxxxxxxxx"};
inline constexpr BitPattern LoadRegisterLiteral{"xx011x00xxxxxxxxxxxxxxxxxxxxxxxx"};
// Unconditional branch (register) with opc<0> = 0: BR, RET and their
// authenticating forms, which never fall through (BLR and BLRA* have opc<0> = 1).
inline constexpr BitPattern BranchRegisterWithoutLink{"1101011xxx0xxxxxxxxxxxxxxxxxxxxx"};
// SVC #imm16: a system call, after which a thread may sleep in the kernel.
inline constexpr BitPattern SupervisorCall{"11010100000xxxxxxxxxxxxxxxx00001"};
// Load/store register pair, any addressing form: Rt2 is a second destination.
inline constexpr BitPattern LoadStorePair{"xx101xxxxxxxxxxxxxxxxxxxxxxxxxxx"};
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

// Register 31 in a general register field of these forms is the zero register.
inline constexpr uint32_t kZeroRegister = 31;
inline constexpr uint32_t kLinkRegister = 30;

// The instructions that islands, patches and trampolines are made of. Offsets
// are in bytes from the instruction's own address and must be in reach.
namespace encode {
inline constexpr uint32_t kNop = 0xD503201F;
inline constexpr uint32_t kB = 0x14000000;
inline constexpr uint32_t kBl = 0x94000000;
inline constexpr uint32_t kBr = 0xD61F0000;
inline constexpr uint32_t kBlr = 0xD63F0000;
inline constexpr uint32_t kAdr = 0x10000000;
inline constexpr uint32_t kAdrp = 0x90000000;
inline constexpr uint32_t kAddImmediate64 = 0x91000000;
inline constexpr uint32_t kLdrLiteral64 = 0x58000000;
// Load/store register (unsigned immediate) with a zero offset: [Xn].
inline constexpr uint32_t kLdr32 = 0xB9400000;
inline constexpr uint32_t kLdr64 = 0xF9400000;
inline constexpr uint32_t kLdrsw = 0xB9800000;
inline constexpr uint32_t kLdrS = 0xBD400000;
inline constexpr uint32_t kLdrD = 0xFD400000;
inline constexpr uint32_t kLdrQ = 0x3DC00000;

constexpr uint32_t b(int64_t offset) { return withField(kB, fields::uncondBranchImm::imm26, offset >> 2); }
constexpr uint32_t bl(int64_t offset) { return withField(kBl, fields::uncondBranchImm::imm26, offset >> 2); }
constexpr uint32_t br(uint32_t rn) { return withField(kBr, fields::word::Rn, rn); }
constexpr uint32_t blr(uint32_t rn) { return withField(kBlr, fields::word::Rn, rn); }
constexpr uint32_t adr(uint32_t rd, int64_t offset) {
    uint32_t word = withField(kAdr, fields::word::Rd, rd);
    word = withField(word, fields::pcRel::immlo, static_cast<uint64_t>(offset));
    return withField(word, fields::pcRel::immhi, static_cast<uint64_t>(offset) >> 2);
}
// ADRP with the distance in pages between the instruction's page and the target's.
constexpr uint32_t adrp(uint32_t rd, int64_t pages) {
    uint32_t word = withField(kAdrp, fields::word::Rd, rd);
    word = withField(word, fields::pcRel::immlo, static_cast<uint64_t>(pages));
    return withField(word, fields::pcRel::immhi, static_cast<uint64_t>(pages) >> 2);
}
constexpr uint32_t addImmediate(uint32_t rd, uint32_t rn, uint32_t imm12) {
    return withField(withField(withField(kAddImmediate64, fields::word::Rd, rd), fields::word::Rn, rn),
                     fields::addSubImm::imm12, imm12);
}
constexpr uint32_t ldrLiteral(uint32_t rt, int64_t offset) {
    return withField(withField(kLdrLiteral64, fields::word::Rt, rt), fields::loadLiteral::imm19, offset >> 2);
}
// One of the k* loads above from [Xn].
constexpr uint32_t loadFromRegister(uint32_t opcode, uint32_t rt, uint32_t rn) {
    return withField(withField(opcode, fields::word::Rt, rt), fields::word::Rn, rn);
}
// Any literal load, branch or ADR-class word with its offset field replaced.
constexpr uint32_t withImm19(uint32_t word, int64_t offset) {
    return withField(word, fields::loadLiteral::imm19, offset >> 2);
}
constexpr uint32_t withImm14(uint32_t word, int64_t offset) {
    return withField(word, fields::testBranch::imm14, offset >> 2);
}
constexpr uint32_t withImm26(uint32_t word, int64_t offset) {
    return withField(word, fields::uncondBranchImm::imm26, offset >> 2);
}
} // namespace encode

} // namespace emberline::inline_hook::a64
