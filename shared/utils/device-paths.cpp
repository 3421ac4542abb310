/*
 * Builds the path to open by joining an optional environment root and the device path as plain
 * text.
 */
#include "device-paths.hpp"

#include <cstdlib>

namespace emberline::device {

std::string path(std::string_view devicePath) {
#if defined(EMBERLINE_SIMULATED_DEVICE)
    if (const char* root = std::getenv(kDeviceRootVariable); root != nullptr && *root != '\0') {
        std::string prefixed(root);
        // Drops one doubled slash: "/tmp/dev/" with "/sdcard/x" gives "/tmp/dev/sdcard/x"; back()
        // relies on the non-empty check above.
        if (prefixed.back() == '/' && devicePath.starts_with('/')) prefixed.pop_back();
        prefixed.append(devicePath);
        return prefixed;
    }
#endif
    return std::string(devicePath);
}

} // namespace emberline::device
