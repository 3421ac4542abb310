#include "simulated-device.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "device-paths.hpp"
#include "il2cpp-records.hpp"

namespace emberline::testing {

namespace fs = std::filesystem;

SimulatedDevice::SimulatedDevice(const std::string& library) {
    std::string pattern = (fs::temp_directory_path() / "emberline-device-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot create a temporary device root";
        return;
    }
    root_ = pattern;
    // Reachable by the unprivileged user that read-only cases run as.
    chmod(root_.c_str(), 0755);
    setenv(device::kDeviceRootVariable, root_.c_str(), 1);
    std::error_code failure;
    fs::create_directories(filesDir(), failure);
    if (failure) {
        error_ = "cannot create " + filesDir() + ": " + failure.message();
        return;
    }
    if (library.empty()) return;
    fs::path target = runtimePath();
    fs::create_directories(target.parent_path(), failure);
    if (!failure) fs::copy_file(library, target, fs::copy_options::overwrite_existing, failure);
    if (failure) error_ = "cannot install " + library + " at " + target.string() + ": " + failure.message();
}

SimulatedDevice::~SimulatedDevice() {
    if (root_.empty()) return;
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    const char* current = getenv(device::kDeviceRootVariable);
    if (current != nullptr && root_ == current) unsetenv(device::kDeviceRootVariable);
}

std::string SimulatedDevice::filesDir() const { return device::path(device::kGameFilesDir); }
std::string SimulatedDevice::configDir() const { return device::path(device::kConfigDir); }
std::string SimulatedDevice::runtimePath() const { return device::path(device::kRuntimeLibraryPath); }

bool SimulatedDevice::openRuntime(bool start) {
    if (!error_.empty()) return false;
    handle_ = dlopen(runtimePath().c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error_ = "cannot open " + runtimePath() + ": " + (reason ? reason : "");
        return false;
    }
    if (!start) return true;
    auto init = reinterpret_cast<int (*)(const Il2CppChar*)>(dlsym(handle_, "il2cpp_init_utf16"));
    if (init == nullptr || init(u"IL2CPP Root Domain") != 1) {
        error_ = "the runtime does not start";
        return false;
    }
    return true;
}

#ifdef EMBERLINE_RUNTIME_LIBRARY_DIR
std::string runtimeLibraryPath(const std::string& target) {
    return std::string(EMBERLINE_RUNTIME_LIBRARY_DIR) + "/lib" + target + ".so";
}

std::string runtimeSymbolsPath(const std::string& target) {
    return std::string(EMBERLINE_RUNTIME_SYMBOLS_DIR) + "/" + target + ".symbols";
}
#endif

} // namespace emberline::testing
