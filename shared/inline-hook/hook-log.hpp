#pragma once
// The hook's refusals: one error line each under the hook's own tag, written
// from the refusal's text in EMBERLINE_A64_HOOK_REFUSALS, and the refusal kept
// as the calling thread's last.

#include <android/log.h>

#include "inline-hook.hpp"

namespace emberline::inline_hook {

#define EMBERLINE_A64_HOOK_REFUSAL_TEXT(name, text) text,
inline constexpr const char* kRefusalTexts[] = {"",
                                                EMBERLINE_A64_HOOK_REFUSALS(EMBERLINE_A64_HOOK_REFUSAL_TEXT)};
#undef EMBERLINE_A64_HOOK_REFUSAL_TEXT

// The calling thread's last outcome, read by A64HookLastRefusal.
void setLastRefusal(HookRefusal refusal);

// Logs `refusal`'s line with `values` for its conversions and keeps it as the
// thread's last refusal.
template <typename... Values>
void refuse(HookRefusal refusal, Values... values) {
    setLastRefusal(refusal);
    __android_log_print(ANDROID_LOG_ERROR, kLogTag, kRefusalTexts[static_cast<int>(refusal)], values...);
}

} // namespace emberline::inline_hook
