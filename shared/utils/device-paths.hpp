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

// The game's Android package: every folder of the game on the device is
// named after it. The paths below are composed from it as literals, so that
// they stay constant arrays of characters.
#define EMBERLINE_GAME_PACKAGE "com.beatgames.beatsaber"
inline constexpr const char kGamePackage[] = EMBERLINE_GAME_PACKAGE;

// The game's files folder on shared storage, and the mods' settings folder in it.
#define EMBERLINE_GAME_FILES_DIR "/sdcard/Android/data/" EMBERLINE_GAME_PACKAGE "/files/"
inline constexpr const char kGameFilesDir[] = EMBERLINE_GAME_FILES_DIR;
inline constexpr const char kConfigDir[] = EMBERLINE_GAME_FILES_DIR "mod_cfgs/";

// The managed runtime library, as the game's installation holds it.
inline constexpr const char kRuntimeLibraryPath[] =
    "/data/app/" EMBERLINE_GAME_PACKAGE "-1/lib/arm64/libil2cpp.so";

#undef EMBERLINE_GAME_FILES_DIR
#undef EMBERLINE_GAME_PACKAGE

// The environment variable that roots a simulated device.
inline constexpr const char kDeviceRootVariable[] = "EMBERLINE_DEVICE_ROOT";

// `devicePath` on this build: the root prefix (simulation builds with the
// variable set) followed by the device path.
std::string path(std::string_view devicePath);

} // namespace emberline::device
