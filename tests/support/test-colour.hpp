#pragma once
// The game's UnityEngine.Color as a native struct laid out as the managed one
// (four floats), for tests that pass, read and return colours.

#include <cstring>
#include <string_view>

#include "il2cpp-utils.hpp"

namespace emberline::testing {
struct TestColour {
    float r, g, b, a;
};
inline bool operator==(const TestColour& left, const TestColour& right) {
    return std::memcmp(&left, &right, sizeof left) == 0;
}
} // namespace emberline::testing

template <>
struct il2cpp_utils::RuntimeClassName<emberline::testing::TestColour> {
    static constexpr std::string_view namespaze = "UnityEngine";
    static constexpr std::string_view name = "Color";
};
