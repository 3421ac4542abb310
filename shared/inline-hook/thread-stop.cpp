#include "thread-stop.hpp"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hook-log.hpp"

namespace emberline::inline_hook {
namespace {

constexpr size_t kMaxThreads = 1024;
// How long a signalled thread may take to reach the handler (a thread in an
// uninterruptible wait takes it on its way out), and a thread that blocks
// the signal to fall asleep.
constexpr int64_t kArrivalTimeoutNanoseconds = 2'000'000'000;
// A thread found inside the range is let go and the stop tried again.
constexpr int kAttempts = 50;
constexpr int64_t kRetryPauseNanoseconds = 1'000'000;
constexpr uint64_t kPcBits = 48;
constexpr uint64_t kPcMask = (uint64_t{1} << kPcBits) - 1;

// What the patching thread and the handlers share. A held thread's slot is
// its program counter and the stop's generation in one word, so that a
// handler that comes late, for a stop given up, is never counted as held.
struct Stop {
    std::atomic<uint32_t> active{0};
    std::atomic<uint32_t> generation{0}; // also the futex the held threads wait on
    std::atomic<size_t> count{0};
    std::atomic<pid_t> tids[kMaxThreads] = {};
    std::atomic<uint64_t> held[kMaxThreads] = {};
    int signal = 0;
    struct sigaction previous = {};
};

Stop& stop() {
    static Stop state;
    return state;
}

pid_t currentThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The generation's tag in a held word: never 0, the word of a slot not yet reached.
uint64_t tagOf(uint32_t generation) { return generation % 0xFFFF + 1; }

uint64_t heldWord(uintptr_t pc, uint32_t generation) {
    return (pc & kPcMask) | (tagOf(generation) << kPcBits);
}

void holdHere(int, siginfo_t*, void* context) {
    Stop& state = stop();
    const int savedErrno = errno;
    const uint32_t generation = state.generation.load(std::memory_order_acquire);
    if (state.active.load(std::memory_order_acquire) != 0) {
        const pid_t self = currentThread();
        const uintptr_t pc = static_cast<ucontext_t*>(context)->uc_mcontext.pc;
        const size_t count = state.count.load(std::memory_order_acquire);
        for (size_t i = 0; i < count; ++i) {
            if (state.tids[i].load(std::memory_order_relaxed) != self) continue;
            state.held[i].store(heldWord(pc, generation), std::memory_order_release);
            break;
        }
        while (state.generation.load(std::memory_order_acquire) == generation)
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state.generation), FUTEX_WAIT_PRIVATE, generation,
                    nullptr, nullptr, 0);
    }
    errno = savedErrno;
}

int64_t nowNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void sleepFor(int64_t nanoseconds) {
    const timespec pause{0, static_cast<long>(nanoseconds)};
    nanosleep(&pause, nullptr);
}

// A real-time signal that nothing handles, with the handler installed.
bool installHandler() {
    Stop& state = stop();
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction hold = {};
        hold.sa_sigaction = holdHere;
        hold.sa_flags = SA_SIGINFO | SA_RESTART;
        sigfillset(&hold.sa_mask);
        if (sigaction(signal, &hold, nullptr) != 0) continue;
        state.signal = signal;
        state.previous = current;
        return true;
    }
    return false;
}

void removeHandler() {
    Stop& state = stop();
    // Ignoring the signal first discards one still pending for a thread
    // that never took it, which the default action would kill the process for.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(state.signal, &ignore, nullptr);
    sigaction(state.signal, &state.previous, nullptr);
}

// What /proc says of a thread: whether it blocks `signal`, and its state letter.
struct ThreadStatus {
    bool blocksSignal = false;
    char state = '?';
};

// Whether a thread's status could be read; a thread that has exited has
// none, and one whose status cannot be read for another reason (no
// descriptor left, say) may still run.
enum class Status { Read, Gone, Unreadable };

// Read with plain system calls: other threads may be held while this runs,
// one of them perhaps in the middle of malloc.
Status readStatus(pid_t tid, int signal, ThreadStatus& status) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/status", static_cast<int>(tid));
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return errno == ENOENT || errno == ESRCH ? Status::Gone : Status::Unreadable;
    char text[4096];
    const ssize_t length = read(file, text, sizeof text - 1);
    const int readError = errno;
    close(file);
    if (length == 0 || (length < 0 && readError == ESRCH)) return Status::Gone;
    if (length < 0) return Status::Unreadable;
    text[length] = '\0';
    const char* state = std::strstr(text, "\nState:");
    const char* blocked = std::strstr(text, "\nSigBlk:");
    if (!state || !blocked) return Status::Unreadable;
    state += std::strlen("\nState:");
    while (*state == ' ' || *state == '\t')
        ++state;
    status.state = *state;
    const unsigned long long mask = std::strtoull(blocked + std::strlen("\nSigBlk:"), nullptr, 16);
    status.blocksSignal = ((mask >> (signal - 1)) & 1) != 0;
    return Status::Read;
}

// Whether what was read of a thread says it has exited (it runs no more code).
bool exited(Status read, const ThreadStatus& status) {
    return read == Status::Gone || (read == Status::Read && (status.state == 'Z' || status.state == 'X'));
}

enum class Signalled { Sent, Unstoppable, TooMany };

// Signals the threads of the process not yet in the list (but this one),
// adding them; `unstoppable` names the first thread that can be neither held
// nor, for now, left to run.
Signalled signalNewThreads(bool sleepersMayRun, pid_t& unstoppable, bool& anyNew) {
    Stop& state = stop();
    anyNew = false;
    const int directory = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return Signalled::Unstoppable;
    const pid_t self = currentThread();
    const pid_t process = getpid();
    alignas(8) char entries[4096];
    Signalled result = Signalled::Sent;
    for (;;) {
        const long bytes = syscall(SYS_getdents64, directory, entries, sizeof entries);
        if (bytes <= 0) break;
        for (long at = 0; at < bytes;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            uint16_t recordLength;
            std::memcpy(&recordLength, entries + at + 16, sizeof recordLength);
            const char* name = entries + at + 19;
            at += recordLength;
            if (name[0] < '0' || name[0] > '9') continue;
            const pid_t tid = static_cast<pid_t>(std::strtol(name, nullptr, 10));
            if (tid == self) continue;
            const size_t count = state.count.load(std::memory_order_relaxed);
            bool known = false;
            for (size_t i = 0; i < count && !known; ++i)
                known = state.tids[i].load(std::memory_order_relaxed) == tid;
            if (known) continue;
            ThreadStatus status;
            const Status read = readStatus(tid, state.signal, status);
            if (exited(read, status)) continue;
            if (read == Status::Unreadable || status.blocksSignal) {
                if (read == Status::Read && sleepersMayRun && status.state == 'S') continue;
                unstoppable = tid;
                result = Signalled::Unstoppable;
                break;
            }
            if (count == kMaxThreads) {
                result = Signalled::TooMany;
                break;
            }
            state.held[count].store(0, std::memory_order_relaxed);
            state.tids[count].store(tid, std::memory_order_relaxed);
            state.count.store(count + 1, std::memory_order_release);
            anyNew = true;
            // A thread that exited meanwhile is not waited for; one that could
            // not be sent the signal (the queue full) is, until the stop gives up.
            if (syscall(SYS_tgkill, process, tid, state.signal) != 0 && errno == ESRCH)
                state.tids[count].store(0, std::memory_order_relaxed);
        }
        if (result != Signalled::Sent) break;
    }
    close(directory);
    return result;
}

// Whether every signalled thread that still lives has reached the handler in
// this generation; `late` names one that has not.
bool allHeld(uint32_t generation, pid_t& late) {
    Stop& state = stop();
    const size_t count = state.count.load(std::memory_order_relaxed);
    for (size_t i = 0; i < count; ++i) {
        const pid_t tid = state.tids[i].load(std::memory_order_relaxed);
        if (tid == 0) continue;
        if (state.held[i].load(std::memory_order_acquire) >> kPcBits == tagOf(generation)) continue;
        // A thread that exited after it was signalled never comes.
        ThreadStatus status;
        const Status read = readStatus(tid, state.signal, status);
        if (exited(read, status)) {
            state.tids[i].store(0, std::memory_order_relaxed);
            continue;
        }
        late = tid;
        return false;
    }
    return true;
}

void release() {
    Stop& state = stop();
    state.active.store(0, std::memory_order_release);
    state.generation.fetch_add(1, std::memory_order_acq_rel);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state.generation), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr,
            nullptr, 0);
}

enum class Attempt { Held, Inside, Failed };

Attempt tryStop(uintptr_t avoidBegin, uintptr_t avoidEnd, bool sleepersMayRun, StopOutcome& outcome) {
    Stop& state = stop();
    state.count.store(0, std::memory_order_relaxed);
    const uint32_t generation = state.generation.load(std::memory_order_acquire);
    state.active.store(1, std::memory_order_release);
    // Until every thread is held or asleep: a thread that blocks the signal
    // may be about to sleep, and a thread born meanwhile is signalled too.
    const int64_t deadline = nowNanoseconds() + kArrivalTimeoutNanoseconds;
    for (;;) {
        pid_t culprit = 0;
        bool anyNew = false;
        const Signalled signalled = signalNewThreads(sleepersMayRun, culprit, anyNew);
        if (signalled == Signalled::TooMany) {
            release();
            outcome.refusal = HookRefusal::TooManyThreads;
            return Attempt::Failed;
        }
        if (allHeld(generation, culprit) && signalled == Signalled::Sent && !anyNew) break;
        if (nowNanoseconds() >= deadline) {
            release();
            outcome = {HookRefusal::ThreadNotStopped, culprit};
            return Attempt::Failed;
        }
        sched_yield();
    }
    for (size_t i = 0; i < state.count.load(std::memory_order_relaxed); ++i) {
        if (state.tids[i].load(std::memory_order_relaxed) == 0) continue;
        const uintptr_t pc = state.held[i].load(std::memory_order_acquire) & kPcMask;
        if (pc >= avoidBegin && pc < avoidEnd) {
            release();
            return Attempt::Inside;
        }
    }
    return Attempt::Held;
}

} // namespace

StopOutcome stopOtherThreads(uintptr_t avoidBegin, uintptr_t avoidEnd, bool sleepersMayRun) {
    StopOutcome outcome;
    if (!installHandler()) return {HookRefusal::NoFreeSignal};
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (tryStop(avoidBegin, avoidEnd, sleepersMayRun, outcome)) {
        case Attempt::Held:
            return outcome;
        case Attempt::Failed:
            removeHandler();
            return outcome;
        case Attempt::Inside:
            sleepFor(kRetryPauseNanoseconds);
            break;
        }
    }
    removeHandler();
    return {HookRefusal::ThreadInsidePatch};
}

void refuseStop(const StopOutcome& outcome, uintptr_t symbol) {
    void* const target = reinterpret_cast<void*>(symbol);
    switch (outcome.refusal) {
    case HookRefusal::TooManyThreads:
        refuse(outcome.refusal, target, kMaxThreads);
        break;
    case HookRefusal::ThreadNotStopped:
        refuse(outcome.refusal, target, static_cast<int>(outcome.thread));
        break;
    default: // NoFreeSignal, ThreadInsidePatch: the target only
        refuse(outcome.refusal, target);
        break;
    }
}

void resumeOtherThreads() {
    release();
    removeHandler();
}

} // namespace emberline::inline_hook
