// The decoder against Capstone: every word of a real library's code that the
// decoder names must carry the registers, immediates, targets, flags and
// instruction family that Capstone reads from it, every word that Capstone
// reads as an instruction the decoder names must be named, and no word that
// Capstone cannot decode may be named. The only adjustments are the rules of
// kAcceptedDifferences, each counted.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "capstone-expectation.hpp"
#include "capstone-handle.hpp"
#include "elf-text.hpp"
#include "instruction-parsing.hpp"
#include "log-capture.hpp"
#include "runtime-stand-in.hpp"

namespace {

using emberline::testing::CapstoneHandle;
using emberline::testing::ExpectedRecord;
using emberline::testing::ExpectedRegister;
using emberline::testing::RuleUse;

constexpr size_t kExamplesShown = 20;

std::string registerText(int num, bool sp) {
    if (num == 31) return sp ? "31 (SP)" : "31 (XZR)";
    return std::to_string(num);
}

std::string optionalText(const std::optional<int64_t>& value) {
    if (!value) return "none";
    char text[64];
    std::snprintf(text, sizeof text, "%" PRId64 " (0x%" PRIx64 ")", *value, static_cast<uint64_t>(*value));
    return text;
}

bool namesInstruction(const Instruction& inst) {
    return inst.parsed && inst.numKinds == 3 && inst.kind[2] != nullptr &&
           std::strcmp(inst.kind[2], "Invalid instruction") != 0 &&
           std::strcmp(inst.kind[2], "UNALLOCATED") != 0;
}

// Each field where the record differs from the expectation, as "field: decoder
// X, Capstone Y".
std::vector<std::string> fieldDisagreements(const Instruction& inst, const ExpectedRecord& e) {
    std::vector<std::string> out;
    auto differ = [&](const char* field, const std::string& decoder, const std::string& expected) {
        if (decoder != expected)
            out.push_back(std::string(field) + ": decoder " + decoder + ", Capstone " + expected);
    };
    auto registerField = [&](const char* field, int num, bool sp, int expectedNum, bool expectedSp) {
        // The SP flag matters only for number 31.
        differ(field, registerText(num, num == 31 && sp),
               registerText(expectedNum, expectedNum == 31 && expectedSp));
    };
    differ("kind[0]", inst.kind[0], e.group);
    differ("kind[1]", inst.kind[1], e.encodingClass);
    differ("kind", inst.kind[2], e.kind);
    differ("valid", inst.valid ? "true" : "false", "true");
    registerField("Rd", inst.Rd, inst.RdCanBeSP, e.rd, e.rdSP);
    registerField("Rd2", inst.Rd2, inst.RdCanBeSP, e.rd2, e.rd2SP);
    differ("numSourceRegisters", std::to_string(inst.numSourceRegisters), std::to_string(e.numSources));
    if (inst.numSourceRegisters == e.numSources) {
        for (int i = 0; i < e.numSources; ++i) {
            std::string field = "Rs[" + std::to_string(i) + "]";
            const ExpectedRegister& source = e.sources[i];
            registerField(field.c_str(), inst.Rs[i], i == 0 && inst.Rs0CanBeSP, source.num, source.sp);
        }
    }
    if (e.result && inst.numSourceRegisters == 0)
        differ("result", optionalText(inst.result), optionalText(e.result));
    differ("imm", optionalText(inst.imm), optionalText(e.imm));
    differ("shiftType", std::to_string(inst.shiftType), std::to_string(e.shiftType));
    differ("extendType", std::to_string(inst.extendType), std::to_string(e.extendType));
    differ("branchType", std::to_string(inst.branchType), std::to_string(e.branchType));
    differ("writeback", inst.writeback ? "true" : "false", e.writeback ? "true" : "false");
    differ("postIndex", inst.postIndex ? "true" : "false", e.postIndex ? "true" : "false");
    differ("cond", std::to_string(inst.cond), std::to_string(e.cond));
    return out;
}

// Decodes words with both decoders and keeps the tallies and the first examples.
class Comparison {
public:
    explicit Comparison(const CapstoneHandle& capstone)
        : capstone_(capstone), insn_(cs_malloc(capstone.get())) {}
    ~Comparison() { cs_free(insn_, 1); }
    Comparison(const Comparison&) = delete;
    Comparison& operator=(const Comparison&) = delete;

    void check(const int32_t* word) {
        ++words;
        Instruction inst(word);
        bool named = namesInstruction(inst);
        if (named) ++named_;
        const uint8_t* code = reinterpret_cast<const uint8_t*>(word);
        size_t size = 4;
        uint64_t address = reinterpret_cast<uintptr_t>(word);
        if (!cs_disasm_iter(capstone_.get(), &code, &size, &address, insn_)) {
            ++capstoneCannotDecode;
            if (named) {
                ++undecodable;
                ++disagreements;
                if (examples.size() < kExamplesShown)
                    examples.push_back(describe(word, inst, "named, but Capstone cannot decode it"));
            }
            return;
        }
        std::optional<ExpectedRecord> expected =
            emberline::testing::expectFromCapstone(*insn_, reinterpret_cast<uintptr_t>(word), use);
        if (named && !expected) {
            disagree(word, inst,
                     "kind: decoder " + std::string(inst.kind[2]) +
                         ", Capstone an instruction the decoder does not name");
            return;
        }
        if (!named && expected) {
            const char* reached = inst.numKinds > 0 ? inst.kind[inst.numKinds - 1] : "nothing";
            disagree(word, inst,
                     "kind: decoder stopped at level " + std::to_string(inst.numKinds) + " (" + reached +
                         "), Capstone " + expected->kind);
            return;
        }
        if (!named) return;
        ++compared;
        ++comparedByKind[expected->kind];
        std::vector<std::string> fields = fieldDisagreements(inst, *expected);
        if (fields.empty()) return;
        std::string what;
        for (auto& field : fields)
            what += (what.empty() ? "" : "; ") + field;
        disagree(word, inst, what);
    }

    size_t named() const { return named_; }

    void print(const char* title) const {
        std::printf(
            "%s: %zu words, %zu named by the decoder, %zu compared with Capstone %s, %zu disagreements\n",
            title, words, named_, compared, emberline::testing::capstoneVersionText(), disagreements);
        std::printf(
            "  words Capstone cannot decode: %zu, of them named by the decoder (disagreements): %zu\n",
            capstoneCannotDecode, undecodable);
        for (auto& line : examples)
            std::printf("  DISAGREEMENT %s\n", line.c_str());
        std::printf("  accepted differences (rule: words it applied to):\n");
        for (size_t i = 0; i < emberline::testing::kAcceptedDifferences.size(); ++i)
            std::printf("    %-36s %8zu  %s\n", emberline::testing::kAcceptedDifferences[i].name, use[i],
                        emberline::testing::kAcceptedDifferences[i].rule);
    }

    void printKinds() const {
        std::printf("  compared words by kind:\n");
        for (auto& [kind, count] : comparedByKind)
            std::printf("    %8zu  %s\n", count, kind.c_str());
    }

    size_t words = 0;
    size_t compared = 0;
    size_t capstoneCannotDecode = 0;
    size_t undecodable = 0;
    size_t disagreements = 0;
    std::vector<std::string> examples;
    std::map<std::string, size_t> comparedByKind;
    RuleUse use{};

private:
    std::string describe(const int32_t* word, const Instruction& inst, const std::string& what) const {
        char head[64];
        std::snprintf(head, sizeof head, "0x%08" PRIX32 " at 0x%" PRIxPTR ": ", static_cast<uint32_t>(*word),
                      reinterpret_cast<uintptr_t>(word));
        return head + what + " | decoder " + inst.toString();
    }
    void disagree(const int32_t* word, const Instruction& inst, const std::string& what) {
        ++disagreements;
        if (examples.size() >= kExamplesShown) return;
        examples.push_back(describe(word, inst, what) + " | Capstone " + insn_->mnemonic + " " +
                           insn_->op_str);
    }

    const CapstoneHandle& capstone_;
    cs_insn* insn_;
    size_t named_ = 0;
};

class InstructionParsingCapstone : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standIn_.ready()) << standIn_.error();
        ASSERT_TRUE(capstone_.ok());
        emberline::testing::setLogDiscard(true);
    }
    void TearDown() override { emberline::testing::setLogDiscard(false); }

    emberline::testing::RuntimeLibraryStandIn standIn_;
    CapstoneHandle capstone_{true};
};

TEST_F(InstructionParsingCapstone, EveryWordOfTheCrossLibcAgrees) {
    auto text = emberline::testing::TextSection::read(emberline::testing::kCrossLibcPath);
    ASSERT_NE(text.words(), nullptr) << text.error();
    Comparison comparison(capstone_);
    for (size_t i = 0; i < text.wordCount(); ++i)
        comparison.check(text.wordAt(i));
    std::printf("%s .text at 0x%" PRIx64 " (decoded at its words' addresses in memory)\n",
                emberline::testing::kCrossLibcPath, text.sectionAddress());
    comparison.print("libc");
    comparison.printKinds();
    EXPECT_GT(comparison.compared, comparison.words / 2);
    EXPECT_EQ(comparison.disagreements, 0u);
}

// Forms that compiled code rarely holds: each word is one the decoder names,
// and Capstone must agree on every field.
struct HandPickedWord {
    uint32_t word;
    const char* assembly;
};
constexpr HandPickedWord kHandPicked[] = {
    {0x54000040, "b.eq .+8"},
    {0x54ffffcf, "b.nv .-8"},
    {0x14000040, "b .+0x100"},
    {0x97ffffc0, "bl .-0x100"},
    {0xd61f0060, "br x3"},
    {0xd61f03e0, "br xzr"},
    {0xd63f0100, "blr x8"},
    {0xd65f03c0, "ret"},
    {0xd65f0020, "ret x1"},
    {0x10000320, "adr x0, .+100"},
    {0x10fffcfe, "adr x30, .-100"},
    {0xb0000021, "adrp x1, page + 0x5000"},
    {0xb0ffffe2, "adrp x2, page - 0x3000"},
    {0x910003e0, "mov x0, sp"},
    {0x9100003f, "mov sp, x1"},
    {0x1100005f, "mov wsp, w2"},
    {0x9140001f, "add sp, x0, #0, lsl #12"},
    {0x91400420, "add x0, x1, #1, lsl #12"},
    {0x11001020, "add w0, w1, #4"},
    {0x91000020, "add x0, x1, #0"},
    {0xb10013e0, "adds x0, sp, #4"},
    {0xb100103f, "cmn x1, #4"},
    {0x3140041f, "cmn w0, #1, lsl #12"},
    {0xd10103ff, "sub sp, sp, #0x40"},
    {0x71001020, "subs w0, w1, #4"},
    {0xf10013ff, "cmp sp, #4"},
    {0xf140103f, "cmp x1, #4, lsl #12"},
    {0x92401c20, "and x0, x1, #0xff"},
    {0x92401c3f, "and sp, x1, #0xff"},
    {0x924003e0, "and x0, xzr, #0x1"},
    {0x12089c20, "and w0, w1, #0xff00ff00"},
    {0xb2401fe0, "orr x0, xzr, #0xff"},
    {0x32103fe0, "orr w0, wzr, #0xffff0000"},
    {0xb200f083, "orr x3, x4, #0x5555555555555555"},
    {0xd2400020, "eor x0, x1, #0x1"},
    {0x520003e0, "eor w0, wzr, #0x1"},
    {0xf2400c20, "ands x0, x1, #0xf"},
    {0x72000fe0, "ands w0, wzr, #0xf"},
    {0xf2400c3f, "tst x1, #0xf"},
    {0x7200003f, "tst w1, #0x1"},
    {0xaa0103e0, "mov x0, x1"},
    {0x2a0103e0, "mov w0, w1"},
    {0xaa1f03e0, "mov x0, xzr"},
    {0x2a1f03e0, "mov w0, wzr"},
    {0xaa010fe0, "orr x0, xzr, x1, lsl #3"},
    {0xaa420020, "orr x0, x1, x2, lsr #0"},
    {0x2a821c20, "orr w0, w1, w2, asr #7"},
    {0xaac21420, "orr x0, x1, x2, ror #5"},
    {0x8b820c20, "add x0, x1, x2, asr #3"},
    {0x0b027c20, "add w0, w1, w2, lsl #31"},
    {0xab020020, "adds x0, x1, x2"},
    {0xab02103f, "cmn x1, x2, lsl #4"},
    {0xcb010be0, "neg x0, x1, lsl #2"},
    {0x4b0103e0, "neg w0, w1"},
    {0xeb0103e0, "negs x0, x1"},
    {0x6b410be0, "negs w0, w1, lsr #2"},
    {0xeb0103ff, "subs xzr, xzr, x1"},
    {0xcb020020, "sub x0, x1, x2"},
    {0xeb020420, "subs x0, x1, x2, lsl #1"},
    {0xeb02003f, "cmp x1, x2"},
    {0x6b82083f, "cmp w1, w2, asr #2"},
    {0x8b2143e0, "add x0, sp, w1, uxtw"},
    {0x8b2163e0, "add x0, sp, x1"},
    {0x8b216be0, "add x0, sp, x1, lsl #2"},
    {0x8b21601f, "add sp, x0, x1"},
    {0x8b2167ff, "add sp, sp, x1, uxtx #1"},
    {0x8b22c820, "add x0, x1, w2, sxtw #2"},
    {0x0b220020, "add w0, w1, w2, uxtb"},
    {0xab2163e0, "adds x0, sp, x1"},
    {0xcb2163e0, "sub x0, sp, x1"},
    {0xcb2163ff, "sub sp, sp, x1"},
    {0xcb3f63e0, "sub x0, sp, xzr"},
    {0x4b2183e0, "sub w0, wsp, w1, sxtb"},
    {0xeb2163e0, "subs x0, sp, x1"},
    {0x6b214be0, "subs w0, wsp, w1, lsl #2"},
    {0xeb223020, "subs x0, x1, w2, uxth #4"},
    {0xeb2163ff, "cmp sp, x1"},
    {0xeb21001f, "cmp x0, w1, uxtb"},
    {0xab21cfff, "cmn sp, w1, sxtw #3"},
    {0x9a820020, "csel x0, x1, x2, eq"},
    {0x1a82f020, "csel w0, w1, w2, nv"},
    {0x1a9f07e0, "cset w0, ne"},
    {0xda9fa3e0, "csetm x0, lt"},
    {0x9a81d420, "cinc x0, x1, gt"},
    {0x5a81d020, "cinv w0, w1, gt"},
    {0xda815420, "cneg x0, x1, mi"},
    {0x9a820420, "csinc x0, x1, x2, eq"},
    {0x9a81e420, "csinc x0, x1, x1, al"},
    {0x5a822020, "csinv w0, w1, w2, hs"},
    {0xda827420, "csneg x0, x1, x2, vc"},
    {0x9b020c20, "madd x0, x1, x2, x3"},
    {0x1b020c20, "madd w0, w1, w2, w3"},
    {0x9b028c20, "msub x0, x1, x2, x3"},
    {0x9b027c20, "mul x0, x1, x2"},
    {0x1b027c20, "mul w0, w1, w2"},
    {0x9b02fc20, "mneg x0, x1, x2"},
    {0x9b220c20, "smaddl x0, w1, w2, x3"},
    {0x9b228c20, "smsubl x0, w1, w2, x3"},
    {0x9b227c20, "smull x0, w1, w2"},
    {0x9b22fc20, "smnegl x0, w1, w2"},
    {0x9ba20c20, "umaddl x0, w1, w2, x3"},
    {0x9ba28c20, "umsubl x0, w1, w2, x3"},
    {0x9ba27c20, "umull x0, w1, w2"},
    {0x9ba2fc20, "umnegl x0, w1, w2"},
    {0x9b427c20, "smulh x0, x1, x2"},
    {0x9bc27c20, "umulh x0, x1, x2"},
    {0xa8c17bfd, "ldp x29, x30, [sp], #16"},
    {0xa9ff7bfd, "ldp x29, x30, [sp, #-16]!"},
    {0x29410801, "ldp w1, w2, [x0, #8]"},
    {0xa9407c01, "ldp x1, xzr, [x0]"},
    {0x69410801, "ldpsw x1, x2, [x0, #8]"},
    {0x68ff0801, "ldpsw x1, x2, [x0], #-8"},
    {0xa9be7bfd, "stp x29, x30, [sp, #-32]!"},
    {0xa9017fff, "stp xzr, xzr, [sp, #16]"},
    {0xa9bf07ff, "stp xzr, x1, [sp, #-16]!"},
    {0xa9007c01, "stp x1, xzr, [x0]"},
    {0x28810861, "stp w1, w2, [x3], #8"},
    {0xf9400820, "ldr x0, [x1, #16]"},
    {0xb94007e0, "ldr w0, [sp, #4]"},
    {0xf8408420, "ldr x0, [x1], #8"},
    {0xf85f8c20, "ldr x0, [x1, #-8]!"},
    {0xf940003f, "ldr xzr, [x1]"},
    {0xf81f0fe0, "str x0, [sp, #-16]!"},
    {0xf90007ff, "str xzr, [sp, #8]"},
    {0xb81fc420, "str w0, [x1], #-4"},
    {0x38001401, "strb w1, [x0], #1"},
    {0x393ffc1f, "strb wzr, [x0, #4095]"},
    {0x79000401, "strh w1, [x0, #2]"},
    {0x39400420, "ldrb w0, [x1, #1]"},
    {0x78402c20, "ldrh w0, [x1, #2]!"},
    {0x39800020, "ldrsb x0, [x1]"},
    {0x39c00c20, "ldrsb w0, [x1, #3]"},
    {0x79800420, "ldrsh x0, [x1, #2]"},
    {0x78dfe420, "ldrsh w0, [x1], #-2"},
    {0xb9800420, "ldrsw x0, [x1, #4]"},
    {0xb89fcc20, "ldrsw x0, [x1, #-4]!"},
    {0xf9800400, "prfm pldl1keep, [x0, #8]"},
    {0xf980041f, "prfm #0x1f, [x0, #8]"},
    {0xf8627820, "ldr x0, [x1, x2, lsl #3]"},
    {0xf8626820, "ldr x0, [x1, x2]"},
    {0xf862d820, "ldr x0, [x1, w2, sxtw #3]"},
    {0xf8624820, "ldr x0, [x1, w2, uxtw]"},
    {0xb862e820, "ldr w0, [x1, x2, sxtx]"},
    {0xb8625be0, "ldr w0, [sp, w2, uxtw #2]"},
    {0x38626820, "ldrb w0, [x1, x2]"},
    {0x38627820, "ldrb w0, [x1, x2, lsl #0]"},
    {0x3862c820, "ldrb w0, [x1, w2, sxtw]"},
    {0x38a26820, "ldrsb x0, [x1, x2]"},
    {0x38e25820, "ldrsb w0, [x1, w2, uxtw #0]"},
    {0x78627820, "ldrh w0, [x1, x2, lsl #1]"},
    {0x78a2d820, "ldrsh x0, [x1, w2, sxtw #1]"},
    {0x78e26820, "ldrsh w0, [x1, x2]"},
    {0xb8a27820, "ldrsw x0, [x1, x2, lsl #2]"},
    {0x38226820, "strb w0, [x1, x2]"},
    {0x38224820, "strb w0, [x1, w2, uxtw]"},
    {0x78227820, "strh w0, [x1, x2, lsl #1]"},
    {0xb8226820, "str w0, [x1, x2]"},
    {0xf822783f, "str xzr, [x1, x2, lsl #3]"},
    {0xf8a16800, "prfm pldl1keep, [x0, x1]"},
    {0xf8a1d813, "prfm pstl2strm, [x0, w1, sxtw #3]"},
};

TEST_F(InstructionParsingCapstone, RareFormsAgree) {
    std::vector<uint32_t> words;
    for (auto& picked : kHandPicked)
        words.push_back(picked.word);
    Comparison comparison(capstone_);
    for (size_t i = 0; i < words.size(); ++i) {
        size_t before = comparison.disagreements, comparedBefore = comparison.compared;
        comparison.check(reinterpret_cast<const int32_t*>(&words[i]));
        EXPECT_EQ(comparison.disagreements, before) << kHandPicked[i].assembly;
        EXPECT_EQ(comparison.compared, comparedBefore + 1) << kHandPicked[i].assembly << " was not compared";
    }
    comparison.print("rare forms");
}

// Unallocated words of the classes the decoder names: Capstone decodes none of
// them, and the decoder must name none of them.
constexpr HandPickedWord kUnallocated[] = {
    {0x2a028020, "orr w0, w1, w2, lsl #32"}, {0x0a02fc20, "and w0, w1, w2, lsl #63"},
    {0x0b028020, "add w0, w1, w2, lsl #32"}, {0x8bc20020, "add x0, x1, x2 with shift 11"},
    {0x8b2157e0, "add x0, sp, w1, uxtw #5"}, {0xcb6163e0, "sub x0, sp, x1 with opt 01"},
};

TEST_F(InstructionParsingCapstone, UnallocatedFormsAreNotNamed) {
    Comparison comparison(capstone_);
    for (const auto& picked : kUnallocated) {
        size_t before = comparison.disagreements, undecodableBefore = comparison.capstoneCannotDecode;
        comparison.check(reinterpret_cast<const int32_t*>(&picked.word));
        EXPECT_EQ(comparison.capstoneCannotDecode, undecodableBefore + 1) << picked.assembly;
        EXPECT_EQ(comparison.disagreements, before) << picked.assembly;
    }
    comparison.print("unallocated forms");
}

} // namespace
