#pragma once
// The rules that turn the player's energy and the settings into the energy
// bar's colour, and the colour wheel the rainbow walks at full energy. Pure
// computations: no allocation, no logging; they run on the game's frame path.

#include "settings.hpp"

namespace emberline {

// The colour the game's bar takes, passed by value; its runtime type is
// UnityEngine's Color.
struct Color {
    float r, g, b, a;
};
static_assert(sizeof(Color) == 4 * sizeof(float), "passed to the game as four packed floats");

struct EnergyColorResult {
    Color color;
    // Whether the fade near full energy set the alpha; while it does not, the
    // hooks restart the rainbow at position 0.
    bool faded;
};

// The bar's colour for `energy` (1.0 is full) under `current`.
EnergyColorResult EnergyColor(float energy, const Settings& current);

// The wheel colour r, g, b at `position` (0 to 255 in use: green, red at 85,
// blue at 170, green again at 255). The result is the function's own static
// array, overwritten by every call.
const float* Wheel(int position);

inline constexpr int kLastWheelPosition = 255;

// One step of the rainbow: the wheel colour at `position` with alpha 1 (what
// Wheel keeps in its array), and the position that follows it (inline: every
// rainbow frame takes it).
Color RainbowColor(int position);
inline int NextWheelPosition(int position) { return position >= kLastWheelPosition ? 0 : position + 1; }

} // namespace emberline
