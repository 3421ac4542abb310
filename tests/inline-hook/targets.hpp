#pragma once
// The functions of targets.S, by name, and the helpers around them that the
// inline-hook tests share: calling an entry, reading code and protections,
// the expected log lines, and a hand-made 16-byte patch such as another
// hook library writes.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "formatted-text.hpp"
#include "inline-hook.hpp"

#define EMBERLINE_HOOK_TARGETS(X)                                                                            \
    X(kindBForward)                                                                                          \
    X(kindBBackwardTarget)                                                                                   \
    X(kindBBackward)                                                                                         \
    X(kindBlHelper)                                                                                          \
    X(kindBl)                                                                                                \
    X(kindBCond)                                                                                             \
    X(kindBNever)                                                                                            \
    X(kindCbzX)                                                                                              \
    X(kindCbnzW)                                                                                             \
    X(kindTbzHigh)                                                                                           \
    X(kindTbnzW)                                                                                             \
    X(kindAdrForward)                                                                                        \
    X(kindAdrBackward)                                                                                       \
    X(kindAdrDiscarded)                                                                                      \
    X(kindAdrpData)                                                                                          \
    X(kindAdrpPage)                                                                                          \
    X(kindLdrW)                                                                                              \
    X(kindLdrX)                                                                                              \
    X(kindLdrsw)                                                                                             \
    X(kindLdrS)                                                                                              \
    X(kindLdrD)                                                                                              \
    X(kindLdrQ)                                                                                              \
    X(kindLdrDiscarded)                                                                                      \
    X(kindLdrMutable)                                                                                        \
    X(kindLdrSelf)                                                                                           \
    X(kindLdrStraddlingPatch)                                                                                \
    X(kindPrfm)                                                                                              \
    X(kindPlain)                                                                                             \
    X(kindPrologue)                                                                                          \
    X(jumpAllForms)                                                                                          \
    X(jumpBranchesAndLoads)                                                                                  \
    X(jumpForwardInside)                                                                                     \
    X(jumpLoopToEntry)                                                                                       \
    X(refuseLoopToEntry)                                                                                     \
    X(refuseLoopToEntryNeighbour)                                                                            \
    X(refuseLoopIntoPatch)                                                                                   \
    X(refuseLoopIntoPatchNeighbour)                                                                          \
    X(refuseLiteralOfPatch)                                                                                  \
    X(refuseLiteralOfPatchNeighbour)                                                                         \
    X(refuseShort)                                                                                           \
    X(refuseShortNeighbour)                                                                                  \
    X(refuseUnsized)                                                                                         \
    X(refuseUnsizedNeighbour)                                                                                \
    X(refuseTailCall)                                                                                        \
    X(refuseTailCallNeighbour)                                                                               \
    X(refuseCallInsidePatch)                                                                                 \
    X(refuseCallInsidePatchNeighbour)                                                                        \
    X(callsItself)                                                                                           \
    X(chainTargetOurs)                                                                                       \
    X(chainTargetForeign)                                                                                    \
    X(chainTargetCopies)                                                                                     \
    X(jumpWhileUnstoppable)                                                                                  \
    X(sharedPageFirst)                                                                                       \
    X(sharedPageSecond)                                                                                      \
    X(straddleBy4)                                                                                           \
    X(straddleBy8)                                                                                           \
    X(straddleBy12)                                                                                          \
    X(straddleNeighbour)

extern "C" {
#define EMBERLINE_DECLARE_TARGET(name) void name();
EMBERLINE_HOOK_TARGETS(EMBERLINE_DECLARE_TARGET)
#undef EMBERLINE_DECLARE_TARGET

// Calls `entry` with x0 = argument and the flags from nzcv; x9 holds the
// return address too (see targets.S).
uint64_t hookCall(const void* entry, uint64_t argument, uint64_t nzcv);

extern uint64_t hookData;
extern uint64_t hookMutableLiteral;
extern char hookNearCode[];
extern char hookNearCodeEnd[];
}

namespace emberline::testing {

inline constexpr uint64_t kFlagZ = uint64_t{1} << 30;

template <typename Function>
uintptr_t address(Function* function) {
    return reinterpret_cast<uintptr_t>(function);
}

inline uint64_t call(uintptr_t entry, uint64_t argument, uint64_t nzcv = 0) {
    return hookCall(reinterpret_cast<const void*>(entry), argument, nzcv);
}

std::vector<uint8_t> bytesAt(uintptr_t address, size_t count);

// The protection of the mapping that holds `address` as the map writes it
// ("r-xp"), or "" when none does.
std::string mappedProtection(uintptr_t address);

// One function per relocated kind, the PC-relative instruction first, and
// those with PC-relative forms in all four instructions of the 16-byte patch;
// each with the calls (argument and flags) that take its paths.
struct Call {
    uint64_t argument;
    uint64_t nzcv;
};
struct KindCase {
    const char* name;
    void (*function)();
    std::vector<Call> calls;
    // Why the 16-byte patch refuses the function (it starts with a branch, or
    // calls from the words it covers); None when it takes it.
    emberline::inline_hook::HookRefusal jumpPatchRefusal;
};
extern const std::vector<KindCase> kKindCases;
inline void PrintTo(const KindCase& kind, std::ostream* out) { *out << kind.name; }

// The hook's log lines since the last clear, as "priority tag: text".
std::vector<std::string> hookLog();
// The one error line that a refusal writes.
std::string refusalLine(const std::string& text);

// Writes another hook library's 16-byte patch over `target`
// (`LDR X17, #8; BR X17; .quad replacement`) and returns that library's
// original entry: the four displaced instructions (which must not depend on
// their address) and a jump back to target + 16.
uintptr_t installForeignJumpPatch(uintptr_t target, uintptr_t replacement);

// An instruction word with the assembler text it encodes; every such pair in
// this folder's sources is checked against llvm-mc.
constexpr uint32_t assembled(const char*, uint32_t word) { return word; }

inline constexpr uint32_t kLdrX17Literal8 = assembled("ldr x17, #8", 0x58000051);
inline constexpr uint32_t kBrX17 = assembled("br x17", 0xD61F0220);

} // namespace emberline::testing
