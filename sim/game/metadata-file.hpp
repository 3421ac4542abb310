#pragma once
// The started runtime's global metadata block written out as the game's
// global-metadata.dat holds it, for the tools that check a game build's files.

#include <string>

namespace emberline::sim {

// Writes the metadata block of the runtime opened from `runtimePath` (started
// already) to `outputPath`: the header and every section it lists. The block's
// address is the value of the runtime's s_GlobalMetadata, found by the
// library file's symbol table. False with `error` set on failure.
bool writeGlobalMetadata(const std::string& runtimePath, const std::string& outputPath, std::string& error);

} // namespace emberline::sim
