// The binding on a device without the runtime library: every Init says so and
// leaves the table unbound, and nothing calls through a null entry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "il2cpp-functions.hpp"
#include "log-capture.hpp"
#include "simulated-device.hpp"
#include "table-snapshot.hpp"

namespace {

using emberline::testing::clearLog;
using emberline::testing::logLines;
using emberline::testing::logTexts;
using emberline::testing::SimulatedDevice;

constexpr int kError = 6;

TEST(Il2CppFunctionsUnbound, EveryInitReportsTheMissingLibraryAndBindsNothing) {
    SimulatedDevice device("");
    ASSERT_EQ(device.error(), "");
    // The part of the error line that is known beforehand; the linker's own reason and a closing
    // "!" follow it.
    const std::string failure = "Failed to dlopen " + device.runtimePath() + ": ";
    // Three rounds show that a failed Init does not make the next one silent: each tries again and
    // logs the same two lines.
    for (int attempt = 0; attempt < 3; ++attempt) {
        clearLog();
        il2cpp_functions::Init();
        std::vector<emberline::testing::LogLine> lines = logLines();
        ASSERT_EQ(lines.size(), 2u) << "attempt " << attempt;
        EXPECT_EQ(lines[0].priority, 4);
        EXPECT_EQ(lines[0].text, "il2cpp_functions: Init: Initializing all IL2CPP Functions...");
        EXPECT_EQ(lines[1].priority, kError);
        EXPECT_TRUE(lines[1].text.starts_with(failure)) << lines[1].text;
        EXPECT_TRUE(lines[1].text.ends_with("!")) << lines[1].text;
        // The prefix and the "!" alone would be exactly failure.size() + 1 characters, so a longer
        // line has a reason between them.
        EXPECT_GT(lines[1].text.size(), failure.size() + 1) << "the linker's reason is shown";
    }
    // The snapshot records `initialized` as 0 or 1, so this loop also checks that the flag is
    // still false after three attempts.
    for (const auto& [name, address] : emberline::testing::snapshotTable())
        EXPECT_EQ(address, 0u) << name;
}

TEST(Il2CppFunctionsUnbound, HelpersAskOnceAndReportTheUnboundTable) {
    SimulatedDevice device("");
    clearLog();
    // No Init was called in this test, so its two lines in the log show that EnsureBound tries the
    // binding itself before it reports failure.
    EXPECT_FALSE(il2cpp_functions::EnsureBound("il2cpp_utils: GetClassFromName"));
    std::vector<std::string> texts = logTexts();
    ASSERT_EQ(texts.size(), 3u); // Init's two lines, then the helper's one
    EXPECT_EQ(texts[2], "il2cpp_utils: GetClassFromName: the runtime's function table is not bound (the "
                        "runtime library could not be opened)");
    EXPECT_EQ(logLines()[2].priority, kError);
    clearLog();
    // A null caller name is printed as "(null)". Only the last line is compared, so the check does
    // not depend on how many lines come before it.
    EXPECT_FALSE(il2cpp_functions::EnsureBound(nullptr));
    EXPECT_EQ(logTexts().back(),
              "(null): the runtime's function table is not bound (the runtime library could not be opened)");
}

// With the table unbound, the metadata accessors have no runtime variables to
// read: one error line each and their empty result, on every call.
TEST(Il2CppFunctionsUnbound, MetadataAccessGivesEmptyResultsWithOneLineEach) {
    SimulatedDevice device("");
    il2cpp_functions::Init();
    namespace f = il2cpp_functions;
    struct Case {
        const char* function;
        bool empty;
    };
    // Zeroed records are enough here, since with the table unbound the calls below are expected to
    // give their empty result whatever the records hold.
    Il2CppClass klass{};
    Il2CppType type{};
    for (int attempt = 0; attempt < 2; ++attempt) {
        clearLog();
        // A braced list is evaluated from left to right, so the accessors log in the order of the
        // rows and texts[i] belongs to cases[i]. The accessors that return an index answer -1 when
        // they have nothing, the others a null pointer.
        const Case cases[] = {
            {"MetadataCache_GetTypeDefinitionFromIndex",
             f::MetadataCache_GetTypeDefinitionFromIndex(0) == nullptr},
            {"MetadataCache_GetStringFromIndex", f::MetadataCache_GetStringFromIndex(0) == nullptr},
            {"MetadataCache_GetGenericContainerFromIndex",
             f::MetadataCache_GetGenericContainerFromIndex(0) == nullptr},
            {"MetadataCache_GetGenericParameterFromIndex",
             f::MetadataCache_GetGenericParameterFromIndex(0) == nullptr},
            {"MetadataCache_GetExportedTypeFromIndex", f::MetadataCache_GetExportedTypeFromIndex(0) == -1},
            {"MetadataCache_GetNestedTypeFromIndex", f::MetadataCache_GetNestedTypeFromIndex(0) == nullptr},
            {"MetadataCache_GetIndexForTypeDefinition",
             f::MetadataCache_GetIndexForTypeDefinition(&klass) == -1},
        };
        std::vector<std::string> texts = logTexts();
        // Equal counts mean one line for each accessor, and they must hold before texts[i] is read
        // below.
        ASSERT_EQ(texts.size(), std::size(cases)) << "attempt " << attempt;
        for (size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_TRUE(cases[i].empty) << cases[i].function;
            EXPECT_EQ(texts[i], std::string("il2cpp_functions: ") + cases[i].function +
                                    ": the runtime's metadata variables were not found");
        }
    }
    clearLog();
    // Type_GetName depends on the discovered formatter and not on the metadata variables, so its
    // message is a different one.
    EXPECT_EQ(f::Type_GetName(&type, IL2CPP_TYPE_NAME_FORMAT_IL), nullptr);
    EXPECT_EQ(logTexts(),
              std::vector<std::string>{
                  "il2cpp_functions: Type_GetName: the runtime's type name formatter was not found"});
    // The failed accessor calls must not have filled in the header pointer themselves.
    EXPECT_EQ(f::s_GlobalMetadataHeader, nullptr);
}

} // namespace
