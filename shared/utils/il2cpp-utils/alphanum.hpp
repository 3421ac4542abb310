#pragma once
// Natural order of names: runs of decimal digits compare by their value, so
// Item9 orders before Item10. The class dumps list classes in this order.

#include <string>

#include "export.hpp"

namespace il2cpp_utils {

// Negative when l orders before r, zero when they tie, positive otherwise.
// Outside digit runs bytes compare as unsigned values (case matters) and a
// digit orders before any other byte; digit runs compare as unsigned 64-bit
// numbers (longer runs wrap), so leading zeros do not count: "x07" ties with
// "x7". Every form compares the characters up to the first NUL.
EMBERLINE_EXPORT int alphanum_comp(const char* l, const char* r);
EMBERLINE_EXPORT int alphanum_comp(const std::string& l, const std::string& r);
EMBERLINE_EXPORT int alphanum_comp(const char* l, const std::string& r);
EMBERLINE_EXPORT int alphanum_comp(const std::string& l, const char* r);

// Ordering predicate: alphanum_comp(left, right) < 0.
struct EMBERLINE_EXPORT alphanum_less {
    bool operator()(const std::string& left, const std::string& right) const;
};

// Natural order with ties broken by byte order, for ordered maps keyed by
// names: two distinct names that natural order ranks equal ("Item07" and
// "Item7") stay two keys.
struct EMBERLINE_EXPORT alphanum_less_then_bytes {
    bool operator()(const std::string& left, const std::string& right) const;
};

} // namespace il2cpp_utils
