#pragma once
// The simulated device's storage: the game's files folder and the installed
// runtime library, under one root folder.

#include <optional>
#include <string>

namespace emberline::sim {

struct PreparedDevice {
    std::string root;        // absolute and free of links
    std::string runtimePath; // the device's copy of the runtime library
    bool runtimeCopied = false;
};

// Creates the folders up to the game's files folder and installs a copy of
// `runtimeSource` (a regular file, read before anything of the device is
// touched) at the runtime library's device path. A root that holds a linked
// folder on the way to the runtime is refused: the memory map would name the
// runtime by another path than the one the framework looks for. The copy is a regular
// file, never a link: the process memory map names a link's target, and the
// runtime is found there by its device path. It is written only when missing
// or different, and then through a new file renamed into place, so a process
// that has the old one mapped is not disturbed. On failure returns nothing and
// sets `error`.
std::optional<PreparedDevice> prepareDevice(const std::string& root, const std::string& runtimeSource,
                                            std::string& error);

} // namespace emberline::sim
