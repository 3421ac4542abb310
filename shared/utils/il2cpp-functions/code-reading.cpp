#include "il2cpp-functions/code-reading.hpp"

#include "a64/classes.hpp"
#include "a64/fields.hpp"
#include "a64/instructions.hpp"

namespace emberline::binding::code {

namespace {

using a64::BitPattern;
using a64::matches;
namespace fields = a64::fields;

namespace instructions = a64::instructions;
namespace classes = a64::classes;

// Register-offset extends that keep the index's value: UXTW, LSL (UXTX), SXTW, SXTX.
bool keepsIndex(uint32_t option) { return option == 2 || option == 3 || option == 6 || option == 7; }

void decodeLoadStoreImmediate(uint32_t word, Decoded& inst, int64_t offset) {
    uint32_t size = fields::loadStoreReg::size(word);
    uint32_t opc = fields::loadStoreReg::opc(word);
    inst.size = static_cast<uint8_t>(1u << size);
    inst.rd = static_cast<uint8_t>(fields::word::Rt(word));
    inst.rn = static_cast<uint8_t>(fields::word::Rn(word));
    inst.imm = offset;
    if (opc == 0) {
        inst.op = Op::Store;
    } else if (opc == 1) {
        inst.op = Op::Load;
    } else if ((opc == 2 && size < 3) || (opc == 3 && size < 2)) {
        inst.op = Op::Load;
        inst.signedLoad = true;
    } // else a prefetch or unallocated: Other
}

// The instructions decoded as Other that write no general register: the
// register in bits 4 to 0 is a vector register, a prefetch operation or a
// stored one.
bool writesNoGeneralRegister(uint32_t word) {
    if (matches(word, classes::DataProcessingSimdFp))
        return !matches(word, classes::FloatingPointIntegerConversion) &&
               !matches(word, classes::AdvancedSimdCopy);
    return matches(word, classes::SimdFpLoadStore) || matches(word, instructions::StoreRegisterOffset) ||
           matches(word, instructions::PrefetchUnsignedOffset) ||
           matches(word, instructions::PrefetchUnscaled) ||
           matches(word, instructions::PrefetchRegisterOffset) ||
           matches(word, instructions::PrefetchLiteral) || matches(word, instructions::StoreOrdered);
}

// The SIMD&FP loads and stores that write their base register back: the pre-
// and post-indexed forms, of one register, a pair or a structure.
bool simdFpWritesBack(uint32_t word) {
    return matches(word, classes::SimdFpLoadStore) &&
           (matches(word, classes::LoadStoreImmediatePostIndexed) ||
            matches(word, classes::LoadStoreImmediatePreIndexed) ||
            matches(word, classes::LoadStorePairPostIndexed) ||
            matches(word, classes::LoadStorePairPreIndexed) ||
            matches(word, classes::AdvancedSimdLoadStoreMultipleStructuresPostIndexed) ||
            matches(word, classes::AdvancedSimdLoadStoreSingleStructurePostIndexed));
}

// The instructions that write the condition flags: the flag-setting forms
// (S = 1) of add and subtract, and the flag-setting classes and forms beside them.
bool setsConditionFlags(uint32_t word) {
    if (matches(word, classes::AddSubtractImmediate)) return fields::addSubImm::S(word) != 0;
    if (matches(word, classes::AddSubtractShiftedRegister)) return fields::addSubShifted::S(word) != 0;
    if (matches(word, classes::AddSubtractExtendedRegister)) return fields::addSubExtended::S(word) != 0;
    return matches(word, instructions::AddSubtractWithCarrySettingFlags) ||
           matches(word, instructions::LogicalImmediateSettingFlags) ||
           matches(word, instructions::LogicalShiftedRegisterSettingFlags) ||
           matches(word, instructions::ConditionalCompare) ||
           matches(word, instructions::FloatingPointCompare) ||
           matches(word, instructions::FloatingPointConditionalCompare);
}

} // namespace

bool isReturn(uint32_t word) {
    return matches(word, instructions::Return) || matches(word, instructions::ReturnAuthenticated);
}

Decoded decode(uint32_t word, uint64_t pc) {
    Decoded inst;
    inst.wide = fields::word::sf(word) != 0;
    inst.setsFlags = setsConditionFlags(word);
    if (matches(word, instructions::Adrp)) {
        inst.op = Op::Adrp;
        inst.rd = static_cast<uint8_t>(fields::word::Rd(word));
        inst.target = (pc & ~uint64_t{0xFFF}) + static_cast<uint64_t>(fields::pcRel::imm(word) * 4096);
    } else if (matches(word, instructions::Adr)) {
        inst.op = Op::Adr;
        inst.rd = static_cast<uint8_t>(fields::word::Rd(word));
        inst.target = pc + static_cast<uint64_t>(fields::pcRel::imm(word));
    } else if (matches(word, classes::AddSubtractImmediate)) {
        int64_t value = int64_t{fields::addSubImm::imm12(word)} << (fields::addSubImm::sh(word) ? 12 : 0);
        if (fields::addSubImm::op(word) == 1) value = -value;
        inst.rd = static_cast<uint8_t>(fields::word::Rd(word));
        inst.rn = static_cast<uint8_t>(fields::word::Rn(word));
        inst.op = fields::addSubImm::S(word) && inst.rd == 31 ? Op::CompareImm : Op::AddImm;
        // A compare's immediate is the value compared with: CMP's as written, CMN's negated.
        inst.imm = inst.op == Op::CompareImm ? -value : value;
    } else if (matches(word, classes::AddSubtractShiftedRegister) ||
               matches(word, classes::AddSubtractExtendedRegister)) {
        bool extended = matches(word, classes::AddSubtractExtendedRegister);
        inst.rd = static_cast<uint8_t>(fields::word::Rd(word));
        inst.rn = static_cast<uint8_t>(fields::word::Rn(word));
        inst.rm = static_cast<uint8_t>(fields::word::Rm(word));
        bool subtract = extended ? fields::addSubExtended::op(word) : fields::addSubShifted::op(word);
        bool setsFlags = extended ? fields::addSubExtended::S(word) : fields::addSubShifted::S(word);
        if (setsFlags && inst.rd == 31) {
            inst.op = Op::CompareReg;
        } else if (!subtract && (extended ? fields::addSubExtended::opt(word) == 0
                                          : fields::addSubShifted::shift(word) == 0)) {
            inst.op = Op::AddReg;
            inst.shift = static_cast<uint8_t>(extended ? fields::addSubExtended::imm3(word)
                                                       : fields::addSubShifted::imm6(word));
            if (extended) {
                // option: UXTB, UXTH, UXTW, UXTX, then the same signed.
                uint32_t option = fields::addSubExtended::option(word);
                inst.extendBits = static_cast<uint8_t>(8u << (option & 3));
                inst.extendSigned = (option & 4) != 0;
            }
        }
    } else if (matches(word, instructions::MoveRegister)) {
        inst.op = Op::MovReg;
        inst.rd = static_cast<uint8_t>(fields::word::Rd(word));
        inst.rm = static_cast<uint8_t>(fields::word::Rm(word));
    } else if (matches(word, instructions::MoveWideZero) || matches(word, instructions::MoveWideInverted)) {
        inst.op = Op::MovWide;
        inst.rd = static_cast<uint8_t>(fields::word::Rd(word));
        int64_t value = int64_t{fields::moveWide::imm16(word)} << (16 * fields::moveWide::hw(word));
        inst.imm = matches(word, instructions::MoveWideZero) ? value : ~value;
    } else if (matches(word, instructions::LoadStoreUnsignedOffset)) {
        decodeLoadStoreImmediate(
            word, inst, int64_t{fields::loadStoreReg::imm12(word)} << fields::loadStoreReg::size(word));
    } else if (matches(word, instructions::LoadStoreUnscaled) ||
               matches(word, instructions::LoadStorePostIndex) ||
               matches(word, instructions::LoadStorePreIndex)) {
        bool post = matches(word, instructions::LoadStorePostIndex);
        decodeLoadStoreImmediate(word, inst, post ? 0 : fields::loadStoreReg::imm9(word));
        inst.writeback = !matches(word, instructions::LoadStoreUnscaled);
    } else if (matches(word, instructions::LoadStoreRegisterOffset)) {
        decodeLoadStoreImmediate(word, inst, 0);
        inst.rm = static_cast<uint8_t>(fields::word::Rm(word));
        inst.shift =
            static_cast<uint8_t>(fields::loadStoreReg::S(word) ? fields::loadStoreReg::size(word) : 0);
        // Bit 31 is size<1> here: the index's width is option<0>'s (UXTW and SXTW a 32-bit index).
        inst.wide = fields::loadStoreReg::indexX(word) != 0;
        if (inst.op == Op::Load && keepsIndex(fields::loadStoreReg::option(word)))
            inst.op = Op::LoadRegOffset;
        else if (inst.op == Op::Load)
            inst.op = Op::Other;
        else if (inst.op == Op::Store)
            inst.op = Op::Other; // a store through an index writes no register (rn stays)
    } else if (matches(word, instructions::LoadStorePairOffset) ||
               matches(word, instructions::LoadStorePairNoAllocate) ||
               matches(word, instructions::LoadStorePairPostIndex) ||
               matches(word, instructions::LoadStorePairPreIndex)) {
        uint32_t opc = fields::loadStorePair::opc(word);
        bool load = fields::loadStorePair::L(word);
        if (opc == 3 || (opc == 1 && !load)) {
            inst.rd =
                static_cast<uint8_t>(a64::kZeroRegister); // STGP, or unallocated: no general register written
            return inst;
        }
        inst.op = load ? Op::LoadPair : Op::StorePair;
        inst.size = opc == 2 ? 8 : 4;
        inst.signedLoad = opc == 1;
        inst.rd = static_cast<uint8_t>(fields::word::Rt(word));
        inst.rt2 = static_cast<uint8_t>(fields::word::Rt2(word));
        inst.rn = static_cast<uint8_t>(fields::word::Rn(word));
        bool post = matches(word, instructions::LoadStorePairPostIndex);
        inst.imm = post ? 0 : fields::loadStorePair::imm7(word) * inst.size;
        inst.writeback = post || matches(word, instructions::LoadStorePairPreIndex);
    } else if (matches(word, instructions::Branch) || matches(word, instructions::Call)) {
        inst.op = matches(word, instructions::Call) ? Op::Call : Op::Branch;
        inst.target = pc + static_cast<uint64_t>(fields::uncondBranchImm::imm26(word) * 4);
    } else if (matches(word, instructions::ConditionalBranch)) {
        inst.op = Op::CondBranch;
        inst.target = pc + static_cast<uint64_t>(fields::condBranch::imm19(word) * 4);
        inst.cond = static_cast<uint8_t>(fields::condBranch::cond(word));
    } else if (matches(word, classes::CompareAndBranchImmediate)) {
        inst.op = Op::CompareBranch;
        inst.rd = static_cast<uint8_t>(fields::word::Rt(word));
        inst.target = pc + static_cast<uint64_t>(fields::compareBranch::imm19(word) * 4);
    } else if (matches(word, classes::TestAndBranchImmediate)) {
        inst.op = Op::TestBranch;
        inst.rd = static_cast<uint8_t>(fields::word::Rt(word));
        inst.target = pc + static_cast<uint64_t>(fields::testBranch::imm14(word) * 4);
    } else if (matches(word, instructions::Return) || matches(word, instructions::ReturnAuthenticated)) {
        inst.op = Op::Return;
    } else if (matches(word, instructions::BranchRegister)) {
        inst.op = Op::BranchReg;
        inst.rn = static_cast<uint8_t>(fields::word::Rn(word));
    } else if (matches(word, instructions::CallRegister)) {
        inst.op = Op::CallReg;
        inst.rn = static_cast<uint8_t>(fields::word::Rn(word));
    } else if (matches(word, instructions::Permanently)) {
        inst.op = Op::Padding;
    } else if (matches(word, instructions::Hint)) {
        inst.op = Op::Hint;
    }
    if (inst.op == Op::Other) {
        if (matches(word, instructions::StoreExclusive) || matches(word, instructions::StoreExclusivePair) ||
            matches(word, instructions::CompareAndSwap)) {
            inst.rd = static_cast<uint8_t>(fields::word::Rs(word));
        } else if (matches(word, instructions::CompareAndSwapPair)) {
            inst.rd = static_cast<uint8_t>(fields::word::Rs(word));
            inst.rd2 = static_cast<uint8_t>(fields::word::Rs(word) + 1);
        } else {
            inst.rd = static_cast<uint8_t>(writesNoGeneralRegister(word) ? a64::kZeroRegister
                                                                         : fields::word::Rd(word));
            if (matches(word, instructions::LoadExclusivePair))
                inst.rd2 = static_cast<uint8_t>(fields::word::Rt2(word));
        }
        if (simdFpWritesBack(word)) {
            inst.rn = static_cast<uint8_t>(fields::word::Rn(word));
            inst.writeback = true;
        }
    }
    return inst;
}

Registers::Registers() {
    for (uint8_t reg = 0; reg <= 8; ++reg)
        values_[reg] = Value{.kind = Value::Kind::Argument, .index = reg};
}

void Registers::resume(const Registers& entry) {
    for (unsigned reg = 0; reg <= 18; ++reg)
        values_[reg] = entry.values_[reg];
}

void Registers::apply(const Decoded& inst) {
    using Kind = Value::Kind;
    auto set = [this](unsigned reg, Value value) {
        if (reg != 31) values_[reg] = value;
    };
    // What a load of `size` bytes at `offset` from a register holding `base` gives.
    auto loaded = [](const Value& base, int64_t offset, unsigned size) {
        if (base.is(Kind::Address) && size == 8)
            return Value{.kind = Kind::Loaded, .address = base.address + static_cast<uint64_t>(offset)};
        if (base.is(Kind::Loaded))
            return Value{.kind = Kind::Field,
                         .size = static_cast<uint8_t>(size),
                         .address = base.address,
                         .offset = offset};
        if (base.is(Kind::Argument))
            return Value{.kind = Kind::ArgField,
                         .index = base.index,
                         .size = static_cast<uint8_t>(size),
                         .offset = offset};
        return Value{};
    };
    switch (inst.op) {
    case Op::Adrp:
    case Op::Adr:
        set(inst.rd, Value{.kind = Kind::Address, .address = inst.target});
        break;
    case Op::AddImm: {
        Value source = inst.rn == 31 ? Value{} : values_[inst.rn];
        if (source.is(Kind::Address))
            source.address += static_cast<uint64_t>(inst.imm);
        else if (source.is(Kind::ArgField))
            source.bias -= inst.imm;
        else
            source = Value{};
        set(inst.rd, source);
        break;
    }
    case Op::Load: {
        Value base = inst.rn == 31 ? Value{} : values_[inst.rn];
        set(inst.rd, loaded(base, inst.imm, inst.size));
        if (inst.writeback) set(inst.rn, Value{});
        break;
    }
    case Op::LoadPair: {
        Value base = inst.rn == 31 ? Value{} : values_[inst.rn];
        set(inst.rd, loaded(base, inst.imm, inst.size));
        set(inst.rt2, loaded(base, inst.imm + inst.size, inst.size));
        if (inst.writeback) set(inst.rn, Value{});
        break;
    }
    case Op::LoadRegOffset: {
        const Value& base = values_[inst.rn];
        set(inst.rd, base.is(Kind::Address)
                         ? Value{.kind = Kind::TableEntry, .size = inst.size, .address = base.address}
                         : Value{});
        break;
    }
    case Op::Store:
    case Op::StorePair:
        if (inst.writeback) set(inst.rn, Value{});
        break;
    case Op::MovReg:
        set(inst.rd, inst.rm == 31 ? Value{} : values_[inst.rm]);
        break;
    case Op::Call:
    case Op::CallReg: {
        // The caller-saved registers are the callee's to change.
        Value firstArgument = values_[0];
        for (unsigned reg = 0; reg <= 18; ++reg)
            values_[reg] = Value{};
        if (inst.op == Op::Call)
            values_[0] = Value{
                .kind = Kind::CallResult,
                .address = inst.target,
                .offset = firstArgument.is(Kind::Loaded) ? static_cast<int64_t>(firstArgument.address) : 0};
        break;
    }
    case Op::CompareImm:
    case Op::CompareReg:
    case Op::Branch:
    case Op::CondBranch:
    case Op::CompareBranch:
    case Op::TestBranch:
    case Op::Return:
    case Op::BranchReg:
    case Op::Padding:
    case Op::Hint:
        break;
    case Op::AddReg:
    case Op::MovWide:
    case Op::Other:
        // Whatever else writes a general register writes the one decode
        // gives (bits 4 to 0, or Rs), x31, never tracked, for what writes
        // none, and a pair's second; a SIMD&FP load or store with writeback
        // changes its base too.
        set(inst.rd, Value{});
        set(inst.rd2, Value{});
        if (inst.writeback) set(inst.rn, Value{});
        break;
    }
}

} // namespace emberline::binding::code
