// A second mod on the game's per-frame method: it hooks the energy counter's
// Update, as Emberline does, counts its calls before calling the original,
// and checks around each call that the game's own Update ran exactly once
// (the counter's frame count went up by one). Its first call names the code
// that called it: the game when this hook was installed last, the hook
// installed after it otherwise. When the process ends it reports its counts.

#include <dlfcn.h>

#include <cinttypes>
#include <cstdint>
#include <cstring>

#include "export.hpp"
#include "il2cpp-functions.hpp"
#include "il2cpp-utils.hpp"
#include "inline-hook.hpp"
#include "logging.hpp"

namespace {

using UpdateEntry = void (*)(Il2CppObject* self, const MethodInfo* method);
UpdateEntry Update = nullptr;
// The counter's frame count, found once when the hook is installed.
FieldInfo* frameCount = nullptr;

// Game thread only, as the hook is.
uint64_t calls = 0;
uint64_t callsAroundOneFrame = 0;

// The file name of the library or program that holds `address`.
const char* moduleOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0')
        return "the program";
    const char* slash = std::strrchr(info.dli_fname, '/');
    return slash != nullptr ? slash + 1 : info.dli_fname;
}

void hook_Update(Il2CppObject* self, const MethodInfo* method) {
    if (++calls == 1) LOG_INFO("Update counter: first call, from %s", moduleOf(__builtin_return_address(0)));
    int32_t before = 0, after = 0;
    il2cpp_functions::field_get_value(self, frameCount, &before);
    Update(self, method);
    il2cpp_functions::field_get_value(self, frameCount, &after);
    if (after == before + 1) ++callsAroundOneFrame;
}

struct Report {
    ~Report() {
        LOG_INFO("Update counter: %" PRIu64 " calls, %" PRIu64
                 " of them around one frame of the game's own Update",
                 calls, callsAroundOneFrame);
    }
} report;

} // namespace

extern "C" EMBERLINE_EXPORT void load() {
    const MethodInfo* update = il2cpp_utils::FindMethodUnsafe("", "GameEnergyCounter", "Update", 0);
    if (update == nullptr) return;
    frameCount = il2cpp_utils::FindField(update->klass, "frameCount");
    if (frameCount == nullptr) return;
    A64HookFunction(reinterpret_cast<void*>(update->methodPointer), reinterpret_cast<void*>(&hook_Update),
                    reinterpret_cast<void**>(&Update));
    LOG_INFO("Update counter: hooked GameEnergyCounter.Update");
}
