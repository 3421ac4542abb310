#pragma once
// Encoders for the few A64 instructions that the inline hook's trampolines,
// islands and patches are made of, written through the named fields.

#include <cstdint>

#include "a64/bit-fields.hpp"
#include "a64/fields.hpp"

namespace emberline::a64 {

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
// Any literal load or imm19 branch (B.cond, CBZ, CBNZ) with its offset field replaced.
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

} // namespace emberline::a64
