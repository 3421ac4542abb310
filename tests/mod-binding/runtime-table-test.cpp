// Each mod binds its own runtime table: two probes opened side by side with
// RTLD_GLOBAL on a simulated device, each one's Init fills its own table and
// sets its own `initialized`, logging under its own tag.

#include <gtest/gtest.h>

#include "probes.hpp"
#include "simulated-device.hpp"

using namespace emberline::testing;

TEST(ModBindingRuntime, EachModBindsItsOwnTable) {
    runInChild([&] {
        SimulatedDevice device(runtimeLibraryPath("il2cpp"));
        ASSERT_EQ(device.error(), "");
        ASSERT_TRUE(device.openRuntime(true)) << device.error();
        void* first = open(kProbeA);
        void* second = open(kProbeB);
        ASSERT_TRUE(first != nullptr && second != nullptr);
        void* domainGet = dlsym(device.handle(), "il2cpp_domain_get");
        ASSERT_NE(domainGet, nullptr);

        std::vector<LogLine> lines = bindRuntime(first);
        expectBindingLines(lines, kProbeA.tag);
        EXPECT_TRUE(initializedOf(first));
        EXPECT_EQ(domainGetOf(first), domainGet);
        EXPECT_FALSE(initializedOf(second)) << "the first mod's Init bound the second's table";
        EXPECT_EQ(domainGetOf(second), nullptr);

        expectBindingLines(bindRuntime(second), kProbeB.tag);
        EXPECT_TRUE(initializedOf(second));
        EXPECT_EQ(domainGetOf(second), domainGet);
    });
}
