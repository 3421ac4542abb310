#pragma once
// The mod in the game: the two hooks over the game's methods, the state they
// share, and their installation by `load`.

#include <cstdint>

#include "il2cpp-records.hpp"

namespace emberline {

// The state the hooks share, all zero or null at load. The game calls both
// hooks from its one main thread, so there is no lock.
struct HookState {
    // A weak GC handle to the bar read from the panel at the last energy
    // change (0 until then or when it was null): the collector frees a level's
    // bar after the level, and the handle then gives null instead of freed memory.
    uint32_t energyBarHandle = 0;
    // The bar's material at the last energy change; only its nullness is used:
    // while it is null the rainbow does not run.
    Il2CppObject* energyBarMaterialStore = nullptr;
    // The energy passed at the last energy change.
    float energyy = 0.0f;
    // The colour wheel position, 0 to 255.
    int pos = 0;
};

extern HookState hookState;

// The entries through which the game's own methods are still called; the
// inline hook fills them. Compiled managed methods take the method's
// MethodInfo last.
using HandleGameEnergyDidChangeEntry = void (*)(Il2CppObject* self, float energy, const MethodInfo* method);
using UpdateEntry = void (*)(Il2CppObject* self, const MethodInfo* method);
extern HandleGameEnergyDidChangeEntry HandleGameEnergyDidChange;
extern UpdateEntry UpdateLol;

// GameEnergyUIPanel.HandleGameEnergyDidChange: keeps the bar and the energy,
// calls the game's own method, then colours the bar by the energy.
void hook_HandleGameEnergyDidChange(Il2CppObject* self, float energy, const MethodInfo* method);
// GameEnergyCounter.Update: calls the game's own method, then, at full energy
// with the rainbow on, sets the wheel colour and advances the wheel.
void hook_UpdateLol(Il2CppObject* self, const MethodInfo* method);

// Looks both game methods up, then installs the hooks of those it found.
void InstallHooks();

} // namespace emberline
