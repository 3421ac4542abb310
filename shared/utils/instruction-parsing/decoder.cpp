// The AArch64 decoder: one instruction word into an `Instruction` record, by
// the encoding groups and classes of the Arm A64 encoding index, and the text
// forms of a record and of a register operand.
//
// Decoding reads the one word, extracts named fields and appends constant kind
// texts; it allocates nothing itself (looking up the runtime's base may, while
// the base is unknown: see instruction-parsing.hpp; it is looked up only for a
// line that prints an offset and for a B or BL's target). Its log lines take plain
// numbers only, and its debug lines, several in every decode, are formatted
// only when the log writes debug lines at all.

#include <bit>
#include <charconv>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>

#include "a64/classes.hpp"
#include "a64/fields.hpp"
#include "instruction-parsing.hpp"
#include "instruction-parsing/kinds.hpp"
#include "logging.hpp"
#include "memory-utils.hpp"

namespace {

namespace a64 = emberline::a64;
namespace kinds = emberline::a64::kinds;
namespace fields = emberline::a64::fields;
namespace classes = emberline::a64::classes;
using a64::kZeroRegister; // or SP, as the instruction says
using a64::matches;

// DecodeBitMasks' answer for a reserved encoding; never a valid logical
// immediate, since an element of all ones is itself reserved.
constexpr uint64_t kReservedBitMask = ~uint64_t{0};

constexpr auto kLinkRegister = static_cast<int8_t>(a64::kLinkRegister);
constexpr uint32_t kShiftLsl = 0;
constexpr uint64_t kPageOffsetBits = 0xFFF;
constexpr unsigned kPageShift = 12;
constexpr int64_t kInstructionBytes = 4; // branch offsets count instructions

// Builds the mask in three steps: a run of s + 1 ones, rotated right by r inside an element of
// esize bits, then copied until dataSize bits are full. The highest set bit of N:NOT(imms) gives
// the element size. Example: N = 0, imms = 0b100111, immr = 4 gives lengthBits 0b011000, len 4,
// esize 16 and s = 7; the run 0xFF rotates to 0xF00F, and 64-bit data yields 0xF00FF00FF00FF00F.
constexpr uint64_t decodeBitMask(uint32_t immN, uint32_t imms, uint32_t immr, uint32_t dataSize) {
    const uint32_t lengthBits = ((immN & 1) << 6) | (~imms & 0x3F);
    // With no bit set there is no element size, and the subtraction below would turn into a huge
    // shift count. This is N = 0 with imms = 0b111111.
    if (lengthBits == 0) return kReservedBitMask;
    const unsigned len = std::bit_width(lengthBits) - 1;
    // A one-bit element, from N = 0 and imms = 0b111110, is reserved as well; the smallest usable
    // element has two bits.
    if (len < 1) return kReservedBitMask;
    unsigned esize = 1u << len;
    const uint32_t levels = esize - 1;
    const uint32_t s = imms & levels;
    const uint32_t r = immr & levels;
    // An element made entirely of ones is reserved. Leaving here also keeps s + 1 at 63 or less,
    // so the shift that builds welem stays defined for a 64-bit element.
    if (s == levels) return kReservedBitMask;
    // Shifting a 64-bit one by 64 is undefined, so the full-width element gets its mask directly.
    const uint64_t elementMask = esize == 64 ? ~uint64_t{0} : (uint64_t{1} << esize) - 1;
    const uint64_t welem = (uint64_t{1} << (s + 1)) - 1;
    // A rotation by zero is split off because esize - r would then be 64 for the widest element,
    // an undefined shift. The element mask drops the bits that the left shift pushes past the
    // element's top.
    uint64_t elem = r == 0 ? welem : ((welem >> r) | (welem << (esize - r))) & elementMask;
    // Doubles the filled width on each pass: a 16-bit element reaches 64 bits in two passes and 32
    // bits in one.
    for (; esize < dataSize && esize < 64; esize *= 2)
        elem |= elem << esize;
    // A 64-bit element (N = 1) asked for narrower data keeps only the data's bits.
    if (dataSize < 64) elem &= (uint64_t{1} << dataSize) - 1;
    return elem;
}

// Copies the word with memcpy, which avoids reading through a pointer of the wrong type.
// Instruction words are little-endian in memory, so a big-endian host has to swap the bytes before
// the field extractors see them.
uint32_t readWord(const int32_t* address) {
    uint32_t word;
    std::memcpy(&word, address, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    return word;
}

// The names of the single-register load/store classes, by size and opc.
constexpr const char* kImmediateForms[4][4] = {
    {kinds::StrbImmediate, kinds::LdrbImmediate, kinds::LdrsbImmediate64, kinds::LdrsbImmediate32},
    {kinds::StrhImmediate, kinds::LdrhImmediate, kinds::LdrshImmediate64, kinds::LdrshImmediate32},
    {kinds::StrImmediate32, kinds::LdrImmediate32, kinds::LdrswImmediate, kinds::Unallocated},
    {kinds::StrImmediate64, kinds::LdrImmediate64, kinds::PrfmImmediate, kinds::Unallocated},
};
// Byte-sized register-offset forms, with a shifted (option 011) and an extended index.
constexpr const char* kByteRegisterShifted[4] = {kinds::StrbRegisterShifted, kinds::LdrbRegisterShifted,
                                                 kinds::LdrsbRegister64Shifted,
                                                 kinds::LdrsbRegister32Shifted};
constexpr const char* kByteRegisterExtended[4] = {kinds::StrbRegisterExtended, kinds::LdrbRegisterExtended,
                                                  kinds::LdrsbRegister64Extended,
                                                  kinds::LdrsbRegister32Extended};
// Indexed by size, then opc. The row for size 0 holds null pointers, so registerOffset has to pick
// the byte tables before it looks here; a null kind would break the text form and the prefix test
// in isLoad and isStore.
constexpr const char* kRegisterOffsetForms[4][4] = {
    {nullptr, nullptr, nullptr, nullptr}, // byte sizes: kByteRegisterShifted / kByteRegisterExtended
    {kinds::StrhRegister, kinds::LdrhRegister, kinds::LdrshRegister64, kinds::LdrshRegister32},
    {kinds::StrRegister32, kinds::LdrRegister32, kinds::LdrswRegister, kinds::Unallocated},
    {kinds::StrRegister64, kinds::LdrRegister64, kinds::PrfmRegister, kinds::Unallocated},
};

// Logical (immediate), by opc; 64-bit and 32-bit.
constexpr const char* kLogicalImmediate64[4] = {kinds::AndImmediate64, kinds::OrrImmediate64,
                                                kinds::EorImmediate64, kinds::AndsImmediate64};
constexpr const char* kLogicalImmediate32[4] = {kinds::AndImmediate32, kinds::OrrImmediate32,
                                                kinds::EorImmediate32, kinds::AndsImmediate32};

// Conditional select, by op and op2<0>; 64-bit and 32-bit.
constexpr const char* kConditionalSelect64[2][2] = {{kinds::CSEL64, kinds::CSINC64},
                                                    {kinds::CSINV64, kinds::CSNEG64}};
// The first index is op and the second op2<0>, so op = 1 with op2 = 0b01 selects CSNEG.
constexpr const char* kConditionalSelect32[2][2] = {{kinds::CSEL32, kinds::CSINC32},
                                                    {kinds::CSINV32, kinds::CSNEG32}};

// The names of an add/subtract class: ADD, ADDS, SUB and SUBS in their 64-bit
// and 32-bit forms, CMN, CMP, and (register forms only) NEG and NEGS.
struct AddSubtractNames {
    const char *add64, *add32, *adds64, *adds32, *sub64, *sub32, *subs64, *subs32;
    const char *cmn, *cmp;
    const char *neg = nullptr, *negs = nullptr;
};
constexpr AddSubtractNames kAddSubtractImmediateNames = {
    kinds::AddImmediate64, kinds::AddImmediate32, kinds::AddsImmediate64, kinds::AddsImmediate32,
    kinds::SubImmediate64, kinds::SubImmediate32, kinds::SubsImmediate64, kinds::SubsImmediate32,
    kinds::CmnImmediate,   kinds::CmpImmediate};
constexpr AddSubtractNames kAddSubtractRegisterNames = {
    kinds::AddShiftedRegister64,  kinds::AddShiftedRegister32,  kinds::AddsShiftedRegister64,
    kinds::AddsShiftedRegister32, kinds::SubShiftedRegister64,  kinds::SubShiftedRegister32,
    kinds::SubsShiftedRegister64, kinds::SubsShiftedRegister32, kinds::CmnShiftedRegister,
    kinds::CmpShiftedRegister,    kinds::NegShiftedRegister,    kinds::NEGS};

// One decoding: the record being filled and its word. The runtime base that
// log lines subtract is looked up only when a line needs it: most decodes
// format no line that prints an offset.
class Decoding {
public:
    Decoding(Instruction& inst, uint32_t word)
        : inst(inst), w(word), address(reinterpret_cast<uintptr_t>(inst.addr)) {}

    void run() {
        const uint32_t op0 = fields::word::op0(w);
        LOG_DEBUG_IF_WRITTEN("inst: ptr = 0x%llX (offset 0x%llX), bytes = 0x%X, top-level op0: %i",
                             static_cast<unsigned long long>(address), offset(address), w,
                             static_cast<int>(op0));
        // The groups are disjoint; they are tested in the order of how common
        // they are in compiled code.
        if (matches(op0, "x1x0")) {
            append(kinds::LoadsAndStores);
            loadsAndStores();
        } else if (matches(op0, "100x")) {
            append(kinds::DataProcessingImmediate);
            dataProcessingImmediate();
        } else if (matches(op0, "101x")) {
            append(kinds::BranchesExceptionSystem);
            branchesExceptionSystem();
        } else if (matches(op0, "x101")) {
            append(kinds::DataProcessingRegister);
            dataProcessingRegister();
        } else if (matches(op0, "x111")) {
            append(kinds::ScalarFloatingPointAndSimd);
        } else { // 00xx
            append(kinds::InvalidInstruction);
            append(kinds::InvalidInstruction);
            append(kinds::InvalidInstruction);
            inst.valid = false;
        }
        finish();
    }

private:
    Instruction& inst;
    const uint32_t w;
    const uintptr_t address;
    // The base is looked up for each line that prints an offset (its lookup
    // writes no line): a decode passes it nothing, so that the decode's state
    // stays in registers; and out of line, so that the lookup stays off the
    // decoding paths.
    [[gnu::noinline]] static unsigned long long offset(uint64_t value) {
        return value - emberline::a64::logBase();
    }
    int64_t pcRelative(int64_t byteOffset) const {
        return static_cast<int64_t>(address + static_cast<uint64_t>(byteOffset));
    }

    // The kinds appended so far, counted here rather than in the record, so
    // that the count stays in a register: the record's byte-sized fields may
    // alias anything, and each store to one would reload a count kept there.
    unsigned numKinds = 0;

    void append(const char* kind) { inst.kind[numKinds++] = kind; }

    void finish() {
        inst.numKinds = static_cast<uint8_t>(numKinds);
        if (inst.numKinds == 3) {
            inst.parsed = true;
            if (inst.kind[2] == kinds::Unallocated) inst.valid = false;
            return;
        }
        LOG_WARN("Could not complete parsing of 0x%X (offset %llX) - need more handling for kind '%s'!", w,
                 offset(address), inst.kind[inst.numKinds - 1]);
    }

    // Chooses between two names by the sf bit, which selects 64-bit operands when set and 32-bit
    // ones when clear.
    const char* sized(const char* kind64, const char* kind32) const {
        return fields::word::sf(w) ? kind64 : kind32;
    }

    // ---- Branches, Exception Generating and System instructions ----

    void branchesExceptionSystem() {
        namespace f = fields::branches;
        inst.Rd = -1;
        const uint32_t op0 = f::op0(w), op1 = f::op1(w);
        if (matches(w, classes::UnconditionalBranchRegister)) {
            append(kinds::UnconditionalBranchRegister);
            unconditionalBranchRegister();
        } else if (matches(op0, "110")) {
            LOG_DEBUG_IF_WRITTEN("op0 = 0b110, op1: %lu", static_cast<unsigned long>(op1));
        } else if (matches(op0, "010")) {
            if (matches(op1, "1xxxxxxxxxxxxx")) {
                append(kinds::Unallocated);
            } else {
                append(kinds::ConditionalBranchImmediate);
                conditionalBranchImmediate();
            }
        } else if (matches(w, classes::UnconditionalBranchImmediate)) {
            append(kinds::UnconditionalBranchImmediate);
            unconditionalBranchImmediate();
        } else { // compare-and-branch, test-and-branch, unallocated
            LOG_DEBUG_IF_WRITTEN("op0: %i", static_cast<int>(op0));
        }
    }

    void conditionalBranchImmediate() {
        namespace f = fields::condBranch;
        inst.numSourceRegisters = 0;
        inst.cond = static_cast<int8_t>(f::cond(w));
        if (f::o1(w) == 1 || f::o0(w) == 1) {
            append(kinds::Unallocated);
            return;
        }
        append(kinds::BCond);
        inst.imm = pcRelative(f::imm19(w) * kInstructionBytes);
        LOG_DEBUG_IF_WRITTEN("imm's offset: %llX", offset(*inst.imm));
        inst.branchType = a64::kDirectBranch;
    }

    void unconditionalBranchImmediate() {
        namespace f = fields::uncondBranchImm;
        inst.numSourceRegisters = 0;
        inst.imm = pcRelative(f::imm26(w) * kInstructionBytes);
        const unsigned long long targetOffset = offset(*inst.imm);
        LOG_DEBUG_IF_WRITTEN("imm's offset: %llX", targetOffset);
        // Code in the runtime library lies well within 0x3000000 bytes of its base.
        if (static_cast<long long>(targetOffset) >= 0x3000000)
            LOG_ERROR("0x%llX is probably not a valid offset! Please investigate!", targetOffset);
        if (f::op(w) == 1) {
            append(kinds::BL);
            inst.branchType = a64::kDirectBranchWithLink;
            inst.Rd = kLinkRegister;
            inst.result = static_cast<int64_t>(address + 4);
        } else {
            append(kinds::B);
            inst.branchType = a64::kDirectBranch;
        }
    }

    void unconditionalBranchRegister() {
        namespace f = fields::uncondBranchReg;
        inst.numSourceRegisters = 1;
        inst.Rs[0] = static_cast<int8_t>(fields::word::Rn(w));
        if (!matches(f::op2(w), "11111")) {
            append(kinds::Unallocated);
            return;
        }
        const uint32_t opc = f::opc(w);
        const int op3 = static_cast<int>(f::op3(w)), op4 = static_cast<int>(f::op4(w));
        if (matches(opc, "0000")) {
            inst.branchType = a64::kIndirectBranch;
            if (op3 != 0) {
                LOG_DEBUG_IF_WRITTEN("TODO: BRA[A/AZ/B/BZ]! opc = 0, op3: %i, op4: %i", op3, op4);
                return;
            }
            append(op4 == 0 ? kinds::BR : kinds::Unallocated);
        } else if (matches(opc, "0001")) {
            inst.branchType = a64::kIndirectBranchWithLink;
            inst.Rd = kLinkRegister;
            if (op3 != 0) {
                LOG_DEBUG_IF_WRITTEN("TODO: BLRA[A/AZ/B/BZ]! opc = 0, op3: %i, op4: %i", op3, op4);
                return;
            }
            append(op4 == 0 ? kinds::BLR : kinds::Unallocated);
        } else if (matches(opc, "0010")) {
            inst.branchType = a64::kIndirectBranchWithReturnHint;
            if (op3 != 0) {
                LOG_DEBUG_IF_WRITTEN("TODO: RETAA/RETAB! opc = 0b10, op3: %i, op4: %i", op3, op4);
                return;
            }
            append(op4 == 0 ? kinds::RET : kinds::Unallocated);
        } else {
            LOG_DEBUG_IF_WRITTEN("opc: %i, op3: %i, op4: %i", static_cast<int>(opc), op3, op4);
        }
    }

    // ---- Data Processing -- Immediate ----

    void dataProcessingImmediate() {
        inst.Rd = static_cast<int8_t>(fields::word::Rd(w));
        if (matches(w, classes::PcRelativeAddressing)) {
            append(kinds::PcRelAddressing);
            pcRelAddressing();
        } else if (matches(w, classes::AddSubtractImmediate)) {
            append(kinds::AddSubtractImmediate);
            addSubtractImmediate();
        } else if (matches(w, classes::AddSubtractImmediateWithTags)) {
            append(kinds::AddSubtractImmediateWithTags);
            addSubtractImmediateWithTags();
        } else if (matches(w, classes::LogicalImmediate)) {
            append(kinds::LogicalImmediate);
            logicalImmediate();
        }
        // 101, 11x: move wide, bitfield and extract are not classified.
    }

    void pcRelAddressing() {
        namespace f = fields::pcRel;
        inst.RdCanBeSP = false;
        inst.numSourceRegisters = 0;
        const uint32_t immlo = f::immlo.bits(w), immhi = f::immhi.bits(w);
        LOG_DEBUG_IF_WRITTEN("immhi: 0x%X (%i), immlo: 0x%X (%i)", immhi, static_cast<int>(immhi), immlo,
                             static_cast<int>(immlo));
        // The log shows immhi:immlo as encoded, before the sign is applied.
        uint64_t encoded = f::imm.bits(w);
        unsigned immNumBits = f::imm.width();
        int64_t imm = f::imm(w);
        uint64_t pcBase;
        if (f::op(w) == 1) {
            append(kinds::ADRP);
            pcBase = address & ~kPageOffsetBits;
            encoded <<= kPageShift;
            immNumBits += kPageShift;
            imm *= int64_t{1} << kPageShift;
        } else {
            append(kinds::ADR);
            pcBase = address;
        }
        const auto low32 = static_cast<uint32_t>(encoded);
        LOG_DEBUG_IF_WRITTEN("imm initial: 0x%X (%i); immNumBits: %i", low32, static_cast<int32_t>(low32),
                             static_cast<int>(immNumBits));
        inst.imm = imm;
        const uint64_t result = pcBase + static_cast<uint64_t>(imm);
        inst.result = static_cast<int64_t>(result);
        LOG_DEBUG_IF_WRITTEN("imm: 0x%lX; result: 0x%lX (offset 0x%llX)", static_cast<unsigned long>(imm),
                             static_cast<unsigned long>(result), offset(result));
    }

    void addSubtractImmediate() {
        namespace f = fields::addSubImm;
        const uint32_t rd = fields::word::Rd(w), rn = fields::word::Rn(w);
        const uint32_t op = f::op(w), s = f::S(w);
        inst.numSourceRegisters = 1;
        inst.Rs[0] = static_cast<int8_t>(rn);
        inst.Rs0CanBeSP = true;
        inst.RdCanBeSP = s == 0;
        // Always the amount added to Rn.
        int64_t amount = static_cast<int64_t>(f::imm12(w)) << (f::sh(w) == 1 ? 12 : 0);
        if (op == 1) amount = -amount;
        inst.imm = amount;
        if (op == 0 && s == 0 && amount == 0 && (rd == kZeroRegister || rn == kZeroRegister))
            append(kinds::MovToFromSp);
        else
            nameAddSubtract(kAddSubtractImmediateNames, op, s, false);
    }

    void addSubtractImmediateWithTags() {
        // The immediates of this class are not stored; imm stays empty and hasImmOffsetOnReg
        // answers false.
        inst.numSourceRegisters = 1;
        inst.Rs[0] = static_cast<int8_t>(fields::word::Rn(w));
        inst.Rs0CanBeSP = true;
        inst.RdCanBeSP = true;
        if (fields::addSubImmTags::S(w) == 1 || fields::word::sf(w) == 0) append(kinds::Unallocated);
        // ADDG and SUBG are not named.
    }

    void logicalImmediate() {
        namespace f = fields::logicalImm;
        const uint32_t opc = f::opc(w), n = f::N(w), immr = f::immr(w), imms = f::imms(w);
        const uint32_t sf = fields::word::sf(w), rn = fields::word::Rn(w);
        inst.RdCanBeSP = opc != 0b11;
        inst.Rs0CanBeSP = false;
        const uint64_t mask = decodeBitMask(n, imms, immr, sf == 1 ? 64 : 32);
        inst.imm = static_cast<int64_t>(mask);
        LOG_DEBUG_IF_WRITTEN("N: %i, immr: 0x%X, imms: 0x%X, decoded imm: 0x%lX", static_cast<int>(n), immr,
                             imms, static_cast<unsigned long>(mask));
        if (mask == kReservedBitMask) inst.valid = false;
        if (rn == kZeroRegister) {
            inst.numSourceRegisters = 0; // the operand is XZR
        } else {
            inst.numSourceRegisters = 1;
            inst.Rs[0] = static_cast<int8_t>(rn);
        }
        if (sf == 0 && n == 1) {
            append(kinds::Unallocated);
            return;
        }
        append(sf == 1 ? kLogicalImmediate64[opc] : kLogicalImmediate32[opc]);
        // With XZR as the operand, AND and ANDS give 0, ORR and EOR the immediate.
        if (rn == kZeroRegister) inst.result = (opc == 0b01 || opc == 0b10) ? static_cast<int64_t>(mask) : 0;
    }

    // ---- Data Processing -- Register ----

    void dataProcessingRegister() {
        namespace f = fields::dpReg;
        const uint32_t op1 = f::op1(w), op2 = f::op2(w);
        if (op1 == 0) {
            inst.numSourceRegisters = 2;
            inst.Rd = static_cast<int8_t>(fields::word::Rd(w));
            inst.Rs[0] = static_cast<int8_t>(fields::word::Rn(w));
            inst.Rs[1] = static_cast<int8_t>(fields::word::Rm(w));
            if (matches(w, classes::LogicalShiftedRegister)) {
                append(kinds::LogicalShiftedRegister);
                logicalShiftedRegister();
            } else if (matches(w, classes::AddSubtractShiftedRegister)) {
                append(kinds::AddSubtractShiftedRegister);
                addSubtractShiftedRegister();
            } else { // 1xx1
                append(kinds::AddSubtractExtendedRegister);
                addSubtractExtendedRegister();
            }
        } else if (matches(w, classes::ConditionalSelect)) {
            append(kinds::ConditionalSelect);
            conditionalSelect();
        } else if (matches(w, classes::DataProcessing3Source)) {
            append(kinds::DataProcessing3Source);
            dataProcessing3Source();
        } else { // with carry, conditional compare, one and two sources: not classified
            LOG_DEBUG_IF_WRITTEN("op1 = 1, op0: %i, op2: %i (0xxx), op3: %i", static_cast<int>(f::op0(w)),
                                 static_cast<int>(op2), static_cast<int>(f::op3(w)));
        }
    }

    void logicalShiftedRegister() {
        namespace f = fields::logicalShifted;
        const uint32_t shift = f::shift(w), imm6 = f::imm6(w);
        inst.RdCanBeSP = false;
        inst.Rs0CanBeSP = false;
        // The amount by which Rm is shifted, not an address offset; hasImmOffsetOnReg excludes
        // this class.
        inst.imm = imm6;
        inst.shiftType = shift;
        // A 32-bit operand cannot be shifted by 32 or more.
        if (fields::word::sf(w) == 0 && matches(imm6, "1xxxxx")) {
            append(kinds::Unallocated);
            return;
        }
        if (f::opc(w) != 0b01 || f::N(w) != 0) return; // only ORR is named
        const uint32_t rn = fields::word::Rn(w), rm = fields::word::Rm(w);
        // ORR of XZR with an unshifted Rm is the encoding of a register move. With a nonzero shift
        // it keeps the name ORR and both sources.
        if (shift == kShiftLsl && imm6 == 0 && rn == kZeroRegister) {
            append(kinds::MovRegister);
            // Moving XZR yields a known zero, so the record has no sources and result is 0. The
            // write to result also overwrites the register numbers stored in Rs by
            // dataProcessingRegister.
            if (rm == kZeroRegister) {
                inst.numSourceRegisters = 0;
                inst.result = 0;
            } else {
                inst.numSourceRegisters = 1;
                // The real source moves into the first slot, replacing XZR. Rs[1] still holds Rm
                // but lies beyond the count.
                inst.Rs[0] = static_cast<int8_t>(rm);
            }
        } else {
            append(sized(kinds::OrrShiftedRegister64, kinds::OrrShiftedRegister32));
        }
    }

    void addSubtractShiftedRegister() {
        namespace f = fields::addSubShifted;
        const uint32_t shift = f::shift(w), imm6 = f::imm6(w);
        inst.RdCanBeSP = false;
        inst.Rs0CanBeSP = false;
        inst.imm = imm6;
        inst.shiftType = shift;
        if (shift == 0b11 || (fields::word::sf(w) == 0 && matches(imm6, "1xxxxx")))
            append(kinds::Unallocated);
        else
            nameAddSubtractRegister(f::op(w), f::S(w), RnAt31::ZeroRegister);
        LOG_DEBUG_IF_WRITTEN("op1 = 0, op0: %i, op2: %i (1xxx), op3: %i",
                             static_cast<int>(fields::dpReg::op0(w)), static_cast<int>(fields::dpReg::op2(w)),
                             static_cast<int>(fields::dpReg::op3(w)));
    }

    void addSubtractExtendedRegister() {
        namespace f = fields::addSubExtended;
        const uint32_t option = f::option(w), imm3 = f::imm3(w), sf = fields::word::sf(w);
        // As in the immediate class, SP can be the destination when the flags are not set.
        inst.RdCanBeSP = f::S(w) == 0;
        inst.Rs0CanBeSP = true;
        inst.extendType = option;
        // A left shift of 0 to 4 applied to Rm after its extension; larger values are rejected
        // below.
        inst.imm = imm3;
        // UXTX (64-bit) or UXTW (32-bit) with SP as the operand is the LSL form.
        if (fields::word::Rn(w) == kZeroRegister &&
            ((sf == 1 && matches(option, "011")) || (sf == 0 && matches(option, "010"))))
            inst.shiftType = kShiftLsl;
        // Both tests guard the encoding space, so imm3 = 5 makes the record invalid, although its
        // registers and extension stay filled in.
        if (f::opt(w) != 0b00 || imm3 > 4)
            append(kinds::Unallocated);
        else
            nameAddSubtractRegister(f::op(w), f::S(w), RnAt31::StackPointer);
    }

    // What Rn = 31 names: XZR in the shifted-register class, where SUB and
    // SUBS from it are the negations NEG and NEGS; SP in the extended-register
    // class, where they stay SUB and SUBS with SP as a source.
    enum class RnAt31 { ZeroRegister, StackPointer };

    // The shifted- and extended-register classes share their names.
    void nameAddSubtractRegister(uint32_t op, uint32_t s, RnAt31 rnAt31) {
        const bool negation = rnAt31 == RnAt31::ZeroRegister && fields::word::Rn(w) == kZeroRegister;
        nameAddSubtract(kAddSubtractRegisterNames, op, s, negation);
    }

    // ADD, ADDS, SUB or SUBS by op and S; ADDS and SUBS to the zero register
    // are CMN and CMP, and SUB and SUBS from it (`negation`) NEG and NEGS.
    void nameAddSubtract(const AddSubtractNames& names, uint32_t op, uint32_t s, bool negation) {
        const uint32_t rd = fields::word::Rd(w);
        if (op == 0 && s == 0) {
            append(sized(names.add64, names.add32));
        } else if (op == 0) {
            if (rd == kZeroRegister) {
                append(names.cmn);
                inst.Rd = -1;
            } else {
                append(sized(names.adds64, names.adds32));
            }
        } else if (s == 0) {
            if (negation) {
                append(names.neg);
                onlySourceIsRm();
            } else {
                append(sized(names.sub64, names.sub32));
            }
        } else {
            if (rd == kZeroRegister) {
                append(names.cmp);
                inst.Rd = -1;
            } else if (negation) {
                append(names.negs);
                onlySourceIsRm();
            } else {
                append(sized(names.subs64, names.subs32));
            }
        }
    }

    // Drops the XZR operand of a negation. NEG X0, X3 arrives with sources 31 and 3 and leaves
    // with 3 alone. Call it after dataProcessingRegister has filled in Rs, or its count would be
    // overwritten.
    void onlySourceIsRm() {
        inst.numSourceRegisters = 1;
        inst.Rs[0] = static_cast<int8_t>(fields::word::Rm(w));
    }

    // Records both candidate registers as sources, because the choice depends on flags that are
    // unknown when decoding. cond keeps the raw condition number and is not evaluated.
    void conditionalSelect() {
        namespace f = fields::condSelect;
        const uint32_t op2 = f::op2(w);
        inst.numSourceRegisters = 2;
        inst.Rd = static_cast<int8_t>(fields::word::Rd(w));
        inst.Rs[0] = static_cast<int8_t>(fields::word::Rn(w));
        inst.Rs[1] = static_cast<int8_t>(fields::word::Rm(w));
        inst.cond = static_cast<int8_t>(f::cond(w));
        inst.RdCanBeSP = false;
        inst.Rs0CanBeSP = false;
        if (f::S(w) == 1 || matches(op2, "1x")) {
            append(kinds::Unallocated);
            return;
        }
        // The test above has ruled out op2 values 0b10 and 0b11, so the low bit carries the whole
        // remaining choice and both table indices are 0 or 1.
        const uint32_t op = f::op(w), o2 = op2 & 1;
        append(fields::word::sf(w) == 1 ? kConditionalSelect64[op][o2] : kConditionalSelect32[op][o2]);
    }

    // Decodes the multiply family. op31 selects plain, widening or high-half multiplication, o0
    // selects between adding and subtracting the product, and Ra = 31 means there is no addend,
    // which gives the shorter alias names.
    void dataProcessing3Source() {
        namespace f = fields::dp3Source;
        const uint32_t ra = fields::word::Ra(w), op31 = f::op31(w), o0 = f::o0(w);
        // Ra = 31 is XZR and contributes nothing, so it is left out of the count: MUL X0, X1, X2
        // has sources 1 and 2. Rs[2] still receives 31 but must not be read then.
        inst.numSourceRegisters = ra == kZeroRegister ? 2 : 3;
        inst.Rd = static_cast<int8_t>(fields::word::Rd(w));
        inst.Rs[0] = static_cast<int8_t>(fields::word::Rn(w));
        inst.Rs[1] = static_cast<int8_t>(fields::word::Rm(w));
        inst.Rs[2] = static_cast<int8_t>(ra);
        inst.RdCanBeSP = false;
        inst.Rs0CanBeSP = false;
        // Rejects the op31 values without an instruction, subtracting variants of the high-half
        // multiplies, and 32-bit forms of anything except plain multiply-add and
        // multiply-subtract. What passes has op31 000, 001, 010, 101 or 110, and the final else
        // below relies on that.
        if (f::op54(w) != 0b00 || matches(op31, "011") || matches(op31, "100") || matches(op31, "111") ||
            (o0 == 1 && (matches(op31, "010") || matches(op31, "110"))) ||
            (op31 != 0b000 && fields::word::sf(w) == 0)) {
            append(kinds::Unallocated);
            return;
        }
        const bool noAddend = ra == kZeroRegister;
        if (matches(op31, "000"))
            append(o0 == 0 ? (noAddend ? kinds::MUL : sized(kinds::MADD64, kinds::MADD32))
                           : (noAddend ? kinds::MNEG : sized(kinds::MSUB64, kinds::MSUB32)));
        else if (matches(op31, "001"))
            append(o0 == 0 ? (noAddend ? kinds::SMULL : kinds::SMADDL)
                           : (noAddend ? kinds::SMNEGL : kinds::SMSUBL));
        else if (matches(op31, "101"))
            append(o0 == 0 ? (noAddend ? kinds::UMULL : kinds::UMADDL)
                           : (noAddend ? kinds::UMNEGL : kinds::UMSUBL));
        else if (matches(op31, "010"))
            append(noAddend ? kinds::SMULH : kinds::Unallocated);
        else // 110
            append(noAddend ? kinds::UMULH : kinds::Unallocated);
    }

    // ---- Loads and Stores ----

    void loadsAndStores() {
        namespace f = fields::loadStore;
        const uint32_t op0 = f::op0(w);
        if (matches(w, classes::LoadStorePair)) {
            loadStorePair();
        } else if (matches(op0, "xx11")) {
            loadStoreSingleRegister();
        } else { // exclusive, ordered, literal and SIMD structure classes: not classified
            LOG_DEBUG_IF_WRITTEN("op0: %i, op2: %i, op3: %i, op4: %i", static_cast<int>(op0),
                                 static_cast<int>(f::op2(w)), static_cast<int>(f::op3(w)),
                                 static_cast<int>(f::op4(w)));
        }
    }

    void loadStorePair() {
        namespace f = fields::loadStorePair;
        const int opc = static_cast<int>(f::opc(w)), v = static_cast<int>(f::V(w)),
                  l = static_cast<int>(f::L(w));
        if (matches(w, classes::LoadStoreNoAllocatePairOffset)) {
            append(kinds::LoadStoreNoAllocatePairOffset);
            LOG_DEBUG_IF_WRITTEN("opc: %i, V: %i, L: %i", opc, v, l);
            return;
        }
        if (matches(w, classes::LoadStorePairPostIndexed)) {
            append(kinds::LoadStorePairPostIndexed);
            inst.writeback = true;
            inst.postIndex = true;
        } else if (matches(w, classes::LoadStorePairOffset)) {
            append(kinds::LoadStorePairOffset);
            inst.writeback = false;
            inst.postIndex = false;
        } else { // 11
            append(kinds::LoadStorePairPreIndexed);
            inst.writeback = true;
            inst.postIndex = false;
        }
        if (opc == 0b11) {
            append(kinds::Unallocated);
            return;
        }
        if (v == 1) {
            LOG_DEBUG_IF_WRITTEN("TODO: SIMD&FP LDP/STP. opc: %i, V: %i, L: %i", opc, v, l);
            return;
        }
        const auto rt = static_cast<int8_t>(fields::word::Rt(w)),
                   rt2 = static_cast<int8_t>(fields::word::Rt2(w));
        const auto rn = static_cast<int8_t>(fields::word::Rn(w));
        // The pair offset (imm7) is not decoded.
        if (l == 1) {
            inst.Rd = rt;
            inst.Rd2 = rt2;
            inst.numSourceRegisters = 1;
            inst.Rs[0] = rn;
            inst.RdCanBeSP = false;
            inst.Rs0CanBeSP = true;
            constexpr const char* kLoadPairs[3] = {kinds::LDP32, kinds::LDPSW, kinds::LDP64};
            append(kLoadPairs[opc]);
        } else {
            inst.Rd = rn;
            inst.numSourceRegisters = 2;
            inst.Rs[0] = rt;
            inst.Rs[1] = rt2;
            inst.RdCanBeSP = true;
            inst.Rs0CanBeSP = false; // a stored register 31 is XZR
            constexpr const char* kStorePairs[3] = {kinds::STP32, kinds::STGP, kinds::STP64};
            append(kStorePairs[opc]);
        }
    }

    void loadStoreSingleRegister() {
        namespace f = fields::loadStoreReg;
        const uint32_t op3 = fields::loadStore::op3(w);
        const uint32_t op4 = fields::loadStore::op4(w), size = f::size(w);
        if (matches(w, classes::LoadStoreUnsignedImmediate)) {
            append(kinds::LoadStoreUnsignedImmediate);
            const uint32_t imm12 = f::imm12(w);
            LOG_DEBUG_IF_WRITTEN("size: %i; imm12: 0x%lX", static_cast<int>(size),
                                 static_cast<unsigned long>(imm12));
            inst.imm = static_cast<int64_t>(imm12) << size; // the byte offset
            inst.writeback = false;
            inst.postIndex = false;
            immediateForm();
        } else if (matches(op3, "0xxxxx")) {
            LOG_DEBUG_IF_WRITTEN("size: %i; imm9: 0x%lX", static_cast<int>(size),
                                 static_cast<unsigned long>(f::imm9.bits(w)));
            inst.imm = f::imm9(w);
            if (matches(w, classes::LoadStoreImmediatePostIndexed)) {
                append(kinds::LoadStoreImmediatePostIndexed);
                inst.writeback = true;
                inst.postIndex = true;
                immediateForm();
            } else if (matches(w, classes::LoadStoreImmediatePreIndexed)) {
                append(kinds::LoadStoreImmediatePreIndexed);
                inst.writeback = true;
                inst.postIndex = false;
                immediateForm();
            } else { // unscaled and unprivileged forms
                LOG_DEBUG_IF_WRITTEN("op0 = xx11, op2 = 0x, op3 = 0xxxxx, op4: %i", static_cast<int>(op4));
            }
        } else if (matches(w, classes::LoadStoreRegisterOffset)) {
            registerOffset();
        } else { // atomic memory operations and authenticated loads
            LOG_DEBUG_IF_WRITTEN("op0 = xx11, op2 = 0x, op3 = 1xxxxx, op4: %i", static_cast<int>(op4));
        }
    }

    // A load (or prefetch) writes Rt from the address in Rn; a store's
    // destination is its address register Rn and its source the stored Rt.
    void transferRegisters(uint32_t opc) {
        const auto rt = static_cast<int8_t>(fields::word::Rt(w)),
                   rn = static_cast<int8_t>(fields::word::Rn(w));
        // opc 0b00 is the store in every size. The SP flags swap along with the registers, because
        // 31 means SP as a base address but XZR as stored or loaded data.
        if (opc == 0b00) {
            inst.Rd = rn;
            inst.Rs[0] = rt;
            inst.RdCanBeSP = true;
            inst.Rs0CanBeSP = false;
        } else {
            inst.Rd = rt;
            inst.Rs[0] = rn;
            inst.RdCanBeSP = false;
            inst.Rs0CanBeSP = true;
        }
    }

    void immediateForm() {
        namespace f = fields::loadStoreReg;
        inst.numSourceRegisters = 1;
        if (f::V(w) == 1) {
            LOG_DEBUG_IF_WRITTEN("V: %i (TODO: SIMD&FP STR/LDR)", 1);
            return;
        }
        const uint32_t opc = f::opc(w);
        transferRegisters(opc);
        append(kImmediateForms[f::size(w)][opc]);
    }

    void registerOffset() {
        namespace f = fields::loadStoreReg;
        const uint32_t option = f::option(w), size = f::size(w), opc = f::opc(w);
        append(kinds::LoadStoreRegisterOffset);
        inst.numSourceRegisters = 2;
        inst.Rs[1] = static_cast<int8_t>(fields::word::Rm(w));
        inst.extendType = option;
        const bool shiftedIndex = matches(option, "011");
        if (shiftedIndex) inst.shiftType = kShiftLsl;
        inst.imm = f::S(w) == 1 ? size : 0; // the left shift applied to the index
        if (matches(option, "x0x")) {
            append(kinds::Unallocated);
            return;
        }
        if (f::V(w) == 1) {
            if (matches(size, "x1") && matches(opc, "1x"))
                append(kinds::Unallocated);
            else
                LOG_DEBUG_IF_WRITTEN("TODO: STR/LDR (register, SIMD&FP)");
            return;
        }
        transferRegisters(opc);
        if (size == 0b00)
            append(shiftedIndex ? kByteRegisterShifted[opc] : kByteRegisterExtended[opc]);
        else
            append(kRegisterOffsetForms[size][opc]);
    }
};

// Hexadecimal as the text forms write numbers: "0x" and lower-case digits,
// zero as "0", a negative value as its 64-bit two's complement.
void appendHex(std::string& out, int64_t value) {
    // Written apart because zero takes no "0x" prefix.
    if (value == 0) {
        out += '0';
        return;
    }
    // Sixteen digits hold the largest 64-bit value, so to_chars cannot run out of room. The buffer
    // gets no terminator, hence the append by range. Example: -32 becomes 0xffffffffffffffe0.
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(value), 16).ptr;
    out += "0x";
    out.append(digits, end);
}

} // namespace

// Keeps just the text of each name and text pair, so the array follows the order of the list that
// the macro below expands.
#define EMBERLINE_A64_BRANCH_TYPE_TEXT(name, text) text,
const char* const Instruction::branchTypeInfo[11] = {
    EMBERLINE_A64_BRANCH_TYPES(EMBERLINE_A64_BRANCH_TYPE_TEXT)};
#undef EMBERLINE_A64_BRANCH_TYPE_TEXT
// The array length is written out as 11 in the class, so a list that changes size stops the build
// here until that number is changed too.
static_assert(std::size(Instruction::branchTypeInfo) == a64::kBranchTypeCount,
              "one text for each branch type");

namespace {
// The scoped base of this thread, when one is set.
thread_local uintptr_t scopedLogBase = 0;
thread_local bool hasScopedLogBase = false;
} // namespace

emberline::a64::ScopedLogBase::ScopedLogBase(uintptr_t base)
    : previous_(scopedLogBase), hadPrevious_(hasScopedLogBase) {
    scopedLogBase = base;
    hasScopedLogBase = true;
}

emberline::a64::ScopedLogBase::~ScopedLogBase() {
    scopedLogBase = previous_;
    hasScopedLogBase = hadPrevious_;
}

uintptr_t emberline::a64::logBase() {
    return hasScopedLogBase ? scopedLogBase : emberline::memory::runtimeBase();
}

Instruction::Instruction(const int32_t* inst) : addr(inst) {
    // Rs shares its storage with result; clearing it first keeps the bytes
    // past Rs defined when an instruction sets neither.
    result = 0;
    Rs[0] = Rs[1] = Rs[2] = -1;
    Decoding(*this, readWord(inst)).run();
}

// Prints the most specific kind in quotes, then the fields that are set. The order of the tests
// matters: validity comes before the operands, and the source count decides whether the shared
// storage is read as result or as Rs.
std::string Instruction::toString() const {
    // Protects the numKinds - 1 index below.
    if (numKinds == 0) return "Unparsable";
    std::string text;
    text.reserve(160);
    text += '"';
    text += kind[numKinds - 1];
    text += '"';
    // The operands of an invalid encoding mean nothing, so the quoted kind is the whole text.
    if (!valid) return text;
    if (imm) {
        text += ", imm: ";
        appendHex(text, *imm);
    }
    // Skips both negative markers, -1 for no register written and -2 for not determined.
    if (Rd >= 0) {
        text += ", destination register: ";
        text += Register{static_cast<uint8_t>(Rd), RdCanBeSP}.toString();
    }
    if (Rd2 >= 0) {
        text += ", destination register 2: ";
        // Sharing RdCanBeSP is right because load pairs alone set Rd2, and they clear that flag.
        text += Register{static_cast<uint8_t>(Rd2), RdCanBeSP}.toString();
    }
    // result is readable just while there are no sources. The Rd test leaves out direct branches
    // without link, which have no sources either but produce no value.
    if (numSourceRegisters == 0 && Rd >= 0) {
        text += ", result: ";
        appendHex(text, result);
    }
    if (numSourceRegisters >= 1) {
        text += ", source registers: ";
        const int count = numSourceRegisters < 3 ? numSourceRegisters : 3;
        for (int i = 0; i < count; ++i) {
            if (i > 0) text += ", ";
            // Only the first source can be SP; register 31 in a later slot prints as XZR.
            text += Register{static_cast<uint8_t>(Rs[i]), i == 0 && Rs0CanBeSP}.toString();
        }
    }
    // Type 0 stands for no branch and prints nothing; the upper bound keeps the index inside the
    // array.
    if (branchType != 0 && branchType < std::size(branchTypeInfo)) {
        text += ", branch type: ";
        text += branchTypeInfo[branchType];
    }
    return text;
}

std::ostream& operator<<(std::ostream& os, const Instruction& inst) { return os << inst.toString(); }

// Number 31 depends on the instruction, so the caller has to supply canBeSP. Numbers from 32 up
// are still printed but marked: a slot left at -1 and converted to uint8_t appears as R255
// (invalid register!).
std::string Register::toString() const {
    switch (num) {
    case 29:
        return "R29 (frame ptr)";
    case 30:
        return "R30 (link register)";
    case 31:
        return canBeSP ? "SP" : "XZR";
    default: {
        std::string text = "R";
        text += std::to_string(num);
        if (num >= 32) text += " (invalid register!)";
        return text;
    }
    }
}

std::ostream& operator<<(std::ostream& os, const Register& reg) { return os << reg.toString(); }

// Exposes the file's own helper to other code. A reserved encoding returns 64 ones even for 32-bit
// data, so compare the full 64 bits to recognise it; just the lowest bit of immN is used.
uint64_t DecodeBitMasks(uint32_t immN, uint32_t imms, uint32_t immr, uint32_t dataSize) {
    return decodeBitMask(immN, imms, immr, dataSize);
}
