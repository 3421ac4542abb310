#include "hooks.hpp"

#include <string_view>

#include "colour-rules.hpp"
#include "il2cpp-functions.hpp"
#include "il2cpp-utils.hpp"
#include "method-hooks.hpp"
#include "settings.hpp"

// The bar's colour travels to the game as UnityEngine's Color.
template <>
struct il2cpp_utils::RuntimeClassName<emberline::Color> {
    static constexpr std::string_view namespaze = "UnityEngine";
    static constexpr std::string_view name = "Color";
};

namespace emberline {

HookState hookState;

namespace {

// Holds `bar` through a weak handle, replacing the handle to another bar.
void holdBar(Il2CppObject* bar) {
    uint32_t& handle = hookState.energyBarHandle;
    Il2CppObject* held = handle != 0 ? il2cpp_functions::gchandle_get_target(handle) : nullptr;
    if (handle != 0 && held == bar) return;
    if (handle != 0) il2cpp_functions::gchandle_free(handle);
    handle = bar != nullptr ? il2cpp_functions::gchandle_new_weakref(bar, false) : 0;
}

// Inlined into its callers (the energy-change hook, and a frame of the
// rainbow, which makes this call on every frame at full energy); the setter
// returns nothing, so no result is kept.
[[gnu::always_inline]] inline void setColour(Il2CppObject* bar, Color colour) {
    il2cpp_utils::RunMethod(static_cast<Il2CppObject**>(nullptr), bar, "set_color", colour);
}

} // namespace

EMBERLINE_HOOK(HandleGameEnergyDidChange, void, Il2CppObject* self, float energy) {
    Il2CppObject* bar = nullptr;
    il2cpp_utils::GetFieldValue(&bar, self, "_energyBar");
    Il2CppObject* material = nullptr;
    il2cpp_utils::GetFieldValue(&material, bar, "material");
    hookState.energyBarMaterialStore = material;
    holdBar(bar);
    hookState.energyy = energy;

    HandleGameEnergyDidChange(self, energy, method);

    EnergyColorResult result = EnergyColor(energy, settings);
    if (!result.faded) hookState.pos = 0;
    setColour(bar, result.color);
}

namespace {

// A frame of the rainbow, out of the hook's line: a frame below full energy
// (most frames) then saves no more registers than the call of the original
// needs, and this is a tail call. After its level the bar may be gone: then
// nothing more happens in this frame, and the wheel waits.
[[gnu::noinline]] void rainbowFrame() {
    uint32_t handle = hookState.energyBarHandle;
    Il2CppObject* bar = handle != 0 ? il2cpp_functions::gchandle_get_target(handle) : nullptr;
    if (bar == nullptr) return;
    setColour(bar, RainbowColor(hookState.pos));
    hookState.pos = NextWheelPosition(hookState.pos);
}

} // namespace

EMBERLINE_HOOK(UpdateLol, void, Il2CppObject* self) {
    UpdateLol(self, method);
    // Below full energy first: the test that ends most frames.
    if (hookState.energyy != 1.0f || hookState.energyBarMaterialStore == nullptr || !settings.Rainbows)
        return;
    rainbowFrame();
}

void InstallHooks() {
    // Both lookups come first, then both installations: a hook runs on the
    // game's thread as soon as it is installed, so the two go in back to back,
    // with no lookup between them while the first one already runs.
    const MethodInfo* energyChange = il2cpp_utils::FindHookTarget(
        "HandleGameEnergyDidChange", "", "GameEnergyUIPanel", "HandleGameEnergyDidChange", 1);
    const MethodInfo* update =
        il2cpp_utils::FindHookTarget("UpdateLol", "", "GameEnergyCounter", "Update", 0);
    il2cpp_utils::InstallHook("HandleGameEnergyDidChange", energyChange, hook_HandleGameEnergyDidChange,
                              HandleGameEnergyDidChange);
    il2cpp_utils::InstallHook("UpdateLol", update, hook_UpdateLol, UpdateLol);
}

} // namespace emberline
