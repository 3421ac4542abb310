#pragma once
// A loadable library at the managed runtime's path in a simulated device root,
// for programs that decode many words with their log lines discarded.
//
// Every decoder log line subtracts getRealOffset(0); while no runtime library
// is found, each call composes the library's path and tries to open it (and,
// when it opens, reads /proc/self/maps). With a stand-in in place the base is
// found once and the cost of decoding is the decoder's own.

#include <optional>
#include <string>

namespace emberline::testing {

class RuntimeLibraryStandIn {
public:
    // Roots the simulated device in a fresh temporary folder of its own (so
    // programs running side by side never share the copy), copies a small
    // shared library to the runtime library's device path in it and looks the
    // base up once. The destructor removes the folder and restores the
    // previous $EMBERLINE_DEVICE_ROOT.
    RuntimeLibraryStandIn();
    ~RuntimeLibraryStandIn();
    RuntimeLibraryStandIn(const RuntimeLibraryStandIn&) = delete;
    RuntimeLibraryStandIn& operator=(const RuntimeLibraryStandIn&) = delete;

    // Whether getRealOffset(0) now gives a base; else `error()` says why.
    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    std::string temporaryRoot_;
    std::optional<std::string> previousRoot_;
    std::string error_;
};

} // namespace emberline::testing
