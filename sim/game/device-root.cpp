#include "device-root.hpp"

#include <unistd.h>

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

bool sameRegularFileContents(const fs::path& installed, const std::string& wanted) {
    std::error_code ignored;
    if (!fs::is_regular_file(fs::symlink_status(installed, ignored))) return false;
    if (fs::file_size(installed, ignored) != wanted.size()) return false;
    return readWholeFile(installed) == wanted;
}

} // namespace

std::optional<PreparedDevice> prepareDevice(const std::string& root, const std::string& runtimeSource,
                                            std::string& error) {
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
    for (const fs::path& folder : {filesDir, runtimePath.parent_path()}) {
        fs::create_directories(folder, failure);
        if (failure) {
            error = "cannot create '" + folder.string() + "': " + failure.message();
            return std::nullopt;
        }
    }

    std::optional<std::string> runtime = readWholeFile(runtimeSource);
    if (!runtime) {
        error = "cannot read the runtime library '" + runtimeSource + "'";
        return std::nullopt;
    }
    if (sameRegularFileContents(runtimePath, *runtime)) return device;

    const fs::path staging = runtimePath.string() + ".new-" + std::to_string(getpid());
    {
        std::ofstream file(staging, std::ios::binary | std::ios::trunc);
        file.write(runtime->data(), static_cast<std::streamsize>(runtime->size()));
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
