#pragma once
// The stand-in runtime as the game has it, with the framework bound to it: a
// simulated device of the process's own with the runtime installed at its
// device path, opened and started as the game does, then the framework's
// table bound. Each test runs in a process of its own, so every test starts
// from a runtime that nothing else has touched.

#include <android/log.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "formatted-text.hpp"
#include "il2cpp-functions.hpp"
#include "log-capture.hpp"
#include "simulated-device.hpp"

namespace emberline::testing {

// Starts the stand-in runtime `target` ("il2cpp", "il2cpp-large", ...) once per
// process and binds the framework's table to it.
inline bool startRuntime(const std::string& target) {
    static std::unique_ptr<SimulatedDevice> device;
    static bool started = false;
    if (device) return started;
    device = std::make_unique<SimulatedDevice>(runtimeLibraryPath(target));
    if (!device->openRuntime(true)) {
        ADD_FAILURE() << device->error();
        return false;
    }
    started = il2cpp_functions::EnsureBound("test");
    return started;
}

class BoundRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startRuntime(runtimeTarget()));
        // The metadata header's lines come with the first metadata access.
        il2cpp_functions::MetadataCache_GetTypeDefinitionFromIndex(0);
        clearLog();
    }
    virtual std::string runtimeTarget() const { return "il2cpp"; }

    static const Il2CppImage* image(const char* name) {
        size_t count = 0;
        const Il2CppAssembly** assemblies =
            il2cpp_functions::domain_get_assemblies(il2cpp_functions::domain_get(), &count);
        for (size_t i = 0; i < count; ++i)
            if (const Il2CppImage* candidate = il2cpp_functions::assembly_get_image(assemblies[i]);
                candidate && std::strcmp(candidate->name, name) == 0)
                return candidate;
        ADD_FAILURE() << "no image " << name;
        return nullptr;
    }
    static const Il2CppImage* corlib() { return image("mscorlib.dll"); }
    static const Il2CppImage* game() { return image("Assembly-CSharp.dll"); }

    // A class that must exist, found by the runtime's own lookup (which makes
    // the image's name-to-class table if it has none).
    static Il2CppClass* classNamed(const Il2CppImage* in, const char* namespaze, const char* name) {
        Il2CppClass* klass = il2cpp_functions::class_from_name(in, namespaze, name);
        EXPECT_NE(klass, nullptr) << namespaze << "." << name;
        return klass;
    }

    // "%p" as the log formats it.
    static std::string pointer(const void* address) { return format("%p", address); }
};

} // namespace emberline::testing
