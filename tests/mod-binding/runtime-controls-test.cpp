// The controls on the runtime table: without -Bsymbolic the second mod's Init
// is the first's, which has already run; with -Bsymbolic-functions its own
// Init runs but reads the first mod's `initialized` and returns at once. Either
// way its own table stays unbound.

#include <gtest/gtest.h>

#include "probes.hpp"
#include "simulated-device.hpp"

using namespace emberline::testing;

TEST(ModBindingRuntimeControls, WithoutTheBindingTheSecondTableStaysUnbound) {
    for (const Probe* control : {&kInterposable, &kFunctionsOnly}) {
        SCOPED_TRACE(control->id);
        runInChild([&] {
            SimulatedDevice device(runtimeLibraryPath("il2cpp"));
            ASSERT_EQ(device.error(), "");
            ASSERT_TRUE(device.openRuntime(true)) << device.error();
            void* first = open(kProbeA);
            void* second = open(*control);
            ASSERT_TRUE(first != nullptr && second != nullptr);
            expectBindingLines(bindRuntime(first), kProbeA.tag);

            EXPECT_EQ(bindRuntime(second), std::vector<LogLine>{});
            EXPECT_FALSE(initializedOf(second));
            EXPECT_EQ(domainGetOf(second), nullptr);
        });
    }
}
