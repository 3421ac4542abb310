#pragma once
// The game's script: what happens to the energy bar, frame by frame.
//
//   ENERGY FRAMES   the energy changes to ENERGY, then FRAMES frames pass
//   frames N        N frames pass without an energy change
//   fps N           the game plays N frames a second from here on (the live
//                   view's pace; 90, the headset's, until a script says
//                   otherwise)
//   material none   the bar loses its material
//   material set    the bar gets its material back
//   destroy         the bar is destroyed (its colour can no longer be set)
//   level           the level ends and a new one begins: the panel, the bar
//                   and the counter are destroyed and released, the collector
//                   runs, and new ones are created (the bar white)
//
// Blank lines and lines starting with '#' are skipped. A script is checked
// whole before the game runs, so a bad line never leaves a half-played game.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace emberline::sim {

enum class StepKind { EnergyChange, Frames, FrameRate, MaterialNone, MaterialSet, Destroy, Level };

// The game's frame rate until a script changes it, and the highest a script may ask for.
inline constexpr unsigned kDefaultFramesPerSecond = 90;
inline constexpr unsigned kHighestFramesPerSecond = 1000;

struct ScriptStep {
    StepKind kind = StepKind::EnergyChange;
    float energy = 0.0f;          // EnergyChange only
    uint64_t frames = 0;          // EnergyChange (Update calls after the change) and Frames
    unsigned framesPerSecond = 0; // FrameRate
    int lineNumber = 0;           // in the script, from 1
    bool operator==(const ScriptStep&) const = default;
};

struct ScriptError {
    int lineNumber = 0;
    std::string lineText;
    std::string reason;
};

struct ParsedScript {
    std::vector<ScriptStep> steps;
    std::optional<ScriptError> error; // the first bad line; steps are empty then
};

// The longest line a script may have; a longer one is a bad line.
inline constexpr size_t kLongestScriptLine = 4096;

ParsedScript parseScript(std::istream& input);
ParsedScript parseScript(const std::string& text);

// "NAME:LINE: REASON: TEXT", for stderr.
std::string describe(const ScriptError& error, const std::string& scriptName);

// The built-in demo: every colour band on the way up, a long stretch at full
// energy (where the rainbow runs) and a fade back down; slow enough in the
// live view to see each band, and the rainbow go round once.
const std::string& demoScript();

} // namespace emberline::sim
