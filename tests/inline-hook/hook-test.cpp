// A64HookFunction on the functions of targets.S, run under qemu. The same
// tests run against the library as built and against a build that never
// places an island (EMBERLINE_TEST_JUMP_PATCH), where every hook takes the
// 16-byte patch; expectations that differ say so.

#include <android/log.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <thread>

#include "a64/classes.hpp"
#include "a64/fields.hpp"
#include "inline-hook.hpp"
#include "log-capture.hpp"
#include "targets.hpp"

// The test's own copy's slot for the process's hook lock.
extern "C" void* emberline_inline_hook_lock_v1;

namespace emberline::testing {
namespace {

using inline_hook::HookRefusal;

#ifdef EMBERLINE_TEST_JUMP_PATCH
constexpr bool kJumpPatch = true;
#else
constexpr bool kJumpPatch = false;
#endif
// The jump patch is two instructions and an 8-byte address; the branch patch is a single B.
constexpr size_t kPatchBytes = kJumpPatch ? 16 : 4;
constexpr size_t kComparedBytes = 64;

// Sits in the high bits, so with small arguments a result shows at once whether the replacement or
// the function ran. XOR keeps the argument recoverable, which shows that it arrived intact.
constexpr uint64_t kMarker = 0x5eed000000000000;
uint64_t markerReplacement(uint64_t x) { return x ^ kMarker; }

// Gives the entry through which the unhooked function can still be called, or null when the hook
// is refused. A refusal that wrote nothing would leave the preset 1 and fail the tests that expect
// null.
void* hook(uintptr_t target, uintptr_t replacement) {
    void* original = reinterpret_cast<void*>(1); // to see that it is written
    A64HookFunction(reinterpret_cast<void*>(target), reinterpret_cast<void*>(replacement), &original);
    return original;
}

// `bytes` of code copied to a page of their own, mapped readable and
// executable (MAP_FAILED when it cannot be mapped).
void* mapCode(const uint32_t* code, size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return mapped;
    std::memcpy(mapped, code, bytes);
    __builtin___clear_cache(static_cast<char*>(mapped), static_cast<char*>(mapped) + bytes);
    mprotect(mapped, page, PROT_READ | PROT_EXEC);
    return mapped;
}

std::string callInsidePatchLine(uintptr_t target, size_t callOffset) {
    return format("A64HookFunction: %p: the 16-byte patch would cover the call at %p, to whose next "
                  "instruction a thread inside the callee returns",
                  reinterpret_cast<void*>(target), reinterpret_cast<void*>(target + callOffset));
}

std::string startsWithBranchLine(uintptr_t target) {
    return format("A64HookFunction: %p starts with a branch (an earlier hook, a tail call, a return): only a "
                  "one-instruction patch is safe there, and no island could be placed within reach",
                  reinterpret_cast<void*>(target));
}

// ---- One function per relocated kind (the table is kKindCases).

class HookKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(HookKinds, TheReplacementRunsAndTheOriginalEntryReturnsWhatTheFunctionDid) {
    const KindCase& kind = GetParam();
    const uintptr_t target = address(kind.function);
    std::vector<uint64_t> unhooked;
    for (const Call& c : kind.calls)
        unhooked.push_back(call(target, c.argument, c.nzcv));
    const std::vector<uint8_t> before = bytesAt(target, kComparedBytes);
    clearLog();

    void* original = hook(target, address(markerReplacement));

    if (kJumpPatch && kind.jumpPatchRefusal != HookRefusal::None) {
        EXPECT_EQ(original, nullptr);
        EXPECT_EQ(A64HookLastRefusal(), kind.jumpPatchRefusal);
        EXPECT_EQ(hookLog(), std::vector{refusalLine(kind.jumpPatchRefusal == HookRefusal::StartsWithBranch
                                                         ? startsWithBranchLine(target)
                                                         : callInsidePatchLine(target, 0))});
        EXPECT_EQ(bytesAt(target, kComparedBytes), before);
        for (size_t i = 0; i < kind.calls.size(); ++i)
            EXPECT_EQ(call(target, kind.calls[i].argument, kind.calls[i].nzcv), unhooked[i]);
        return;
    }
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(hookLog(), std::vector<std::string>{});
    for (size_t i = 0; i < kind.calls.size(); ++i) {
        const Call& c = kind.calls[i];
        SCOPED_TRACE(format("argument 0x%llx, flags 0x%llx", static_cast<unsigned long long>(c.argument),
                            static_cast<unsigned long long>(c.nzcv)));
        EXPECT_EQ(call(target, c.argument, c.nzcv), c.argument ^ kMarker);
        EXPECT_EQ(call(address(original), c.argument, c.nzcv), unhooked[i]);
    }
    // Nothing past the patch is written.
    const std::vector<uint8_t> after = bytesAt(target, kComparedBytes);
    EXPECT_TRUE(std::equal(before.begin() + kPatchBytes, before.end(), after.begin() + kPatchBytes));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HookKinds, ::testing::ValuesIn(kKindCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A load moved to the original entry has to fetch from the literal's own address at each call.
// Changing the literal after the hook tells this apart from an entry that carries a copy of the
// value, which would still return the saved one.
TEST(HookLiteral, TheOriginalEntryReadsTheLiteralWhereItLives) {
    const uintptr_t target = address(kindLdrMutable);
    const uint64_t saved = hookMutableLiteral;
    void* original = hook(target, address(markerReplacement));
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(call(address(original), 0), saved);
    hookMutableLiteral = 0x1234567887654321;
    EXPECT_EQ(call(address(original), 0), 0x1234567887654321u);
    hookMutableLiteral = saved;
}

// ---- The patch itself, and the pages behind it.

int64_t branchOffset(uint32_t word) {
    EXPECT_TRUE(a64::matches(word, a64::classes::UnconditionalBranchImmediate) &&
                a64::fields::uncondBranchImm::op(word) == 0)
        << std::hex << word;
    return a64::fields::uncondBranchImm::imm26(word) * 4;
}

constexpr int64_t kBranchReach = int64_t{1} << 27;

bool withinBranchReach(uintptr_t from, uintptr_t to) {
    const int64_t distance = static_cast<int64_t>(to - from);
    return distance > -kBranchReach + 64 && distance < kBranchReach - 64;
}

// A copy of markerReplacement's behaviour (x0 ^ kMarker) in a page mapped
// within a B's reach of `target` or beyond it, or 0 when none can be mapped.
uintptr_t markerReplacementCopy(uintptr_t target, bool withinReach) {
    const uint32_t code[] = {assembled("mov x1, #0x5eed000000000000", 0xD2EBDDA1),
                             assembled("eor x0, x0, x1", 0xCA010000), assembled("ret", 0xD65F03C0)};
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    constexpr uintptr_t kMiB = uintptr_t{1} << 20;
    const std::vector<uintptr_t> distances = withinReach
                                                 ? std::vector<uintptr_t>{4 * kMiB, 16 * kMiB, 64 * kMiB}
                                                 : std::vector<uintptr_t>{1024 * kMiB, 4096 * kMiB};
    for (uintptr_t distance : distances) {
        for (uintptr_t hint : {target + distance, target - distance}) {
            void* mapped = mmap(reinterpret_cast<void*>(hint / page * page), page, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) continue;
            const uintptr_t at = reinterpret_cast<uintptr_t>(mapped);
            if (withinBranchReach(target, at) != withinReach) {
                munmap(mapped, page);
                continue;
            }
            std::memcpy(mapped, code, sizeof code);
            mprotect(mapped, page, PROT_READ | PROT_EXEC);
            __builtin___clear_cache(static_cast<char*>(mapped), static_cast<char*>(mapped) + sizeof code);
            return at;
        }
    }
    return 0;
}

uint32_t firstWord(uintptr_t at) {
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(at), sizeof word);
    return word;
}

// Expects `LDR X17, #8; BR X17; .quad destination` at `at`.
void expectAbsoluteJump(uintptr_t at, uintptr_t destination) {
    uint32_t words[2];
    uint64_t literal;
    std::memcpy(words, reinterpret_cast<const void*>(at), sizeof words);
    std::memcpy(&literal, reinterpret_cast<const void*>(at + 8), sizeof literal);
    EXPECT_EQ(words[0], kLdrX17Literal8);
    EXPECT_EQ(words[1], kBrX17);
    EXPECT_EQ(literal, destination);
}

// Two hooks on one page, one of a replacement within a B's reach and one of a
// replacement beyond it: the first patch is a B straight to its replacement,
// the second a B to an island (`LDR X17, #8; BR X17; .quad replacement`); the
// trampolines and the island share a page near the target, so that their way
// back is a B. The 16-byte patch holds the jump itself.
TEST(HookPatch, ABranchReachesTheReplacementDirectlyOrThroughAnIsland) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = address(sharedPageFirst);
    const uintptr_t second = address(sharedPageSecond);
    const uintptr_t nearReplacement = markerReplacementCopy(first, true);
    const uintptr_t far = markerReplacementCopy(second, false);
    ASSERT_NE(nearReplacement, 0u);
    ASSERT_NE(far, 0u);
    const std::vector<uint8_t> firstBefore = bytesAt(first, 16);
    void* firstOriginal = hook(first, nearReplacement);
    void* secondOriginal = hook(second, far);
    ASSERT_NE(firstOriginal, nullptr);
    ASSERT_NE(secondOriginal, nullptr);
    EXPECT_EQ(address(firstOriginal) / page, address(secondOriginal) / page);
    EXPECT_EQ(call(first, 1), 1 ^ kMarker);
    EXPECT_EQ(call(second, 1), 1 ^ kMarker);
    EXPECT_EQ(call(address(firstOriginal), 1), 3u);
    EXPECT_EQ(call(address(secondOriginal), 1), 4u);

    if (kJumpPatch) {
        expectAbsoluteJump(first, nearReplacement);
        expectAbsoluteJump(second, far);
        return;
    }
    EXPECT_EQ(first + branchOffset(firstWord(first)), nearReplacement);
    EXPECT_EQ(bytesAt(first + 4, 12),
              std::vector<uint8_t>(firstBefore.begin() + 4, firstBefore.begin() + 16));
    const uintptr_t island = second + branchOffset(firstWord(second));
    expectAbsoluteJump(island, far);
    EXPECT_EQ(island / page, address(secondOriginal) / page);
    // Each trampoline runs its displaced instruction and goes back with one B.
    for (uintptr_t original : {address(firstOriginal), address(secondOriginal)}) {
        const uintptr_t back = original + 4;
        EXPECT_EQ(back + branchOffset(firstWord(back)),
                  (original == address(firstOriginal) ? first : second) + 4);
    }
}

class HookStraddle : public ::testing::TestWithParam<void (*)()> {};

TEST_P(HookStraddle, APatchAcrossAPageBoundaryIsWrittenAndBothPagesRestored) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t target = address(GetParam());
    // Compares the pages of the first and last byte: with 4 KiB pages, 0x1FF8 and 0x2007 lie in
    // pages 1 and 2. Fatal, as without a straddle the test would prove nothing. An aligned 4-byte
    // B cannot cross a page, so only the jump patch writes into both.
    ASSERT_NE(target / page, (target + 15) / page) << "the 16-byte patch must straddle a page boundary";
    const std::string protections[2] = {mappedProtection(target), mappedProtection(target + 15)};
    const std::vector<uint8_t> before = bytesAt(target, 32);
    const uint64_t unhooked = call(target, 5);

    void* original = hook(target, address(markerReplacement));

    ASSERT_NE(original, nullptr);
    EXPECT_EQ(call(target, 5), 5 ^ kMarker);
    EXPECT_EQ(call(address(original), 5), unhooked);
    // Protection changes by whole pages, so a page left changed would also affect the other
    // functions in it.
    EXPECT_EQ(mappedProtection(target), protections[0]);
    EXPECT_EQ(mappedProtection(target + 15), protections[1]);
    const std::vector<uint8_t> after = bytesAt(target, 32);
    EXPECT_TRUE(std::equal(before.begin() + kPatchBytes, before.end(), after.begin() + kPatchBytes));
    EXPECT_EQ(call(address(straddleNeighbour), 0), 0x5eu);
}

INSTANTIATE_TEST_SUITE_P(Straddle, HookStraddle, ::testing::Values(straddleBy4, straddleBy8, straddleBy12));

// ---- Refusals: one error line, the target unchanged, null entry, the
// neighbour working. Some shapes are refused by one patch only; the other
// hooks them.

struct RefusalCase {
    const char* name;
    void (*function)();
    void (*neighbour)();
    uint64_t neighbourResult;
    uint64_t argument;
    bool byBranchPatch;
    bool byJumpPatch;
    HookRefusal code;
    std::string (*line)(uintptr_t target);
};

std::string branchBackLine(uintptr_t target, size_t from, size_t to) {
    return format("A64HookFunction: %p: the branch at %p goes back to the displaced instruction at %p",
                  reinterpret_cast<void*>(target), reinterpret_cast<void*>(target + from),
                  reinterpret_cast<void*>(target + to));
}

const RefusalCase kRefusalCases[] = {
    {"LoopToEntry", refuseLoopToEntry, refuseLoopToEntryNeighbour, 0x4e1, 0, true, true,
     HookRefusal::BranchIntoPatch, [](uintptr_t target) { return branchBackLine(target, 20, 0); }},
    {"LoopIntoPatch", refuseLoopIntoPatch, refuseLoopIntoPatchNeighbour, 0x4e2, 3, false, true,
     HookRefusal::BranchIntoPatch, [](uintptr_t target) { return branchBackLine(target, 20, 4); }},
    {"LoopToEntryFromInsidePatch", jumpLoopToEntry, nullptr, 0, 0xff, true, false,
     HookRefusal::BranchIntoPatch, [](uintptr_t target) { return branchBackLine(target, 4, 0); }},
    {"LiteralOfPatch", refuseLiteralOfPatch, refuseLiteralOfPatchNeighbour, 0x4e3, 3, true, true,
     HookRefusal::LiteralLoadOfPatch,
     [](uintptr_t target) {
         // The load at +16 stays in the function and reads +0, so after either patch it would get
         // patch bytes for data.
         return format("A64HookFunction: %p: the literal load at %p reads the bytes at %p, which the patch "
                       "overwrites",
                       reinterpret_cast<void*>(target), reinterpret_cast<void*>(target + 16),
                       reinterpret_cast<void*>(target));
     }},
    {"Short", refuseShort, refuseShortNeighbour, 0x4e4, 3, false, true, HookRefusal::FunctionShorterThanPatch,
     [](uintptr_t target) {
         return format("A64HookFunction: %p is 8 bytes long, shorter than the 16-byte patch",
                       reinterpret_cast<void*>(target));
     }},
    {"UnsizedEndingEarly", refuseUnsized, refuseUnsizedNeighbour, 0x4e5, 3, false, true,
     HookRefusal::PatchCoversNextFunction,
     [](uintptr_t target) {
         // The branch at +4 may be the function's last instruction, so bytes 8 to 15 could belong
         // to a neighbour. The branch patch ends before them and is not refused.
         return format("A64HookFunction: %p: the 16-byte patch would cover what follows the branch at %p, "
                       "which may be another function",
                       reinterpret_cast<void*>(target), reinterpret_cast<void*>(target + 4));
     }},
    {"TailCall", refuseTailCall, refuseTailCallNeighbour, 0x4e6, 3, false, true,
     HookRefusal::StartsWithBranch, startsWithBranchLine},
    {"CallInsidePatch", refuseCallInsidePatch, refuseCallInsidePatchNeighbour, 0x4e7, 3, false, true,
     HookRefusal::CallInsidePatch, [](uintptr_t target) { return callInsidePatchLine(target, 8); }},
};

// gtest finds this by argument-dependent lookup; without it a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const RefusalCase& refusal, std::ostream* out) { *out << refusal.name; }

class HookRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HookRefusals, ARefusedHookLeavesTheFunctionAndItsNeighbourAsTheyWere) {
    const RefusalCase& refusal = GetParam();
    const uintptr_t target = address(refusal.function);
    const std::vector<uint8_t> before = bytesAt(target, 32);
    const uint64_t unhooked = call(target, refusal.argument);
    clearLog();

    void* original = hook(target, address(markerReplacement));

    if (kJumpPatch ? refusal.byJumpPatch : refusal.byBranchPatch) {
        EXPECT_EQ(original, nullptr);
        EXPECT_EQ(A64HookLastRefusal(), refusal.code);
        EXPECT_EQ(hookLog(), std::vector{refusalLine(refusal.line(target))});
        EXPECT_EQ(bytesAt(target, 32), before);
        EXPECT_EQ(call(target, refusal.argument), unhooked);
    } else {
        ASSERT_NE(original, nullptr);
        EXPECT_EQ(A64HookLastRefusal(), HookRefusal::None);
        EXPECT_EQ(hookLog(), std::vector<std::string>{});
        EXPECT_EQ(call(target, refusal.argument), refusal.argument ^ kMarker);
        EXPECT_EQ(call(address(original), refusal.argument), unhooked);
    }
    if (refusal.neighbour) EXPECT_EQ(call(address(refusal.neighbour), 0), refusal.neighbourResult);
}

INSTANTIATE_TEST_SUITE_P(Refusals, HookRefusals, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HookRefusal, ACodePageThatCannotBeMadeWritable) {
    // Code in a shared mapping of a file opened read-only: mprotect refuses write access.
    const uint32_t code[5] = {assembled("add x0, x0, #3", 0x91000C00),
                              assembled("add x0, x0, #4", 0x91001000), assembled("nop", 0xD503201F),
                              assembled("nop", 0xD503201F), assembled("ret", 0xD65F03C0)};
    const int file = memfd_create("hook-target", 0);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, code, sizeof code), static_cast<ssize_t>(sizeof code));
    const int readOnly = open(format("/proc/self/fd/%d", file).c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, page, PROT_READ | PROT_EXEC, MAP_SHARED, readOnly, 0);
    close(readOnly);
    close(file);
    ASSERT_NE(mapped, MAP_FAILED);
    const uintptr_t target = reinterpret_cast<uintptr_t>(mapped);
    clearLog();

    EXPECT_EQ(hook(target, address(markerReplacement)), nullptr);

    EXPECT_EQ(A64HookLastRefusal(), HookRefusal::NotWritable);
    EXPECT_EQ(hookLog(), std::vector{refusalLine(format("A64HookFunction: cannot make %p writable: %s",
                                                        mapped, strerror(EACCES)))});
    EXPECT_EQ(bytesAt(target, sizeof code), bytesAt(reinterpret_cast<uintptr_t>(code), sizeof code));
    EXPECT_EQ(mappedProtection(target), "r-xs");
    EXPECT_EQ(call(target, 1), 8u);
    munmap(mapped, page);
}

// The original entry runs the function's own instructions, but its call to itself still goes to
// the patched address. So original(3) gets the replacement's result for 2 and adds 3, where the
// unhooked function gives 3 + 2 + 1 = 6.
TEST(HookRecursion, ARecursiveCallOfTheEntryGoesThroughTheHook) {
    const uintptr_t target = address(callsItself);
    ASSERT_EQ(call(target, 3), 6u);
    void* original = hook(target, address(markerReplacement));
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(call(target, 3), 3 ^ kMarker);
    EXPECT_EQ(call(address(original), 3), (2 ^ kMarker) + 3);
}

TEST(HookRefusal, NullSymbol) {
    clearLog();
    EXPECT_EQ(hook(0, address(markerReplacement)), nullptr);
    A64HookFunction(nullptr, reinterpret_cast<void*>(markerReplacement), nullptr);
    EXPECT_EQ(A64HookLastRefusal(), HookRefusal::NullSymbol);
    const std::string line = refusalLine(
        format("A64HookFunction: null symbol (replacement %p)", reinterpret_cast<void*>(markerReplacement)));
    EXPECT_EQ(hookLog(), (std::vector{line, line}));
}

// The last refusal is the calling thread's own, and a hook that is installed
// clears it.
TEST(HookRefusal, TheLastRefusalIsTheCallingThreadsAndClearedByAnInstalledHook) {
    A64HookFunction(nullptr, reinterpret_cast<void*>(markerReplacement), nullptr);
    ASSERT_EQ(A64HookLastRefusal(), HookRefusal::NullSymbol);
    std::thread other([] {
        EXPECT_EQ(A64HookLastRefusal(), HookRefusal::None);
        A64HookFunction(reinterpret_cast<void*>(markerReplacement), nullptr, nullptr);
        EXPECT_EQ(A64HookLastRefusal(), HookRefusal::NullReplacement);
    });
    other.join();
    EXPECT_EQ(A64HookLastRefusal(), HookRefusal::NullSymbol);

    const uint32_t code[] = {assembled("add x0, x0, #3", 0x91000C00), assembled("nop", 0xD503201F),
                             assembled("nop", 0xD503201F), assembled("nop", 0xD503201F),
                             assembled("ret", 0xD65F03C0)};
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mapCode(code, sizeof code);
    ASSERT_NE(mapped, MAP_FAILED);
    EXPECT_NE(hook(reinterpret_cast<uintptr_t>(mapped), address(markerReplacement)), nullptr);
    EXPECT_EQ(A64HookLastRefusal(), HookRefusal::None);
    clearLog();
    munmap(mapped, page);
}

TEST(HookRefusal, NullReplacement) {
    const uintptr_t target = address(kindBBackwardTarget);
    const std::vector<uint8_t> before = bytesAt(target, 16);
    clearLog();
    EXPECT_EQ(hook(target, 0), nullptr);
    EXPECT_EQ(A64HookLastRefusal(), HookRefusal::NullReplacement);
    EXPECT_EQ(hookLog(), std::vector{refusalLine(format("A64HookFunction: null replacement for %p",
                                                        reinterpret_cast<void*>(target)))});
    EXPECT_EQ(bytesAt(target, 16), before);
    EXPECT_EQ(call(target, 1), 201u);
}

TEST(HookRefusal, AddressNotMappedExecutable) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* unmapped = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unmapped, MAP_FAILED);
    void* inaccessible = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(inaccessible, MAP_FAILED);
    munmap(unmapped, page);
    const uint64_t data = hookData;
    for (uintptr_t target : {address(&hookData), reinterpret_cast<uintptr_t>(unmapped),
                             reinterpret_cast<uintptr_t>(inaccessible)}) {
        SCOPED_TRACE(format("%p", reinterpret_cast<void*>(target)));
        clearLog();
        EXPECT_EQ(hook(target, address(markerReplacement)), nullptr);
        EXPECT_EQ(A64HookLastRefusal(), HookRefusal::SymbolNotCode);
        EXPECT_EQ(hookLog(), std::vector{refusalLine(format("A64HookFunction: %p is not mapped readable and "
                                                            "executable",
                                                            reinterpret_cast<void*>(target)))});
    }
    EXPECT_EQ(hookData, data);
    EXPECT_EQ(mappedProtection(reinterpret_cast<uintptr_t>(inaccessible)), "---p");
    munmap(inaccessible, page);
}

TEST(HookRefusal, MisalignedAddress) {
    const uintptr_t target = address(refuseShortNeighbour) + 2;
    const std::vector<uint8_t> before = bytesAt(target - 2, 16);
    clearLog();
    EXPECT_EQ(hook(target, address(markerReplacement)), nullptr);
    EXPECT_EQ(A64HookLastRefusal(), HookRefusal::MisalignedSymbol);
    EXPECT_EQ(hookLog(),
              std::vector{refusalLine(format("A64HookFunction: %p is not aligned to an instruction",
                                             reinterpret_cast<void*>(target)))});
    EXPECT_EQ(bytesAt(target - 2, 16), before);
    EXPECT_EQ(call(address(refuseShortNeighbour), 0), 0x4e4u);
}

// ---- Chains: the newest replacement runs first, and each original entry
// leads to the replacement before it. Step k returns original(x) * 10 + k, so
// the result spells the order.

using Function = uint64_t (*)(uint64_t);
// Indexed by step, with slot 0 unused. The replacements are plain functions and find their
// original entry only here. Hooks stay in place after a test, so each chain test has a target of
// its own: an earlier target's steps would read the slots that a later test wrote.
void* chainOriginals[4];

// The slot is read at each call, so it has to be set before the hooked function is called.
template <int Step>
uint64_t chainStep(uint64_t x) {
    return reinterpret_cast<Function>(chainOriginals[Step])(x) * 10 + Step;
}

template <int Step>
bool hookChainStep(uintptr_t target) {
    chainOriginals[Step] = hook(target, address(chainStep<Step>));
    return chainOriginals[Step] != nullptr;
}

uint64_t run(void (*function)(), uint64_t argument) { return reinterpret_cast<Function>(function)(argument); }

// The target returns its argument. From 0, step 1 gives 0 * 10 + 1 = 1, step 2 gives 12 and step 3
// gives 123; a hook that cut out an earlier one would lose its digit. Each original entry gives
// the chain below it, so entry 3 still gives 12.
TEST(HookChain, TwoAndThreeHooksOfOneFunctionRunInOrder) {
    const uintptr_t target = address(chainTargetOurs);
    ASSERT_TRUE(hookChainStep<1>(target));
    EXPECT_EQ(run(chainTargetOurs, 0), 1u);
    ASSERT_TRUE(hookChainStep<2>(target));
    EXPECT_EQ(run(chainTargetOurs, 0), 12u);
    ASSERT_TRUE(hookChainStep<3>(target));
    EXPECT_EQ(run(chainTargetOurs, 0), 123u);
    EXPECT_EQ(reinterpret_cast<Function>(chainOriginals[3])(0), 12u);
    EXPECT_EQ(reinterpret_cast<Function>(chainOriginals[2])(0), 1u);
    EXPECT_EQ(reinterpret_cast<Function>(chainOriginals[1])(5), 5u);
}

// Step 1 comes from the other library's patch, and steps 2 and 3 have to chain onto it in both
// builds.
TEST(HookChain, OverAnotherLibrarysJumpPatch) {
    const uintptr_t target = address(chainTargetForeign);
    chainOriginals[1] = reinterpret_cast<void*>(installForeignJumpPatch(target, address(chainStep<1>)));
    ASSERT_NE(chainOriginals[1], nullptr);
    EXPECT_EQ(run(chainTargetForeign, 0), 1u);
    ASSERT_TRUE(hookChainStep<2>(target));
    EXPECT_EQ(run(chainTargetForeign, 0), 12u);
    ASSERT_TRUE(hookChainStep<3>(target));
    EXPECT_EQ(run(chainTargetForeign, 0), 123u);
}

// Another mod's copy of the library: libemberline.so, with pages of its own.
TEST(HookChain, WithAnotherCopyOfTheLibrary) {
    void* library = dlopen(EMBERLINE_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto otherCopy = reinterpret_cast<decltype(&A64HookFunction)>(dlsym(library, "A64HookFunction"));
    ASSERT_NE(otherCopy, nullptr);
    ASSERT_NE(otherCopy, &A64HookFunction);
    const uintptr_t target = address(chainTargetCopies);

    ASSERT_TRUE(hookChainStep<1>(target));
    otherCopy(reinterpret_cast<void*>(target), reinterpret_cast<void*>(chainStep<2>), &chainOriginals[2]);
    ASSERT_NE(chainOriginals[2], nullptr);
    EXPECT_EQ(run(chainTargetCopies, 0), 12u);
    clearLog();
    const bool third = hookChainStep<3>(target);
    if (kJumpPatch) {
        // The other copy's one-instruction patch is followed by instructions
        // its entry returns to; the 16-byte patch would overwrite them.
        EXPECT_FALSE(third);
        EXPECT_EQ(hookLog(), std::vector{refusalLine(startsWithBranchLine(target))});
        EXPECT_EQ(run(chainTargetCopies, 0), 12u);
    } else {
        EXPECT_TRUE(third);
        EXPECT_EQ(run(chainTargetCopies, 0), 123u);
    }
}

#ifdef EMBERLINE_TEST_JUMP_PATCH
// A thread that blocks every signal and keeps running until it is told to stop.
class UnstoppableThread {
public:
    UnstoppableThread()
        : thread_([this] {
              sigset_t all;
              sigfillset(&all);
              pthread_sigmask(SIG_BLOCK, &all, nullptr);
              id_ = gettid();
              while (!stop_.load(std::memory_order_relaxed)) {
              }
          }) {
        while (id_.load() == 0)
            std::this_thread::yield();
    }
    ~UnstoppableThread() { join(); }
    void join() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    pid_t id() const { return id_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<pid_t> id_{0};
    std::thread thread_;
};

std::string threadNotStoppedLine(uintptr_t target, pid_t thread) {
    return format("A64HookFunction: %p: thread %d cannot be stopped while the 16-byte patch is written",
                  reinterpret_cast<void*>(target), static_cast<int>(thread));
}

// Hooks `target` while a thread that cannot be stopped runs: the 16-byte
// patch is refused with its line and the function left as it was.
void expectRefusedWhileAThreadRuns(uintptr_t target) {
    const std::vector<uint8_t> before = bytesAt(target, 16);
    UnstoppableThread busy;
    clearLog();

    void* original = hook(target, address(markerReplacement));

    busy.join();
    EXPECT_EQ(original, nullptr);
    EXPECT_EQ(A64HookLastRefusal(), HookRefusal::ThreadNotStopped);
    EXPECT_EQ(hookLog(), std::vector{refusalLine(threadNotStoppedLine(target, busy.id()))});
    EXPECT_EQ(bytesAt(target, 16), before);
}

// A thread that blocks every signal and keeps running cannot be stopped, so
// the 16-byte patch is refused and the function left as it was.
TEST(HookRefusal, AThreadThatCannotBeStoppedForTheJumpPatch) {
    const uintptr_t target = address(jumpWhileUnstoppable);
    const uint64_t unhooked = call(target, 5);
    expectRefusedWhileAThreadRuns(target);
    EXPECT_EQ(call(target, 5), unhooked);
}

// The refusal's line is written once the entry is back: when the target is
// the log's own function, the hooking thread would otherwise run into the
// branch to itself that the entry is while the threads are stopped.
TEST(HookRefusal, TheLogsOwnFunctionRefusedForTheJumpPatchStillWritesTheLine) {
    expectRefusedWhileAThreadRuns(reinterpret_cast<uintptr_t>(&__android_log_print));
}

// A thread that keeps running the words after the first (a loop among them)
// is never stopped outside them: the 16-byte patch is refused.
TEST(HookRefusal, AThreadThatKeepsRunningTheWordsTheJumpPatchReplaces) {
    // x1 points at {loop, outside}: the first word clears `outside`, the next
    // two wait for `loop` to be cleared.
    const uint32_t code[] = {assembled("str wzr, [x1, #4]", 0xB900043F),
                             assembled("ldr w2, [x1]", 0xB9400022), assembled("cbnz w2, #-4", 0x35FFFFE2),
                             assembled("add x0, x0, #2", 0x91000800), assembled("ret", 0xD65F03C0)};
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mapCode(code, sizeof code);
    ASSERT_NE(mapped, MAP_FAILED);
    const uintptr_t target = reinterpret_cast<uintptr_t>(mapped);
    std::atomic<uint32_t> flags[2] = {1, 1};
    using Looping = uint64_t (*)(uint64_t, std::atomic<uint32_t>*);
    uint64_t result = 0;
    std::thread runner([&] { result = reinterpret_cast<Looping>(target)(10, flags); });
    while (flags[1].load() != 0)
        std::this_thread::yield();
    clearLog();

    void* original = hook(target, address(markerReplacement));

    flags[0] = 0;
    runner.join();
    EXPECT_EQ(original, nullptr);
    EXPECT_EQ(A64HookLastRefusal(), HookRefusal::ThreadInsidePatch);
    EXPECT_EQ(hookLog(), std::vector{refusalLine(format("A64HookFunction: %p: a thread keeps running the "
                                                        "instructions that the 16-byte patch replaces",
                                                        mapped))});
    EXPECT_EQ(result, 12u);
    EXPECT_EQ(bytesAt(target, sizeof code), bytesAt(reinterpret_cast<uintptr_t>(code), sizeof code));
    munmap(mapped, page);
}
#endif

// ---- Two mods' copies of the hook (libraries of their own, bound to
// themselves) hooking from two threads at once, round after round on fresh
// code: the same function (both hooks chain, whichever comes first) or two
// neighbours on one page (each copy changes and restores the page's
// protection).

using HookFunction = decltype(&A64HookFunction);

struct HookCopy {
    HookFunction hook = nullptr;
    void* const* lockSlot = nullptr;
};

HookCopy openCopy(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) return {};
    return {reinterpret_cast<HookFunction>(dlsym(library, "A64HookFunction")),
            static_cast<void* const*>(dlsym(library, "emberline_inline_hook_lock_v1"))};
}

constexpr size_t kCopyFunctionBytes = 32;
constexpr uint64_t kCopyFunctionAdds = 4;

// A page of functions at kCopyFunctionBytes steps, each adding
// kCopyFunctionAdds to x0 one at a time.
uintptr_t mapCopyTargets() {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return 0;
    auto* words = static_cast<uint32_t*>(mapped);
    for (size_t function = 0; function < 2; ++function) {
        uint32_t* code = words + function * kCopyFunctionBytes / 4;
        for (size_t i = 0; i < kCopyFunctionAdds; ++i)
            code[i] = assembled("add x0, x0, #1", 0x91000400);
        code[kCopyFunctionAdds] = assembled("ret", 0xD65F03C0);
    }
    __builtin___clear_cache(static_cast<char*>(mapped), static_cast<char*>(mapped) + 2 * kCopyFunctionBytes);
    mprotect(mapped, page, PROT_READ | PROT_EXEC);
    return reinterpret_cast<uintptr_t>(mapped);
}

void* copyOriginals[2];
constexpr uint64_t kCopyStep[2] = {1000, 100000};
template <int Copy>
uint64_t copyStep(uint64_t x) {
    return reinterpret_cast<Function>(copyOriginals[Copy])(x) + kCopyStep[Copy];
}

class HookCopies : public ::testing::TestWithParam<bool> {};

TEST_P(HookCopies, TwoCopiesHookingAtOnceLoseNoHookAndNeverFault) {
    const bool sameFunction = GetParam();
    const HookCopy copies[2] = {openCopy(EMBERLINE_TEST_COPY_A), openCopy(EMBERLINE_TEST_COPY_B)};
    for (const HookCopy& copy : copies) {
        ASSERT_NE(copy.hook, nullptr) << dlerror();
        ASSERT_NE(copy.hook, &A64HookFunction);
        ASSERT_NE(copy.lockSlot, nullptr);
    }
    ASSERT_NE(copies[0].hook, copies[1].hook);
    const uintptr_t replacements[2] = {address(copyStep<0>), address(copyStep<1>)};
    constexpr int kRounds = 300;
    uintptr_t targets[2] = {};
    std::barrier rounds(3);
    auto hookFrom = [&](int copy) {
        for (int round = 0; round < kRounds; ++round) {
            rounds.arrive_and_wait();
            copies[copy].hook(reinterpret_cast<void*>(targets[copy]),
                              reinterpret_cast<void*>(replacements[copy]), &copyOriginals[copy]);
            rounds.arrive_and_wait();
        }
    };
    std::thread threads[2] = {std::thread(hookFrom, 0), std::thread(hookFrom, 1)};
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    int failedRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        const uintptr_t code = mapCopyTargets();
        targets[0] = code;
        targets[1] = sameFunction ? code : code + kCopyFunctionBytes;
        rounds.arrive_and_wait();
        rounds.arrive_and_wait();
        bool hooked = copyOriginals[0] != nullptr && copyOriginals[1] != nullptr;
        if (hooked && sameFunction)
            hooked = call(code, 0) == kCopyFunctionAdds + kCopyStep[0] + kCopyStep[1];
        else if (hooked)
            hooked = call(targets[0], 0) == kCopyFunctionAdds + kCopyStep[0] &&
                     call(targets[1], 0) == kCopyFunctionAdds + kCopyStep[1];
        failedRounds += hooked ? 0 : 1;
        munmap(reinterpret_cast<void*>(code), page);
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failedRounds, 0) << "of " << kRounds << " rounds";

    // One lock for every copy in the process: these two, libemberline.so's
    // and the test's own.
    const HookCopy mod = openCopy(EMBERLINE_TEST_LIBRARY);
    ASSERT_NE(mod.hook, nullptr);
    mod.hook(nullptr, nullptr, nullptr);
    A64HookFunction(nullptr, nullptr, nullptr);
    EXPECT_NE(*copies[0].lockSlot, nullptr);
    EXPECT_EQ(*copies[1].lockSlot, *copies[0].lockSlot);
    EXPECT_EQ(*mod.lockSlot, *copies[0].lockSlot);
    EXPECT_EQ(emberline_inline_hook_lock_v1, *copies[0].lockSlot);
}

INSTANTIATE_TEST_SUITE_P(Copies, HookCopies, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? "SameFunction" : "NeighboursOnOnePage";
});

// ---- A thread calls a function in a tight loop while another hooks it,
// round after round on fresh code: every call sees the original or the
// replacement, never a part of the patch (the 16-byte patch too: a thread
// that ran the old first word never meets a new second one).

void* concurrentOriginal;
// Adds 1000 to what the function gives, so the result tells which path a call took.
uint64_t concurrentReplacement(uint64_t x) {
    return reinterpret_cast<Function>(concurrentOriginal)(x) + 1000;
}

TEST(HookConcurrency, CallsDuringTheHookSeeTheOriginalOrTheReplacement) {
    using namespace std::chrono_literals;
    constexpr int kRounds = 100;
    constexpr uint64_t kCallsEachWay = 1000;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int failedRounds = 0;
    for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
        const uintptr_t code = mapCopyTargets();
        ASSERT_NE(code, 0u);
        concurrentOriginal = nullptr;
        clearLog();
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> calls{0}, replaced{0}, wrong{0};
        std::thread caller([&] {
            for (uint64_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                const uint64_t result = call(code, i);
                if (result == i + kCopyFunctionAdds + 1000)
                    replaced.fetch_add(1, std::memory_order_relaxed);
                else if (result != i + kCopyFunctionAdds)
                    wrong.fetch_add(1, std::memory_order_relaxed);
                calls.fetch_add(1, std::memory_order_relaxed);
            }
        });
        while (calls.load() < kCallsEachWay && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        A64HookFunction(reinterpret_cast<void*>(code), reinterpret_cast<void*>(concurrentReplacement),
                        &concurrentOriginal);
        while (concurrentOriginal && replaced.load() < kCallsEachWay &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        stop = true;
        caller.join();
        if (!concurrentOriginal || wrong.load() != 0 || replaced.load() < kCallsEachWay) {
            ++failedRounds;
            const std::vector<std::string> lines = hookLog();
            ADD_FAILURE() << format("round %d: %s, %llu wrong calls, %llu replaced", round,
                                    concurrentOriginal ? "hooked"
                                    : lines.empty()    ? "refused"
                                                       : lines.back().c_str(),
                                    static_cast<unsigned long long>(wrong.load()),
                                    static_cast<unsigned long long>(replaced.load()));
        }
        munmap(reinterpret_cast<void*>(code), page);
    }
    EXPECT_EQ(failedRounds, 0) << "of " << kRounds << " rounds";
}

} // namespace
} // namespace emberline::testing
