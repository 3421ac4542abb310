/*
 * Turns a bar sample into an opaque colour and into terminal text. shownOver limits the alpha once
 * and blends each component through over; the results become hex digits or a 24-bit background
 * escape. Both text builders reset the colour after the coloured cells, so it does not spread to
 * what is printed next.
 */
#include "swatch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace emberline::sim {
namespace {

double unit(float value) {
    // NaN is caught first because std::clamp would pass it through, and rounding it later has no
    // defined result.
    return std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
}

int over(float component, double alpha, int background) {
    // A component of 1.0 at alpha 0.5 over 30 gives 127.5 + 15 = 142.5, which rounds to 143.
    double shown = alpha * unit(component) * 255.0 + (1.0 - alpha) * background;
    return static_cast<int>(std::lround(std::clamp(shown, 0.0, 255.0)));
}

constexpr const char kSwatchCells[] = "        ";

std::string backgroundEscape(Rgb colour) {
    char escape[32];
    std::snprintf(escape, sizeof escape, "\x1b[48;2;%d;%d;%dm", colour.r, colour.g, colour.b);
    return escape;
}

} // namespace

Rgb shownOver(const BarSample& sample, Rgb background) {
    double alpha = unit(sample.a);
    return {over(sample.r, alpha, background.r), over(sample.g, alpha, background.g),
            over(sample.b, alpha, background.b)};
}

std::string hexColour(Rgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    return text;
}

std::string terminalSwatch(const BarSample& sample) {
    return backgroundEscape(shownOver(sample)) + kSwatchCells + "\x1b[0m";
}

std::string liveStatus(const BarSample& sample) {
    // The limit keeps filled within 0..kLiveBarCells, so neither string length below can go
    // negative; energy 0.5 fills 16 of 32 cells.
    int filled = static_cast<int>(std::lround(unit(sample.energy) * kLiveBarCells));
    std::string line = backgroundEscape(shownOver(sample)) + std::string(filled, ' ') +
                       backgroundEscape(kDarkBackground) + std::string(kLiveBarCells - filled, ' ') +
                       "\x1b[0m";
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, " energy %.3f  rgba %.3f %.3f %.3f %.3f",
                  static_cast<double>(sample.energy), static_cast<double>(sample.r),
                  static_cast<double>(sample.g), static_cast<double>(sample.b),
                  static_cast<double>(sample.a));
    return line + numbers;
}

} // namespace emberline::sim
