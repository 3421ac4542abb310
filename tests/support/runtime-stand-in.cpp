#include "runtime-stand-in.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "device-paths.hpp"
#include "memory-utils.hpp"

namespace emberline::testing {

RuntimeLibraryStandIn::RuntimeLibraryStandIn() {
    namespace fs = std::filesystem;
    if (const char* root = std::getenv(device::kDeviceRootVariable)) previousRoot_ = root;
    std::string pattern = (fs::temp_directory_path() / "emberline-decoder-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot create a temporary device root";
        return;
    }
    temporaryRoot_ = pattern;
    setenv(device::kDeviceRootVariable, temporaryRoot_.c_str(), 1);
    fs::path target = device::path(device::kRuntimeLibraryPath);
    std::error_code failure;
    fs::create_directories(target.parent_path(), failure);
    if (!failure)
        fs::copy_file(EMBERLINE_STAND_IN_LIBRARY, target, fs::copy_options::overwrite_existing, failure);
    if (failure) {
        error_ = "cannot place " + std::string(EMBERLINE_STAND_IN_LIBRARY) + " at " + target.string() + ": " +
                 failure.message();
        return;
    }
    if (emberline::memory::runtimeBase() == 0)
        error_ = "no mapping of " + target.string() + " after loading it";
}

RuntimeLibraryStandIn::~RuntimeLibraryStandIn() {
    if (temporaryRoot_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(temporaryRoot_, ignored);
    if (previousRoot_)
        setenv(device::kDeviceRootVariable, previousRoot_->c_str(), 1);
    else
        unsetenv(device::kDeviceRootVariable);
}

} // namespace emberline::testing
