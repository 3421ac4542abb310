#include "process-lock.hpp"

#include <link.h>
#include <pthread.h>

#include <cstdint>

#include "export.hpp"
#include "function-extent.hpp"

// How the copies find one lock: every copy exports a slot under a versioned
// name. The first copy to hook creates the lock and stores it in its slot;
// a later copy finds it in the slot of a copy that holds it and stores it in
// its own, so that it outlives the unloading of any one copy (it is never
// freed). The search and the creation run inside one walk of
// dl_iterate_phdr, which holds the dynamic loader's lock for the whole walk
// (glibc's and Android's linker alike, and in both that lock is recursive, so
// the first callback can walk again): two copies never both find no lock and
// create one each. The walk sees every loaded object, whatever namespace or
// RTLD_LOCAL loaded it, where dlsym(RTLD_DEFAULT) would not, and it needs no
// file, no shared memory by name (bionic has no shm_open) and no environment
// variable (setenv races with the game's getenv).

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

SharedHookLock* loadSlot(void* const* slot) {
    return static_cast<SharedHookLock*>(__atomic_load_n(slot, __ATOMIC_ACQUIRE));
}

int findInObject(dl_phdr_info* info, size_t, void* data) {
    auto& found = *static_cast<SharedHookLock**>(data);
    if (const uintptr_t slot = findDefinedSymbol(*info, kSlotName); slot != 0)
        found = loadSlot(reinterpret_cast<void* const*>(slot));
    return found != nullptr;
}

// The first callback of the outer walk, under the loader's lock.
int adoptOrCreate(dl_phdr_info*, size_t, void*) {
    if (loadSlot(&emberline_inline_hook_lock_v1)) return 1; // another thread of this copy was first
    SharedHookLock* found = nullptr;
    dl_iterate_phdr(findInObject, &found);
    if (!found) {
        found = new SharedHookLock;
        pthread_mutex_init(&found->mutex, nullptr);
    }
    __atomic_store_n(&emberline_inline_hook_lock_v1, static_cast<void*>(found), __ATOMIC_RELEASE);
    return 1;
}

pthread_mutex_t& processMutex() {
    if (!loadSlot(&emberline_inline_hook_lock_v1)) dl_iterate_phdr(adoptOrCreate, nullptr);
    return loadSlot(&emberline_inline_hook_lock_v1)->mutex;
}

} // namespace

ProcessHookLock::ProcessHookLock() { pthread_mutex_lock(&processMutex()); }
ProcessHookLock::~ProcessHookLock() { pthread_mutex_unlock(&processMutex()); }

} // namespace emberline::inline_hook
