#pragma once
// The lock under which hooks are installed: one for the whole process. Every
// mod carries its own copy of the hook, bound to itself, but the code they
// patch and its pages are shared, so every copy takes the same lock.

namespace emberline::inline_hook {

// Holds the process's hook lock for its lifetime.
class ProcessHookLock {
public:
    ProcessHookLock();
    ~ProcessHookLock();
    ProcessHookLock(const ProcessHookLock&) = delete;
    ProcessHookLock& operator=(const ProcessHookLock&) = delete;
};

} // namespace emberline::inline_hook
