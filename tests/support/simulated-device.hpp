#pragma once
// A simulated device of the test's own: a fresh temporary root holding the
// game's folders down to files/ (creating mod_cfgs/ in it is the configuration
// code's job) and, when given one, a runtime library copied to the runtime's
// device path, opened and started as the game opens and starts it. Every test
// runs in a process of its own, so each binds the table once.

#include <string>

namespace emberline::testing {

class SimulatedDevice {
public:
    // A device without the runtime, for the settings and the mods' files.
    SimulatedDevice() : SimulatedDevice(std::string()) {}
    // `library`: the file to install as the runtime, or empty for none. Sets
    // $EMBERLINE_DEVICE_ROOT to the new root; the destructor removes the root
    // and, while it is still this root, the variable.
    explicit SimulatedDevice(const std::string& library);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Empty when the device is ready, else what went wrong.
    const std::string& error() const { return error_; }
    const std::string& root() const { return root_; }
    std::string filesDir() const;
    std::string configDir() const;
    // Emberline's settings file on this device.
    std::string configFile() const { return configDir() + "emberline.json"; }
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
