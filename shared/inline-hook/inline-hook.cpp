#include "inline-hook.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "a64/classes.hpp"
#include "a64/encoders.hpp"
#include "code-pages.hpp"
#include "function-extent.hpp"
#include "hook-log.hpp"
#include "memory-map.hpp"
#include "process-lock.hpp"
#include "relocation.hpp"
#include "thread-stop.hpp"

namespace emberline::inline_hook {

namespace {
thread_local HookRefusal lastRefusal = HookRefusal::None;
} // namespace

void setLastRefusal(HookRefusal refusal) { lastRefusal = refusal; }

namespace {

constexpr size_t kIslandBytes = 16;
constexpr size_t kBranchPatchBytes = kInstructionBytes;
constexpr size_t kJumpPatchBytes = 16;
constexpr int kCodeProtection = PROT_READ | PROT_EXEC;

const void* pointer(uintptr_t address) { return reinterpret_cast<const void*>(address); }

uint32_t wordAt(uintptr_t address) {
    uint32_t word;
    std::memcpy(&word, pointer(address), sizeof word);
    return word;
}

// Memory that the hook may read and patch: mapped, readable and executable.
bool isCode(uintptr_t begin, size_t bytes, Coverage& coverage) {
    return findCoverage(begin, begin + bytes, coverage) &&
           (coverage.commonProtection() & kCodeProtection) == kCodeProtection;
}

// The instructions at `symbol` that a patch of `patchBytes` displaces, with
// the mapped bytes around them.
DisplacedCode snapshot(uintptr_t symbol, size_t patchBytes, const Coverage& window) {
    DisplacedCode code;
    code.address = symbol;
    code.count = patchBytes / kInstructionBytes;
    const uintptr_t first = symbol >= kSnapshotBefore ? symbol - kSnapshotBefore : 0;
    code.readableBegin = std::max(window.mappedBegin, first);
    code.readableEnd = std::min(window.mappedEnd, symbol + kSnapshotAfter);
    std::memcpy(code.bytes + (code.readableBegin - (symbol - kSnapshotBefore)), pointer(code.readableBegin),
                code.readableEnd - code.readableBegin);
    return code;
}

// A branch elsewhere in the function to a displaced instruction would run the
// patch (a loop back to the entry would run the replacement again), and a
// literal load of the patched bytes would read the patch. A call of the entry
// is a call of the function and rightly goes through the hook.
bool functionKeepsOutOfWindow(const FunctionExtent& function, const DisplacedCode& code) {
    for (uintptr_t at = (function.begin + 3) / 4 * 4; at + kInstructionBytes <= function.end;
         at += kInstructionBytes) {
        if (code.contains(at)) continue;
        const uint32_t word = wordAt(at);
        uintptr_t target;
        bool link;
        if (directBranchTarget(word, at, target, link) && code.contains(target) &&
            !(link && target == code.address)) {
            refuse(HookRefusal::BranchIntoPatch, pointer(code.address), pointer(at), pointer(target));
            return false;
        }
        uintptr_t data;
        size_t bytes;
        if (literalLoadData(word, at, data, bytes) && data < code.end() && data + bytes > code.address) {
            refuse(HookRefusal::LiteralLoadOfPatch, pointer(code.address), pointer(at), pointer(data));
            return false;
        }
    }
    return true;
}

// Whether the 16-byte patch may go over the first four instructions; fills
// `patch` with the mappings under it.
bool jumpPatchFits(uintptr_t symbol, const std::optional<FunctionExtent>& function, Coverage& patch) {
    if (function && function->end - symbol < kJumpPatchBytes) {
        refuse(HookRefusal::FunctionShorterThanPatch, pointer(symbol),
               static_cast<size_t>(function->end - symbol), kJumpPatchBytes);
        return false;
    }
    if (!isCode(symbol, kJumpPatchBytes, patch)) {
        refuse(HookRefusal::PatchNotCode, kJumpPatchBytes, pointer(symbol));
        return false;
    }
    uint32_t words[kMaxDisplaced];
    std::memcpy(words, pointer(symbol), sizeof words);
    // Another 16-byte jump (an earlier hook's) is replaced as a whole.
    if (isAbsoluteJump(words, kMaxDisplaced)) return true;
    // Earlier one-instruction hooks (ours or another copy's) return to the
    // second instruction, which this patch would overwrite.
    if (endsFallThrough(words[0])) {
        refuse(HookRefusal::StartsWithBranch, pointer(symbol));
        return false;
    }
    // A thread inside a function called from the first three words returns
    // into the patch, to words it never ran (stopping the threads sees only
    // where each one is, not where it returns to).
    for (size_t i = 0; i + 1 < kMaxDisplaced; ++i) {
        if (!isCall(words[i])) continue;
        refuse(HookRefusal::CallInsidePatch, pointer(symbol), kJumpPatchBytes,
               pointer(symbol + i * kInstructionBytes));
        return false;
    }
    // Without the function's size, code after an unconditional branch may
    // belong to the next function.
    if (!function) {
        for (size_t i = 1; i + 1 < kMaxDisplaced; ++i) {
            if (!endsFallThrough(words[i])) continue;
            refuse(HookRefusal::PatchCoversNextFunction, pointer(symbol), kJumpPatchBytes,
                   pointer(symbol + i * kInstructionBytes));
            return false;
        }
    }
    return true;
}

void storeWord(uint32_t* word, uint32_t value) {
    __atomic_store_n(word, value, __ATOMIC_RELEASE);
    __builtin___clear_cache(reinterpret_cast<char*>(word), reinterpret_cast<char*>(word + 1));
}

// The 16-byte jump to `destination`, written so that no thread runs a mix of
// old and new words: the entry first becomes a branch to itself, where
// threads that enter wait; then every other thread is stopped outside the
// words after it (those that ran the old first word are let finish them) and
// the jump is written tail first. When the threads cannot be stopped so, the
// first word is put back and the hook refused.
bool writeJumpPatch(uintptr_t symbol, uintptr_t destination) {
    auto* words = reinterpret_cast<uint32_t*>(symbol);
    uint32_t jumpWords[kJumpPatchBytes / kInstructionBytes];
    {
        uint8_t jump[kJumpPatchBytes];
        writeAbsoluteJump(jump, destination);
        std::memcpy(jumpWords, jump, sizeof jump);
    }
    bool sleepersMayRun = true; // no system call after which a thread could sleep inside the words
    for (size_t i = 0; i + 1 < kJumpPatchBytes / kInstructionBytes; ++i)
        if (a64::matches(wordAt(symbol + i * kInstructionBytes), a64::classes::SupervisorCall))
            sleepersMayRun = false;
    const uint32_t firstWord = words[0];
    storeWord(words, a64::encode::b(0));
    const StopOutcome stop =
        stopOtherThreads(symbol + kInstructionBytes, symbol + kJumpPatchBytes, sleepersMayRun);
    if (stop.refusal != HookRefusal::None) {
        storeWord(words, firstWord);
        refuseStop(stop, symbol); // only now: the log's own code may be the target
        return false;
    }
    for (size_t i = kJumpPatchBytes / kInstructionBytes - 1; i > 0; --i)
        __atomic_store_n(words + i, jumpWords[i], __ATOMIC_RELAXED);
    __builtin___clear_cache(reinterpret_cast<char*>(symbol + kInstructionBytes),
                            reinterpret_cast<char*>(symbol + kJumpPatchBytes));
    storeWord(words, jumpWords[0]);
    resumeOtherThreads();
    return true;
}

bool install(uintptr_t symbol, uintptr_t replace, std::optional<FunctionExtent> function, void** result) {
    if (symbol == 0) {
        refuse(HookRefusal::NullSymbol, pointer(replace));
        return false;
    }
    if (replace == 0) {
        refuse(HookRefusal::NullReplacement, pointer(symbol));
        return false;
    }
    if (symbol % kInstructionBytes != 0) {
        refuse(HookRefusal::MisalignedSymbol, pointer(symbol));
        return false;
    }
    Coverage window;
    if (!isCode(symbol, kBranchPatchBytes, window)) {
        refuse(HookRefusal::SymbolNotCode, pointer(symbol));
        return false;
    }
    if (Coverage extent; function && !isCode(function->begin, function->end - function->begin, extent))
        function.reset(); // a symbol that does not describe mapped code says nothing

    // The shortest path that reaches: a B straight to the replacement, else a
    // B to an island beside the trampoline; the trampoline near the target
    // where a page can be placed, so that its way back is a B too.
    size_t patchBytes = kBranchPatchBytes;
    uintptr_t island = 0;
    uintptr_t trampolineAddress = 0;
    if (withinBranchReach(symbol, replace, kInstructionBytes)) {
        trampolineAddress = findRoomNear(symbol, kMaxTrampolineBytes);
        if (trampolineAddress == 0) trampolineAddress = findRoom(kMaxTrampolineBytes);
    } else if (const uintptr_t room = findRoomNear(symbol, kIslandBytes + kMaxTrampolineBytes); room != 0) {
        island = room;
        trampolineAddress = room + kIslandBytes;
    } else {
        if (!jumpPatchFits(symbol, function, window)) return false;
        patchBytes = kJumpPatchBytes;
        trampolineAddress = findRoom(kMaxTrampolineBytes);
    }
    if (trampolineAddress == 0) {
        refuse(HookRefusal::NoMemoryForEntry, pointer(symbol), strerror(errno));
        return false;
    }

    const DisplacedCode displaced = snapshot(symbol, patchBytes, window);
    if (function && !functionKeepsOutOfWindow(*function, displaced)) return false;
    Trampoline trampoline;
    if (relocate(displaced, trampolineAddress, trampoline) == Relocation::NoScratchRegister) {
        refuse(HookRefusal::NoScratchRegister, pointer(symbol));
        return false;
    }

    if (island != 0) {
        uint8_t jump[kIslandBytes];
        writeAbsoluteJump(jump, replace);
        writeToPages(island, jump, sizeof jump);
    }
    writeToPages(trampolineAddress, trampoline.bytes, trampoline.size);

    if (!makeWritable(window)) {
        refuse(HookRefusal::NotWritable, pointer(symbol), strerror(errno));
        return false;
    }
    // The entry is complete and visible before the patch is: a thread that
    // enters the replacement at once finds it.
    if (result) __atomic_store_n(result, reinterpret_cast<void*>(trampolineAddress), __ATOMIC_RELEASE);
    // One aligned store of the B: a thread entering the function meets the
    // old first instruction or the new one.
    bool written = true;
    if (patchBytes == kBranchPatchBytes) {
        const uintptr_t destination = island != 0 ? island : replace;
        storeWord(reinterpret_cast<uint32_t*>(symbol),
                  a64::encode::b(static_cast<int64_t>(destination - symbol)));
    } else {
        written = writeJumpPatch(symbol, replace);
    }
    restoreProtection(window);
    if (!written) return false;
    const uintptr_t used = island != 0 ? island : trampolineAddress;
    take(used, trampolineAddress + trampoline.size - used);
    return true;
}

} // namespace
} // namespace emberline::inline_hook

extern "C" void A64HookFunction(void* const symbol, void* const replace, void** result) {
    // Hooks are installed one at a time in the whole process: they share the
    // hook's pages and the code's, and two hooks of one function must see
    // each other's patch, whichever mod's copy of the hook writes them.
    // The function's extent is read first, outside that lock: reading it walks
    // the loaded objects under the loader's lock, which Android's loader holds
    // while a library's constructors run, and such a constructor may hook.
    namespace hook = emberline::inline_hook;
    const auto target = reinterpret_cast<uintptr_t>(symbol);
    std::optional<hook::FunctionExtent> function = hook::findFunctionExtent(target);
    const hook::ProcessHookLock lock;
    hook::setLastRefusal(hook::HookRefusal::None);
    if (!hook::install(target, reinterpret_cast<uintptr_t>(replace), function, result) && result)
        *result = nullptr;
}

extern "C" emberline::inline_hook::HookRefusal A64HookLastRefusal() {
    return emberline::inline_hook::lastRefusal;
}
