// The cost of a frame with the mod, measured in one run in the simulated game:
//
//   rainbow running: the hooked GameEnergyCounter.Update at full energy (the
//     game's own Update, the rule, RunMethod of set_color by name) against
//     runtime_invoke of set_color with its MethodInfo already in hand;
//   rainbow idle: the hooked Update below full energy against the game's own
//     Update before the mod hooked it.
//
// Run it under qemu-aarch64 (scripts/qemu-aarch64.sh) from an optimised build.
// With "--calls rainbow|invoke|idle|own N" it makes N calls of one of the four
// at the point it would time them, and nothing else
// (bench/count-instructions.sh).

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "bench-figures.hpp"
#include "device-paths.hpp"
#include "il2cpp-records.hpp"
#include "log-capture.hpp"
#include "simulated-device.hpp"

namespace {

namespace signatures {
#define IL2CPP_API(result, entry, parameters) using entry = result(*) parameters;
#include "il2cpp-api-list.hpp"
#undef IL2CPP_API
} // namespace signatures

struct Runtime {
    void* library = nullptr;
    template <typename Function>
    Function get(const char* name) const {
        auto function = reinterpret_cast<Function>(dlsym(library, name));
        if (function == nullptr) {
            std::fprintf(stderr, "the runtime has no %s\n", name);
            std::exit(1);
        }
        return function;
    }
};

struct Colour {
    float r, g, b, a;
};

using UpdateCode = void (*)(Il2CppObject*, const MethodInfo*);
using EnergyChangeCode = void (*)(Il2CppObject*, float, const MethodInfo*);

constexpr int kRounds = 15;
constexpr int kCallsPerRound = 100000;

// Nanoseconds per call of `body` over one round.
template <typename Body>
double round(Body body) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCallsPerRound; ++i)
        body();
    std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / kCallsPerRound;
}

// The best round of each of two bodies, their rounds taking turns, so that a
// machine busy with other work slows both alike.
template <typename First, typename Second>
std::pair<double, double> bestOfEach(First first, Second second) {
    double bestFirst = 1e300, bestSecond = 1e300;
    for (int i = 0; i < kRounds; ++i) {
        bestFirst = std::min(bestFirst, round(first));
        bestSecond = std::min(bestSecond, round(second));
    }
    return {bestFirst, bestSecond};
}

// `calls` calls of `body`.
template <typename Body>
void callRepeatedly(Body body, long calls) {
    for (long i = 0; i < calls; ++i)
        body();
}

} // namespace

int main(int argc, char** argv) {
    const auto counted = emberline::bench::callCountMode(argc, argv, {"rainbow", "invoke", "idle", "own"});
    auto countedIs = [&](const char* what) { return counted && counted->what == what; };
    emberline::testing::setLogDiscard(true);
    emberline::testing::SimulatedDevice device(emberline::testing::runtimeLibraryPath("il2cpp"));
    std::filesystem::create_directories(emberline::device::path(emberline::device::kGameFilesDir));
    if (!device.openRuntime(true)) {
        std::fprintf(stderr, "%s\n", device.error().c_str());
        return 1;
    }
    Runtime runtime{device.handle()};
    auto domainGet = runtime.get<signatures::domain_get>("il2cpp_domain_get");
    auto assemblies = runtime.get<signatures::domain_get_assemblies>("il2cpp_domain_get_assemblies");
    auto imageOf = runtime.get<signatures::assembly_get_image>("il2cpp_assembly_get_image");
    auto classFromName = runtime.get<signatures::class_from_name>("il2cpp_class_from_name");
    auto objectNew = runtime.get<signatures::object_new>("il2cpp_object_new");
    auto fieldNamed = runtime.get<signatures::class_get_field_from_name>("il2cpp_class_get_field_from_name");
    auto setField = runtime.get<signatures::field_set_value>("il2cpp_field_set_value");
    auto methodNamed =
        runtime.get<signatures::class_get_method_from_name>("il2cpp_class_get_method_from_name");
    auto invoke = runtime.get<signatures::runtime_invoke>("il2cpp_runtime_invoke");
    auto findClass = [&](const char* namespaze, const char* name) {
        size_t count = 0;
        const Il2CppAssembly** all = assemblies(domainGet(), &count);
        for (size_t i = 0; i < count; ++i)
            if (Il2CppClass* klass = classFromName(imageOf(all[i]), namespaze, name)) return klass;
        std::fprintf(stderr, "no class %s.%s\n", namespaze, name);
        std::exit(1);
    };

    Il2CppClass* panelClass = findClass("", "GameEnergyUIPanel");
    Il2CppClass* counterClass = findClass("", "GameEnergyCounter");
    Il2CppClass* imageClass = findClass("UnityEngine.UI", "Image");
    Il2CppClass* materialClass = findClass("UnityEngine", "Material");
    Il2CppObject* panel = objectNew(panelClass);
    Il2CppObject* counter = objectNew(counterClass);
    Il2CppObject* bar = objectNew(imageClass);
    Il2CppObject* material = objectNew(materialClass);
    intptr_t alive = 1;
    setField(bar, fieldNamed(imageClass, "m_CachedPtr"), &alive);
    setField(material, fieldNamed(materialClass, "m_CachedPtr"), &alive);
    // A reference field takes the object itself.
    setField(bar, fieldNamed(imageClass, "material"), material);
    setField(panel, fieldNamed(panelClass, "_energyBar"), bar);
    const MethodInfo* update = methodNamed(counterClass, "Update", 0);
    const MethodInfo* energyChange = methodNamed(panelClass, "HandleGameEnergyDidChange", 1);
    const MethodInfo* setColor = methodNamed(imageClass, "set_color", 1);
    auto updateCode = reinterpret_cast<UpdateCode>(update->methodPointer);
    auto energyChangeCode = reinterpret_cast<EnergyChangeCode>(energyChange->methodPointer);

    Colour colour{0.25f, 0.5f, 0.75f, 1.0f};
    void* arguments[] = {&colour};
    auto directInvoke = [&] {
        Il2CppException* exception = nullptr;
        invoke(setColor, bar, arguments, &exception);
    };
    auto frame = [&] { updateCode(counter, update); };
    // The game's own Update can only be timed before the mod hooks it.
    if (countedIs("own")) {
        callRepeatedly(frame, counted->calls);
        return 0;
    }
    double ownUpdate = counted ? 0 : bestOfEach(frame, frame).first;

    void* mod = dlopen(EMBERLINE_BENCH_MOD, RTLD_NOW);
    auto load = mod != nullptr ? reinterpret_cast<void (*)()>(dlsym(mod, "load")) : nullptr;
    if (load == nullptr) {
        std::fprintf(stderr, "cannot load the mod %s\n", EMBERLINE_BENCH_MOD);
        return 1;
    }
    // The mod's start-up lines go to the Android log (stderr here): not in the figures' way.
    int standardError = dup(STDERR_FILENO);
    int nothing = open("/dev/null", O_WRONLY);
    dup2(nothing, STDERR_FILENO);
    load();
    dup2(standardError, STDERR_FILENO);
    close(nothing);
    close(standardError);

    energyChangeCode(panel, 1.0f, energyChange);
    if (countedIs("rainbow") || countedIs("invoke")) {
        if (countedIs("rainbow"))
            callRepeatedly(frame, counted->calls);
        else
            callRepeatedly(directInvoke, counted->calls);
        return 0;
    }
    auto [rainbowFrame, directInvokeTime] = counted ? std::pair{0.0, 0.0} : bestOfEach(frame, directInvoke);
    energyChangeCode(panel, 0.5f, energyChange);
    if (countedIs("idle")) {
        callRepeatedly(frame, counted->calls);
        return 0;
    }
    double idleFrame = bestOfEach(frame, frame).first;

    std::printf("rainbow running: hooked Update %.1f ns, runtime_invoke of set_color %.1f ns: ratio %.2f "
                "(goal at most 1.5)\n",
                rainbowFrame, directInvokeTime, rainbowFrame / directInvokeTime);
    std::printf("rainbow idle:    hooked Update %.1f ns, the game's own Update %.1f ns: ratio %.2f\n",
                idleFrame, ownUpdate, idleFrame / ownUpdate);
    emberline::bench::printFigure("rainbow frame / runtime_invoke of set_color", rainbowFrame,
                                  directInvokeTime, "ns", "ratio <= 1.5");
    emberline::bench::printFigure("idle frame / the game's own Update", idleFrame, ownUpdate, "ns", "-");
    return 0;
}
