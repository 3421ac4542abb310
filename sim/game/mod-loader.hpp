#pragma once
// The mod loader: opens a mod library and calls its `load` once, on a thread
// of its own, as the game's mod loader does; the game loads several mods one
// after the other.

#include <string>

namespace emberline::sim {

// Opens the library at `path` (it stays open for the life of the process),
// looks up `load` and runs it on a new thread, waiting for it to return. The
// library's symbols become global, as with loaders that let mods use each
// other's exports: every mod exports the framework's names, so each must bind
// its own references to its own copy.
// Returns false with `error` set when the library does not open or has no
// `load`.
bool loadMod(const std::string& path, std::string& error);

} // namespace emberline::sim
