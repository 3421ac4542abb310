#pragma once

// Everything is built with hidden visibility; the framework's interface and the
// mod's entry point are exported with this one macro.
#define EMBERLINE_EXPORT __attribute__((visibility("default")))
