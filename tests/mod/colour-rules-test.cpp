/*
 * Checks the rules that turn an energy value into a bar colour, and the wheel of positions 0 to
 * 255 behind the rainbow. The expected ramps and fades are computed by lowRamp, midRamp and fade
 * and compared exactly with what EnergyColor returns, while literal figures beside them catch a
 * slip made in both places. EnergyColor gets its settings as an argument, so the band tests lean
 * on no global state. Wheel differs: it returns a pointer to one array that the next call
 * overwrites, so a result must be read or copied before calling it again.
 */
#include "colour-rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using emberline::Color;
using emberline::EnergyColor;
using emberline::kDefaultSettings;
using emberline::NextWheelPosition;
using emberline::RainbowColor;
using emberline::Settings;
using emberline::Wheel;

namespace {

// The rules' arithmetic written out step by step in double, rounded to float
// once at the end (this file is built without fused multiply-add as well).
float lowRamp(float energy, float base) {
    // The energy is widened before the product, so 0.15f enters as 0.150000006. With base 1 that
    // gives about 0.42855 - 0.429 = -0.00045: the ramp starts slightly below zero.
    double value = static_cast<double>(energy) * 2.857;
    value = value - 0.429;
    value = value * base;
    return static_cast<float>(value);
}
// The order differs from lowRamp: the base is multiplied in before the constant is added, so a
// base of 2 doubles the fall but not the 3.333 it falls from.
float midRamp(float energy, float base) {
    double value = static_cast<double>(energy) * -3.333;
    value = value * base;
    value = value + 3.333;
    return static_cast<float>(value);
}
// Reaches exactly 0 at energy 1, where 6.667 - 6.667 is left, and turns negative above it.
float fade(float energy, float alpha) {
    double value = static_cast<double>(energy) * 6.667;
    value = 6.667 - value;
    value = value * alpha;
    return static_cast<float>(value);
}

// Compares with ==, so a result one float step away fails, while 0 and -0 count as equal.
void expectColor(const Color& actual, const Color& expected) {
    EXPECT_EQ(actual.r, expected.r);
    EXPECT_EQ(actual.g, expected.g);
    EXPECT_EQ(actual.b, expected.b);
    EXPECT_EQ(actual.a, expected.a);
}

// Changes its own copy, which lets callers pass the constant kDefaultSettings.
Settings withFade(Settings settings, bool fadeout, bool rainbows) {
    settings.Fadeout = fadeout;
    settings.Rainbows = rainbows;
    return settings;
}

TEST(ColourRules, DefaultSettingsOverTheBands) {
    struct Row {
        float energy;
        Color exact;
        Color listed; // as the rules' documentation gives them, to four places
    };
    // Rainbows is on by default, so energy 1 gives the white Defhp colour here and not the Highp
    // colour {0, 1, 1}. Just below it, at 0.99, red and blue have fallen to 3.333 - 0.99 * 3.333 =
    // 0.03333.
    const std::vector<Row> rows = {
        {0.0f, {1, 0, 0, 1}, {1, 0, 0, 1}},
        {0.1f, {1, 0, 0, 1}, {1, 0, 0, 1}},
        {0.15f, {1, lowRamp(0.15f, 1), lowRamp(0.15f, 1), 1}, {1, -0.00045f, -0.00045f, 1}},
        {0.3f, {1, lowRamp(0.3f, 1), lowRamp(0.3f, 1), 1}, {1, 0.4281f, 0.4281f, 1}},
        {0.5f, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {0.6f, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {0.7f, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {0.8f, {midRamp(0.8f, 1), 1, midRamp(0.8f, 1), 1}, {0.6666f, 1, 0.6666f, 1}},
        {0.99f, {midRamp(0.99f, 1), 1, midRamp(0.99f, 1), 1}, {0.03333f, 1, 0.03333f, 1}},
        {1.0f, {1, 1, 1, 1}, {1, 1, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("energy " + std::to_string(row.energy));
        auto [color, faded] = EnergyColor(row.energy, kDefaultSettings);
        expectColor(color, row.exact);
        EXPECT_FALSE(faded);
        EXPECT_NEAR(color.r, row.listed.r, 1e-5);
        EXPECT_NEAR(color.g, row.listed.g, 1e-5);
        EXPECT_NEAR(color.b, row.listed.b, 1e-5);
    }
    // A component just below zero is handed on as it is, not raised to 0.
    EXPECT_LT(EnergyColor(0.15f, kDefaultSettings).color.g, 0.0f);
}

TEST(ColourRules, BandLimitsAsFloatAndDoubleComparisonsDrawThem) {
    // No component is zero, because a zero in Lowhp or Midhp would be replaced by a ramp of Defhp.
    // The five colours also differ, so the colour returned tells which band was chosen.
    Settings distinct{};
    distinct.Rainbows = false;
    distinct.Fadeout = true;
    distinct.Alpha = 0.5f;
    distinct.DiehpR = 0.1f, distinct.DiehpG = 0.2f, distinct.DiehpB = 0.3f;
    distinct.LowhpR = 0.4f, distinct.LowhpG = 0.5f, distinct.LowhpB = -1.0f;
    distinct.DefhpR = 0.7f, distinct.DefhpG = 0.8f, distinct.DefhpB = 0.9f;
    distinct.MidhpR = 0.25f, distinct.MidhpG = 0.35f, distinct.MidhpB = 2.0f;
    distinct.HighpR = 0.55f, distinct.HighpG = 0.65f, distinct.HighpB = 0.75f;
    const Color dying{0.1f, 0.2f, 0.3f, 0.5f}, low{0.4f, 0.5f, -1.0f, 0.5f}, base{0.7f, 0.8f, 0.9f, 0.5f},
        mid{0.25f, 0.35f, 2.0f, 0.5f}, high{0.55f, 0.65f, 0.75f, 0.5f};

    struct Row {
        float energy;
        Color band;
        bool faded;
    };
    // The Highp colour belongs to an energy equal to 1, not to a range: the next float below it
    // and 1.5 above it both give the Midhp colour.
    const std::vector<Row> rows = {
        {-0.5f, dying, false},
        {std::nextafter(0.15f, 0.0f), dying, false},
        {0.15f, low, false}, // 0.150000006 is not below the double 0.15
        {std::nextafter(0.5f, 0.0f), low, false},
        {0.5f, base, false},
        {0.7f, base, false}, // 0.699999988 is not above the double 0.7
        {std::nextafter(0.7f, 1.0f), mid, false},
        {std::nextafter(0.85f, 0.0f), mid, false},
        {0.85f, mid, true}, // 0.850000024 is above the double 0.85
        {std::nextafter(1.0f, 0.0f), mid, true},
        {1.0f, high, true},
        {1.5f, mid, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("energy " + std::to_string(row.energy));
        auto [color, faded] = EnergyColor(row.energy, distinct);
        Color expected = row.band;
        if (row.faded) expected.a = fade(row.energy, distinct.Alpha);
        expectColor(color, expected);
        EXPECT_EQ(faded, row.faded);
    }
    // The fade begins a hair above the plain alpha: 6.667 - 0.85 * 6.667 is 1.00005, then halved
    // by Alpha.
    EXPECT_NEAR(EnergyColor(0.85f, distinct).color.a, 1.00005f * 0.5f, 1e-6);
    EXPECT_EQ(EnergyColor(1.0f, distinct).color.a, 0.0f);
    EXPECT_LT(EnergyColor(1.5f, distinct).color.a, 0.0f);
}

TEST(ColourRules, FadeNearFullEnergy) {
    const Settings fading = withFade(kDefaultSettings, true, false);
    auto [at09, faded09] = EnergyColor(0.9f, fading);
    expectColor(at09, {midRamp(0.9f, 1), 1, midRamp(0.9f, 1), fade(0.9f, 1)});
    EXPECT_NEAR(at09.a, 0.6667f, 1e-4);
    EXPECT_TRUE(faded09);

    auto [full, fadedFull] = EnergyColor(1.0f, fading);
    // With Rainbows off, full energy takes the default Highp colour {0, 1, 1}.
    expectColor(full, {0, 1, 1, 0});
    EXPECT_TRUE(fadedFull);

    // With the rainbow on, full energy keeps the Defhp colour and still fades.
    auto [rainbow, fadedRainbow] = EnergyColor(1.0f, withFade(kDefaultSettings, true, true));
    expectColor(rainbow, {1, 1, 1, 0});
    EXPECT_TRUE(fadedRainbow);

    // Without Fadeout the alpha stays, and so the wheel is reset.
    auto [steady, fadedSteady] = EnergyColor(0.9f, withFade(kDefaultSettings, false, false));
    EXPECT_EQ(steady.a, 1.0f);
    EXPECT_FALSE(fadedSteady);
    EXPECT_EQ(EnergyColor(0.9f,
                          [] {
                              Settings half = withFade(kDefaultSettings, true, false);
                              half.Alpha = 0.5f;
                              return half;
                          }())
                  .color.a,
              fade(0.9f, 0.5f));
}

TEST(ColourRules, ZeroComponentsRampTheDefhpColour) {
    Settings ramps = kDefaultSettings;
    ramps.DefhpR = 0.5f, ramps.DefhpG = 0.25f, ramps.DefhpB = 2.0f;
    // -0.0f compares equal to zero and so asks for the ramp too, while the non-zero 0.75 is used
    // as it stands.
    ramps.LowhpR = 0.0f, ramps.LowhpG = -0.0f, ramps.LowhpB = 0.75f;
    ramps.MidhpR = 0.0f, ramps.MidhpG = -0.0f, ramps.MidhpB = 0.75f;

    expectColor(EnergyColor(0.3f, ramps).color, {lowRamp(0.3f, 0.5f), lowRamp(0.3f, 0.25f), 0.75f, 1});
    // The base scales only the energy term of the fall: about 2.0 here, not 0.33.
    const Color fall = EnergyColor(0.8f, ramps).color;
    expectColor(fall, {midRamp(0.8f, 0.5f), midRamp(0.8f, 0.25f), 0.75f, 1});
    EXPECT_NEAR(fall.r, 1.9998f, 1e-4);
}

TEST(ColourRules, WheelPositions) {
    struct Row {
        int position;
        int r, g, b; // in 255ths
    };
    // The wheel has three stretches of 85 positions, and within each the components move by 3 per
    // position: 84 gives 84 * 3 = 252 red and 3 green, and 85 starts the next stretch at full red.
    // Position 255 repeats the colour of 0.
    const std::vector<Row> rows = {
        {0, 0, 255, 0},   {84, 252, 3, 0},  {85, 255, 0, 0},  {169, 3, 0, 252},
        {170, 0, 0, 255}, {254, 0, 252, 3}, {255, 0, 255, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("position " + std::to_string(row.position));
        const float* rgb = Wheel(row.position);
        EXPECT_EQ(rgb[0], static_cast<float>(row.r) / 255.0f);
        EXPECT_EQ(rgb[1], static_cast<float>(row.g) / 255.0f);
        EXPECT_EQ(rgb[2], static_cast<float>(row.b) / 255.0f);
    }
}

TEST(ColourRules, EachWheelStepMovesTwoComponentsByThree) {
    auto units = [](int position) {
        const float* rgb = Wheel(position);
        // Copies the values out, since the second call in the loop below would otherwise change
        // the first result as well. Rounding undoes the division by 255.
        return std::vector<long>{std::lround(rgb[0] * 255), std::lround(rgb[1] * 255),
                                 std::lround(rgb[2] * 255)};
    };
    for (int position = 0; position < 255; ++position) {
        SCOPED_TRACE("position " + std::to_string(position));
        std::vector<long> from = units(position), to = units(position + 1);
        int changed = 0;
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(to[c], 0);
            EXPECT_LE(to[c], 255);
            if (from[c] != to[c]) {
                ++changed;
                EXPECT_EQ(std::labs(to[c] - from[c]), 3);
            }
        }
        EXPECT_EQ(changed, 2);
    }
}

TEST(ColourRules, RainbowStep) {
    // One array, overwritten by each call.
    const float* first = Wheel(0);
    EXPECT_EQ(Wheel(85), first);
    // Read through the pointer from Wheel(0), whose red was 0: the call with 85 has replaced it.
    EXPECT_EQ(first[0], 1.0f);

    expectColor(RainbowColor(85), {1, 0, 0, 1});
    expectColor(RainbowColor(1), {Wheel(1)[0], Wheel(1)[1], Wheel(1)[2], 1});
    EXPECT_EQ(NextWheelPosition(0), 1);
    EXPECT_EQ(NextWheelPosition(254), 255);
    EXPECT_EQ(NextWheelPosition(255), 0);
    // A position past the end goes back to 0; a remainder of 301 by 256 would give 45 instead.
    EXPECT_EQ(NextWheelPosition(300), 0);
}

} // namespace
