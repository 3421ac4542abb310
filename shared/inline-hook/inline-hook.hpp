#pragma once
// The inline hook for AArch64: redirects the code at an address to a
// replacement and gives an entry through which the original code still runs.
// Exported with C linkage, so that other mods hook through the same library.
//
// The patch takes the shortest path that reaches. When the replacement lies
// within a B's reach (128 MiB) of the target, it is one `B replacement`;
// otherwise one `B` to an island (`LDR X17, #8; BR X17; .quad replace`)
// within reach. Either is one aligned 32-bit store, so a thread running the
// function sees the old or the new first instruction. Only when no island can
// be placed are 16 bytes of the function replaced by the island's code
// itself, and no thread ever runs a mix of old and new words: the entry
// first becomes a branch to itself, every other thread is stopped (by a
// signal) outside the three words after it, and the jump is written while
// they wait. When a thread cannot be stopped so (it blocks the signal while it
// runs, or it keeps running those words), the hook is refused.
//
// The entry is a trampoline, placed near the target where a page can be: the
// displaced instructions, relocated, then a `B` back (a jump through x17 only
// when out of reach). Hooks are installed one at a time in the whole process,
// whichever mod's copy of this library installs them, under one lock that
// every copy finds. Refusals are logged at error priority under kLogTag,
// leave the target untouched and store null in *result.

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
