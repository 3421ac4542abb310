#pragma once
// A simulated device of the test process's own: a fresh temporary root with a
// runtime library copied to the runtime's device path (or none, for a device
// without the runtime), opened and started as the game opens and starts it.
// Every test runs in a process of its own, so each binds the table once.

#include <string>

namespace emberline::testing {

class SimulatedDevice {
public:
    // `library`: the file to install as the runtime, or empty for none. Sets
    // $EMBERLINE_DEVICE_ROOT to the new root; the destructor removes the root.
    explicit SimulatedDevice(const std::string& library);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Empty when the device is ready, else what went wrong.
    const std::string& error() const { return error_; }
    const std::string& root() const { return root_; }
    // The runtime library's path on this device (under the root).
    std::string runtimePath() const;

    // Opens the installed runtime with RTLD_NOW | RTLD_GLOBAL, as the game
    // does, so the memory map names it by its device path, and with `start`
    // calls il2cpp_init_utf16(u"IL2CPP Root Domain"). False with error() set
    // on failure.
    bool openRuntime(bool start);
    void* handle() const { return handle_; }

private:
    std::string root_;
    std::string error_;
    void* handle_ = nullptr;
};

// The built stand-in runtime or one of its variants ("il2cpp",
// "il2cpp-missing-call", ...), and its symbols as llvm-nm lists them (builds
// with the stand-in only).
std::string runtimeLibraryPath(const std::string& target);
std::string runtimeSymbolsPath(const std::string& target);

} // namespace emberline::testing
