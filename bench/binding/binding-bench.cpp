// The cost of il2cpp_functions::Init beyond its two mandated 5 ms sleeps and
// its log lines: Init over the stand-in runtime (binding, discovery, the
// runtime's base from the loader) with the log sink discarding lines and
// usleep answered at once, against the 200 dlsym calls alone, both measured in
// this run. Prints the median of each over several runs and their ratio. With
// "--calls init|dlsym N" it runs Init N times (from an unbound table each
// time), or the 200 dlsym calls N times, and nothing else
// (bench/count-instructions.sh).

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench-figures.hpp"
#include "il2cpp-functions.hpp"
#include "log-capture.hpp"
#include "memory-utils.hpp"
#include "simulated-device.hpp"

namespace {

constexpr int kRuns = 15;

int sleepCalls = 0;
long long sleptMicroseconds = 0;

using Clock = std::chrono::steady_clock;

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The table as a fresh process has it, the runtime's base not yet known, so
// that every run pays what the game's one Init pays.
void unbind() {
    namespace f = il2cpp_functions;
#define IL2CPP_API(result, entry, parameters) f::entry = nullptr;
#include "il2cpp-api-list.hpp"
#undef IL2CPP_API
    f::class_get_type_const = nullptr;
    f::class_get_name_const = nullptr;
    f::Class_Init = nullptr;
    f::MetadataCache_GetTypeInfoFromTypeIndex = nullptr;
    f::MetadataCache_GetTypeInfoFromTypeDefinitionIndex = nullptr;
    f::_Type_GetName_ = nullptr;
    f::GenericClass_GetClass = nullptr;
    f::defaults = nullptr;
    f::s_GlobalMetadataHeaderPtr = nullptr;
    f::s_Il2CppMetadataRegistrationPtr = nullptr;
    f::s_GlobalMetadataPtr = nullptr;
    f::initialized = false;
    location = 0;
}

const std::vector<std::string>& exportNames() {
    static const std::vector<std::string> names = {
#define IL2CPP_API(result, entry, parameters) "il2cpp_" #entry,
#include "il2cpp-api-list.hpp"
#undef IL2CPP_API
    };
    return names;
}

} // namespace

// The framework's sleeps, answered at once and counted.
extern "C" int usleep(useconds_t microseconds) {
    ++sleepCalls;
    sleptMicroseconds += microseconds;
    return 0;
}

int main(int argc, char** argv) {
    const auto counted = emberline::bench::callCountMode(argc, argv, {"init", "dlsym"});
    emberline::testing::SimulatedDevice device(emberline::testing::runtimeLibraryPath("il2cpp"));
    const std::string runtimePath = device.runtimePath();
    if (!device.openRuntime(true)) {
        std::fprintf(stderr, "binding-bench: cannot start the stand-in runtime at %s\n", runtimePath.c_str());
        return 1;
    }
    emberline::testing::setLogDiscard(true);

    void* sink = nullptr;
    if (counted && counted->what == "init") {
        for (long call = 0; call < counted->calls; ++call) {
            unbind();
            il2cpp_functions::Init();
        }
        return il2cpp_functions::initialized || counted->calls == 0 ? 0 : 1;
    }
    if (counted) {
        void* handle = dlopen(runtimePath.c_str(), RTLD_LAZY | RTLD_GLOBAL);
        for (long call = 0; call < counted->calls; ++call)
            for (const std::string& name : exportNames())
                sink = dlsym(handle, name.c_str());
        dlclose(handle);
        return 0;
    }

    std::vector<double> initTimes, lookupTimes;
    for (int run = 0; run < kRuns; ++run) {
        unbind();
        sleepCalls = 0;
        sleptMicroseconds = 0;
        Clock::time_point began = Clock::now();
        il2cpp_functions::Init();
        initTimes.push_back(microsecondsSince(began));
        if (!il2cpp_functions::initialized || sleepCalls != 2 || sleptMicroseconds != 10000) {
            std::fprintf(stderr, "binding-bench: Init did not bind as expected (%d sleeps, %lld us)\n",
                         sleepCalls, sleptMicroseconds);
            return 1;
        }

        void* handle = dlopen(runtimePath.c_str(), RTLD_LAZY | RTLD_GLOBAL);
        began = Clock::now();
        for (const std::string& name : exportNames())
            sink = dlsym(handle, name.c_str());
        lookupTimes.push_back(microsecondsSince(began));
        dlclose(handle);
    }
    // Discovery alone, as Init runs it (the table bound, the runtime's base known).
    std::vector<double> discoveryTimes;
    void* handle = dlopen(runtimePath.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    for (int run = 0; run < kRuns; ++run) {
        emberline::binding::DiscoveryReport report;
        Clock::time_point began = Clock::now();
        emberline::binding::Discover(emberline::binding::CodeView::process(handle),
                                     emberline::binding::OnFailure::Report, report);
        discoveryTimes.push_back(microsecondsSince(began));
        if (!report.complete) {
            std::fprintf(stderr, "binding-bench: discovery stopped at step %d\n", report.step);
            return 1;
        }
    }
    dlclose(handle);
    double initMedian = median(initTimes), lookupMedian = median(lookupTimes);
    std::printf("discovery alone (in Init):            median %.1f us over %d runs\n", median(discoveryTimes),
                kRuns);
    std::printf("Init (sleeps and log lines excluded): median %.1f us over %d runs\n", initMedian, kRuns);
    std::printf("200 dlsym calls alone:                median %.1f us over %d runs\n", lookupMedian, kRuns);
    std::printf("ratio: %.2f\n", initMedian / lookupMedian);
    std::printf("(the two mandated sleeps add %d us)\n", 10000);
    emberline::bench::printFigure("Init / its 200 dlsym calls", initMedian, lookupMedian, "us", "ratio <= 3");
    return sink == nullptr;
}
