#pragma once
// emberline-doctor: will the mod work with this game build? The binding's own
// discovery run over the runtime library's file, and the layout checks of the
// global metadata file, before a headset is involved.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "il2cpp-functions.hpp"
#include "il2cpp-functions/file-image.hpp"

namespace emberline::doctor {

enum ExitStatus : int {
    kFits = 0,       // every step finds its target and the metadata fits
    kWouldFail = 1,  // something would fail in the game; the output says what
    kNotThatFile = 2 // not an AArch64 ELF library, not a metadata file, or a bad command line
};

// One entry that discovery fills: its offset from the library's base when
// found, the library's symbol there when it has one, the route that found it
// and the checks it passed (binding::DiscoveryCheck bits).
struct EntryFinding {
    binding::DiscoveredEntry entry;
    std::optional<uint64_t> offset;
    std::optional<std::string> symbol;
    std::string route;
    unsigned checks = 0;
};

// A step that fails, and why.
struct StepFailure {
    int step;
    std::string reason;
};

struct LibraryFindings {
    // All nine entries, in discovery's order (every step runs).
    std::vector<EntryFinding> entries;
    // The first step that fails, where the game would stop, and why.
    std::optional<int> failedStep;
    std::string reason;
    // Every step that fails, in order (a step after a failed one it starts
    // from says so).
    std::vector<StepFailure> failures;
    // What else the file shows (its section headers disagree with its dynamic segment).
    std::string note;

    // All nine found and checked, no step failed.
    bool ok() const;
};

// Runs discovery over the image as the binding runs it in the game.
LibraryFindings examineLibrary(const binding::FileImage& image);

struct MetadataFindings {
    uint32_t sanity = 0;
    int32_t version = 0;
    std::optional<int64_t> typeDefinitionCount; // when the section holds whole records
    std::vector<std::string> problems;
};

// The header checks of a global metadata file's bytes; nothing when the bytes
// are no global-metadata file (too few for a header, or a wrong sanity word:
// `error` says so).
std::optional<MetadataFindings> examineMetadata(const uint8_t* bytes, size_t length, std::string& error);

// The whole program: arguments without the program name; the report goes to
// `out`, the messages of exit status 2 to `err`.
int run(const std::vector<std::string>& arguments, FILE* out, FILE* err);

} // namespace emberline::doctor
