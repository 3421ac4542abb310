// Natural order: digit runs by value, bytes otherwise, digits before other
// bytes; every pairing of C strings and standard strings agrees.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "il2cpp-utils/alphanum.hpp"

namespace {

using il2cpp_utils::alphanum_comp;

int sign(int value) { return (value > 0) - (value < 0); }

struct Case {
    std::string left, right;
    int expected; // sign of alphanum_comp(left, right)
};

TEST(Alphanum, ComparesDigitRunsByValueAndBytesOtherwise) {
    const Case cases[] = {
        {"item2", "item10", -1},
        {"Item9", "Item10", -1},
        {"a", "a1", -1},
        {"a1", "a", 1},
        {"x07", "x7", 0}, // leading zeros do not count
        {"x7", "x007", 0},
        {"", "", 0},
        {"", "a", -1},
        {"a", "", 1},
        {"abc", "abc", 0},
        {"A", "a", -1},   // bytes, so case matters
        {"a1", "ab", -1}, // a digit before any other byte
        {"ab", "a1", 1},
        {"1", "a", -1},
        {"/", "0", 1}, // even a byte below '0'
        {"v1.10", "v1.9", 1},
        {"v1.9.2", "v1.9.10", -1},
        {"10", "9", 1},
        {"Unit3999", "Unit400", 1},
        {"x18446744073709551615", "x0", 1},
        {"x18446744073709551616", "x0", 0}, // 2^64 wraps to 0
        {"\xe9", "z", 1},                   // unsigned bytes
        {"Outer/Inner", "Outer/Inner/Deeper", -1},
        {"Pool2`1", "Pool10`1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left + " vs " + c.right);
        EXPECT_EQ(sign(alphanum_comp(c.left.c_str(), c.right.c_str())), c.expected);
        EXPECT_EQ(sign(alphanum_comp(c.left, c.right)), c.expected);
        EXPECT_EQ(sign(alphanum_comp(c.left.c_str(), c.right)), c.expected);
        EXPECT_EQ(sign(alphanum_comp(c.left, c.right.c_str())), c.expected);
        EXPECT_EQ(il2cpp_utils::alphanum_less{}(c.left, c.right), c.expected < 0);
    }
}

TEST(Alphanum, ByteDifferenceIsReturnedForDifferingBytes) {
    EXPECT_EQ(alphanum_comp("b", "a"), 1);
    EXPECT_EQ(alphanum_comp("a", "d"), -3);
}

TEST(Alphanum, StandardStringsCompareUpToTheirFirstNul) {
    EXPECT_EQ(alphanum_comp(std::string("ab\0c", 4), std::string("ab\0d", 4)), 0);
}

TEST(Alphanum, TheMapOrderKeepsNamesThatNaturalOrderTies) {
    std::map<std::string, int, il2cpp_utils::alphanum_less> natural;
    std::map<std::string, int, il2cpp_utils::alphanum_less_then_bytes> keyed;
    for (const char* name : {"Item10", "Item7", "Item07", "Item9", "Item007"}) {
        natural[name] = 1;
        keyed[name] = 1;
    }
    EXPECT_EQ(natural.size(), 3u);
    std::string order;
    for (const auto& [name, value] : keyed)
        order += name + " ";
    EXPECT_EQ(order, "Item007 Item07 Item7 Item9 Item10 ");
}

} // namespace
