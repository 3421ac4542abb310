#include "relocation.hpp"

#include <cstring>

#include "a64/classes.hpp"
#include "a64/encoders.hpp"
#include "a64/fields.hpp"

namespace emberline::inline_hook {
namespace {

using a64::matches;
namespace classes = a64::classes;
namespace encode = a64::encode;
namespace fields = a64::fields;

constexpr uint32_t kScratchCandidates[] = {17, 16};
constexpr uint64_t kPageBytes = 4096; // ADRP's page, whatever the system's page size
constexpr int64_t kAdrBits = 21;
constexpr int64_t kAdrpPageBits = 21;

// Whether a branch with an immBits-bit word offset at `from` reaches `to`.
bool branchReaches(uintptr_t from, uintptr_t to, unsigned immBits) {
    const int64_t offset = static_cast<int64_t>(to - from);
    return offset % 4 == 0 && a64::fitsSigned(offset / 4, immBits);
}

int64_t pageDistance(uintptr_t from, uintptr_t to) {
    return (static_cast<int64_t>(to & ~(kPageBytes - 1)) - static_cast<int64_t>(from & ~(kPageBytes - 1))) /
           static_cast<int64_t>(kPageBytes);
}

uint32_t readWord(const uint8_t* bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The branch forms with an offset field, and where it sits.
enum class OffsetField { Imm26, Imm19, Imm14 };

uint32_t withOffset(uint32_t word, OffsetField field, int64_t offset) {
    switch (field) {
    case OffsetField::Imm26:
        return encode::withImm26(word, offset);
    case OffsetField::Imm19:
        return encode::withImm19(word, offset);
    case OffsetField::Imm14:
        return encode::withImm14(word, offset);
    }
    return word;
}

unsigned offsetBits(OffsetField field) {
    switch (field) {
    case OffsetField::Imm26:
        return 26;
    case OffsetField::Imm19:
        return 19;
    case OffsetField::Imm14:
        return 14;
    }
    return 0;
}

// Lays out one trampoline: code words in order, then a pool of literals
// (addresses and copies of overwritten data) on a 16-byte boundary. Literal
// references and branches between displaced instructions are filled in once
// every position is known.
class TrampolineWriter {
public:
    TrampolineWriter(const DisplacedCode& code, uintptr_t destination)
        : code(code), destination(destination) {}

    Relocation run(Trampoline& trampoline) {
        findReachable();
        chooseScratch();
        for (size_t i = 0; i < code.count; ++i) {
            if (!reachable[i]) continue;
            startOf[i] = wordCount;
            relocateOne(code.word(i), code.address + i * kInstructionBytes);
        }
        const size_t last = code.count - 1;
        if (reachable[last] && !endsFallThrough(code.word(last))) jump(code.end(), false);
        if (missingScratch) return Relocation::NoScratchRegister;
        finish(trampoline);
        return Relocation::Done;
    }

private:
    static constexpr size_t kMaxWords = 32;
    static constexpr size_t kMaxPoolBytes = 128;
    static constexpr size_t kMaxFixups = 16;
    // At most three words, one literal of up to 16 bytes and one fixup for
    // each displaced instruction, then two words, an address and a fixup for
    // the jump back.
    static_assert(kMaxDisplaced * 3 + 2 <= kMaxWords && kMaxDisplaced * (16 + 12) + 8 <= kMaxPoolBytes &&
                  kMaxDisplaced + 1 <= kMaxFixups);
    static_assert((kMaxWords * kInstructionBytes + 15) / 16 * 16 + kMaxPoolBytes <= kMaxTrampolineBytes);

    enum class FixupKind { Literal, Branch };
    struct Fixup {
        size_t word;
        FixupKind kind;
        OffsetField field; // for a branch
        size_t target;     // pool offset of a literal, or index of a displaced instruction
    };

    const DisplacedCode& code;
    const uintptr_t destination;
    bool reachable[kMaxDisplaced] = {};
    size_t startOf[kMaxDisplaced] = {};
    int scratch = -1;
    bool missingScratch = false;
    uint32_t words[kMaxWords] = {};
    size_t wordCount = 0;
    uint8_t pool[kMaxPoolBytes] = {};
    size_t poolBytes = 0;
    Fixup fixups[kMaxFixups] = {};
    size_t fixupCount = 0;

    uintptr_t here() const { return destination + wordCount * kInstructionBytes; }
    void emit(uint32_t word) { words[wordCount++] = word; }

    // The displaced instruction that a branch to `target` lands on, when it
    // stays inside the window. A call of the window's first instruction is a
    // call of the (hooked) function itself, and goes through the hook.
    bool displacedTarget(uint32_t word, uintptr_t at, size_t& index) const {
        uintptr_t target;
        bool link;
        if (!directBranchTarget(word, at, target, link) || !code.contains(target)) return false;
        if (link && target == code.address) return false;
        index = (target - code.address) / kInstructionBytes;
        return true;
    }

    void findReachable() {
        reachable[0] = true;
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t i = 0; i < code.count; ++i) {
                if (!reachable[i]) continue;
                const uint32_t word = code.word(i);
                if (i + 1 < code.count && !endsFallThrough(word) && !reachable[i + 1])
                    changed = reachable[i + 1] = true;
                size_t target;
                if (displacedTarget(word, code.address + i * kInstructionBytes, target) && !reachable[target])
                    changed = reachable[target] = true;
            }
        }
    }

    // A register the trampoline may overwrite: one that no displaced
    // instruction names where it could write it (Rd/Rt, Rt2, Rs), so it still
    // holds what it held at the function's entry, where x16 and x17 hold
    // nothing (a call may pass through a veneer that uses them).
    void chooseScratch() {
        for (uint32_t candidate : kScratchCandidates) {
            bool named = false;
            for (size_t i = 0; i < code.count && !named; ++i) {
                const uint32_t word = code.word(i);
                named = reachable[i] &&
                        (fields::word::Rt(word) == candidate || fields::word::Rt2(word) == candidate ||
                         fields::word::Rs(word) == candidate);
            }
            if (!named) {
                scratch = static_cast<int>(candidate);
                return;
            }
        }
    }

    uint32_t scratchRegister() {
        if (scratch < 0) {
            missingScratch = true;
            return kScratchCandidates[0];
        }
        return static_cast<uint32_t>(scratch);
    }

    size_t addToPool(const void* data, size_t bytes) {
        poolBytes = (poolBytes + bytes - 1) / bytes * bytes; // each literal aligned to its size
        std::memcpy(pool + poolBytes, data, bytes);
        const size_t offset = poolBytes;
        poolBytes += bytes;
        return offset;
    }

    // `word`, a literal load, reading `bytes` bytes of `data` from the pool.
    void loadFromPool(uint32_t word, const void* data, size_t bytes) {
        fixups[fixupCount++] =
            Fixup{wordCount, FixupKind::Literal, OffsetField::Imm19, addToPool(data, bytes)};
        emit(word);
    }

    // LDR Xrt, =value
    void loadAddress(uint32_t rt, uint64_t value) {
        loadFromPool(encode::ldrLiteral(rt, 0), &value, sizeof value);
    }

    // B or BL to `target`, through the scratch register when out of reach.
    void jump(uintptr_t target, bool link) {
        if (branchReaches(here(), target, 26)) {
            const int64_t offset = static_cast<int64_t>(target - here());
            emit(link ? encode::bl(offset) : encode::b(offset));
            return;
        }
        const uint32_t rn = scratchRegister();
        loadAddress(rn, target);
        emit(link ? encode::blr(rn) : encode::br(rn));
    }

    // A conditional branch to `target` that its form no longer reaches: the
    // inverted condition skips a jump to the target.
    void invertedOverJump(uint32_t inverted, OffsetField field, uintptr_t target) {
        const size_t jumpWords = branchReaches(here() + kInstructionBytes, target, 26) ? 1 : 2;
        emit(withOffset(inverted, field, static_cast<int64_t>((1 + jumpWords) * kInstructionBytes)));
        jump(target, false);
    }

    // `word` as it stands, its offset fixed up later, when it branches to a
    // displaced instruction.
    bool branchToDisplaced(uint32_t word, uintptr_t at, OffsetField field) {
        size_t index;
        if (!displacedTarget(word, at, index)) return false;
        fixups[fixupCount++] = Fixup{wordCount, FixupKind::Branch, field, index};
        emit(word);
        return true;
    }

    // B, BL, B.AL and B.NV: always taken, so out of reach the jump needs no
    // condition (and B.AL has no inverse to skip with).
    void alwaysTakenBranch(uint32_t word, uintptr_t at, OffsetField field) {
        uintptr_t target;
        bool link;
        directBranchTarget(word, at, target, link);
        if (!branchToDisplaced(word, at, field)) jump(target, link);
    }

    void conditionalBranch(uint32_t word, uintptr_t at, OffsetField field, uint32_t inverted) {
        uintptr_t target;
        bool link;
        directBranchTarget(word, at, target, link);
        if (branchToDisplaced(word, at, field)) return;
        if (branchReaches(here(), target, offsetBits(field)))
            emit(withOffset(word, field, static_cast<int64_t>(target - here())));
        else
            invertedOverJump(inverted, field, target);
    }

    void relocateOne(uint32_t word, uintptr_t at) {
        if (matches(word, classes::UnconditionalBranchImmediate)) {
            alwaysTakenBranch(word, at, OffsetField::Imm26);
        } else if (matches(word, classes::ConditionalBranchImmediate)) {
            if (matches(fields::condBranch::cond(word), a64::kAlwaysCondition)) {
                alwaysTakenBranch(word, at, OffsetField::Imm19);
            } else {
                // cond<0> inverts the condition.
                const uint32_t cond = fields::condBranch::cond(word);
                conditionalBranch(word, at, OffsetField::Imm19,
                                  a64::withField(word, fields::condBranch::cond, cond ^ 1));
            }
        } else if (matches(word, classes::CompareAndBranchImmediate)) {
            const uint32_t op = fields::compareBranch::op(word);
            conditionalBranch(word, at, OffsetField::Imm19,
                              a64::withField(word, fields::compareBranch::op, !op));
        } else if (matches(word, classes::TestAndBranchImmediate)) {
            const uint32_t op = fields::testBranch::op(word);
            conditionalBranch(word, at, OffsetField::Imm14,
                              a64::withField(word, fields::testBranch::op, !op));
        } else if (matches(word, classes::PcRelativeAddressing)) {
            pcRelative(word, at);
        } else if (matches(word, classes::LoadRegisterLiteral)) {
            literalLoad(word, at);
        } else {
            emit(word);
        }
    }

    void pcRelative(uint32_t word, uintptr_t at) {
        const uint32_t rd = fields::word::Rd(word);
        const bool page = fields::pcRel::op(word) == 1;
        const int64_t imm = fields::pcRel::imm(word) * (page ? kPageBytes : 1);
        const uintptr_t value = (page ? at & ~(kPageBytes - 1) : at) + imm;
        if (rd == a64::kZeroRegister) { // the result goes nowhere
            emit(encode::kNop);
        } else if (!page && a64::fitsSigned(static_cast<int64_t>(value - here()), kAdrBits)) {
            emit(encode::adr(rd, static_cast<int64_t>(value - here())));
        } else if (a64::fitsSigned(pageDistance(here(), value), kAdrpPageBits)) {
            emit(encode::adrp(rd, pageDistance(here(), value)));
            if (const uint32_t low = value & (kPageBytes - 1); low != 0)
                emit(encode::addImmediate(rd, rd, low));
        } else {
            loadAddress(rd, value);
        }
    }

    // Whether the snapshot holds the original bytes of [data, data + bytes).
    bool snapshotHolds(uintptr_t data, size_t bytes) const {
        return data >= code.readableBegin && data + bytes <= code.readableEnd &&
               data >= code.address - kSnapshotBefore && data + bytes <= code.address + kSnapshotAfter;
    }

    void literalLoad(uint32_t word, uintptr_t at) {
        const a64::LiteralLoad kind = a64::literalLoadKind(word);
        const uintptr_t data = at + fields::loadLiteral::imm19(word) * 4;
        const size_t bytes = a64::literalLoadBytes(kind);
        if (kind == a64::LiteralLoad::Unallocated) {
            emit(word); // faults here as it did there
        } else if (kind == a64::LiteralLoad::Prefetch) {
            // A prefetch is only a hint: out of reach it is dropped.
            emit(branchReaches(here(), data, 19)
                     ? encode::withImm19(word, static_cast<int64_t>(data - here()))
                     : encode::kNop);
        } else if (data < code.end() && data + bytes > code.address && snapshotHolds(data, bytes)) {
            // The patch overwrites (some of) these bytes: read their copy.
            loadFromPool(word, code.bytes + (data - (code.address - kSnapshotBefore)), bytes);
        } else if (branchReaches(here(), data, 19)) {
            emit(encode::withImm19(word, static_cast<int64_t>(data - here())));
        } else {
            // The address into a register, then the same load from it: the
            // loaded register serves for general registers, the scratch one
            // for SIMD&FP registers and the zero register.
            const uint32_t rt = fields::word::Rt(word);
            const bool general = fields::loadLiteral::V(word) == 0 && rt != a64::kZeroRegister;
            const uint32_t base = general ? rt : scratchRegister();
            loadAddress(base, data);
            uint32_t opcode = encode::kLdr32;
            switch (kind) {
            case a64::LiteralLoad::W:
                opcode = encode::kLdr32;
                break;
            case a64::LiteralLoad::X:
                opcode = encode::kLdr64;
                break;
            case a64::LiteralLoad::SW:
                opcode = encode::kLdrsw;
                break;
            case a64::LiteralLoad::S:
                opcode = encode::kLdrS;
                break;
            case a64::LiteralLoad::D:
                opcode = encode::kLdrD;
                break;
            case a64::LiteralLoad::Q:
                opcode = encode::kLdrQ;
                break;
            case a64::LiteralLoad::Prefetch:
            case a64::LiteralLoad::Unallocated:
                break;
            }
            emit(encode::loadFromRegister(opcode, rt, base));
        }
    }

    void finish(Trampoline& trampoline) {
        const size_t codeBytes = wordCount * kInstructionBytes;
        const size_t poolOffset = poolBytes == 0 ? codeBytes : (codeBytes + 15) / 16 * 16;
        for (size_t i = 0; i < fixupCount; ++i) {
            const Fixup& fixup = fixups[i];
            const uintptr_t at = destination + fixup.word * kInstructionBytes;
            const uintptr_t target = fixup.kind == FixupKind::Literal
                                         ? destination + poolOffset + fixup.target
                                         : destination + startOf[fixup.target] * kInstructionBytes;
            words[fixup.word] = withOffset(words[fixup.word], fixup.field, static_cast<int64_t>(target - at));
        }
        trampoline = Trampoline{};
        std::memcpy(trampoline.bytes, words, codeBytes);
        for (size_t at = codeBytes; at < poolOffset; at += kInstructionBytes)
            std::memcpy(trampoline.bytes + at, &encode::kNop, sizeof encode::kNop);
        std::memcpy(trampoline.bytes + poolOffset, pool, poolBytes);
        trampoline.size = poolOffset + poolBytes;
    }
};

} // namespace

Relocation relocate(const DisplacedCode& code, uintptr_t destination, Trampoline& trampoline) {
    return TrampolineWriter(code, destination).run(trampoline);
}

uint32_t DisplacedCode::word(size_t index) const {
    return readWord(bytes + kSnapshotBefore + index * kInstructionBytes);
}

bool directBranchTarget(uint32_t word, uintptr_t at, uintptr_t& target, bool& link) {
    int64_t offset;
    link = false;
    if (matches(word, classes::UnconditionalBranchImmediate)) {
        offset = fields::uncondBranchImm::imm26(word);
        link = fields::uncondBranchImm::op(word) == 1;
    } else if (matches(word, classes::ConditionalBranchImmediate)) {
        offset = fields::condBranch::imm19(word);
    } else if (matches(word, classes::CompareAndBranchImmediate)) {
        offset = fields::compareBranch::imm19(word);
    } else if (matches(word, classes::TestAndBranchImmediate)) {
        offset = fields::testBranch::imm14(word);
    } else {
        return false;
    }
    target = at + offset * 4;
    return true;
}

bool literalLoadData(uint32_t word, uintptr_t at, uintptr_t& data, size_t& bytes) {
    if (!matches(word, classes::LoadRegisterLiteral)) return false;
    bytes = a64::literalLoadBytes(a64::literalLoadKind(word));
    data = at + fields::loadLiteral::imm19(word) * 4;
    return bytes != 0;
}

bool endsFallThrough(uint32_t word) {
    if (matches(word, classes::UnconditionalBranchImmediate)) return fields::uncondBranchImm::op(word) == 0;
    if (matches(word, classes::ConditionalBranchImmediate))
        return matches(fields::condBranch::cond(word), a64::kAlwaysCondition);
    return matches(word, classes::BranchRegisterWithoutLink);
}

bool isCall(uint32_t word) {
    return matches(word, classes::BranchWithLinkImmediate) || matches(word, classes::BranchRegisterWithLink);
}

void writeAbsoluteJump(uint8_t (&bytes)[16], uintptr_t target) {
    const uint32_t code[2] = {encode::ldrLiteral(17, 8), encode::br(17)};
    const uint64_t address = target;
    std::memcpy(bytes, code, sizeof code);
    std::memcpy(bytes + sizeof code, &address, sizeof address);
}

bool isAbsoluteJump(const uint32_t* words, size_t count) {
    return count >= 2 && words[0] == encode::ldrLiteral(17, 8) && words[1] == encode::br(17);
}

} // namespace emberline::inline_hook
