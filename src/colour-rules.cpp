#include "colour-rules.hpp"

#include <cstdint>

namespace emberline {

namespace {

// Band limits. The dying, mid and fade limits are compared in double with the
// energy widened; the low limit and full energy in float.
constexpr double kDyingLimit = 0.15;
constexpr float kLowLimit = 0.5f;
constexpr float kFullEnergy = 1.0f;
constexpr double kMidLimit = 0.7;
constexpr double kFadeLimit = 0.85;

// (energy × 2.857) − 0.429 runs from about 0 at 0.15 to 1 at 0.5.
constexpr double kLowSlope = 2.857;
constexpr double kLowOffset = -0.429;
// ((energy × −3.333) × Defhp) + 3.333: with Defhp 1, about 1 at 0.7 and 0 at 1.
constexpr double kMidSlope = -3.333;
constexpr double kMidOffset = 3.333;
// 6.667 − energy × 6.667: about 1 at 0.85 and 0 at 1.
constexpr double kFadeFactor = 6.667;

// A Lowhp component of 0 asks for the Defhp component ramped in from the
// dying limit (a negative zero too).
float lowBand(float low, float base, double energy) {
    if (low != 0.0f) return low;
    return static_cast<float>(((energy * kLowSlope) + kLowOffset) * base);
}

// A Midhp component of 0 asks for a fall from the Defhp component towards full
// energy; the base scales only the energy term.
float midBand(float mid, float base, double energy) {
    if (mid != 0.0f) return mid;
    return static_cast<float>(((energy * kMidSlope) * base) + kMidOffset);
}

} // namespace

EnergyColorResult EnergyColor(float energy, const Settings& current) {
    const double widened = energy;
    Color color{current.DefhpR, current.DefhpG, current.DefhpB, current.Alpha};
    if (widened < kDyingLimit) {
        color.r = current.DiehpR;
        color.g = current.DiehpG;
        color.b = current.DiehpB;
    } else if (energy < kLowLimit) {
        color.r = lowBand(current.LowhpR, current.DefhpR, widened);
        color.g = lowBand(current.LowhpG, current.DefhpG, widened);
        color.b = lowBand(current.LowhpB, current.DefhpB, widened);
    } else if (energy != kFullEnergy) {
        if (widened > kMidLimit) {
            color.r = midBand(current.MidhpR, current.DefhpR, widened);
            color.g = midBand(current.MidhpG, current.DefhpG, widened);
            color.b = midBand(current.MidhpB, current.DefhpB, widened);
        }
    } else if (!current.Rainbows) {
        color.r = current.HighpR;
        color.g = current.HighpG;
        color.b = current.HighpB;
    }

    bool faded = widened > kFadeLimit && current.Fadeout;
    if (faded) color.a = static_cast<float>((kFadeFactor - widened * kFadeFactor) * current.Alpha);
    return {color, faded};
}

// The wheel computed into a value: a rainbow frame stores nothing of it.
Color RainbowColor(int position) {
    constexpr float kWheelScale = 255.0f;
    // Three times the position, in 64 bits so that no position overflows.
    const std::int64_t step = 3 * static_cast<std::int64_t>(position);
    std::int64_t r, g, b;
    if (position <= 84) {
        r = step;
        g = 255 - step;
        b = 0;
    } else if (position <= 169) {
        r = 510 - step;
        g = 0;
        b = step - 255;
    } else {
        r = 0;
        g = step - 510;
        b = 765 - step;
    }
    return {static_cast<float>(r) / kWheelScale, static_cast<float>(g) / kWheelScale,
            static_cast<float>(b) / kWheelScale, 1.0f};
}

const float* Wheel(int position) {
    static float rgb[3];
    const Color colour = RainbowColor(position);
    rgb[0] = colour.r;
    rgb[1] = colour.g;
    rgb[2] = colour.b;
    return rgb;
}

} // namespace emberline
