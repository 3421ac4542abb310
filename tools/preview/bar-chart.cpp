/*
 * Builds a whole SVG document as one string, from top to bottom, and leaves the writing of it to
 * the caller. The colours over the energy range are sampled once into a vector that feeds both the
 * coloured strip and the curves below it, so the two agree at every energy. Small helpers append
 * to the same growing string, and one function turns an energy into its horizontal place. Later
 * elements paint over earlier ones, so the order of the calls is also the stacking order.
 */
#include "bar-chart.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "colour-rules.hpp"

namespace emberline::preview {

namespace {

// The swatch for full energy ends at 60 + 840 + 24 + 56 = 980, which leaves 20 units on the right.
// A wider plot needs a wider picture.
constexpr int kWidth = 1000;
constexpr int kHeight = 520;
// The energy axis: 0 at kLeft, 1 at kLeft + kPlotWidth, one sample per unit.
constexpr double kLeft = 60;
// An int because it also serves as the sample count and is printed with %d, where a double would
// be undefined behaviour.
constexpr int kPlotWidth = 840;
constexpr int kSamples = kPlotWidth;

// The strip covers y 110 to 170 and the curves y 200 to 320. Texts at the literal heights 90, 104
// and 188 are fitted around them, so moving the strip means moving those too.
constexpr double kStripTop = 110, kStripHeight = 60;
constexpr double kCurvesTop = 200, kCurvesHeight = 120;
constexpr double kLimitLabelY = 338;
constexpr double kWheelTitleY = 392, kWheelTop = 405, kWheelHeight = 40;

// Declared apart from its body to carry the attribute, which lets the compiler check the arguments
// of each call against its format.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats straight onto the end of `out`, however long the result (a settings
// path can be longer than any fixed line).
void appendf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Formatting uses up a va_list, so the measuring pass gets a copy and args stays fresh for the
    // pass that writes.
    va_list measuring;
    va_copy(measuring, args);
    int length = vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    // A negative length is a formatting error and zero is an empty result; both leave the string
    // as it was.
    if (length > 0) {
        const size_t start = out.size();
        // vsnprintf also writes a terminating NUL, so \"abc\" grows the string by 4 and the second
        // resize takes 1 off again. Growing may move the buffer, so no argument may point into
        // out.
        out.resize(start + static_cast<size_t>(length) + 1);
        vsnprintf(out.data() + start, static_cast<size_t>(length) + 1, format, args);
        out.resize(start + static_cast<size_t>(length));
    }
    va_end(args);
}

// Makes text fit for XML content. Each input character is replaced once, so the & of a new entity
// is not escaped again: a&<b becomes a&amp;&lt;b. Other bytes, including those of UTF-8 sequences,
// pass through.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Energy 0.5 lands at 60 + 0.5 * 840 = 480.
double energyX(double energy) { return kLeft + energy * kPlotWidth; }

// Components outside 0..1 are used unchanged by the game; a picture can only
// show them clamped.
int channel(float value) { return static_cast<int>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); }
double opacity(float value) { return std::clamp(value, 0.0f, 1.0f); }

// Adds just the fill attribute; the caller has opened the element and must still close it, after
// adding an opacity if it needs one.
void appendFill(std::string& out, float r, float g, float b) {
    appendf(out, "fill=\"rgb(%d,%d,%d)\"", channel(r), channel(g), channel(b));
}

// Divides by 839 rather than 840 so that the first sample is exactly 0 and the last exactly 1.
float sampleEnergy(int sample) { return static_cast<float>(sample) / static_cast<float>(kSamples - 1); }

// The dashed line runs from 12 units above the strip down to the bottom of the curves, tying both
// to one label. The label goes in unescaped, so it must hold no markup characters.
void appendLimit(std::string& out, double energy, const char* label) {
    double x = energyX(energy);
    appendf(
        out,
        "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#333\" stroke-dasharray=\"4 3\"/>\n",
        x, kStripTop - 12, x, kCurvesTop + kCurvesHeight);
    appendf(out, "<text x=\"%.2f\" y=\"%.2f\" class=\"limit\">%s</text>\n", x, kLimitLabelY, label);
}

// The name is centred on the middle of its band: 0.15 to 0.5 gives 0.325, so x = 333.
void appendBandName(std::string& out, double from, double to, const char* name) {
    appendf(out, "<text x=\"%.2f\" y=\"90\" class=\"band\">%s</text>\n", energyX((from + to) / 2), name);
}

// The member pointer picks which component to draw, so one function serves all four curves. colors
// must hold kSamples entries, because the loop indexes it without a check.
void appendCurve(std::string& out, const std::vector<Color>& colors, float Color::*component,
                 const char* stroke, double width, const char* dashes = "none") {
    appendf(out,
            "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"%.1f\" stroke-dasharray=\"%s\" points=\"",
            stroke, width, dashes);
    for (int sample = 0; sample < kSamples; ++sample) {
        // A component out of range may leave the frame by a tenth of its height, which shows that
        // it is out of range without running into the rest: 1.1 is drawn at y 188 and -0.1 at y
        // 332.
        double value = std::clamp(colors[sample].*component, -0.1f, 1.1f);
        appendf(out, "%.2f,%.2f ", energyX(sampleEnergy(sample)), kCurvesTop + (1.0 - value) * kCurvesHeight);
    }
    out += "\"/>\n";
}

} // namespace

std::string barChart(const Settings& current, const std::string& source) {
    // Entry i belongs to sampleEnergy(i); the strip and the curves both rely on that order.
    std::vector<Color> colors;
    for (int sample = 0; sample < kSamples; ++sample)
        colors.push_back(EnergyColor(sampleEnergy(sample), current).color);

    std::string out;
    appendf(out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n",
            kWidth, kHeight, kWidth, kHeight);
    out += "<title>Emberline energy bar</title>\n"
           "<style>text { font-family: sans-serif; font-size: 13px; fill: #222; }"
           " .title { font-size: 20px; font-weight: bold; } .note { font-size: 12px; fill: #555; }"
           " .band { text-anchor: middle; font-weight: bold; } .limit { text-anchor: middle; }"
           " .wheel { text-anchor: middle; font-size: 12px; }</style>\n"
           "<defs><pattern id=\"checks\" width=\"16\" height=\"16\" patternUnits=\"userSpaceOnUse\">"
           "<rect width=\"16\" height=\"16\" fill=\"#fff\"/><rect width=\"8\" height=\"8\" fill=\"#ccc\"/>"
           "<rect x=\"8\" y=\"8\" width=\"8\" height=\"8\" fill=\"#ccc\"/></pattern>\n"
           "<linearGradient id=\"rainbow\">";
    // 255 is a multiple of 15, so the 18 stops include both ends and the last offset is exactly 1.
    for (int position = 0; position <= 255; position += 15) {
        const float* rgb = Wheel(position);
        appendf(out, "<stop offset=\"%.3f\" stop-color=\"rgb(%d,%d,%d)\"/>", position / 255.0,
                channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
    }
    out += "</linearGradient></defs>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";

    appendf(out, "<text x=\"%.0f\" y=\"32\" class=\"title\">Emberline: the energy bar by energy</text>\n",
            kLeft);
    // The source can contain a file path, and a & or < in it would break the XML.
    appendf(out, "<text x=\"%.0f\" y=\"54\" class=\"note\">%s</text>\n", kLeft, escaped(source).c_str());

    // Bands and their limits.
    appendBandName(out, 0, 0.15, "Diehp");
    appendBandName(out, 0.15, 0.5, "Lowhp");
    appendBandName(out, 0.5, 0.7, "Defhp");
    appendBandName(out, 0.7, 1.0, "Midhp");
    // 0.925 is the middle between the fade limit at 0.85 and full energy.
    if (current.Fadeout) {
        appendf(out, "<text x=\"%.2f\" y=\"104\" class=\"band note\">fading out</text>\n", energyX(0.925));
    }

    // The bar itself, over a checkerboard so that its alpha shows.
    appendf(out, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%d\" height=\"%.2f\" fill=\"url(#checks)\"/>\n", kLeft,
            kStripTop, kPlotWidth, kStripHeight);
    // Without crisp edges, antialiasing could leave faint seams between the neighbouring one-unit
    // rectangles.
    out += "<g shape-rendering=\"crispEdges\">\n";
    for (int sample = 0; sample < kSamples; ++sample) {
        const Color& color = colors[sample];
        appendf(out, "<rect x=\"%.2f\" y=\"%.2f\" width=\"1\" height=\"%.2f\" ",
                energyX(sampleEnergy(sample)), kStripTop, kStripHeight);
        appendFill(out, color.r, color.g, color.b);
        appendf(out, " fill-opacity=\"%.3f\"/>\n", opacity(color.a));
    }
    out += "</g>\n";
    appendf(out, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%d\" height=\"%.2f\" fill=\"none\" stroke=\"#999\"/>\n",
            kLeft, kStripTop, kPlotWidth, kStripHeight);

    // At full energy: the rainbow (alpha 1, every frame) or the Highp colour.
    const double swatchX = kLeft + kPlotWidth + 24;
    appendf(out, "<text x=\"%.2f\" y=\"90\" class=\"band\">full</text>\n", swatchX + 28);
    appendf(out, "<rect x=\"%.2f\" y=\"%.2f\" width=\"56\" height=\"%.2f\" fill=\"url(#checks)\"/>\n",
            swatchX, kStripTop, kStripHeight);
    // The gradient is drawn without an opacity and so hides the checkerboard, while the Highp
    // colour below keeps its own alpha.
    if (current.Rainbows) {
        appendf(out, "<rect x=\"%.2f\" y=\"%.2f\" width=\"56\" height=\"%.2f\" fill=\"url(#rainbow)\"/>\n",
                swatchX, kStripTop, kStripHeight);
        appendf(out, "<text x=\"%.2f\" y=\"188\" class=\"band note\">rainbow</text>\n", swatchX + 28);
    } else {
        const Color full = EnergyColor(1.0f, current).color;
        appendf(out, "<rect x=\"%.2f\" y=\"%.2f\" width=\"56\" height=\"%.2f\" ", swatchX, kStripTop,
                kStripHeight);
        appendFill(out, full.r, full.g, full.b);
        appendf(out, " fill-opacity=\"%.3f\"/>\n", opacity(full.a));
        // At alpha 0 the swatch shows nothing but the checkerboard, so the label says why.
        appendf(out, "<text x=\"%.2f\" y=\"188\" class=\"band note\">%s</text>\n", swatchX + 28,
                full.a <= 0.0f ? "Highp, faded" : "Highp");
    }

    // Components and alpha as curves between 0 and 1.
    appendf(out,
            "<rect x=\"%.2f\" y=\"%.2f\" width=\"%d\" height=\"%.2f\" fill=\"#f6f6f6\" stroke=\"#bbb\"/>\n",
            kLeft, kCurvesTop, kPlotWidth, kCurvesHeight);
    appendf(out, "<text x=\"%.2f\" y=\"%.2f\" class=\"note\" text-anchor=\"end\">1</text>\n", kLeft - 6,
            kCurvesTop + 4);
    appendf(out, "<text x=\"%.2f\" y=\"%.2f\" class=\"note\" text-anchor=\"end\">0</text>\n", kLeft - 6,
            kCurvesTop + kCurvesHeight + 4);
    appendCurve(out, colors, &Color::r, "#d62728", 1.5);
    appendCurve(out, colors, &Color::g, "#2ca02c", 1.5);
    appendCurve(out, colors, &Color::b, "#1f5fd6", 1.5);
    // Drawn last, thicker and dashed, so that alpha stays readable where it runs along a colour
    // curve.
    appendCurve(out, colors, &Color::a, "#000", 2.0, "7 4");
    appendf(out,
            "<text x=\"%.2f\" y=\"%.2f\" class=\"note\">curves: <tspan fill=\"#d62728\">red</tspan>, "
            "<tspan fill=\"#2ca02c\">green</tspan>, <tspan fill=\"#1f5fd6\">blue</tspan>, "
            "<tspan font-weight=\"bold\">alpha</tspan> (0 to 1)</text>\n",
            kLeft, kCurvesTop - 9);

    appendLimit(out, 0.15, "0.15");
    appendLimit(out, 0.5, "0.5");
    appendLimit(out, 0.7, "0.7");
    if (current.Fadeout) appendLimit(out, 0.85, "0.85");
    appendLimit(out, 1.0, "1.0");
    // Zero gets a label but no dashed line, since the frame's left edge already marks it.
    appendf(out, "<text x=\"%.2f\" y=\"%.2f\" class=\"limit\">0</text>\n", kLeft, kLimitLabelY);
    appendf(out, "<text x=\"%.2f\" y=\"%.2f\" class=\"note\" text-anchor=\"middle\">energy</text>\n",
            energyX(0.5), kLimitLabelY + 18);

    // The rainbow cycle, one step per frame.
    appendf(out,
            "<text x=\"%.0f\" y=\"%.2f\">Rainbow at full energy: one step per frame, 256 frames a "
            "cycle%s</text>\n",
            kLeft, kWheelTitleY,
            current.Rainbows ? "" : " (Rainbows is off: full energy shows the Highp colour)");
    out += "<g shape-rendering=\"crispEdges\">\n";
    // 840 / 256 = 3.28125 units for each wheel position.
    const double step = static_cast<double>(kPlotWidth) / 256;
    for (int position = 0; position <= 255; ++position) {
        const float* rgb = Wheel(position);
        // The extra 0.05 makes neighbours overlap slightly, so that rounding to two decimals opens
        // no gaps.
        appendf(out, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" ", kLeft + position * step,
                kWheelTop, step + 0.05, kWheelHeight);
        appendFill(out, rgb[0], rgb[1], rgb[2]);
        out += "/>\n";
    }
    out += "</g>\n";
    // The half step added below centres each label under its own slice: position 85 gives 60 +
    // 85.5 * 3.28125, about 340.55.
    const struct {
        int position;
        const char* name;
    } landmarks[] = {{0, "green (0)"}, {85, "red (85)"}, {170, "blue (170)"}, {255, "green (255)"}};
    for (const auto& landmark : landmarks) {
        appendf(out, "<text x=\"%.2f\" y=\"%.2f\" class=\"wheel\">%s</text>\n",
                kLeft + (landmark.position + 0.5) * step, kWheelTop + kWheelHeight + 16, landmark.name);
    }
    out += "</svg>\n";
    return out;
}

} // namespace emberline::preview
