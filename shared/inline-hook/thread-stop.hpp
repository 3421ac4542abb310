#pragma once
// Every other thread of the process held still, outside a range of code,
// while the hook writes an instruction sequence over it that no thread may
// meet half-written. Each thread is sent a signal whose handler records where
// the thread was and waits until it is let go; returning from the handler
// makes the thread fetch instructions anew. Called under the process's hook
// lock, so one copy of the hook stops the threads at a time. While it runs,
// the entry of the function being patched is a branch to itself: the stop
// calls the C library (open, read, the signal and time calls, formatting), so
// one of those functions, hooked where no island can be placed, would hold
// the hooking thread there for good.
//
// A thread that blocks the signal cannot be held: it is let run when it is
// asleep in the kernel and the range holds no system call (so it did not fall
// asleep inside it, and it comes back through the function's entry), and
// otherwise the stop fails. (A thread that another signal's handler holds is
// seen where that handler runs, not where it was interrupted.) The signal is a real-time one that nothing in
// the process handles, and its handler is installed only for the stop; system calls that it interrupts
// restart where the kernel allows it.

#include <sys/types.h>

#include <cstdint>

#include "inline-hook.hpp"

namespace emberline::inline_hook {

// How a stop ended: None when every other thread is held; else why not (and
// the thread that could not be stopped, for ThreadNotStopped).
struct StopOutcome {
    HookRefusal refusal = HookRefusal::None;
    pid_t thread = 0;
};

// Holds every other thread with its program counter outside
// [avoidBegin, avoidEnd), retrying for a while when one is inside.
// `sleepersMayRun`: the range holds no system call, so a thread asleep in
// the kernel while it blocks the signal is not inside it. When that cannot be
// done, nothing is held and nothing is logged: the caller may be inside the
// code it is patching (the log itself, say) until it has put that back, and
// then says why with refuseStop.
StopOutcome stopOtherThreads(uintptr_t avoidBegin, uintptr_t avoidEnd, bool sleepersMayRun);

// The error line of a stop that failed for a hook of `symbol`.
void refuseStop(const StopOutcome& outcome, uintptr_t symbol);

// Lets the threads that stopOtherThreads holds go.
void resumeOtherThreads();

} // namespace emberline::inline_hook
