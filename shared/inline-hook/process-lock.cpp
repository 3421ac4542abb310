#include "process-lock.hpp"

#include <link.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "export.hpp"
#include "function-extent.hpp"

// How the copies find one lock: every copy exports a slot under a versioned
// name. A copy about to hook for the first time walks the loaded objects with
// dl_iterate_phdr, which holds the dynamic loader's lock for the whole walk
// (glibc's and Android's linker alike), so two walks never overlap. At the
// walk's start it stores a lock of its own making in its slot; when it then
// finds a lock in another copy's slot, it takes that one instead. So the
// first copy's lock is the one every later copy takes, and it outlives the
// unloading of any one copy (a lock left in a slot is never freed). The walk sees
// every loaded object, whatever namespace or RTLD_LOCAL loaded it, where
// dlsym(RTLD_DEFAULT) would not, and it needs no file, no shared memory by
// name (bionic has no shm_open) and no environment variable (setenv races
// with the game's getenv).

namespace {

// Version 1 of what the slot points to; a change of it changes the name.
struct SharedHookLock {
    pthread_mutex_t mutex;
};

constexpr char kSlotName[] = "emberline_inline_hook_lock_v1";

} // namespace

// This copy's slot, a SharedHookLock*: null until it first hooks. (Its name
// is kSlotName.)
extern "C" EMBERLINE_EXPORT void* emberline_inline_hook_lock_v1;
void* emberline_inline_hook_lock_v1 = nullptr;

namespace emberline::inline_hook {
namespace {

SharedHookLock* loadSlot(const void* slot) {
    return static_cast<SharedHookLock*>(__atomic_load_n(static_cast<void* const*>(slot), __ATOMIC_ACQUIRE));
}

void storeSlot(SharedHookLock* lock) {
    __atomic_store_n(&emberline_inline_hook_lock_v1, static_cast<void*>(lock), __ATOMIC_RELEASE);
}

struct Walk {
    SharedHookLock* made;
    bool started = false;
    bool madeTaken = false;
};

// Called for each loaded object in turn, under the loader's lock.
int takeLock(dl_phdr_info* info, size_t, void* data) {
    auto& walk = *static_cast<Walk*>(data);
    if (!walk.started) {
        walk.started = true;
        if (loadSlot(&emberline_inline_hook_lock_v1)) return 1; // another thread of this copy was first
        storeSlot(walk.made);
        walk.madeTaken = true;
    }
    const uintptr_t slot = findDefinedSymbol(*info, kSlotName);
    if (slot == 0 || slot == reinterpret_cast<uintptr_t>(&emberline_inline_hook_lock_v1)) return 0;
    SharedHookLock* found = loadSlot(reinterpret_cast<const void*>(slot));
    if (!found) return 0;
    storeSlot(found);
    walk.madeTaken = false;
    return 1;
}

pthread_mutex_t& processMutex() {
    // The slot changes during a walk; this copy's threads read the lock here,
    // once the walk that found it is over.
    static std::atomic<SharedHookLock*> taken{nullptr};
    SharedHookLock* lock = taken.load(std::memory_order_acquire);
    if (!lock) {
        Walk walk{new SharedHookLock};
        pthread_mutex_init(&walk.made->mutex, nullptr);
        dl_iterate_phdr(takeLock, &walk);
        if (!walk.madeTaken) {
            pthread_mutex_destroy(&walk.made->mutex);
            delete walk.made;
        }
        lock = loadSlot(&emberline_inline_hook_lock_v1);
        taken.store(lock, std::memory_order_release);
    }
    return lock->mutex;
}

} // namespace

ProcessHookLock::ProcessHookLock() { pthread_mutex_lock(&processMutex()); }
ProcessHookLock::~ProcessHookLock() { pthread_mutex_unlock(&processMutex()); }

} // namespace emberline::inline_hook
