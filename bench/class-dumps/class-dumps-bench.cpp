// LogClasses("") and the population of a name-to-class table over a game of
// real size: the stand-in runtime with 2,000 and with 20,000 generated types.
//
// Each runtime is measured in a child process of its own (a process holds one
// runtime). Log lines are formatted and dropped; the pauses the dumps take
// (1 ms per class, 100 µs per member listing) are counted, not slept, and
// reported apart. The goal: the cost per class at 20,000 classes is at most
// 1.5 times the cost at 2,000.

#include <dlfcn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench-figures.hpp"
#include "device-paths.hpp"
#include "device-root.hpp"
#include "il2cpp-functions.hpp"
#include "il2cpp-utils/class-dumps.hpp"
#include "il2cpp-utils/name-tables.hpp"

namespace {

uint64_t lineCount = 0;
uint64_t classDumpCount = 0;
uint64_t pauseCount = 0;
uint64_t pauseMicroseconds = 0;

double now() {
    timespec time = {};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

} // namespace

// The log sink: formats the line as liblog does, then drops it.
extern "C" int __android_log_print(int, const char*, const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    ++lineCount;
    if (std::strstr(format, "CLASS INFO FOR CLASS")) ++classDumpCount;
    return 1;
}

// Every line is written (and formatted), as liblog's sink with debug lines on.
extern "C" int __android_log_is_loggable(int, const char*, int) { return 1; }

// The dumps' pauses, counted.
extern "C" int usleep(useconds_t microseconds) {
    ++pauseCount;
    pauseMicroseconds += microseconds;
    return 0;
}

namespace {

struct Measurement {
    uint32_t generatedTypes = 0;
    uint64_t tableEntries = 0;
    double populateFirst = 0;   // the first population: builds the nested types' classes too
    double populateAgain = 0;   // the best of later builds of the same table
    double runtimeOwnTable = 0; // the runtime's own table for the same image, as its first lookup builds it
    uint64_t classes = 0;
    double dump = 0;
    uint64_t lines = 0;
    uint64_t pauses = 0;
    uint64_t pauseMicroseconds = 0;
    bool ok = false;
};

const Il2CppImage* imageNamed(const char* name) {
    size_t count = 0;
    const Il2CppAssembly** assemblies =
        il2cpp_functions::domain_get_assemblies(il2cpp_functions::domain_get(), &count);
    for (size_t i = 0; i < count; ++i) {
        const Il2CppImage* image = il2cpp_functions::assembly_get_image(assemblies[i]);
        if (image && std::strcmp(image->name, name) == 0) return image;
    }
    return nullptr;
}

Measurement measureHere(const std::string& library) {
    Measurement result;
    std::string root = (std::filesystem::temp_directory_path() / "emberline-bench-XXXXXX").string();
    if (!mkdtemp(root.data())) return result;
    std::string error;
    auto device = emberline::sim::prepareDevice(root, library, error);
    if (!device) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return result;
    }
    setenv(emberline::device::kDeviceRootVariable, device->root.c_str(), 1);
    void* handle = dlopen(device->runtimePath.c_str(), RTLD_NOW | RTLD_GLOBAL);
    auto init =
        handle ? reinterpret_cast<int (*)(const Il2CppChar*)>(dlsym(handle, "il2cpp_init_utf16")) : nullptr;
    if (!init || init(u"IL2CPP Root Domain") != 1 || !il2cpp_functions::EnsureBound("class-dumps-bench")) {
        std::fprintf(stderr, "the runtime %s did not start\n", library.c_str());
        return result;
    }
    auto* generated = const_cast<Il2CppImage*>(imageNamed("Generated.dll"));
    if (!generated || generated->nameToClassHashTable) return result;
    result.generatedTypes = generated->typeCount;

    // Our table first (nothing has searched the image yet), then the runtime's
    // own for comparison, then ours again with every class built.
    double start = now();
    Il2CppNameToTypeDefinitionIndexHashTable* first = il2cpp_utils::BuildNameToClassHashTable(generated);
    result.populateFirst = now() - start;
    result.tableEntries = il2cpp_utils::name_table::entries(first).size();
    start = now();
    il2cpp_functions::class_from_name(generated, "Generated.Zone0.Systems", "Unit0");
    result.runtimeOwnTable = now() - start;
    result.populateAgain = 1e9;
    for (int run = 0; run < 3; ++run) {
        start = now();
        Il2CppNameToTypeDefinitionIndexHashTable* again = il2cpp_utils::BuildNameToClassHashTable(generated);
        result.populateAgain = std::min(result.populateAgain, now() - start);
        il2cpp_utils::DropNameToClassHashTable(again);
    }
    il2cpp_utils::DropNameToClassHashTable(first);

    lineCount = classDumpCount = pauseCount = ::pauseMicroseconds = 0;
    start = now();
    il2cpp_utils::LogClasses("", false);
    result.dump = now() - start;
    result.classes = classDumpCount;
    result.lines = lineCount;
    result.pauses = pauseCount;
    result.pauseMicroseconds = ::pauseMicroseconds;
    result.ok = true;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}

// The measurement of one runtime, in a child process.
Measurement measure(const std::string& library) {
    Measurement result;
    int channel[2];
    if (pipe(channel) != 0) return result;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        Measurement here = measureHere(library);
        ssize_t written = write(channel[1], &here, sizeof here);
        _exit(written == static_cast<ssize_t>(sizeof here) ? 0 : 1);
    }
    close(channel[1]);
    ssize_t got = read(channel[0], &result, sizeof result);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof result) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result.ok = false;
    return result;
}

double perClassMicroseconds(const Measurement& m) { return m.dump / static_cast<double>(m.classes) * 1e6; }

} // namespace

int main() {
    std::printf("LogClasses(\"\") over the stand-in runtime: every line formatted and dropped, the pauses\n"
                "counted (not slept); each runtime in a process of its own, best of 3\n\n");
    // The best of three runs of each (other work on the machine only adds).
    auto best = [](const char* library) {
        Measurement result = measure(library);
        for (int run = 1; run < 3 && result.ok; ++run) {
            Measurement again = measure(library);
            if (!again.ok) return again;
            if (again.dump < result.dump) result = again;
        }
        return result;
    };
    const Measurement medium = best(BENCH_RUNTIME_MEDIUM);
    const Measurement large = best(BENCH_RUNTIME_LARGE);
    if (!medium.ok || !large.ok) {
        std::fprintf(stderr, "a measurement failed\n");
        return 1;
    }
    std::printf("%-10s %9s %9s %10s %14s %12s %16s\n", "generated", "classes", "dump s", "µs/class",
                "lines/class", "pauses/class", "pause ms/class");
    for (const Measurement* m : {&medium, &large})
        std::printf("%-10u %9llu %9.2f %10.1f %14.1f %12.2f %16.2f\n", m->generatedTypes,
                    static_cast<unsigned long long>(m->classes), m->dump, perClassMicroseconds(*m),
                    static_cast<double>(m->lines) / static_cast<double>(m->classes),
                    static_cast<double>(m->pauses) / static_cast<double>(m->classes),
                    static_cast<double>(m->pauseMicroseconds) / 1000.0 / static_cast<double>(m->classes));
    const double ratio = perClassMicroseconds(large) / perClassMicroseconds(medium);
    std::printf("\ncost per class at %llu classes / at %llu classes: %.2f (goal: at most 1.5) %s\n",
                static_cast<unsigned long long>(large.classes),
                static_cast<unsigned long long>(medium.classes), ratio, ratio <= 1.5 ? "met" : "NOT MET");
    std::printf("the pauses the dumps take add %.1f s at %llu classes\n\n", large.pauseMicroseconds / 1e6,
                static_cast<unsigned long long>(large.classes));

    std::printf("Populating Generated.dll's name-to-class table (%u types, %llu entries):\n",
                large.generatedTypes, static_cast<unsigned long long>(large.tableEntries));
    std::printf("  first build (builds the nested types' classes): %8.1f ms  %6.2f µs/type\n",
                large.populateFirst * 1e3, large.populateFirst * 1e6 / large.generatedTypes);
    std::printf("  later builds, best of 3:                        %8.1f ms  %6.2f µs/type\n",
                large.populateAgain * 1e3, large.populateAgain * 1e6 / large.generatedTypes);
    std::printf("  the runtime's own table, on its first lookup:   %8.1f ms  %6.2f µs/type (baseline)\n",
                large.runtimeOwnTable * 1e3, large.runtimeOwnTable * 1e6 / large.generatedTypes);
    std::printf("  later builds / the runtime's own: %.2f\n", large.populateAgain / large.runtimeOwnTable);
    std::printf("  at 2,000 types: first %.1f ms, later %.1f ms, the runtime's own %.1f ms\n",
                medium.populateFirst * 1e3, medium.populateAgain * 1e3, medium.runtimeOwnTable * 1e3);
    emberline::bench::printFigure("class dump per class, at 20,000 / at 2,000 types",
                                  perClassMicroseconds(large), perClassMicroseconds(medium), "us",
                                  "ratio <= 1.5");
    emberline::bench::printFigure("name table at 20,000 types / the runtime's own", large.populateAgain * 1e3,
                                  large.runtimeOwnTable * 1e3, "ms", "-");
    return ratio <= 1.5 ? 0 : 1;
}
