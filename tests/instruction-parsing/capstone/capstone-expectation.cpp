/*
 * Turns one instruction as Capstone decoded it into the record the decoder under test must produce
 * for the same word. expectFromCapstone builds a short-lived Derivation, whose derive() picks a
 * helper by instruction id; the helper checks the operand shapes and fills an ExpectedRecord from
 * Capstone's operands. An instruction or shape that the helpers don't cover ends in nullopt. The
 * helpers share the instruction, its address and the caller's RuleUse counters, where apply()
 * counts the named conventions whose texts stand in kAcceptedDifferences.
 */
#include "capstone-expectation.hpp"

#include "capstone-handle.hpp"

namespace emberline::testing {

// Entries match AcceptedDifference by position alone, and apply() counts under the same index, so
// a new rule needs its text at the place of its enumerator. One entry too few still compiles and
// leaves null pointers at the end.
const std::array<AcceptedDifferenceRule, static_cast<size_t>(AcceptedDifference::Count)>
    kAcceptedDifferences = {{
        {"pc-relative-offset", "ADR/ADRP: imm is the offset from the instruction (ADRP: its page), result "
                               "the address Capstone prints."},
        {"link-register-written", "BL and BLR write X30: Rd is 30; BL's result is its return address."},
        {"plain-ret-uses-x30", "RET without an operand returns through X30 (Capstone lists no operand)."},
        {"compare-writes-no-register",
         "CMP and CMN write no register: Rd is -1 and the compared registers are the sources."},
        {"subtract-immediate-negated",
         "SUB/SUBS/CMP (immediate): imm is the amount added to Rn, so it is negated."},
        {"add-immediate-shift-applied", "ADD/SUB-family immediates: imm already includes the LSL #12."},
        {"mov-sp-from-shifted-zero",
         "ADD (immediate) of #0, LSL #12 to or from SP is named MOV (to/from SP), as any zero imm is."},
        {"tst-is-ands", "TST (immediate) is named ANDS (immediate), with Rd = XZR."},
        {"logical-immediate-from-zero", "A logical immediate reading XZR has no source register; result is "
                                        "the value written (imm for ORR/EOR, 0 for AND/ANDS)."},
        {"mov-from-zero", "MOV (register) from XZR has no source register and result 0."},
        {"shift-amount-in-imm", "Shifted-register data processing: imm is the shift amount and shiftType the "
                                "raw shift (LSL when Capstone shows none)."},
        {"extended-named-shifted", "Add/subtract (extended register) is named by the shifted-register texts "
                                   "(\"ADD (shifted register)\", CMP, CMN, ...); imm is the left shift."},
        {"extended-shift-type", "Add/subtract (extended register): extendType is the raw option (UXTX/UXTW "
                                "when Capstone prints LSL or nothing); shiftType is LSL only when Rn is SP."},
        {"conditional-aliases-named-by-base",
         "CSET, CSETM, CINC, CINV and CNEG are named CSINC, CSINV or CSNEG, with both sources and the "
         "encoded (inverted) condition."},
        {"store-destination-is-base", "Stores: Rd is the base register and the sources are the stored "
                                      "registers (then the index register)."},
        {"register-offset-imm-is-shift", "Register-offset loads and stores: imm is the index's left shift (0 "
                                         "when none), shiftType LSL only for an unextended index."},
        {"prefetch-operation-in-rd", "PRFM: Rd is the prefetch operation field (Rt)."},
        {"pair-offset-not-decoded",
         "Load/store pairs: the offset is not decoded, imm stays empty; only LDP/LDPSW set Rd2."},
    }};

namespace {

using AD = AcceptedDifference;

constexpr const char kBranchGroup[] = "Branches, Exception Generating and System instructions";
constexpr const char kImmediateGroup[] = "Data Processing -- Immediate";
constexpr const char kRegisterGroup[] = "Data Processing -- Register";
constexpr const char kLoadStoreGroup[] = "Loads and Stores";

// Starts a record with its first two kind levels. The rest keeps the defaults of ExpectedRecord
// (rd -1, rd2 -2, shiftType 4, extendType 8, no imm, no result), so a helper sets just what its
// encoding has.
ExpectedRecord in(const char* group, const char* encodingClass) {
    ExpectedRecord e;
    e.group = group;
    e.encodingClass = encodingClass;
    return e;
}

// Works on a single instruction and keeps references to it, its detail and the counters, so it
// must not outlive them. Operand indexes follow Capstone's printed order: Rn is operand 1 in SUB
// but operand 0 in CMP.
class Derivation {
public:
    // Dereferences insn.detail right away, so a null detail has to be ruled out before
    // construction.
    Derivation(const cs_insn& insn, uint64_t address, RuleUse& use)
        : insn_(insn), detail_(insn.detail->arm64), address_(address), use_(use) {}

    std::optional<ExpectedRecord> derive();

private:
    int count() const { return detail_.op_count; }
    const cs_arm64_op& op(int i) const { return detail_.operands[i]; }
    // A register operand counts only when generalRegister accepts it. This turns away forms that
    // share an id but work on other registers: their helper sees no register and returns nullopt.
    bool isReg(int i) const {
        return i < count() && op(i).type == ARM64_OP_REG && generalRegister(op(i).reg).valid;
    }
    bool isImm(int i) const { return i < count() && op(i).type == ARM64_OP_IMM; }
    bool isMem(int i) const {
        if (i >= count() || op(i).type != ARM64_OP_MEM || !generalRegister(op(i).mem.base).valid)
            return false;
        return op(i).mem.index == ARM64_REG_INVALID || generalRegister(op(i).mem.index).valid;
    }
    GeneralRegister reg(int i) const { return generalRegister(op(i).reg); }
    // Keeps the SP flag, for fields where number 31 may be SP. Where the encoding reads 31 as the
    // zero register, the helpers write {num, false} instead.
    static ExpectedRegister as(const GeneralRegister& r) { return {r.num, r.isSP}; }
    bool allRegs(int from, int to) const {
        for (int i = from; i < to; ++i)
            if (!isReg(i)) return false;
        return true;
    }
    void apply(AD rule) { ++use_[static_cast<size_t>(rule)]; }
    // Appends the width as the decoder's names carry it: "ADD (immediate)" with true gives "ADD
    // (immediate) — 64-bit".
    static std::string sized(const char* base, bool is64) {
        return std::string(base) + (is64 ? " \u2014 64-bit" : " \u2014 32-bit");
    }
    // Gives the two-bit shift field of the encoding. Capstone's enumerators can't be used as they
    // are, because their zero is ARM64_SFT_INVALID and not LSL.
    static uint32_t rawShift(arm64_shifter type) {
        switch (type) {
        case ARM64_SFT_LSR:
            return 1;
        case ARM64_SFT_ASR:
            return 2;
        case ARM64_SFT_ROR:
            return 3;
        default:
            return 0; // LSL, or no shift printed: the field is 00
        }
    }
    // Capstone numbers the conditions in encoding order with ARM64_CC_INVALID just below
    // ARM64_CC_EQ, so the subtraction gives the architectural code: EQ 0, NE 1, LT 11. Without a
    // condition it gives -1, the record's default.
    int8_t condition() const { return static_cast<int8_t>(detail_.cc - ARM64_CC_EQ); }
    // ADD and ADDS, SUB and SUBS, AND and ANDS share an id; this flag tells them apart.
    bool flags() const { return detail_.update_flags; }

    std::optional<ExpectedRecord> branch();
    std::optional<ExpectedRecord> pcRelative(bool page);
    std::optional<ExpectedRecord> move();
    std::optional<ExpectedRecord> addSubtract(bool subtract);
    std::optional<ExpectedRecord> compare(bool subtract);
    std::optional<ExpectedRecord> negate(bool setFlags);
    std::optional<ExpectedRecord> logical(const char* base);
    std::optional<ExpectedRecord> test();
    std::optional<ExpectedRecord> conditionalSelect(const char* base);
    std::optional<ExpectedRecord> conditionalAlias(const char* base, bool hasSource);
    std::optional<ExpectedRecord> multiply(const char* name, bool sizedName, bool accumulates);
    std::optional<ExpectedRecord> singleRegister(const char* base);
    std::optional<ExpectedRecord> pair(const char* base, bool load);

    // The register forms of ADD/SUB/CMP/CMN; `n` and `m` are the operand
    // indexes of Rn and Rm (compares have no Rd operand).
    std::optional<ExpectedRecord> addSubtractRegister(bool subtract, bool compares, int n, int m);

    const cs_insn& insn_;
    const cs_arm64& detail_;
    uint64_t address_;
    RuleUse& use_;
};

// Passes each helper what the id alone decides, such as the base name or whether the form
// subtracts. Aliases are dispatched under their own id because Capstone lists their operands
// differently from the base instruction's.
std::optional<ExpectedRecord> Derivation::derive() {
    switch (insn_.id) {
    case ARM64_INS_B:
    case ARM64_INS_BL:
    case ARM64_INS_BR:
    case ARM64_INS_BLR:
    case ARM64_INS_RET:
        return branch();
    case ARM64_INS_ADR:
        return pcRelative(false);
    case ARM64_INS_ADRP:
        return pcRelative(true);
    case ARM64_INS_MOV:
        return move();
    case ARM64_INS_ADD:
        return addSubtract(false);
    case ARM64_INS_SUB:
        return addSubtract(true);
    case ARM64_INS_CMN:
        return compare(false);
    case ARM64_INS_CMP:
        return compare(true);
    case ARM64_INS_NEG:
        return negate(false);
    case ARM64_INS_NEGS:
        return negate(true);
    case ARM64_INS_AND:
        return logical(flags() ? "ANDS" : "AND");
    case ARM64_INS_ORR:
        return logical("ORR");
    case ARM64_INS_EOR:
        return logical("EOR");
    case ARM64_INS_TST:
        return test();
    case ARM64_INS_CSEL:
        return conditionalSelect("CSEL");
    case ARM64_INS_CSINC:
        return conditionalSelect("CSINC");
    case ARM64_INS_CSINV:
        return conditionalSelect("CSINV");
    case ARM64_INS_CSNEG:
        return conditionalSelect("CSNEG");
    case ARM64_INS_CSET:
        return conditionalAlias("CSINC", false);
    case ARM64_INS_CSETM:
        return conditionalAlias("CSINV", false);
    case ARM64_INS_CINC:
        return conditionalAlias("CSINC", true);
    case ARM64_INS_CINV:
        return conditionalAlias("CSINV", true);
    case ARM64_INS_CNEG:
        return conditionalAlias("CSNEG", true);
    case ARM64_INS_MADD:
        // Of the multiplies, MADD and MSUB alone have the width in their name. The last argument
        // says whether an addend register is printed.
        return multiply("MADD", true, true);
    case ARM64_INS_MSUB:
        return multiply("MSUB", true, true);
    case ARM64_INS_MUL:
        return multiply("MUL", false, false);
    case ARM64_INS_MNEG:
        return multiply("MNEG", false, false);
    case ARM64_INS_SMADDL:
        return multiply("SMADDL", false, true);
    case ARM64_INS_SMSUBL:
        return multiply("SMSUBL", false, true);
    case ARM64_INS_SMULL:
        return multiply("SMULL", false, false);
    case ARM64_INS_SMNEGL:
        return multiply("SMNEGL", false, false);
    case ARM64_INS_UMADDL:
        return multiply("UMADDL", false, true);
    case ARM64_INS_UMSUBL:
        return multiply("UMSUBL", false, true);
    case ARM64_INS_UMULL:
        return multiply("UMULL", false, false);
    case ARM64_INS_UMNEGL:
        return multiply("UMNEGL", false, false);
    case ARM64_INS_SMULH:
        return multiply("SMULH", false, false);
    case ARM64_INS_UMULH:
        return multiply("UMULH", false, false);
    case ARM64_INS_LDR:
        return singleRegister("LDR");
    case ARM64_INS_LDRB:
        return singleRegister("LDRB");
    case ARM64_INS_LDRH:
        return singleRegister("LDRH");
    case ARM64_INS_LDRSB:
        return singleRegister("LDRSB");
    case ARM64_INS_LDRSH:
        return singleRegister("LDRSH");
    case ARM64_INS_LDRSW:
        return singleRegister("LDRSW");
    case ARM64_INS_STR:
        return singleRegister("STR");
    case ARM64_INS_STRB:
        return singleRegister("STRB");
    case ARM64_INS_STRH:
        return singleRegister("STRH");
    case ARM64_INS_PRFM:
        return singleRegister("PRFM");
    case ARM64_INS_LDP:
        return pair("LDP", true);
    case ARM64_INS_LDPSW:
        return pair("LDPSW", true);
    case ARM64_INS_STP:
        return pair("STP", false);
    default:
        return std::nullopt;
    }
}

// B and BL take an immediate target and return from inside the switch; BR, BLR and RET share the
// code after it. The class set at first fits those three, so the immediate forms overwrite it.
std::optional<ExpectedRecord> Derivation::branch() {
    ExpectedRecord e = in(kBranchGroup, "Unconditional branch (register)");
    switch (insn_.id) {
    case ARM64_INS_B:
        if (count() != 1 || !isImm(0)) return std::nullopt;
        e.encodingClass = detail_.cc != ARM64_CC_INVALID ? "Conditional branch (immediate)"
                                                         : "Unconditional branch (immediate)";
        // Capstone's operand is already the absolute target that the record wants: B with offset 8
        // at 0x1000 gives 0x1008.
        e.imm = op(0).imm;
        e.branchType = 6;
        if (detail_.cc != ARM64_CC_INVALID) {
            e.kind = "B.cond";
            e.cond = condition();
        } else {
            e.kind = "B";
        }
        return e;
    case ARM64_INS_BL:
        if (count() != 1 || !isImm(0)) return std::nullopt;
        e.encodingClass = "Unconditional branch (immediate)";
        e.kind = "BL";
        e.imm = op(0).imm;
        e.branchType = 1;
        e.rd = 30;
        // The return address is the next instruction, four bytes on: BL at 0x1000 writes 0x1004,
        // while imm holds the target.
        e.result = static_cast<int64_t>(address_ + 4);
        apply(AD::LinkRegisterWritten);
        return e;
    default:
        break;
    }
    // BR, BLR, RET: one source register.
    e.numSources = 1;
    // RET alone may come without an operand; a bare BR or BLR ends in nullopt. A printed register
    // must be 64-bit, since it holds an address.
    if (count() == 0 && insn_.id == ARM64_INS_RET) {
        e.sources[0] = {30, false};
        apply(AD::PlainRetUsesX30);
    } else if (count() == 1 && isReg(0) && reg(0).is64) {
        e.sources[0] = as(reg(0));
    } else {
        return std::nullopt;
    }
    if (insn_.id == ARM64_INS_BR) {
        e.kind = "BR";
        e.branchType = 7;
    } else if (insn_.id == ARM64_INS_BLR) {
        e.kind = "BLR";
        e.branchType = 2;
        // No result is set here, unlike for BL, so the return address of BLR is not compared.
        e.rd = 30;
        apply(AD::LinkRegisterWritten);
    } else {
        e.kind = "RET";
        e.branchType = 5;
    }
    return e;
}

std::optional<ExpectedRecord> Derivation::pcRelative(bool page) {
    if (count() != 2 || !isReg(0) || !isImm(1)) return std::nullopt;
    ExpectedRecord e = in(kImmediateGroup, "PC-rel. addressing");
    e.kind = page ? "ADRP" : "ADR";
    e.rd = reg(0).num;
    e.rdSP = reg(0).isSP;
    // ADRP counts from the 4 KiB page of the instruction. At 0x4007FC a printed 0x401000 gives
    // base 0x400000 and imm 0x1000; ADR there with a printed 0x4007F8 gives imm -4. Unsigned
    // subtraction lets a backward offset wrap without signed overflow before the cast makes it
    // negative.
    uint64_t base = page ? address_ & ~uint64_t{0xFFF} : address_;
    e.imm = static_cast<int64_t>(static_cast<uint64_t>(op(1).imm) - base);
    e.result = op(1).imm;
    apply(AD::PcRelativeOffset);
    return e;
}

std::optional<ExpectedRecord> Derivation::move() {
    // Capstone's MOV covers ADD #0 to or from SP, ORR from XZR, the wide moves
    // and SIMD moves; only the first two are instructions the decoder names.
    if (count() != 2 || !allRegs(0, 2)) return std::nullopt;
    GeneralRegister d = reg(0), s = reg(1);
    ExpectedRecord e = in(kRegisterGroup, "Logical (shifted register)");
    e.rd = d.num;
    e.rdSP = d.isSP;
    // The shifted-register ORR reads number 31 as the zero register, so a move that names SP must
    // be the ADD of zero.
    if (d.isSP || s.isSP) {
        e.group = kImmediateGroup;
        e.encodingClass = "Add/subtract (immediate)";
        e.kind = "MOV (to/from SP)";
        e.numSources = 1;
        e.sources[0] = as(s);
        e.imm = 0;
        return e;
    }
    e.kind = "MOV (register)";
    e.imm = 0;
    e.shiftType = 0;
    apply(AD::ShiftAmountInImm);
    // SP was dealt with above, so 31 is the zero register here. mov x0, xzr has a known result of
    // 0 and no source; mov x0, x5 has source 5 and no result.
    if (s.num == 31) {
        e.numSources = 0;
        e.result = 0;
        apply(AD::MovFromZero);
    } else {
        e.numSources = 1;
        e.sources[0] = as(s);
    }
    return e;
}

std::optional<ExpectedRecord> Derivation::addSubtract(bool subtract) {
    if (count() != 3 || !allRegs(0, 2)) return std::nullopt;
    if (isReg(2)) return addSubtractRegister(subtract, false, 1, 2);
    if (!isImm(2)) return std::nullopt;
    GeneralRegister d = reg(0), n = reg(1);
    // The record has no field for the immediate's own shift, so it is folded in: #1, LSL #12
    // becomes 4096, which gives imm 4096 for ADD and -4096 for SUB.
    int64_t amount = op(2).imm << (op(2).shift.type == ARM64_SFT_LSL ? op(2).shift.value : 0);
    if (op(2).shift.type == ARM64_SFT_LSL) apply(AD::AddImmediateShiftApplied);
    ExpectedRecord e = in(kImmediateGroup, "Add/subtract (immediate)");
    e.rd = d.num;
    e.rdSP = d.isSP;
    e.numSources = 1;
    e.sources[0] = as(n);
    e.imm = subtract ? -amount : amount;
    if (subtract) apply(AD::SubtractImmediateNegated);
    // Number 31 is SP for both registers of the flagless immediate form, so testing the number is
    // enough. Adding zero between other registers stays ADD, and ADDS has no MOV alias.
    if (!subtract && !flags() && amount == 0 && (d.num == 31 || n.num == 31)) {
        e.kind = "MOV (to/from SP)";
        apply(AD::MovSpFromShiftedZero);
        return e;
    }
    const char* base = subtract ? (flags() ? "SUBS (immediate)" : "SUB (immediate)")
                                : (flags() ? "ADDS (immediate)" : "ADD (immediate)");
    e.kind = sized(base, d.is64);
    return e;
}

// No destination is printed, so Rn is operand 0 and rd keeps -1. cmp x0, #1 gives source 0 and imm
// -1; cmn x1, #5 gives source 1 and imm 5.
std::optional<ExpectedRecord> Derivation::compare(bool subtract) {
    if (count() != 2 || !isReg(0)) return std::nullopt;
    if (isReg(1)) return addSubtractRegister(subtract, true, 0, 1);
    if (!isImm(1)) return std::nullopt;
    int64_t amount = op(1).imm << (op(1).shift.type == ARM64_SFT_LSL ? op(1).shift.value : 0);
    if (op(1).shift.type == ARM64_SFT_LSL) apply(AD::AddImmediateShiftApplied);
    ExpectedRecord e = in(kImmediateGroup, "Add/subtract (immediate)");
    e.kind = subtract ? "CMP (immediate)" : "CMN (immediate)";
    e.numSources = 1;
    e.sources[0] = as(reg(0));
    e.imm = subtract ? -amount : amount;
    if (subtract) apply(AD::SubtractImmediateNegated);
    apply(AD::CompareWritesNoRegister);
    return e;
}

std::optional<ExpectedRecord> Derivation::addSubtractRegister(bool subtract, bool compares, int n, int m) {
    GeneralRegister rn = reg(n), rm = reg(m);
    // For a compare this is the zero register in Rn's width, so rd.isSP is false below without a
    // special case; the record itself still says -1.
    GeneralRegister rd = compares ? GeneralRegister{true, 31, false, rn.is64} : reg(0);
    const cs_arm64_op& last = op(m);
    // The width can't come from Rm, which may be a W register in a 64-bit add: add x0, x1, w2,
    // uxtw is 64-bit.
    bool is64 = compares ? rn.is64 : rd.is64;
    // The extended form shows an extend, or SP (which the shifted form cannot name).
    bool extended = last.ext != ARM64_EXT_INVALID || rn.isSP || (!compares && rd.isSP);
    ExpectedRecord e =
        in(kRegisterGroup, extended ? "Add/subtract (extended register)" : "Add/subtract (shifted register)");
    e.rd = compares ? -1 : rd.num;
    e.rdSP = rd.isSP;
    e.numSources = 2;
    e.sources[0] = as(rn);
    e.sources[1] = {rm.num, false};
    e.imm = last.shift.value;
    if (compares) apply(AD::CompareWritesNoRegister);
    if (extended) {
        apply(AD::ExtendedNamedShifted);
        apply(AD::ExtendedShiftType);
        // Capstone's extends run in encoding order from UXTB, so the difference is the option
        // field: UXTW gives 2, SXTW 6. With no extend printed, as in add sp, sp, x1, the option is
        // the one that matches the width.
        uint32_t option = last.ext != ARM64_EXT_INVALID ? last.ext - ARM64_EXT_UXTB : (is64 ? 3u : 2u);
        e.extendType = option;
        // add sp, sp, x1 gets 0. add sp, x1, x2 is extended too but keeps 4, since its Rn is not
        // 31.
        e.shiftType = (rn.num == 31 && option == (is64 ? 3u : 2u)) ? 0 : 4;
        // The extended form can shift left and no other way, so another shift type gets no record.
        if (last.shift.type != ARM64_SFT_INVALID && last.shift.type != ARM64_SFT_LSL) return std::nullopt;
    } else {
        apply(AD::ShiftAmountInImm);
        e.shiftType = rawShift(last.shift.type);
    }
    if (compares) {
        e.kind = subtract ? "CMP (shifted register)" : "CMN (shifted register)";
    } else {
        const char* base = subtract ? (flags() ? "SUBS (shifted register)" : "SUB (shifted register)")
                                    : (flags() ? "ADDS (shifted register)" : "ADD (shifted register)");
        e.kind = sized(base, is64);
    }
    return e;
}

// NEG is SUB from the zero register; that Rn is neither printed nor recorded, which leaves Rm as
// the one source. imm is Rm's shift amount and is not negated: neg x0, x1, lsl #3 gives source 1
// and imm 3.
std::optional<ExpectedRecord> Derivation::negate(bool setFlags) {
    if (count() != 2 || !allRegs(0, 2)) return std::nullopt;
    ExpectedRecord e = in(kRegisterGroup, "Add/subtract (shifted register)");
    e.kind = setFlags ? "NEGS" : "NEG (shifted register)";
    e.rd = reg(0).num;
    e.numSources = 1;
    e.sources[0] = {reg(1).num, false};
    e.imm = op(1).shift.value;
    e.shiftType = rawShift(op(1).shift.type);
    apply(AD::ShiftAmountInImm);
    return e;
}

std::optional<ExpectedRecord> Derivation::logical(const char* base) {
    if (count() != 3 || !allRegs(0, 2)) return std::nullopt;
    GeneralRegister d = reg(0), n = reg(1);
    ExpectedRecord e = in(kImmediateGroup, "Logical (immediate)");
    e.rd = d.num;
    e.rdSP = d.isSP;
    if (isReg(2)) {
        // Of the logical shifted-register class only ORR is named.
        if (std::string(base) != "ORR") return std::nullopt;
        e.group = kRegisterGroup;
        e.encodingClass = "Logical (shifted register)";
        e.kind = sized("ORR (shifted register)", d.is64);
        e.numSources = 2;
        e.sources[0] = as(n);
        e.sources[1] = {reg(2).num, false};
        e.imm = op(2).shift.value;
        e.shiftType = rawShift(op(2).shift.type);
        apply(AD::ShiftAmountInImm);
        return e;
    }
    if (!isImm(2)) return std::nullopt;
    e.kind = sized((std::string(base) + " (immediate)").c_str(), d.is64);
    e.imm = op(2).imm;
    // Rn 31 is the zero register in this class, although Rd 31 may be SP.
    if (n.num == 31) {
        // ORR or EOR with zero returns the immediate, AND returns zero. orr w3, wzr, #0xff has
        // result 0xFF; and x0, xzr, #1 has result 0 while imm stays 1.
        bool keepsValue = std::string(base) == "ORR" || std::string(base) == "EOR";
        e.numSources = 0;
        e.result = keepsValue ? op(2).imm : 0;
        apply(AD::LogicalImmediateFromZero);
    } else {
        e.numSources = 1;
        e.sources[0] = as(n);
    }
    return e;
}

std::optional<ExpectedRecord> Derivation::test() {
    // TST (shifted register) is ANDS of the logical shifted-register class, which
    // the decoder does not name.
    if (count() != 2 || !isReg(0) || !isImm(1)) return std::nullopt;
    GeneralRegister n = reg(0);
    ExpectedRecord e = in(kImmediateGroup, "Logical (immediate)");
    e.kind = sized("ANDS (immediate)", n.is64);
    // Unlike a compare, which records -1, TST keeps the encoded destination. It sets flags, so
    // this 31 is the zero register and not SP.
    e.rd = 31;
    e.rdSP = false;
    e.imm = op(1).imm;
    apply(AD::TstIsAnds);
    if (n.num == 31) {
        e.numSources = 0;
        e.result = 0;
        apply(AD::LogicalImmediateFromZero);
    } else {
        e.numSources = 1;
        e.sources[0] = as(n);
    }
    return e;
}

std::optional<ExpectedRecord> Derivation::conditionalSelect(const char* base) {
    if (count() != 3 || !allRegs(0, 3)) return std::nullopt;
    ExpectedRecord e = in(kRegisterGroup, "Conditional select");
    e.kind = sized(base, reg(0).is64);
    e.rd = reg(0).num;
    e.numSources = 2;
    e.sources[0] = {reg(1).num, false};
    e.sources[1] = {reg(2).num, false};
    e.cond = condition();
    return e;
}

std::optional<ExpectedRecord> Derivation::conditionalAlias(const char* base, bool hasSource) {
    if (count() != (hasSource ? 2 : 1) || !allRegs(0, count())) return std::nullopt;
    // CSET and CSETM are encoded with the zero register in both source fields; CINC, CINV and CNEG
    // repeat their one register.
    int8_t source = hasSource ? reg(1).num : 31;
    ExpectedRecord e = in(kRegisterGroup, "Conditional select");
    e.kind = sized(base, reg(0).is64);
    e.rd = reg(0).num;
    e.numSources = 2;
    e.sources[0] = {source, false};
    e.sources[1] = {source, false};
    // Opposite conditions differ in bit 0, so the exclusive OR inverts one. cset x0, eq is CSINC
    // x0, xzr, xzr, ne and gives cond 1; a printed GE (10) gives 11, LT.
    e.cond = static_cast<int8_t>(condition() ^ 1);
    apply(AD::ConditionalAliasesNamedByBase);
    return e;
}

// Operand 0 is Rd; the others are copied in order as Rn, Rm and, when accumulates is set, Ra. Four
// operands make three sources, which is all the record's array holds.
std::optional<ExpectedRecord> Derivation::multiply(const char* name, bool sizedName, bool accumulates) {
    int operands = accumulates ? 4 : 3;
    if (count() != operands || !allRegs(0, operands)) return std::nullopt;
    ExpectedRecord e = in(kRegisterGroup, "Data-processing (3 source)");
    e.kind = sizedName ? sized(name, reg(0).is64) : std::string(name);
    e.rd = reg(0).num;
    e.numSources = static_cast<int8_t>(operands - 1);
    for (int i = 1; i < operands; ++i)
        e.sources[i - 1] = {reg(i).num, false};
    return e;
}

// The operands are the transfer register or prefetch operation, then the memory operand, then for
// post-indexing the offset. Offsets by register and by immediate differ in class and naming, and
// share the assignment of rd and sources at the end.
std::optional<ExpectedRecord> Derivation::singleRegister(const char* base) {
    bool prefetch = insn_.id == ARM64_INS_PRFM;
    bool store = insn_.id == ARM64_INS_STR || insn_.id == ARM64_INS_STRB || insn_.id == ARM64_INS_STRH;
    if (count() < 2 || count() > 3 || !isMem(1)) return std::nullopt; // literal loads have no memory operand
    bool postIndexed = count() == 3;
    if (postIndexed && !isImm(2)) return std::nullopt;
    int8_t rt;
    bool rtIs64 = false;
    if (prefetch) {
        // Capstone's named prefetch operations lie one above the field value, because zero marks
        // an invalid one: PLDL1KEEP is 1 there and 0 in the field. An operation without a name
        // comes as the plain immediate.
        if (op(0).type == ARM64_OP_PREFETCH)
            rt = static_cast<int8_t>(op(0).prefetch - 1);
        else if (op(0).type == ARM64_OP_IMM)
            rt = static_cast<int8_t>(op(0).imm);
        else
            return std::nullopt;
        apply(AD::PrefetchOperationInRd);
    } else {
        if (!isReg(0)) return std::nullopt;
        rt = reg(0).num;
        rtIs64 = reg(0).is64;
    }
    const cs_arm64_op& mem = op(1);
    GeneralRegister baseRegister = generalRegister(mem.mem.base);
    bool registerOffset = mem.mem.index != ARM64_REG_INVALID;

    std::string b(base);
    ExpectedRecord e = in(kLoadStoreGroup, "Load/store register (register offset)");
    if (registerOffset) {
        if (postIndexed || detail_.writeback) return std::nullopt;
        bool shiftedIndex = mem.ext == ARM64_EXT_INVALID;
        // The names follow no single pattern. LDRB and STRB name the index form, LDRSB the width
        // and the index form, LDRSH, LDR and STR the width, the rest neither. ldrsb w1, [x2, x3]
        // ends in "32-bit with shifted register offset".
        if (b == "STRB" || b == "LDRB")
            e.kind = b + (shiftedIndex ? " (register) \u2014 shifted register"
                                       : " (register) \u2014 extended register");
        else if (b == "LDRSB")
            e.kind = std::string("LDRSB (register) \u2014 ") + (rtIs64 ? "64-bit" : "32-bit") +
                     (shiftedIndex ? " with shifted register offset" : " with extended register offset");
        else if (b == "LDRSH" || b == "STR" || b == "LDR")
            e.kind = sized((b + " (register)").c_str(), rtIs64);
        else
            e.kind = b + " (register)";
        e.imm = mem.shift.value;
        // An index without an extend is encoded as UXTX, option 3. ldr x0, [x1, x2, lsl #3] gives
        // imm 3, extendType 3, shiftType 0; with w2, sxtw #3 as index, extendType is 6 and
        // shiftType 4.
        e.extendType = shiftedIndex ? 3 : mem.ext - ARM64_EXT_UXTB;
        e.shiftType = shiftedIndex ? 0 : 4;
        apply(AD::RegisterOffsetImmIsShift);
    } else {
        if (b == "LDRSB" || b == "LDRSH" || b == "STR" || b == "LDR")
            e.kind = sized((b + " (immediate)").c_str(), rtIs64);
        else
            e.kind = b + " (immediate)";
        // Post-indexing is tested first because it writes back too; the other order would call it
        // pre-indexed.
        e.encodingClass = postIndexed         ? "Load/store register (immediate post-indexed)"
                          : detail_.writeback ? "Load/store register (immediate pre-indexed)"
                                              : "Load/store register (unsigned immediate)";
        // A post-indexed access uses the plain base, and its offset is the separate third operand.
        e.imm = postIndexed ? op(2).imm : mem.mem.disp;
        e.writeback = detail_.writeback;
        e.postIndex = postIndexed;
    }
    // str x1, [sp, #8] has rd 31 as SP and source 1; ldr x1, [sp, #8] has rd 1 and source 31 as
    // SP. PRFM takes the load branch.
    if (store) {
        e.rd = baseRegister.num;
        e.rdSP = baseRegister.isSP;
        e.sources[0] = {rt, false};
        apply(AD::StoreDestinationIsBase);
    } else {
        e.rd = rt;
        e.rdSP = false;
        e.sources[0] = as(baseRegister);
    }
    e.numSources = 1;
    // The index goes after the base of a load or the stored register of a store. As an index, 31
    // is the zero register.
    if (registerOffset) {
        e.numSources = 2;
        e.sources[1] = {generalRegister(mem.mem.index).num, false};
    }
    return e;
}

std::optional<ExpectedRecord> Derivation::pair(const char* base, bool load) {
    if (count() < 3 || count() > 4 || !allRegs(0, 2) || !isMem(2)) return std::nullopt;
    bool postIndexed = count() == 4;
    if (postIndexed && !isImm(3)) return std::nullopt;
    const cs_arm64_op& mem = op(2);
    if (mem.mem.index != ARM64_REG_INVALID) return std::nullopt;
    GeneralRegister baseRegister = generalRegister(mem.mem.base);
    GeneralRegister t = reg(0), t2 = reg(1);
    ExpectedRecord e = in(kLoadStoreGroup, postIndexed         ? "Load/store register pair (post-indexed)"
                                           : detail_.writeback ? "Load/store register pair (pre-indexed)"
                                                               : "Load/store register pair (offset)");
    std::string b(base);
    e.kind = b == "LDPSW" ? b : sized(base, t.is64);
    e.writeback = detail_.writeback;
    e.postIndex = postIndexed;
    apply(AD::PairOffsetNotDecoded);
    // ldp x29, x30, [sp], #16 gives rd 29, rd2 30 and source SP. stp x29, x30, [sp, #-16]! gives
    // rd SP and sources 29 and 30, and leaves rd2 at -2.
    if (load) {
        e.rd = t.num;
        e.rd2 = t2.num;
        e.numSources = 1;
        e.sources[0] = as(baseRegister);
    } else {
        e.rd = baseRegister.num;
        e.rdSP = baseRegister.isSP;
        e.numSources = 2;
        e.sources[0] = {t.num, false};
        e.sources[1] = {t2.num, false};
        apply(AD::StoreDestinationIsBase);
    }
    return e;
}

} // namespace

// Capstone supplies no detail unless that option is on, and without it there are no operands to
// derive from; use then stays as it was. The temporary Derivation lives until derive() has
// returned.
std::optional<ExpectedRecord> expectFromCapstone(const cs_insn& insn, uint64_t address, RuleUse& use) {
    if (insn.detail == nullptr) return std::nullopt;
    return Derivation(insn, address, use).derive();
}

} // namespace emberline::testing
