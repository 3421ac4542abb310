#pragma once
// The inline hook for AArch64: redirects the code at an address to a
// replacement and gives an entry through which the original code still runs.
// Exported with C linkage, so that other mods hook through the same library.
//
// The patch is one `B` to an island (`LDR X17, #8; BR X17; .quad replace`)
// within 128 MiB of the target whenever one can be placed, so a thread running
// the function sees either the old or the new first instruction; only when no
// island can be placed are 16 bytes of the function replaced by the island's
// code itself. The entry is a trampoline: the displaced instructions,
// relocated, then a jump back. Refusals are logged at error priority under
// kLogTag, leave the target untouched and store null in *result.

#include "export.hpp"

namespace emberline::inline_hook {
// The tag of every line the hook writes; the only tag besides the framework's.
inline constexpr const char kLogTag[] = "A64_HOOK";
} // namespace emberline::inline_hook

// Redirects `symbol` to `replace`. When `result` is not null, *result receives
// (with release ordering, before the patch becomes visible) the original entry,
// or null when the hook is refused. Hooking a hooked function chains: the new
// replacement runs first and its original entry leads to the earlier one.
extern "C" EMBERLINE_EXPORT void A64HookFunction(void* const symbol, void* const replace, void** result);
