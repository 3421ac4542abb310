#pragma once
// The fixed device paths of the game and the mod, in one place.
//
// On a device they are used exactly as written. In simulation builds (the
// device and host presets, never Android builds) each is prefixed with the
// directory in $EMBERLINE_DEVICE_ROOT when that is set, so every test and every
// simulated device has storage of its own.

#include <string>
#include <string_view>

namespace emberline::device {

inline constexpr const char kGamePackage[] = "com.beatgames.beatsaber";

// The game's files folder on shared storage, and the mods' settings folder in it.
inline constexpr const char kGameFilesDir[] = "/sdcard/Android/data/com.beatgames.beatsaber/files/";
inline constexpr const char kConfigDir[] = "/sdcard/Android/data/com.beatgames.beatsaber/files/mod_cfgs/";

// The managed runtime library, as the game's installation holds it.
inline constexpr const char kRuntimeLibraryPath[] =
    "/data/app/com.beatgames.beatsaber-1/lib/arm64/libil2cpp.so";

// The environment variable that roots a simulated device.
inline constexpr const char kDeviceRootVariable[] = "EMBERLINE_DEVICE_ROOT";

// `devicePath` on this build: the root prefix (simulation builds with the
// variable set) followed by the device path.
std::string path(std::string_view devicePath);

} // namespace emberline::device
