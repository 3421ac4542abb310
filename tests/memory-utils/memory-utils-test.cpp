#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "device-paths.hpp"
#include "formatted-text.hpp"
#include "log-capture.hpp"
#include "logging.hpp"
#include "memory-utils.hpp"

using emberline::testing::clearLog;
using emberline::testing::format;
using emberline::testing::LogLine;
using emberline::testing::logLines;

namespace {

constexpr const char kLoadableLibrary[] = EMBERLINE_LOADABLE_LIBRARY;
const std::string kRuntimePath = emberline::device::kRuntimeLibraryPath;

uint64_t scanMaps(const std::string& text, const char* path) {
    std::string buffer = text; // fmemopen reads from writable memory
    FILE* maps = fmemopen(buffer.data(), buffer.size(), "r");
    // All ones stands for a stream that could not be opened, so that this is not taken for 0, the
    // answer for "not found".
    if (maps == nullptr) return ~0ull;
    uint64_t base = emberline::memory::findMappingBase(maps, path);
    fclose(maps);
    return base;
}

// Only the start of the range matters for the result: "1000-2000" is expected to give 0x1000.
std::string mapsLine(const char* range, const char* permissions, const std::string& path) {
    return std::string(range) + " " + permissions + " 00000000 fd:01 1234                      " + path +
           "\n";
}

TEST(BaseAddress, MapsLines) {
    // Longer than the 198 characters that one read of a 200-byte buffer takes.
    const std::string longPath = "/" + std::string(200, 'a') + kRuntimePath;
    const std::string head = mapsLine("1000-2000", "r-xp", "");
    // A directory that makes the line's first `length` characters end just
    // before the runtime's path.
    auto directoryUpTo = [&](size_t length) {
        // The prefix of the line (`head` without its line feed), the slash, the filler and the
        // path add up to `length`, so `directoryUpTo(199)` plus the path gives 199 characters.
        // This holds only for lines with the same range and permissions as `head`. Adding the
        // path's size to `length` lets the directory alone fill 198 characters, which puts
        // `lookalikeTail` at the start of a second read.
        return std::string(1, '/').append(length - (head.size() - 1) - kRuntimePath.size() - 1, 'd');
    };
    // What a reader of 198 characters at a time takes for a line of its own.
    const std::string lookalikeTail = "5000-6000 r-xp 00000000 fd:01 1 " + kRuntimePath;
    struct Case {
        const char* what;
        std::string maps;
        uint64_t expected;
    };
    const Case cases[] = {
        {"trailing spaces and a line feed",
         "7f12340000-7f12350000 r-xp 00000000 fd:01 1234  " + kRuntimePath + "   \n", 0x7f12340000},
        {"tabs and a carriage return", "7f1000-7f2000\tr--p\t00000000\tfd:01\t99\t" + kRuntimePath + "\t\r\n",
         0x7f1000},
        {"the wanted path only in the middle", mapsLine("1000-2000", "r-xp", "/mnt" + kRuntimePath + ".bak"),
         0},
        {"a longer directory prefix", mapsLine("1000-2000", "r-xp", "/mnt/expand/root" + kRuntimePath),
         0x1000},
        {"only the wanted path's tail", mapsLine("1000-2000", "r-xp", "/lib/arm64/libil2cpp.so"), 0},
        {"first match wins",
         mapsLine("1000-2000", "r--p", kRuntimePath) + mapsLine("3000-4000", "r-xp", kRuntimePath), 0x1000},
        {"anonymous mappings and other libraries first",
         "5000-6000 rw-p 00000000 00:00 0\n" + mapsLine("7000-8000", "r-xp", "/system/lib64/libc.so") +
             mapsLine("9000-a000", "r--p", kRuntimePath),
         0x9000},
        {"folders with spaces in their names",
         mapsLine("1000-2000", "r-xp", "/my device/ root " + kRuntimePath), 0x1000},
        {"a line longer than 198 characters", mapsLine("1000-2000", "r-xp", longPath), 0x1000},
        {"a line of 199 characters", mapsLine("1000-2000", "r-xp", directoryUpTo(199) + kRuntimePath),
         0x1000},
        {"a line of 5000 characters", mapsLine("1000-2000", "r-xp", directoryUpTo(5000) + kRuntimePath),
         0x1000},
        // A deleted library whose name goes on past 198 characters: its first
        // 198 characters end with the wanted path, the line does not.
        {"a line that ends with the wanted path only in its first 198 characters",
         mapsLine("1000-2000", "r-xp", directoryUpTo(198) + kRuntimePath + " (deleted)") +
             mapsLine("3000-4000", "r--p", kRuntimePath),
         0x3000},
        {"a long line whose end looks like a line of its own gives its own start",
         mapsLine("1000-2000", "r-xp", directoryUpTo(198 + kRuntimePath.size()) + lookalikeTail), 0x1000},
        {"no matching line", mapsLine("1000-2000", "r-xp", "/system/lib64/libc.so"), 0},
        {"an empty file", "", 0},
        {"a last line without its line feed", "1000-2000 r-xp 00000000 fd:01 1 " + kRuntimePath, 0x1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scanMaps(c.maps, kRuntimePath.c_str()), c.expected) << c.what;
}

TEST(BaseAddress, LoadedLibraryStartsAtItsDynamicLinkerBase) {
    void* handle = dlopen(kLoadableLibrary, RTLD_LAZY);
    ASSERT_NE(handle, nullptr) << dlerror();
    // The symbol only supplies an address from which `dladdr` can tell the library's base.
    void* symbol = dlsym(handle, "__android_log_write");
    ASSERT_NE(symbol, nullptr) << dlerror();
    Dl_info info{};
    ASSERT_NE(dladdr(symbol, &info), 0);
    EXPECT_EQ(baseAddr(kLoadableLibrary), reinterpret_cast<uint64_t>(info.dli_fbase));
    EXPECT_EQ(baseAddr(nullptr), 0u);
    EXPECT_EQ(baseAddr("/nonexistent/libnothing.so"), 0u);
}

// The library's copy under device roots of the kinds a simulated device may
// have: a folder with spaces, and a path long enough that its map lines pass
// 198 characters. The dynamic linker's base is the oracle.
TEST(BaseAddress, RootsWithSpacesAndLongPathsAreFound) {
    namespace fs = std::filesystem;
    std::string scratch = (fs::temp_directory_path() / "emberline-memory-XXXXXX").string();
    // `mkdtemp` replaces the X characters in place, so the string must be writable and holds the
    // real name afterwards.
    ASSERT_NE(mkdtemp(scratch.data()), nullptr);
    const std::string longFolder(100, 'l');
    const std::string roots[] = {
        scratch + "/a device root with spaces",
        scratch + "/" + longFolder + "/" + longFolder + "/" + longFolder,
    };
    const char* rootVariable = emberline::device::kDeviceRootVariable;
    for (const std::string& root : roots) {
        SCOPED_TRACE(root);
        // Has to come before `path` is called, which takes the device root from this variable.
        setenv(rootVariable, root.c_str(), 1);
        const std::string runtime = emberline::device::path(kRuntimePath);
        // Makes sure that the root was put in front of the path before folders are created and a
        // file is copied there.
        ASSERT_GT(runtime.size(), root.size());
        fs::create_directories(fs::path(runtime).parent_path());
        // A fresh copy is a different file to the dynamic linker, so each root gets a mapping
        // under its own path.
        fs::copy_file(kLoadableLibrary, runtime);

        void* handle = dlopen(runtime.c_str(), RTLD_LAZY);
        ASSERT_NE(handle, nullptr) << dlerror();
        Dl_info info{};
        ASSERT_NE(dladdr(dlsym(handle, "__android_log_write"), &info), 0);
        const auto base = reinterpret_cast<uint64_t>(info.dli_fbase);
        EXPECT_EQ(baseAddr(runtime.c_str()), base);

        // Forces a new lookup; with the base of the previous root still stored, the second round
        // would compare against the wrong library.
        location = 0;
        EXPECT_EQ(getRealOffset(0x10), reinterpret_cast<void*>(base + 0x10));
        location = 0;
    }
    unsetenv(rootVariable);
    fs::remove_all(scratch);
}

TEST(BaseAddress, GetRealOffsetLooksAgainUntilTheBaseIsKnown) {
    namespace fs = std::filesystem;
    const char* rootVariable = emberline::device::kDeviceRootVariable;
    location = 0;
    unsetenv(rootVariable);
    // A failed lookup leaves `location` at 0, and 0 is what makes the next call look again, so a
    // library that turns up later is still found.
    EXPECT_EQ(getRealOffset(0x10), reinterpret_cast<void*>(0x10)) << "no base: the bare offset";
    EXPECT_EQ(location, 0u);

    // The runtime library turns up under a device root set only now.
    std::string root = (fs::temp_directory_path() / "emberline-memory-XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    setenv(rootVariable, root.c_str(), 1);
    fs::path runtime = emberline::device::path(kRuntimePath);
    fs::create_directories(runtime.parent_path());
    fs::copy_file(kLoadableLibrary, runtime);
    // Nothing in this test has loaded the new copy, so a base other than 0 means that the call
    // itself brings it into the process.
    uint64_t base = baseAddr(runtime.c_str());
    ASSERT_NE(base, 0u);
    EXPECT_EQ(getRealOffset(0x10), reinterpret_cast<void*>(base + 0x10));
    EXPECT_EQ(location, base);

    // Once known, the base is kept: nothing is looked up again.
    fs::remove_all(root);
    // With the file and the variable gone a new lookup could not find this path, so the right
    // answers below must come from `location`.
    unsetenv(rootVariable);
    EXPECT_EQ(getRealOffset(0), reinterpret_cast<void*>(base));
    EXPECT_EQ(getRealOffset(0x2000), reinterpret_cast<void*>(base + 0x2000));
    location = 0;
}

// The runtime's base comes from the loader, which knows a library by the path
// it was opened with: the runtime at the device path through a link is found,
// though the memory map names only the link's target (where baseAddr, which
// reads the map, finds nothing for the link's path).
TEST(BaseAddress, GetRealOffsetAsksTheLoader) {
    namespace fs = std::filesystem;
    const char* rootVariable = emberline::device::kDeviceRootVariable;
    std::string root = (fs::temp_directory_path() / "emberline-memory-XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    setenv(rootVariable, root.c_str(), 1);
    const fs::path runtime = emberline::device::path(kRuntimePath);
    const fs::path target = fs::path(root) / "elsewhere.so";
    fs::create_directories(runtime.parent_path());
    fs::copy_file(kLoadableLibrary, target);
    fs::create_symlink(target, runtime);

    void* handle = dlopen(runtime.c_str(), RTLD_LAZY);
    ASSERT_NE(handle, nullptr) << dlerror();
    Dl_info info{};
    ASSERT_NE(dladdr(dlsym(handle, "__android_log_write"), &info), 0);
    location = 0;
    EXPECT_EQ(getRealOffset(0x10), static_cast<char*>(info.dli_fbase) + 0x10);
    EXPECT_EQ(baseAddr(runtime.c_str()), 0u);
    EXPECT_EQ(baseAddr(target.c_str()), reinterpret_cast<uint64_t>(info.dli_fbase));
    location = 0;
    unsetenv(rootVariable);
    fs::remove_all(root);
}

TEST(WordDump, LinesAroundTheAddress) {
    const uint32_t words[8] = {0x10, 0x11, 0x12, 0xdeadbeef, 0x14, 0x15, 0x16, 0x17};
    // Index 3 leaves room inside the array for the two words before and the two after it that the
    // largest dump reads.
    const uint32_t* at = &words[3];
    const std::string first =
        format("Dumping Immediate Pointer: %p: %08x", static_cast<const void*>(at), 0xdeadbeefu);
    auto line = [](const uint32_t* word) {
        return LogLine{ANDROID_LOG_DEBUG, emberline::log::kTag,
                       format("%p: %08x", static_cast<const void*>(word), *word)};
    };
    const LogLine firstLine{ANDROID_LOG_DEBUG, emberline::log::kTag, first};

    clearLog();
    // Even with both counts at 0 the line for the address itself is logged.
    dump(0, 0, at);
    EXPECT_EQ(logLines(), (std::vector<LogLine>{firstLine}));

    clearLog();
    // The first count is the number of words before the address, and the second starts at the
    // address itself: 2 and 3 give offsets -2 to +2, five lines after the first.
    dump(2, 3, at);
    EXPECT_EQ(logLines(), (std::vector<LogLine>{firstLine, line(at - 2), line(at - 1), line(at), line(at + 1),
                                                line(at + 2)}));

    clearLog();
    dump(0, 2, at);
    EXPECT_EQ(logLines(), (std::vector<LogLine>{firstLine, line(at), line(at + 1)}));

    clearLog();
    // With a second count of 0 the word at the address appears only in the opening line.
    dump(1, 0, at);
    EXPECT_EQ(logLines(), (std::vector<LogLine>{firstLine, line(at - 1)}));
}

} // namespace
