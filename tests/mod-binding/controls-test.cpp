// The controls: probes linked without the binding, opened after a probe that
// has it, show that two mods opened this way do reach each other's framework
// unless each binds its references to its own definitions.

#include <gtest/gtest.h>

#include "probes.hpp"

using namespace emberline::testing;

// Each control is, by construction, the interposition that AddressSanitizer
// reports as an ODR violation: it registers the first probe's globals as its
// own. Here that is the point, so the report is off in this program (and only
// here: the other test program keeps it as a check of its own).
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "detect_odr_violation=0";
}

// Without -Bsymbolic, a mod opened after another calls the other's framework:
// its check line carries the other's tag, its member lands in the other's
// document and file, and its own state is never touched.
TEST(ModBindingControls, WithoutTheBindingTheFirstModsFrameworkAnswers) {
    runInChild([&] {
        SimulatedDevice device;
        void* first = open(kProbeA);
        void* interposable = open(kInterposable);
        ASSERT_TRUE(first != nullptr && interposable != nullptr);
        expectLoadLines(load(first), kProbeA, kProbeA.tag);

        expectLoadLines(load(interposable), kInterposable, kProbeA.tag);
        EXPECT_FALSE(readJsonOf(interposable));
        EXPECT_EQ(readBytes(settingsFile(device, kInterposable)), std::nullopt);
        EXPECT_EQ(readBytes(settingsFile(device, kProbeA)), document({kProbeA.id, kInterposable.id}));
    });
}

// With -Bsymbolic-functions the calls are the mod's own, its data is not: its
// own Load finds the first mod's readJson already set and loads nothing, and
// its own Write writes the first mod's document to its own file.
TEST(ModBindingControls, BindingOnlyFunctionsLeavesTheDataToTheFirstMod) {
    runInChild([&] {
        SimulatedDevice device;
        void* first = open(kProbeA);
        void* functionsOnly = open(kFunctionsOnly);
        ASSERT_TRUE(first != nullptr && functionsOnly != nullptr);
        expectLoadLines(load(first), kProbeA, kProbeA.tag);

        expectLoadLines(load(functionsOnly), kFunctionsOnly, kFunctionsOnly.tag);
        EXPECT_FALSE(readJsonOf(functionsOnly));
        EXPECT_EQ(readBytes(settingsFile(device, kFunctionsOnly)), document({kProbeA.id, kFunctionsOnly.id}));
        EXPECT_EQ(readBytes(settingsFile(device, kProbeA)), document({kProbeA.id}));
    });
}
