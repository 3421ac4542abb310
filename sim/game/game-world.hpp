#pragma once
// The game's side of the process: the runtime it starts, and the objects it
// plays with, reached only through the runtime's exported C interface.

#include <string>

#include "il2cpp-records.hpp"

namespace emberline::sim {

struct BarColour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

struct GameWorld;

// Opens the runtime library at `runtimePath` (the device's copy), starts it and
// creates the first level's energy panel with its bar and the energy counter.
// Returns null with `error` set when any of that fails. The world lives to
// process exit. The game holds its objects through strong GC handles, as an
// engine holds the managed side of its objects.
GameWorld* startGame(const std::string& runtimePath, std::string& error);

// The game's calls, each through the method's code address, so that whatever
// code sits there now (the game's own, or a hook installed over it) runs.
void changeEnergy(GameWorld& world, float energy);
void frame(GameWorld& world);

// The bar's "material" field: null (none) or the bar's material (set).
void setBarMaterial(GameWorld& world, bool present);
// Clears the bar's m_CachedPtr: the engine object is gone, setting its colour throws.
void destroyBar(GameWorld& world);

// The level ends and the next begins: the panel, its bar and material and the
// counter are destroyed and released, the collector frees every object that
// nothing managed refers to, and a new panel with a new bar (alive, with a
// material, white) and a new counter are created.
void nextLevel(GameWorld& world);

// The bar's m_Color as it is now.
BarColour barColour(const GameWorld& world);

} // namespace emberline::sim
