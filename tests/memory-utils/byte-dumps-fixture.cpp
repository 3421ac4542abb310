// A library of its own with data of known contents, so that byte dumps follow
// pointers into a real loaded library and the dynamic linker names them.

#include <cstdint>

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

FIXTURE_EXPORT const char kDumpFixtureText[32] = "GameEnergyUIPanel";
FIXTURE_EXPORT const uint64_t kDumpFixtureWords[4] = {42, 0, 7, 1};
// The text, the words, nothing, and itself.
FIXTURE_EXPORT const void* const kDumpFixtureLinks[4] = {kDumpFixtureText, kDumpFixtureWords, nullptr,
                                                         kDumpFixtureLinks};
