#include "script.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

namespace emberline::sim {
namespace {

constexpr const char kExpectedForms[] =
    "expected 'ENERGY FRAMES', 'frames N', 'fps N', 'material none', 'material set', 'destroy' or 'level'";

// Runs of white space count as one separator and leading space is dropped, so "  0.5   2" gives
// two fields and a blank line gives none. No field is ever empty.
std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream stream(line);
    for (std::string field; stream >> field;)
        fields.push_back(field);
    return fields;
}

// The whole text has to be the number: "12x" stops at the x and fails. from_chars also refuses a
// leading '+', a minus sign for an unsigned type and values out of range, and it ignores the
// locale, so the decimal separator is a point everywhere.
template <typename Number>
bool parseWhole(const std::string& text, Number& value) {
    const char* end = text.data() + text.size();
    auto [stop, status] = std::from_chars(text.data(), end, value);
    return status == std::errc() && stop == end;
}

// The text must not be empty, which splitFields ensures. The cast is needed because isalpha is
// undefined for negative char values.
bool startsLikeWord(const std::string& text) {
    return std::isalpha(static_cast<unsigned char>(text[0])) != 0;
}

// The step of one non-blank line, or the reason it is not one.
std::optional<ScriptStep> parseLine(const std::vector<std::string>& fields, std::string& reason) {
    if (fields.size() == 1 && fields[0] == "destroy") return ScriptStep{.kind = StepKind::Destroy};
    if (fields.size() == 1 && fields[0] == "level") return ScriptStep{.kind = StepKind::Level};
    if (fields.size() == 2 && fields[0] == "frames") {
        uint64_t frames = 0;
        if (!parseWhole(fields[1], frames)) {
            reason = "N '" + fields[1] + "' is not a non-negative integer";
            return std::nullopt;
        }
        return ScriptStep{.kind = StepKind::Frames, .frames = frames};
    }
    if (fields.size() == 2 && fields[0] == "fps") {
        unsigned rate = 0;
        if (!parseWhole(fields[1], rate) || rate == 0 || rate > kHighestFramesPerSecond) {
            reason = "N '" + fields[1] + "' is not a frame rate from 1 to " +
                     std::to_string(kHighestFramesPerSecond);
            return std::nullopt;
        }
        return ScriptStep{.kind = StepKind::FrameRate, .framesPerSecond = rate};
    }
    if (fields.size() == 2 && fields[0] == "material") {
        if (fields[1] == "none") return ScriptStep{.kind = StepKind::MaterialNone};
        if (fields[1] == "set") return ScriptStep{.kind = StepKind::MaterialSet};
        reason = "the material is either 'none' or 'set', not '" + fields[1] + "'";
        return std::nullopt;
    }

    float energy = 0.0f;
    bool energyIsNumber = parseWhole(fields[0], energy);
    if (!energyIsNumber && startsLikeWord(fields[0])) {
        reason = "unknown word '" + fields[0] + "'; " + kExpectedForms;
        return std::nullopt;
    }
    if (fields.size() != 2) {
        reason = kExpectedForms;
        return std::nullopt;
    }
    if (!energyIsNumber || !std::isfinite(energy)) {
        reason = "ENERGY '" + fields[0] + "' is not a finite number";
        return std::nullopt;
    }
    uint64_t frames = 0;
    if (!parseWhole(fields[1], frames)) {
        reason = "FRAMES '" + fields[1] + "' is not a non-negative integer";
        return std::nullopt;
    }
    return ScriptStep{.kind = StepKind::EnergyChange, .energy = energy, .frames = frames};
}

// Reads one line into `line` without its line feed. A line longer than
// kLongestScriptLine stops the reading one character past that length, so
// that input without line feeds (/dev/zero on standard input) cannot fill the
// memory or keep the game waiting. False at the end of the input.
bool readLine(std::istream& input, std::string& line) {
    line.clear();
    // Tells an empty line from the end of the input: "a\n\n" gives two lines, and a last line
    // without a line feed still counts.
    bool any = false;
    for (std::istream::int_type c;
         line.size() <= kLongestScriptLine && (c = input.get()) != std::istream::traits_type::eof();) {
        any = true;
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    return any;
}

} // namespace

ParsedScript parseScript(std::istream& input) {
    ParsedScript script;
    int lineNumber = 0;
    for (std::string line; readLine(input, line);) {
        // Blank and comment lines are counted too, so the number matches what an editor shows.
        ++lineNumber;
        if (line.size() > kLongestScriptLine) {
            script.steps.clear();
            // Its start, as far as it can be shown.
            std::string start = line.substr(0, 40);
            // Control bytes are replaced so that printing the error cannot upset a terminal.
            for (char& c : start)
                if (std::isprint(static_cast<unsigned char>(c)) == 0) c = '?';
            script.error =
                ScriptError{lineNumber, start + "...",
                            "the line is longer than " + std::to_string(kLongestScriptLine) + " characters"};
            return script;
        }
        // Splitting would skip the carriage return anyway; removing it keeps it out of the line
        // quoted in an error.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields = splitFields(line);
        // The test looks at the first field, so an indented '#' starts a comment as well. One
        // after a step does not: "0.5 2 # half" has four fields and is refused.
        if (fields.empty() || fields[0][0] == '#') continue;
        std::string reason;
        std::optional<ScriptStep> step = parseLine(fields, reason);
        if (!step) {
            script.steps.clear();
            script.error = ScriptError{lineNumber, line, reason};
            return script;
        }
        step->lineNumber = lineNumber;
        script.steps.push_back(*step);
    }
    return script;
}

ParsedScript parseScript(const std::string& text) {
    std::istringstream stream(text);
    return parseScript(stream);
}

std::string describe(const ScriptError& error, const std::string& scriptName) {
    return scriptName + ":" + std::to_string(error.lineNumber) + ": " + error.reason + ": \"" +
           error.lineText + "\"";
}

const std::string& demoScript() {
    static const std::string demo =
        R"(# The demo: energy bands on the way up, full energy, and a fade back down.
# Each line is ENERGY FRAMES: the energy changes, then that many frames pass.
# The live view plays the bands at 4 frames a second, so each shows for half a
# second, and the rainbow at the headset's 90.
fps 4

# Dying, and the low band that ramps towards the default colour.
0.05 2
0.1 2
0.15 2
0.3 2
0.45 2
# The default colour in the middle.
0.5 2
0.6 2
# The high band that ramps away from the default colour.
0.7 2
0.8 2
0.9 2
0.99 2
# Full energy: the rainbow, one wheel step a frame: once round in 256 frames.
fps 90
1 300
# Back down.
fps 4
0.95 2
0.9 2
0.8 2
0.6 2
0.4 2
0.2 2
0.1 2
0.05 2
)";
    return demo;
}

} // namespace emberline::sim
