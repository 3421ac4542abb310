#pragma once
// What the game shows after each call of its methods: the bar's colour, as CSV
// lines and as a picture of the whole game.

#include <cstddef>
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

// The most columns a picture keeps, however long the game.
inline constexpr size_t kMostPictureColumns = 1200;

// An SVG picture of a game, gathered sample by sample: the energy as a line
// over the steps, and the bar's colour as a strip below it, once opaque and
// once with its alpha over a checked background.
//
// Its size does not grow with the game: each column stands for the same
// number of steps, one at first; when the columns run out, each two
// neighbours become one and a column stands for twice as many steps. A column
// shows the colour and the energy of its first step, and the range of the
// energies of all its steps.
class BarPicture {
public:
    void add(const BarSample& sample);

    uint64_t steps() const { return steps_; }
    size_t columns() const { return columns_.size(); }
    uint64_t stepsPerColumn() const { return stepsPerColumn_; }

    std::string svg() const;

private:
    // Column i stands for the steps from i × stepsPerColumn_ (counted from 0).
    struct Column {
        BarSample first;
        float lowestEnergy = 0.0f, highestEnergy = 0.0f;
    };

    void halveColumns();

    std::vector<Column> columns_;
    uint64_t stepsPerColumn_ = 1;
    uint64_t steps_ = 0;
    float lowestEnergy_ = 0.0f, highestEnergy_ = 1.0f; // the energy axis: 0 to 1 at least
};

} // namespace emberline::sim
