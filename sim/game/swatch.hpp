#pragma once
// The bar's colour as a person sees it on a dark screen: the colour with its
// alpha laid over a dark background, as a terminal swatch (24-bit colour
// escapes) and as the colour the picture draws.

#include <string>

#include "bar-samples.hpp"

namespace emberline::sim {

struct Rgb {
    int r = 0, g = 0, b = 0; // 0 to 255
    bool operator==(const Rgb&) const = default;
};

// The dark background that a colour's alpha is shown against.
inline constexpr Rgb kDarkBackground{30, 30, 30};

// The sample's colour over `background`: each component and the alpha taken
// within 0..1 (NaN as 0), then alpha × colour + (1 − alpha) × background.
Rgb shownOver(const BarSample& sample, Rgb background = kDarkBackground);

// "#rrggbb".
std::string hexColour(Rgb colour);

// A few character cells in the shown colour: a background-colour escape,
// spaces, and the reset escape.
std::string terminalSwatch(const BarSample& sample);

// The cells of the live view's bar: with the numbers after it, the line fits
// an 80-column terminal (a wrapped line could not be redrawn in place).
inline constexpr int kLiveBarCells = 32;

// The live view's status line (without a line feed): the bar, its first cells
// filled to the energy (within 0..1, rounded to a cell) in the shown colour
// and the rest the dark background, then the energy and the colour as
// "energy E  rgba R G B A".
std::string liveStatus(const BarSample& sample);

} // namespace emberline::sim
