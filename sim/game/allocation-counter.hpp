#pragma once
// Heap allocations in the game process: emberline-sim interposes the C
// library's allocation functions (operator new reaches them too) and counts
// every call, whoever makes it: the game, the runtime or a mod.

#include <cstdint>

namespace emberline::sim {

// Allocations since the process started.
uint64_t heapAllocations();

} // namespace emberline::sim
