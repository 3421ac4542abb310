#pragma once
// Where a function begins and ends, when the dynamic symbol table of the
// loaded object that holds it says so. Android's C library has no dladdr1,
// so the object is found with dl_iterate_phdr and its table read here.

#include <link.h>

#include <cstdint>
#include <optional>

namespace emberline::inline_hook {

struct FunctionExtent {
    uintptr_t begin = 0;
    uintptr_t end = 0;
};

// The sized function symbol of the dynamic symbol table that contains
// `address`, in the loaded object whose segments hold it. Empty when no
// object holds the address, the object has no usable table, or no function
// symbol with a size covers it (local functions are not in the table).
std::optional<FunctionExtent> findFunctionExtent(uintptr_t address);

// The address of the symbol `name` that the loaded object of `info` defines
// in its dynamic symbol table, or 0.
uintptr_t findDefinedSymbol(const dl_phdr_info& info, const char* name);

} // namespace emberline::inline_hook
