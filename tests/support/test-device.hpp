#pragma once
// Storage of a device of its own for each test, and running part of a test in
// a child process (for process-wide state that cannot be undone, such as giving
// up root, or a process that must end).

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "device-paths.hpp"

namespace emberline::testing {

// A fresh directory as $EMBERLINE_DEVICE_ROOT, holding the game's folders down
// to files/; creating mod_cfgs/ in it is the configuration code's job.
class TestDevice {
public:
    TestDevice() {
        std::string pattern = (std::filesystem::temp_directory_path() / "emberline-device-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a device root";
        root = pattern;
        // Reachable by the unprivileged user that read-only cases run as.
        chmod(root.c_str(), 0755);
        setenv(device::kDeviceRootVariable, root.c_str(), 1);
        std::filesystem::create_directories(filesDir());
    }
    ~TestDevice() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        unsetenv(device::kDeviceRootVariable);
    }
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    std::string filesDir() const { return device::path(device::kGameFilesDir); }
    std::string configDir() const { return device::path(device::kConfigDir); }
    std::string configFile() const { return configDir() + "emberline.json"; }

    std::string root;
};

inline std::optional<std::string> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    ASSERT_TRUE(file.good()) << path;
}

// The names in a directory, sorted.
inline std::vector<std::string> listDirectory(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child process. The child's failed expectations are printed
// by the child; the calling test fails when any failed or the child did not
// end normally.
inline void runInChild(const std::function<void()>& body) {
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child process failed (its messages are above), status " << status;
}

// In a child: when running as root, becomes the unprivileged user 65534, for
// whom file permissions hold (root may write a file of mode 0444).
inline void becomeUnprivileged() {
    if (geteuid() != 0) return;
    ASSERT_EQ(setgid(65534), 0);
    ASSERT_EQ(setuid(65534), 0);
}

// In a child: writes that would make a file larger than `bytes` fail with
// EFBIG instead of killing the process.
inline void limitFileSize(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, bytes};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

} // namespace emberline::testing
