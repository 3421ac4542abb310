#pragma once
// The hook's error lines: one __android_log_print call each, under its own tag.

#include <android/log.h>

#include "inline-hook.hpp"

#define HOOK_LOG_ERROR(...)                                                                                  \
    __android_log_print(ANDROID_LOG_ERROR, ::emberline::inline_hook::kLogTag, __VA_ARGS__)
