#include "decoder-cases.hpp"

#include <charconv>
#include <cinttypes>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>

#include "formatted-text.hpp"
#include "memory-utils.hpp"
#include "runtime-stand-in.hpp"

namespace emberline::testing {
namespace {

alignas(4096) int32_t codePage[1024];

std::unique_ptr<RuntimeLibraryStandIn>& standIn() {
    static std::unique_ptr<RuntimeLibraryStandIn> library;
    return library;
}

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

std::string upperHex(uint64_t value) { return format("%" PRIX64, value); }

uint64_t runtimeOffset(uint64_t address) { return address - emberline::memory::runtimeBase(); }

std::string pointerAndOffset(const void* address) {
    auto value = reinterpret_cast<uintptr_t>(address);
    return "0x" + upperHex(value) + " (offset 0x" + upperHex(runtimeOffset(value)) + ")";
}

namespace {

// A number as the rows write it: decimal or 0x hex, with an optional sign; a
// hex value may use all 64 bits.
bool parseNumber(std::string_view text, int64_t& value) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t magnitude = 0;
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (text.empty() || status != std::errc() || end != text.data() + text.size()) return false;
    value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

template <size_t N>
bool parseName(std::string_view text, const char* const (&names)[N], unsigned& value) {
    for (size_t i = 0; i < N; ++i)
        if (text == names[i]) {
            value = static_cast<unsigned>(i);
            return true;
        }
    return false;
}

constexpr const char* kShiftNames[] = {"lsl", "lsr", "asr", "ror"};
constexpr const char* kExtendNames[] = {"uxtb", "uxth", "uxtw", "uxtx", "sxtb", "sxth", "sxtw", "sxtx"};

} // namespace

bool parseExpected(const std::array<const char*, 3>& kinds, const char* fields, Expected& e,
                   std::string& error) {
    e = Expected{};
    e.kinds = kinds;
    std::string_view rest(fields);
    while (!rest.empty()) {
        size_t space = rest.find(' ');
        std::string_view item = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        if (item.empty()) continue;
        size_t equals = item.find('=');
        std::string_view key = item.substr(0, equals);
        std::string_view value =
            equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
        int64_t number = 0;
        bool ok = true;
        if (equals == std::string_view::npos) {
            if (key == "invalid")
                e.valid = false;
            else if (key == "RdSP")
                e.RdCanBeSP = true;
            else if (key == "Rs0SP")
                e.Rs0CanBeSP = true;
            else if (key == "writeback")
                e.writeback = true;
            else if (key == "postIndex")
                e.postIndex = true;
            else
                ok = false;
        } else if (key == "Rs") {
            e.numSources = 0;
            for (bool more = value != "none"; ok && more;) {
                size_t comma = value.find(',');
                more = comma != std::string_view::npos;
                ok = e.numSources < 3 && parseNumber(value.substr(0, comma), number);
                if (ok) e.Rs[e.numSources++] = static_cast<int>(number);
                if (more) value.remove_prefix(comma + 1);
            }
        } else if (key == "shift") {
            ok = parseName(value, kShiftNames, e.shiftType);
        } else if (key == "extend") {
            ok = parseName(value, kExtendNames, e.extendType);
        } else if ((ok = parseNumber(value, number))) {
            if (key == "Rd")
                e.Rd = static_cast<int>(number);
            else if (key == "Rd2")
                e.Rd2 = static_cast<int>(number);
            else if (key == "imm")
                e.imm = number;
            else if (key == "result")
                e.result = number;
            else if (key == "branch")
                e.branchType = static_cast<unsigned>(number);
            else if (key == "cond")
                e.cond = static_cast<int>(number);
            else
                ok = false;
        }
        if (!ok) {
            error = "cannot read \"" + std::string(item) + "\" in \"" + fields + "\"";
            return false;
        }
    }
    return true;
}

TEST_P(DecoderRecord, FillsTheRecord) {
    const DecoderCase& c = GetParam();
    SCOPED_TRACE(::testing::Message()
                 << c.word.text << " = 0x" << std::hex << c.word.word << ": " << c.fields);
    Expected expected;
    std::string error;
    ASSERT_TRUE(parseExpected(c.kinds, c.fields, expected, error)) << error;
    expectRecord(decodeAt(c.word.word), expected);
}

// A table row's text is read strictly, so a mistyped row fails instead of
// expecting the initial values.
TEST(DecoderRowText, ReadsEveryItemAndRefusesUnknownOnes) {
    Expected e;
    std::string error;
    ASSERT_TRUE(parseExpected({"a", "b", "c"},
                              "Rd=-1 Rd2=30 Rs=31,1,2 imm=0x8000000000000000 result=-0x10 shift=asr "
                              "extend=sxtw branch=5 cond=11 invalid RdSP Rs0SP writeback postIndex",
                              e, error))
        << error;
    EXPECT_STREQ(e.kinds[2], "c");
    EXPECT_EQ(e.Rd, -1);
    EXPECT_EQ(e.Rd2, 30);
    EXPECT_EQ(e.numSources, 3);
    EXPECT_EQ(e.Rs, (std::array<int, 3>{31, 1, 2}));
    EXPECT_EQ(e.imm, INT64_MIN);
    EXPECT_EQ(e.result, -16);
    EXPECT_EQ(e.shiftType, 2u);
    EXPECT_EQ(e.extendType, 6u);
    EXPECT_EQ(e.branchType, 5u);
    EXPECT_EQ(e.cond, 11);
    EXPECT_FALSE(e.valid);
    EXPECT_TRUE(e.RdCanBeSP && e.Rs0CanBeSP && e.writeback && e.postIndex);

    ASSERT_TRUE(parseExpected({}, "Rs=none", e, error)) << error;
    EXPECT_EQ(e.numSources, 0);
    ASSERT_TRUE(parseExpected({}, "", e, error)) << error;
    EXPECT_EQ(e.numSources, -1);
    EXPECT_EQ(e.imm, std::nullopt);

    for (const char* wrong : {"Rz=1", "Rd=", "Rd=x1", "Rs=", "Rs=1,", "Rs=1,2,3,4", "imm=12abc", "shift=lsx",
                              "extend=uxtq", "SP", "valid"}) {
        error.clear();
        EXPECT_FALSE(parseExpected({}, wrong, e, error)) << wrong;
        EXPECT_NE(error.find(wrong), std::string::npos) << error;
    }
}

void expectRecord(const Instruction& inst, const Expected& e) {
    static std::map<std::string, const char*> kindAddresses;
    int numKinds = 0;
    while (numKinds < 3 && e.kinds[numKinds] != nullptr)
        ++numKinds;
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
