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
// runs, it keeps running those words, or one of them is a call, to whose next
// word a thread inside the callee would return), the hook is refused.
//
// The entry is a trampoline, placed near the target where a page can be: the
// displaced instructions, relocated, then a `B` back (a jump through x17, or
// x16 when the displaced code uses x17, only when out of reach). Hooks are
// installed one at a time in the whole process, whichever mod's copy of this
// library installs them, under one lock that every copy finds; the loader's
// lock is never taken under it. A refusal is logged at error priority under kLogTag (one
// line, its text below), leaves the target untouched, stores null in *result
// and is kept, by its code, for A64HookLastRefusal.

#include "export.hpp"

// Each reason to refuse a hook: its code and the format of its error line.
// A mod built against an older list reads the same codes, so a new reason is
// added at the end.
#define EMBERLINE_A64_HOOK_REFUSALS(X)                                                                       \
    X(NullSymbol, "A64HookFunction: null symbol (replacement %p)")                                           \
    X(NullReplacement, "A64HookFunction: null replacement for %p")                                           \
    X(MisalignedSymbol, "A64HookFunction: %p is not aligned to an instruction")                              \
    X(SymbolNotCode, "A64HookFunction: %p is not mapped readable and executable")                            \
    X(FunctionShorterThanPatch, "A64HookFunction: %p is %zu bytes long, shorter than the %zu-byte patch")    \
    X(PatchNotCode, "A64HookFunction: the %zu-byte patch at %p would reach memory that is not mapped "       \
                    "readable and executable")                                                               \
    X(StartsWithBranch,                                                                                      \
      "A64HookFunction: %p starts with a branch (an earlier hook, a tail call, a return): "                  \
      "only a one-instruction patch is safe there, and no island could be placed within "                    \
      "reach")                                                                                               \
    X(PatchCoversNextFunction, "A64HookFunction: %p: the %zu-byte patch would cover what follows the "       \
                               "branch at %p, which may be another function")                                \
    X(NoMemoryForEntry, "A64HookFunction: no memory for the original entry of %p: %s")                       \
    X(BranchIntoPatch, "A64HookFunction: %p: the branch at %p goes back to the displaced instruction at %p") \
    X(LiteralLoadOfPatch, "A64HookFunction: %p: the literal load at %p reads the bytes at %p, which the "    \
                          "patch overwrites")                                                                \
    X(NoScratchRegister, "A64HookFunction: %p: the displaced instructions use both x16 and x17, and "        \
                         "relocating them needs one")                                                        \
    X(NotWritable, "A64HookFunction: cannot make %p writable: %s")                                           \
    X(NoFreeSignal, "A64HookFunction: %p: no real-time signal is free to stop the other threads for the "    \
                    "16-byte patch")                                                                         \
    X(TooManyThreads, "A64HookFunction: %p: more than %zu threads to stop for the 16-byte patch")            \
    X(ThreadNotStopped, "A64HookFunction: %p: thread %d cannot be stopped while the 16-byte patch is "       \
                        "written")                                                                           \
    X(ThreadInsidePatch, "A64HookFunction: %p: a thread keeps running the instructions that the 16-byte "    \
                         "patch replaces")                                                                   \
    X(CallInsidePatch, "A64HookFunction: %p: the %zu-byte patch would cover the call at %p, to whose next "  \
                       "instruction a thread inside the callee returns")

namespace emberline::inline_hook {
// The tag of every line the hook writes; the only tag besides the framework's.
inline constexpr const char kLogTag[] = "A64_HOOK";

// Why a hook was refused; None when it was installed.
#define EMBERLINE_A64_HOOK_REFUSAL_ENUMERATOR(name, text) name,
enum class HookRefusal : int { None = 0, EMBERLINE_A64_HOOK_REFUSALS(EMBERLINE_A64_HOOK_REFUSAL_ENUMERATOR) };
#undef EMBERLINE_A64_HOOK_REFUSAL_ENUMERATOR
} // namespace emberline::inline_hook

// Redirects `symbol` to `replace`. When `result` is not null, *result receives
// (with release ordering, before the patch becomes visible) the original entry,
// or null when the hook is refused. Hooking a hooked function chains: the new
// replacement runs first and its original entry leads to the earlier one.
extern "C" EMBERLINE_EXPORT void A64HookFunction(void* const symbol, void* const replace, void** result);

// The outcome of the calling thread's last A64HookFunction call (of this copy
// of the hook): the refusal's code, or None when the hook was installed or no
// hook was asked for yet.
extern "C" EMBERLINE_EXPORT emberline::inline_hook::HookRefusal A64HookLastRefusal();
