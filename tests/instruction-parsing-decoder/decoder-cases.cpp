#include "decoder-cases.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "memory-utils.hpp"
#include "runtime-stand-in.hpp"

namespace emberline::testing {
namespace {

// The array fills exactly one 4096-byte page and is aligned to it, so a slot's page offset is four
// times its index: slot 511 lies at 0x7FC. Slots must stay below 1024.
alignas(4096) int32_t codePage[1024];

std::unique_ptr<RuntimeLibraryStandIn>& standIn() {
    static std::unique_ptr<RuntimeLibraryStandIn> library;
    return library;
}

// The variable exists for its initializer, which registers the environment during static
// initialization, before the tests run. GoogleTest takes ownership of the object, so it must not
// be deleted here.
[[maybe_unused]] const auto* const registeredEnvironment =
    ::testing::AddGlobalTestEnvironment(new RuntimeBaseEnvironment);

} // namespace

void RuntimeBaseEnvironment::SetUp() {
    standIn() = std::make_unique<RuntimeLibraryStandIn>();
    ASSERT_TRUE(standIn()->ready()) << standIn()->error();
    ASSERT_NE(emberline::memory::runtimeBase(), 0u);
}

void RuntimeBaseEnvironment::TearDown() { standIn().reset(); }

const int32_t* placeWord(uint32_t word, size_t slot) {
    codePage[slot] = static_cast<int32_t>(word);
    return &codePage[slot];
}

Instruction decodeAt(uint32_t word, size_t slot) { return Instruction(placeWord(word, slot)); }

std::string upperHex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIX64, value);
    return text;
}

// The subtraction is unsigned, so an address below the base wraps to a large offset instead of
// going negative.
uint64_t runtimeOffset(uint64_t address) { return address - emberline::memory::runtimeBase(); }

// With the base at 0x1000, address 0x1A2C reads "0x1A2C (offset 0xA2C)".
std::string pointerAndOffset(const void* address) {
    auto value = reinterpret_cast<uintptr_t>(address);
    return "0x" + upperHex(value) + " (offset 0x" + upperHex(runtimeOffset(value)) + ")";
}

TEST_P(DecoderRecord, FillsTheRecord) {
    const DecoderCase& c = GetParam();
    SCOPED_TRACE(::testing::Message() << c.word.text << " = 0x" << std::hex << c.word.word);
    expectRecord(decodeAt(c.word.word), c.expected);
}

void expectRecord(const Instruction& inst, const Expected& e) {
    // This map outlives the single call, so it covers all records compared in the run: the same
    // kind text must come from the same address each time. emplace keeps the first address when
    // the text is already known.
    static std::map<std::string, const char*> kindAddresses;
    int numKinds = 0;
    while (numKinds < 3 && e.kinds[numKinds] != nullptr)
        ++numKinds;
    // The count must match before the levels are compared; a fatal failure leaves this function
    // only, not the calling test.
    ASSERT_EQ(inst.numKinds, numKinds) << inst.toString();
    for (int level = 0; level < 3; ++level) {
        if (level >= numKinds) {
            EXPECT_EQ(inst.kind[level], nullptr) << "level " << level;
            continue;
        }
        ASSERT_NE(inst.kind[level], nullptr) << "level " << level;
        EXPECT_STREQ(inst.kind[level], e.kinds[level]) << "level " << level;
        auto [known, added] = kindAddresses.emplace(inst.kind[level], inst.kind[level]);
        EXPECT_EQ(known->second, inst.kind[level]) << "\"" << inst.kind[level] << "\" at two addresses";
    }
    EXPECT_EQ(inst.parsed, numKinds == 3);
    EXPECT_EQ(inst.valid, e.valid);
    EXPECT_EQ(inst.Rd, e.Rd);
    EXPECT_EQ(inst.Rd2, e.Rd2);
    EXPECT_EQ(inst.numSourceRegisters, e.numSources);
    for (int i = 0; i < e.numSources && i < 3; ++i)
        EXPECT_EQ(inst.Rs[i], e.Rs[i]) << "Rs[" << i << "]";
    EXPECT_EQ(inst.imm, e.imm);
    // The result is compared just when a row gives one, while imm is compared even when absent, so
    // an unexpected immediate fails.
    if (e.result) {
        EXPECT_EQ(inst.numSourceRegisters, 0) << "result shares its storage with Rs";
        EXPECT_EQ(inst.result, *e.result);
    }
    EXPECT_EQ(inst.shiftType, e.shiftType);
    EXPECT_EQ(inst.extendType, e.extendType);
    EXPECT_EQ(inst.branchType, e.branchType);
    EXPECT_EQ(inst.RdCanBeSP, e.RdCanBeSP);
    EXPECT_EQ(inst.Rs0CanBeSP, e.Rs0CanBeSP);
    EXPECT_EQ(inst.writeback, e.writeback);
    EXPECT_EQ(inst.postIndex, e.postIndex);
    EXPECT_EQ(inst.cond, e.cond);
}

} // namespace emberline::testing
