// Two mods in one process, both exporting the framework's names and opened
// with RTLD_GLOBAL, as a mod loader that lets mods use each other's exports
// opens them: each one's calls, data and identity must stay its own. The
// controls (controls-test.cpp) show that this setting does tell the difference.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probes.hpp"

using namespace emberline::testing;

namespace {

class ModBinding : public ::testing::TestWithParam<std::vector<Probe>> {};

} // namespace

// Both mods are open before either loads, so the second sees the first's
// exports and the first the second's.
TEST_P(ModBinding, EachModReachesItsOwnFramework) {
    runInChild([&] {
        SimulatedDevice device;
        const Probe& first = GetParam()[0];
        const Probe& second = GetParam()[1];
        void* firstLibrary = open(first);
        void* secondLibrary = open(second);
        ASSERT_TRUE(firstLibrary != nullptr && secondLibrary != nullptr);
        EXPECT_NE(dlsym(firstLibrary, kConfig), dlsym(secondLibrary, kConfig));

        expectLoadLines(load(firstLibrary), first, first.tag);
        EXPECT_TRUE(readJsonOf(firstLibrary));
        EXPECT_FALSE(readJsonOf(secondLibrary)) << "the first mod's load reached the second's framework";
        EXPECT_EQ(readBytes(settingsFile(device, first)), document({first.id}));
        EXPECT_EQ(readBytes(settingsFile(device, second)), std::nullopt);

        expectLoadLines(load(secondLibrary), second, second.tag);
        EXPECT_TRUE(readJsonOf(secondLibrary));
        EXPECT_EQ(readBytes(settingsFile(device, first)), document({first.id}));
        EXPECT_EQ(readBytes(settingsFile(device, second)), document({second.id}));
    });
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ModBinding,
                         ::testing::Values(std::vector<Probe>{kProbeA, kProbeB},
                                           std::vector<Probe>{kProbeB, kProbeA}),
                         [](const ::testing::TestParamInfo<std::vector<Probe>>& info) {
                             std::string name = std::string(info.param[0].id) + "_then_" + info.param[1].id;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });
