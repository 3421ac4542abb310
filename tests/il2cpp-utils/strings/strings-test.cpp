// The unit-by-unit conversions, and viewing and overwriting a managed string
// in place, on string records laid out as the runtime lays them out.

#include <android/log.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "il2cpp-utils/strings.hpp"
#include "log-capture.hpp"

namespace {

using emberline::testing::logLines;

// A managed string record of `capacity` code units holding `text`; the bytes
// past the capacity are a guard that must stay untouched.
class StringRecord {
public:
    StringRecord(std::u16string_view text, size_t capacity)
        : bytes_(std::make_unique<unsigned char[]>(size(capacity) + kGuard)), capacity_(capacity) {
        std::memset(bytes_.get(), 0xAB, size(capacity) + kGuard);
        get()->length = static_cast<int32_t>(text.size());
        std::memcpy(get()->chars, text.data(), text.size() * sizeof(char16_t));
    }
    Il2CppString* get() { return reinterpret_cast<Il2CppString*>(bytes_.get()); }
    bool guardIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes_[size(capacity_) + i] != 0xAB) return false;
        return true;
    }

private:
    static constexpr size_t kGuard = 16;
    static size_t size(size_t units) { return offsetof(Il2CppString, chars) + units * sizeof(char16_t); }
    std::unique_ptr<unsigned char[]> bytes_;
    size_t capacity_;
};

TEST(Utf8, KeepsTheLowByteOfEachUnitUpToTheFirstZeroByte) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"", ""},
        {u"Emberline", "Emberline"},
        {std::u16string{0x41, 0x42, 0x100, 0x43}, "AB"}, // U+0100's low byte is 0
        {std::u16string{0x41, 0x0000, 0x43}, "A"},
        {std::u16string{0xE9, 0xFF}, "\xE9\xFF"}, // Latin-1 bytes
        {std::u16string{0x20AC}, "\xAC"},         // only the low byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(to_utf8(c.in), c.out);
}

TEST(Utf16, WidensEachByteUpToTheFirstZero) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"", u""},
        {"Emberline", u"Emberline"},
        {"\xC3\xA9", std::u16string{0x00C3, 0x00A9}}, // UTF-8 is not decoded
        {std::string("A\0B", 3), u"A"},
        {"\xFF", std::u16string{0x00FF}}, // not sign-extended
    };
    for (const Case& c : cases)
        EXPECT_EQ(to_utf16(c.in), c.out);
}

TEST(ManagedStrings, AreViewedInPlace) {
    StringRecord empty(u"", 0);
    EXPECT_TRUE(csstrtostr(empty.get()).empty());
    StringRecord text(u"Kestrune", 8);
    std::u16string_view view = csstrtostr(text.get());
    EXPECT_EQ(view, u"Kestrune");
    EXPECT_EQ(view.data(), text.get()->chars);
    EXPECT_TRUE(csstrtostr(nullptr).empty());
}

TEST(ManagedStrings, AreOverwrittenInPlaceWhenTheTextFits) {
    StringRecord record(u"Kestrune", 8);
    setcsstr(record.get(), u"Ember");
    EXPECT_EQ(record.get()->length, 5);
    EXPECT_EQ(csstrtostr(record.get()), u"Ember");
    EXPECT_EQ(record.get()->chars[5], u'u'); // no terminator; the rest stays
    setcsstr(record.get(), u"Fires");        // as long as the string now is
    EXPECT_EQ(csstrtostr(record.get()), u"Fires");
    setcsstr(record.get(), u"");
    EXPECT_EQ(record.get()->length, 0);
    EXPECT_EQ(record.get()->chars[0], u'F');
    EXPECT_TRUE(logLines().empty());
    EXPECT_TRUE(record.guardIntact());
}

TEST(ManagedStrings, ATextLongerThanTheStringIsRefusedWithOneLine) {
    StringRecord record(u"Ember", 5);
    emberline::testing::clearLog();
    setcsstr(record.get(), u"Emberline");
    EXPECT_EQ(record.get()->length, 5);
    EXPECT_EQ(csstrtostr(record.get()), u"Ember");
    EXPECT_TRUE(record.guardIntact());
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_EQ(logLines()[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(logLines()[0].text, "setcsstr: 9 code units do not fit in a string of length 5");

    // A string shortened before is still only as long as it is now.
    StringRecord shortened(u"Kestrune", 8);
    setcsstr(shortened.get(), u"Ke");
    emberline::testing::clearLog();
    setcsstr(shortened.get(), u"Kes");
    EXPECT_EQ(csstrtostr(shortened.get()), u"Ke");
    EXPECT_EQ(logLines().size(), 1u);

    emberline::testing::clearLog();
    setcsstr(nullptr, u"x");
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_EQ(logLines()[0].text, "setcsstr: null string");
}

} // namespace
