/*
 * Walks two names in step, byte by byte, until both sides stand on a digit, then takes one whole
 * digit run from each side and compares the two as numbers. The string overloads and both
 * predicates end in the pointer form, which alone walks the characters.
 */
#include "il2cpp-utils/alphanum.hpp"

#include <cstdint>
#include <cstring>

namespace il2cpp_utils {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digit run at `text`, as an unsigned 64-bit number (wrapping), and the
// position after it.
uint64_t takeNumber(const char*& text) {
    uint64_t value = 0;
    for (; isDigit(*text); ++text)
        value = value * 10 + static_cast<uint64_t>(*text - '0');
    return value;
}

} // namespace

int alphanum_comp(const char* l, const char* r) {
    bool numberMode = false;
    while (*l) {
        if (!*r) return 1;
        if (!numberMode) {
            while (*l && *r) {
                bool leftDigit = isDigit(*l), rightDigit = isDigit(*r);
                if (leftDigit && rightDigit) {
                    numberMode = true;
                    break;
                }
                // A digit against another byte settles the order at once, so "a1" comes before
                // "ab".
                if (leftDigit) return -1;
                if (rightDigit) return 1;
                int difference = static_cast<unsigned char>(*l) - static_cast<unsigned char>(*r);
                if (difference != 0) return difference;
                ++l;
                ++r;
            }
        } else {
            // Both runs hold at least one digit here, so this step moves both pointers on.
            uint64_t left = takeNumber(l), right = takeNumber(r);
            if (left != right) return left < right ? -1 : 1;
            numberMode = false;
        }
    }
    // The left name is used up without a difference, so a right name with characters left is
    // longer: "Item" comes before "Item2".
    return *r ? -1 : 0;
}

int alphanum_comp(const std::string& l, const std::string& r) { return alphanum_comp(l.c_str(), r.c_str()); }
int alphanum_comp(const char* l, const std::string& r) { return alphanum_comp(l, r.c_str()); }
int alphanum_comp(const std::string& l, const char* r) { return alphanum_comp(l.c_str(), r); }

bool alphanum_less::operator()(const std::string& left, const std::string& right) const {
    return alphanum_comp(left, right) < 0;
}

bool alphanum_less_then_bytes::operator()(const std::string& left, const std::string& right) const {
    int natural = alphanum_comp(left, right);
    return natural != 0 ? natural < 0 : left < right;
}

} // namespace il2cpp_utils
