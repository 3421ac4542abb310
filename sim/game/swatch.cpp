/*
 * Works out how a sample's colour looks once its alpha is blended over a background, and formats
 * the result as a hex string or a terminal escape.
 */
#include "swatch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace emberline::sim {
namespace {

// NaN is handled first because clamp would pass it on to the rounding, whose result is then
// unspecified.
double unit(float value) {
    return std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
}

// Full component, alpha 0.5, background 30: 127.5 + 15 = 142.5, rounded to 143.
int over(float component, double alpha, int background) {
    double shown = alpha * unit(component) * 255.0 + (1.0 - alpha) * background;
    return static_cast<int>(std::lround(std::clamp(shown, 0.0, 255.0)));
}

constexpr const char kSwatchCells[] = "        ";

} // namespace

Rgb shownOver(const BarSample& sample, Rgb background) {
    double alpha = unit(sample.a);
    return {over(sample.r, alpha, background.r), over(sample.g, alpha, background.g),
            over(sample.b, alpha, background.b)};
}

std::string hexColour(Rgb colour) {
    // Seven characters and the terminator, which holds while components stay within 0..255.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    return text;
}

std::string terminalSwatch(const BarSample& sample) {
    Rgb shown = shownOver(sample);
    char escape[32];
    std::snprintf(escape, sizeof escape, "\x1b[48;2;%d;%d;%dm", shown.r, shown.g, shown.b);
    return std::string(escape) + kSwatchCells + "\x1b[0m";
}

} // namespace emberline::sim
