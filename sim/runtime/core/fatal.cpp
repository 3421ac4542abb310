// The end of the process for calls the device's runtime does not guard.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "runtime-internal.hpp"

namespace emberline::sim::runtime {

void fatal(const char* call, const char* format, ...) {
    char reason[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "IL2CPP: fatal: %s: %s\n", call, reason);
    std::fflush(stderr);
    std::abort();
}

std::string fieldName(const FieldInfo* field) { return classFullName(field->parent) + "." + field->name; }

std::string methodName(const MethodInfo* method) {
    return classFullName(method->klass) + "::" + method->name;
}

} // namespace emberline::sim::runtime
