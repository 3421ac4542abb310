#include "device-root.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "device-paths.hpp"

namespace emberline::sim {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> readWholeFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The runtime library to install: a regular file, read whole. A directory, a
// device (/dev/zero never ends) or a FIFO is refused before it is read, and
// nothing is opened in a way that waits.
bool readRuntimeLibrary(const std::string& path, std::string& bytes, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read the runtime library '" + path + "'";
        return false;
    }
    struct stat info {};
    bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    bool complete = regular;
    char chunk[1 << 16];
    for (ssize_t count = 0; complete && (count = read(fd, chunk, sizeof chunk)) != 0;) {
        if (count < 0 && errno == EINTR) continue;
        complete = count > 0;
        if (complete) bytes.append(chunk, static_cast<size_t>(count));
    }
    close(fd);
    if (!regular)
        error = "the runtime library '" + path + "' is not a regular file";
    else if (!complete)
        error = "cannot read the runtime library '" + path + "'";
    return complete;
}

// The memory map names a mapped file by its real path. The framework finds
// the runtime by the root and its device path, so the two must be the same.
// Checked as far as the folders exist, so that a linked folder is found
// before anything is created through it.
bool mapNamesRuntimeByItsDevicePath(const std::string& root, const fs::path& runtimeFolder,
                                    std::string& error) {
    std::error_code failure;
    fs::path real = fs::weakly_canonical(runtimeFolder, failure);
    if (failure) {
        error = "cannot resolve '" + runtimeFolder.string() + "': " + failure.message();
        return false;
    }
    if (real != runtimeFolder) {
        error = "the device root '" + root + "' holds a linked folder: the runtime's folder '" +
                runtimeFolder.string() + "' is really '" + real.string() +
                "', and the memory map would name the runtime by that path";
        return false;
    }
    // The map writes a line feed in a name as the four characters "\012".
    if (root.find('\n') != std::string::npos) {
        error = "the device root '" + root +
                "' has a line feed in its name, which the memory map would not show as it is";
        return false;
    }
    return true;
}

bool sameRegularFileContents(const fs::path& installed, const std::string& wanted) {
    std::error_code ignored;
    if (!fs::is_regular_file(fs::symlink_status(installed, ignored))) return false;
    if (fs::file_size(installed, ignored) != wanted.size()) return false;
    return readWholeFile(installed) == wanted;
}

} // namespace

std::optional<PreparedDevice> prepareDevice(const std::string& root, const std::string& runtimeSource,
                                            std::string& error) {
    // The runtime is read first: a runtime that cannot be used leaves the
    // device as it was.
    std::string runtime;
    if (!readRuntimeLibrary(runtimeSource, runtime, error)) return std::nullopt;

    std::error_code failure;
    if (!fs::create_directories(root, failure) && failure) {
        error = "cannot create the device root '" + root + "': " + failure.message();
        return std::nullopt;
    }
    PreparedDevice device;
    device.root = fs::canonical(root, failure).string();
    if (failure) {
        error = "cannot resolve the device root '" + root + "': " + failure.message();
        return std::nullopt;
    }

    // The device paths are absolute; under the root they are joined as text.
    const fs::path filesDir = device.root + device::kGameFilesDir;
    const fs::path runtimePath = device.root + device::kRuntimeLibraryPath;
    device.runtimePath = runtimePath.string();
    if (!mapNamesRuntimeByItsDevicePath(device.root, runtimePath.parent_path(), error)) return std::nullopt;
    for (const fs::path& folder : {filesDir, runtimePath.parent_path()}) {
        fs::create_directories(folder, failure);
        if (failure) {
            error = "cannot create '" + folder.string() + "': " + failure.message();
            return std::nullopt;
        }
    }

    if (sameRegularFileContents(runtimePath, runtime)) return device;

    const fs::path staging = runtimePath.string() + ".new-" + std::to_string(getpid());
    {
        std::ofstream file(staging, std::ios::binary | std::ios::trunc);
        file.write(runtime.data(), static_cast<std::streamsize>(runtime.size()));
        file.close();
        if (!file) {
            fs::remove(staging, failure);
            error = "cannot write '" + staging.string() + "'";
            return std::nullopt;
        }
    }
    fs::permissions(staging,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    failure);
    fs::rename(staging, runtimePath, failure);
    if (failure) {
        error = "cannot install '" + runtimePath.string() + "': " + failure.message();
        fs::remove(staging, failure);
        return std::nullopt;
    }
    device.runtimeCopied = true;
    return device;
}

} // namespace emberline::sim
