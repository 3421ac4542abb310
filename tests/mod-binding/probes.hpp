#pragma once
// Probe mods opened side by side with RTLD_GLOBAL, as a mod loader that lets
// mods use each other's exports opens them, and what each one's `load` did.

#include <android/log.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "build-info.hpp"
#include "log-capture.hpp"
#include "simulated-device.hpp"
#include "test-files.hpp"

namespace emberline::testing {

struct Probe {
    const char* path;
    const char* id;
    const char* tag;
};
inline void PrintTo(const Probe& probe, std::ostream* out) { *out << probe.id; }

inline const Probe kProbeA{PROBE_A, "probe-a", EMBERLINE_FRAMEWORK_PREFIX "[probe-a|1.0.0]"};
inline const Probe kProbeB{PROBE_B, "probe-b", EMBERLINE_FRAMEWORK_PREFIX "[probe-b|2.0.0]"};
inline const Probe kInterposable{PROBE_INTERPOSABLE, "probe-interposable",
                                 EMBERLINE_FRAMEWORK_PREFIX "[probe-interposable|3.0.0]"};
inline const Probe kFunctionsOnly{PROBE_FUNCTIONS_ONLY, "probe-functions-only",
                                  EMBERLINE_FRAMEWORK_PREFIX "[probe-functions-only|4.0.0]"};

// The framework's data, as each library defines it.
inline constexpr const char kReadJson[] = "_ZN13Configuration8readJsonE";
inline constexpr const char kConfig[] = "_ZN13Configuration6configE";

inline void* open(const Probe& probe) {
    void* library = dlopen(probe.path, RTLD_NOW | RTLD_GLOBAL);
    const char* error = library == nullptr ? dlerror() : nullptr;
    EXPECT_NE(library, nullptr) << probe.path << ": " << (error != nullptr ? error : "");
    return library;
}

// The probe's `load` on a thread of its own, as the loader calls it; returns
// the lines it logged.
inline std::vector<LogLine> load(void* library) {
    clearLog();
    auto entry = reinterpret_cast<void (*)()>(dlsym(library, "load"));
    EXPECT_NE(entry, nullptr);
    if (entry != nullptr) std::thread(entry).join();
    return logLines();
}

inline bool readJsonOf(void* library) { return *static_cast<const bool*>(dlsym(library, kReadJson)); }

// The probe's probeBindRuntime (its framework's il2cpp_functions::Init) on a
// thread of its own; returns the lines it logged.
inline std::vector<LogLine> bindRuntime(void* library) {
    clearLog();
    auto entry = reinterpret_cast<void (*)()>(dlsym(library, "probeBindRuntime"));
    EXPECT_NE(entry, nullptr);
    if (entry != nullptr) std::thread(entry).join();
    return logLines();
}

inline bool initializedOf(void* library) {
    return *static_cast<const bool*>(dlsym(library, "_ZN16il2cpp_functions11initializedE"));
}
// The table's entry for il2cpp_domain_get, as the library holds it.
inline void* domainGetOf(void* library) {
    return *static_cast<void* const*>(dlsym(library, "_ZN16il2cpp_functions10domain_getE"));
}

// A whole binding, every line under `tag`.
inline void expectBindingLines(const std::vector<LogLine>& lines, const char* tag) {
    ASSERT_GT(lines.size(), 200u);
    EXPECT_EQ(lines.front().text, "il2cpp_functions: Init: Initializing all IL2CPP Functions...");
    EXPECT_EQ(lines.back().text, "il2cpp_functions: Init: Successfully loaded all il2cpp functions!");
    for (const LogLine& line : lines)
        EXPECT_EQ(line.tag, tag) << line.text;
}

// The probe's own line, then the check line written by whichever framework
// its call of the check reached.
inline void expectLoadLines(const std::vector<LogLine>& lines, const Probe& probe, const char* checkTag) {
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (LogLine{ANDROID_LOG_INFO, probe.tag, "Probe: load"}));
    EXPECT_EQ(lines[1].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(lines[1].tag, checkTag) << probe.id << "'s check reached another framework";
    const std::string& text = lines[1].text;
    EXPECT_TRUE(text.starts_with("config.HasMember(\"absent\") (at tests/mod-binding/probe-mod.cpp:") &&
                text.ends_with(") returned false!"))
        << text;
}

inline std::string settingsFile(const SimulatedDevice& device, const Probe& probe) {
    return device.configDir() + probe.id + ".json";
}

// The settings file as the writer forms it, holding one "loadedBy" member per id.
inline std::string document(const std::vector<const char*>& loadedBy) {
    std::string text = "{";
    for (size_t i = 0; i < loadedBy.size(); ++i)
        text += std::string(i == 0 ? "" : ",") + "\n    \"loadedBy\": \"" + loadedBy[i] + "\"";
    return text + "\n}";
}

} // namespace emberline::testing
