#pragma once
// Class dumps: everything the runtime knows about a class, written to the log
// at debug priority; each class is dumped in full once per process. Any thread
// may dump; dumps run one at a time, so their lines never interleave.

#include <string_view>

#include "export.hpp"
#include "il2cpp-records.hpp"
#include "il2cpp-utils/alphanum.hpp"

namespace il2cpp_utils {

// Dumps the class: identity, metadata, initialisation state, generic
// parameters, methods and fields; with logParents also its declaring type,
// element class and parent chain, each nested inside the dump where it starts.
// A class dumped before gets "Already logged %p!".
EMBERLINE_EXPORT void LogClass(Il2CppClass* klass, bool logParents = false);

// Dumps every class of every assembly whose name (nested classes as
// Outer/Inner) begins with `classPrefix`, in natural order of the classes'
// standard names, each followed by the names of its known generic instances.
// An image without a name-to-class table gets one.
EMBERLINE_EXPORT void LogClasses(std::string_view classPrefix, bool logParents = false);

} // namespace il2cpp_utils
