#pragma once
// A game process in miniature for the reflection helpers' tests: the stand-in
// runtime on a simulated device of the test's own, opened and started as the
// game does, with the framework binding to it on first use. Each test runs in
// a process of its own, so every test starts with empty caches and an unbound
// table.

#include <android/log.h>
#include <gtest/gtest.h>

#include <string>

#include "il2cpp-functions.hpp"
#include "il2cpp-records.hpp"
#include "log-capture.hpp"
#include "simulated-device.hpp"

namespace emberline::testing {

class GameRuntime : public ::testing::Test {
protected:
    // `runtime`: the stand-in runtime's target ("il2cpp", "il2cpp-medium", a variant such as
    // "il2cpp-intptr-field-gap").
    explicit GameRuntime(const std::string& runtime = "il2cpp") : device_(runtimeLibraryPath(runtime)) {}
    void SetUp() override;

    // Binds the table (its start-up lines are then cleared from the log).
    void bind();

    static Il2CppClass* classNamed(const char* namespaze, const char* name);
    static const Il2CppImage* imageNamed(const char* name);
    static Il2CppObject* newObject(Il2CppClass* klass);
    // An engine object: m_CachedPtr set, as the engine does when it creates one.
    static Il2CppObject* liveObject(Il2CppClass* klass);
    static const MethodInfo* methodNamed(Il2CppClass* klass, const char* name, int count);
    // The texts of the log lines at `minimumPriority` and above (warnings and errors by default).
    static std::vector<std::string> errorTexts(int minimumPriority = 5);

private:
    SimulatedDevice device_;
};

} // namespace emberline::testing
