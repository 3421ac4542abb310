#pragma once
// The identity of the mod that this copy of the framework is linked into: its
// id (which also names its settings file), its version, and the log tag
// composed from them with the framework's prefix, "Kestrune[emberline|0.1.0]".
//
// The framework is compiled once and linked into every mod, so these are not
// macros: each mod's build defines them in an object of its own
// (mod-identity.cpp compiled against the mod's generated build-info.hpp, see
// emberline_add_mod). They are hidden, so every mod's framework reads its own
// identity, and a library that links the framework without one fails to link.

namespace emberline::identity {

__attribute__((visibility("hidden"))) extern const char kModId[];      // "emberline"
__attribute__((visibility("hidden"))) extern const char kModVersion[]; // "0.1.0"
__attribute__((visibility("hidden"))) extern const char kLogTag[];     // "Kestrune[emberline|0.1.0]"

} // namespace emberline::identity
