#pragma once
// The mod loader: opens a mod library and calls its `load` once, on a thread
// of its own, as the game's mod loader does.

#include <string>

namespace emberline::sim {

// Opens the library at `path` (it stays open for the life of the process),
// looks up `load` and runs it on a new thread, waiting for it to return.
// Returns false with `error` set when the library does not open or has no
// `load`.
bool loadMod(const std::string& path, std::string& error);

} // namespace emberline::sim
