#pragma once
// The SVG picture of what the settings do: the bar's colour and alpha over all
// energies with the band limits marked, and the rainbow's wheel cycle.

#include <string>

#include "settings.hpp"

namespace emberline::preview {

// The whole SVG document; `source` says where the settings came from
// ("Settings from FILE").
std::string barChart(const Settings& current, const std::string& source);

} // namespace emberline::preview
