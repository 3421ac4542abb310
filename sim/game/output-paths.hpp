#pragma once
// The files the game writes on request (the picture, the metadata file): one
// check for all of them, made before anything of the device is touched.

#include <optional>
#include <string>

namespace emberline::sim {

struct OutputRefusal {
    int status;          // 2: a path the game must never write; 1: one it cannot write
    std::string message; // what the game says, without its name
};

// Why the game may not write `path` as its `what` ("picture", "metadata
// file"), or nothing. Never written: a file in the mods' settings folder of
// `deviceRoot` (any mod's settings, not only Emberline's), the device's copy of
// the runtime library, the script (`scriptPath`; "-" and "" for none), and
// anything that is not a regular file or absent, or that the game may not
// replace. A path is compared as it is written: through its links, as far as
// it exists.
std::optional<OutputRefusal> refuseOutput(const std::string& path, const char* what,
                                          const std::string& deviceRoot, const std::string& scriptPath);

} // namespace emberline::sim
