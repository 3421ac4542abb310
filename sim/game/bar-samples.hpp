#pragma once
// What the game shows after each call of its methods: the bar's colour.

#include <cstdint>
#include <string>
#include <vector>

namespace emberline::sim {

enum class GameCall { EnergyChange, Update };

struct BarSample {
    uint64_t step = 0; // counts calls from 1
    GameCall call = GameCall::EnergyChange;
    float energy = 0.0f;
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

inline constexpr const char kCsvHeader[] = "step,call,energy,r,g,b,a";

// One CSV line without its line feed, numbers with %.9g.
std::string csvLine(const BarSample& sample);

// An SVG picture of the samples: the energy as a line over the steps, and the
// bar's colour as a strip below it, once opaque and once with its alpha over
// a checked background.
std::string renderSvg(const std::vector<BarSample>& samples);

} // namespace emberline::sim
