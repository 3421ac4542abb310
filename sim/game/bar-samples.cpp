/*
 * Turns samples of the bar's energy and colour into text: one CSV line for a sample, or one SVG
 * picture of the whole sequence. The picture is gathered as samples arrive, each folded into the
 * last of a bounded list of columns; when the list is full, neighbouring columns are merged and
 * each then stands for twice as many steps. Memory and picture size thus stay bounded however long
 * the game runs. A sample's place in the picture comes from the order of the add calls, not from
 * its own step number, so samples must be added in order. Drawing only reads the gathered state,
 * so it can be done between additions.
 */
#include "bar-samples.hpp"

#include "swatch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace emberline::sim {
namespace {

// Nine significant digits, the default, are enough to read the same float back. snprintf cuts a
// text too long for the buffer instead of writing past it.
std::string formatNumber(double value, const char* format = "%.9g") {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

int colourByte(float component) {
    // NaN is replaced first, because clamp would pass it through and lround has no defined result
    // for it. Infinities clamp to 0 or 1. Halves round away from zero: 0.5 gives 127.5 and so 128.
    float clamped = std::clamp(std::isnan(component) ? 0.0f : component, 0.0f, 1.0f);
    return static_cast<int>(std::lround(clamped * 255.0f));
}

std::string rgb(const BarSample& sample) {
    return "rgb(" + std::to_string(colourByte(sample.r)) + "," + std::to_string(colourByte(sample.g)) + "," +
           std::to_string(colourByte(sample.b)) + ")";
}

// Compares the bytes that get drawn, not the floats, so components that differ by less than a
// shade still count as one colour.
bool sameColour(const BarSample& left, const BarSample& right) {
    return colourByte(left.r) == colourByte(right.r) && colourByte(left.g) == colourByte(right.g) &&
           colourByte(left.b) == colourByte(right.b) && colourByte(left.a) == colourByte(right.a);
}

// A tick interval of 1, 2 or 5 times a power of ten, giving at most `maxTicks` ticks.
uint64_t tickInterval(uint64_t span, uint64_t maxTicks) {
    // Tries 1, 2, 5, 10, 20, 50 and so on in rising order, so the first that fits is the smallest.
    // A span of 100 with at most 12 ticks gives 100, 50 and 20 ticks, then 10 at interval 10. A
    // span of 0 gives 1.
    for (uint64_t scale = 1;; scale *= 10)
        for (uint64_t factor : {1, 2, 5})
            if (span / (factor * scale) <= maxTicks) return factor * scale;
}

} // namespace

std::string csvLine(const BarSample& sample) {
    return std::to_string(sample.step) + (sample.call == GameCall::EnergyChange ? ",energy," : ",update,") +
           formatNumber(sample.energy) + "," + formatNumber(sample.r) + "," + formatNumber(sample.g) + "," +
           formatNumber(sample.b) + "," + formatNumber(sample.a);
}

void BarPicture::add(const BarSample& sample) {
    // An infinite or NaN energy would spoil the scale of the whole plot, so it is kept out of the
    // overall range, though its sample still counts as a step.
    if (std::isfinite(sample.energy)) {
        lowestEnergy_ = std::min(lowestEnergy_, sample.energy);
        highestEnergy_ = std::max(highestEnergy_, sample.energy);
    }
    // Every column but the last is full, so the last is full when the steps
    // fill all of them.
    if (steps_ == columns_.size() * stepsPerColumn_) {
        // Halving leaves the product of columns and steps per column unchanged, so the last column
        // is still full and a new one is still due. Four columns of 1 step become two of 2, and
        // the fifth step opens the third column.
        if (columns_.size() == kMostPictureColumns) halveColumns();
        columns_.push_back(Column{sample, sample.energy, sample.energy});
    }
    Column& column = columns_.back();
    // The new value is the second argument, so a NaN here leaves the bounds as they are; a column
    // that began with NaN keeps NaN bounds.
    column.lowestEnergy = std::min(column.lowestEnergy, sample.energy);
    column.highestEnergy = std::max(column.highestEnergy, sample.energy);
    ++steps_;
}

// Every column is full when this runs, so each two neighbours make one full
// column of twice the steps.
void BarPicture::halveColumns() {
    // Merging in place works because column i is written only after columns 2i and 2i + 1 have
    // been read. The merged column keeps the first sample of the left neighbour. The number of
    // columns must be even: an odd last one would be dropped.
    for (size_t i = 0; i < columns_.size() / 2; ++i) {
        Column merged = columns_[2 * i];
        const Column& second = columns_[2 * i + 1];
        merged.lowestEnergy = std::min(merged.lowestEnergy, second.lowestEnergy);
        merged.highestEnergy = std::max(merged.highestEnergy, second.highestEnergy);
        columns_[i] = merged;
    }
    columns_.resize(columns_.size() / 2);
    stepsPerColumn_ *= 2;
}

std::string BarPicture::svg() const {
    const size_t count = columns_.size();
    const double left = 70, right = 20, top = 40;
    // Four units per column within limits: 100 columns would need 400 and get 600, 300 get 1200,
    // and 600 or more get 2400.
    const double plotWidth = std::clamp<double>(static_cast<double>(count) * 4.0, 600.0, 2400.0);
    const double energyHeight = 180, stripGap = 24, stripHeight = 36;
    // The parts are stacked downwards, each placed from the one above: energy plot from 40 to 220,
    // strips at 244, 304 and 364, axis at 400, total height 460.
    const double energyTop = top, energyBottom = top + energyHeight;
    const double opaqueTop = energyBottom + stripGap, alphaTop = opaqueTop + stripHeight + stripGap;
    const double darkTop = alphaTop + stripHeight + stripGap;
    const double axisY = darkTop + stripHeight;
    const double width = left + plotWidth + right, height = axisY + 60;
    const double lowest = lowestEnergy_, highest = highestEnergy_;

    auto energyY = [&](double energy) {
        // SVG's y grows downwards, so the highest energy lands on the top edge. With a range of 0
        // to 100, an energy of 25 lies at 220 - 45 = 175.
        return energyBottom - (energy - lowest) / (highest - lowest) * energyHeight;
    };
    // The left edge of a step counted from 0; steps_ gives the right end.
    auto stepX = [&](uint64_t step) {
        return left +
               (steps_ == 0 ? 0.0 : static_cast<double>(step) / static_cast<double>(steps_) * plotWidth);
    };
    // Column i begins at step i × stepsPerColumn_; the last one ends with the game.
    auto columnStart = [&](size_t index) { return index * stepsPerColumn_; };
    // The last column may be only partly filled: with 4 steps per column and 10 steps, the columns
    // start at 0, 4 and 8, and the last ends at 10, not 12.
    auto columnEnd = [&](size_t index) { return index + 1 < count ? columnStart(index + 1) : steps_; };
    auto n = [](double value) { return formatNumber(value, "%.2f"); };

    std::string svg;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + n(width) + "\" height=\"" + n(height) +
           "\" viewBox=\"0 0 " + n(width) + " " + n(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg +=
        "<defs><pattern id=\"checks\" width=\"12\" height=\"12\" patternUnits=\"userSpaceOnUse\">"
        "<rect width=\"12\" height=\"12\" fill=\"#ffffff\"/><rect width=\"6\" height=\"6\" fill=\"#b0b0b0\"/>"
        "<rect x=\"6\" y=\"6\" width=\"6\" height=\"6\" fill=\"#b0b0b0\"/></pattern></defs>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#f4f4f4\"/>\n";
    std::string scale = stepsPerColumn_ == 1
                            ? std::string()
                            : ", each column the first of " + std::to_string(stepsPerColumn_) +
                                  " steps, the shade their range of energies";
    svg += "<text x=\"" + n(left) +
           "\" y=\"22\" font-size=\"15\">The energy bar's colour after each call of the game (" +
           std::to_string(steps_) + " steps" + scale + ")</text>\n";

    // The energy: grid, labels, the range within each column and the line,
    // level across each column.
    svg += "<rect x=\"" + n(left) + "\" y=\"" + n(energyTop) + "\" width=\"" + n(plotWidth) + "\" height=\"" +
           n(energyHeight) + "\" fill=\"#ffffff\" stroke=\"#808080\"/>\n";
    for (int quarter = 0; quarter <= 4; ++quarter) {
        double energy = lowest + (highest - lowest) * quarter / 4.0;
        double y = energyY(energy);
        svg += "<line x1=\"" + n(left) + "\" y1=\"" + n(y) + "\" x2=\"" + n(left + plotWidth) + "\" y2=\"" +
               n(y) + "\" stroke=\"#e0e0e0\"/>\n";
        svg += "<text x=\"" + n(left - 6) + "\" y=\"" + n(y + 4) + "\" text-anchor=\"end\">" +
               formatNumber(energy, "%.2f") + "</text>\n";
    }
    svg += "<text x=\"16\" y=\"" + n((energyTop + energyBottom) / 2) + "\" transform=\"rotate(-90 16 " +
           n((energyTop + energyBottom) / 2) + ")\" text-anchor=\"middle\">energy</text>\n";
    auto finite = [](float energy) { return std::isfinite(energy) ? energy : 0.0f; };
    for (size_t i = 0; i < count; ++i) {
        const Column& column = columns_[i];
        // Written as a negation so that NaN bounds are skipped along with columns of a single
        // energy.
        if (!(column.lowestEnergy < column.highestEnergy)) continue;
        double y = energyY(finite(column.highestEnergy));
        svg += "<rect class=\"range\" x=\"" + n(stepX(columnStart(i))) + "\" y=\"" + n(y) + "\" width=\"" +
               n(stepX(columnEnd(i)) - stepX(columnStart(i))) + "\" height=\"" +
               n(energyY(finite(column.lowestEnergy)) - y) + "\" fill=\"#1f4fbf\" fill-opacity=\"0.25\"/>\n";
    }
    if (count > 0) {
        std::string points;
        for (size_t i = 0; i < count; ++i) {
            double y = energyY(finite(columns_[i].first.energy));
            // Two points at the same height make the level stretch; the jump to the next column is
            // then drawn as a vertical line.
            points += n(stepX(columnStart(i))) + "," + n(y) + " " + n(stepX(columnEnd(i))) + "," + n(y) + " ";
        }
        svg += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"#1f4fbf\" stroke-width=\"2\"/>\n";
    }

    // The colour strips: runs of one colour drawn as one rectangle.
    svg += "<text x=\"" + n(left) + "\" y=\"" + n(opaqueTop - 6) + "\">colour (r, g, b)</text>\n";
    svg += "<text x=\"" + n(left) + "\" y=\"" + n(alphaTop - 6) +
           "\">colour with its alpha (the checks show through where alpha is below 1)</text>\n";
    svg += "<text x=\"" + n(left) + "\" y=\"" + n(darkTop - 6) +
           "\">as a dark screen shows it (the terminal's swatches)</text>\n";
    // SVG paints in document order, so the checks must come before the translucent rectangles that
    // lie over them.
    svg += "<rect x=\"" + n(left) + "\" y=\"" + n(alphaTop) + "\" width=\"" + n(plotWidth) + "\" height=\"" +
           n(stripHeight) + "\" fill=\"url(#checks)\"/>\n";
    // Each run is compared with its own first column and holds at least that one, so the loop
    // always moves on. In merged columns only the first sample's colour counts.
    for (size_t runStart = 0; runStart < count;) {
        size_t runEnd = runStart + 1;
        while (runEnd < count && sameColour(columns_[runStart].first, columns_[runEnd].first))
            ++runEnd;
        const BarSample& sample = columns_[runStart].first;
        double startX = stepX(columnStart(runStart));
        std::string x = n(startX), runWidth = n(stepX(columnEnd(runEnd - 1)) - startX);
        svg += "<rect x=\"" + x + "\" y=\"" + n(opaqueTop) + "\" width=\"" + runWidth + "\" height=\"" +
               n(stripHeight) + "\" fill=\"" + rgb(sample) + "\"/>\n";
        // The alpha is rounded to a byte like the colours, so all columns of a run would draw
        // alike: 0.5 becomes 128 / 255, written as 0.502.
        svg += "<rect x=\"" + x + "\" y=\"" + n(alphaTop) + "\" width=\"" + runWidth + "\" height=\"" +
               n(stripHeight) + "\" fill=\"" + rgb(sample) + "\" fill-opacity=\"" +
               formatNumber(colourByte(sample.a) / 255.0, "%.3f") + "\"/>\n";
        svg += "<rect x=\"" + x + "\" y=\"" + n(darkTop) + "\" width=\"" + runWidth + "\" height=\"" +
               n(stripHeight) + "\" fill=\"" + hexColour(shownOver(sample)) + "\"/>\n";
        runStart = runEnd;
    }
    // The frames come after the colours, which would otherwise cover their inner edges.
    for (double stripTop : {opaqueTop, alphaTop, darkTop})
        svg += "<rect x=\"" + n(left) + "\" y=\"" + n(stripTop) + "\" width=\"" + n(plotWidth) +
               "\" height=\"" + n(stripHeight) + "\" fill=\"none\" stroke=\"#808080\"/>\n";

    // The step axis, under the strips.
    svg += "<line x1=\"" + n(left) + "\" y1=\"" + n(axisY) + "\" x2=\"" + n(left + plotWidth) + "\" y2=\"" +
           n(axisY) + "\" stroke=\"#404040\"/>\n";
    uint64_t interval = tickInterval(steps_, 12);
    for (uint64_t step = interval; step <= steps_; step += interval) {
        // Steps are labelled from 1, so step s spans the edges s - 1 and s, and its tick stands
        // midway. With 100 steps over a width of 600, the tick for step 10 is at 70 + 57 = 127.
        // Without any steps the loop draws nothing.
        double x = (stepX(step - 1) + stepX(step)) / 2;
        svg += "<line x1=\"" + n(x) + "\" y1=\"" + n(axisY) + "\" x2=\"" + n(x) + "\" y2=\"" + n(axisY + 5) +
               "\" stroke=\"#404040\"/>\n";
        svg += "<text x=\"" + n(x) + "\" y=\"" + n(axisY + 18) + "\" text-anchor=\"middle\">" +
               std::to_string(step) + "</text>\n";
    }
    svg += "<text x=\"" + n(left + plotWidth / 2) + "\" y=\"" + n(axisY + 40) +
           "\" text-anchor=\"middle\">step (each energy change and each frame is one step)</text>\n";
    svg += "</svg>\n";
    return svg;
}

} // namespace emberline::sim
