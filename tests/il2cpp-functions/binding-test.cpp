// The binding on the simulated device: Init over the stand-in runtime, as the
// mod binds it in the game, and over each variant with one shape broken, in a
// child process that must end in the orderly abort at that shape's step.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formatted-text.hpp"
#include "il2cpp-functions.hpp"
#include "il2cpp-functions/file-image.hpp"
#include "log-capture.hpp"
#include "memory-utils.hpp"
#include "runtime-symbols.hpp"
#include "simulated-device.hpp"
#include "table-snapshot.hpp"

namespace {

using emberline::binding::CodeView;
using emberline::binding::DiscoveredEntry;
using emberline::binding::DiscoveryProblem;
using emberline::binding::DiscoveryReport;
using emberline::binding::FileImage;
using emberline::binding::OnFailure;
using emberline::testing::clearLog;
using emberline::testing::format;
using emberline::testing::LogLine;
using emberline::testing::logLines;
using emberline::testing::logTexts;
using emberline::testing::runtimeLibraryPath;
using emberline::testing::RuntimeSymbols;
using emberline::testing::runtimeSymbolsPath;
using emberline::testing::SimulatedDevice;

// Compared as whole text, both against Init's first line in this process and against the first
// line a child sends back, so a change of wording in Init has to be made here too.
constexpr const char kStartLine[] = "il2cpp_functions: Init: Initializing all IL2CPP Functions...";
constexpr const char kSuccessLine[] = "il2cpp_functions: Init: Successfully loaded all il2cpp functions!";

// The lines each step writes when it succeeds, in step order (step 8 writes
// none of its own).
const std::vector<std::string> kStepLines = {
    "Array::NewSpecific offset: ",
    "Class::Init found? offset: ",
    "MetadataCache::GetTypeInfoFromTypeIndex found? offset: ",
    "MetadataCache::GetTypeInfoFromTypeDefinitionIndex found? offset: ",
    "Type::GetName found? offset: ",
    "GenericClass::GetClass found? offset: ",
    "il2cpp_defaults found? offset: ",
};

// Uppercase digits with no 0x and no padding, so 0x1a2b becomes 1A2B. The expected offset lines
// are built by appending this to a step's prefix, so it has to match the way discovery prints its
// offsets.
std::string hex(uint64_t value) { return format("%" PRIX64, value); }

// "Loaded: " lines in the list's order, the first with dlerror's text.
std::vector<std::string> expectedLoadedLines() {
    std::vector<std::string> lines;
// The list header holds one IL2CPP_API per export, so including it under this definition appends
// one line per export in the list's own order. An entry named domain_get would give "Loaded:
// il2cpp_domain_get".
#define IL2CPP_API(result, entry, parameters) lines.push_back("Loaded: il2cpp_" #entry);
#include "il2cpp-api-list.hpp"
#undef IL2CPP_API
    lines.front() += ", error: (null)";
    // The two const entries come after the whole list, so an export added to the list moves them
    // down and raises the total by one.
    lines.push_back("Loaded: il2cpp_class_get_type CONST VERSION!");
    lines.push_back("Loaded: il2cpp_class_get_name CONST VERSION!");
    return lines;
}

class Il2CppFunctionsBinding : public testing::Test {
protected:
    // A failed assertion here keeps the test body from running. The log is cleared last, so that
    // whatever opening and starting the runtime wrote is not counted among Init's lines.
    void SetUp() override {
        ASSERT_EQ(device_.error(), "");
        ASSERT_TRUE(device_.openRuntime(true)) << device_.error();
        clearLog();
    }

    SimulatedDevice device_{runtimeLibraryPath("il2cpp")};
};

TEST_F(Il2CppFunctionsBinding, InitWritesTheStartTheBindingTheDiscoveryAndTheSuccessInOrder) {
    il2cpp_functions::Init();
    std::vector<LogLine> lines = logLines();
    std::vector<std::string> loaded = expectedLoadedLines();
    // 200 exports from the list plus the two const entries. The fixed number notices an export
    // dropped from the list, which the comparison below cannot, since its expectation comes from
    // the same list.
    ASSERT_EQ(loaded.size(), 202u);
    // One start line, 202 loaded lines and seven step lines make 210, and the success line must
    // follow, so at least 211 are needed. This also keeps the indexing below in range.
    ASSERT_GT(lines.size(), 1 + loaded.size() + kStepLines.size());
    EXPECT_EQ(lines.front().text, kStartLine);
    for (size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_EQ(lines[1 + i].text, loaded[i]);
        EXPECT_EQ(lines[1 + i].priority, 4) << loaded[i];
    }
    EXPECT_EQ(lines.back().text, kSuccessLine);
    EXPECT_EQ(lines.back().priority, 4);
    // Between them only discovery's lines (debug, and the decoder's warnings for
    // words it does not classify), with each step's line in order.
    size_t nextStep = 0;
    // Starts at index 203, just past the start line and the loaded lines, and stops before the
    // last line, which is the success line already checked.
    for (size_t i = 1 + loaded.size(); i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].priority == 3 || lines[i].priority == 5) << lines[i].text;
        // The counter moves only when the next expected prefix turns up, and other lines are
        // passed over. A step that is missing or logged too early holds it back, so it ends below
        // seven.
        if (nextStep < kStepLines.size() && lines[i].text.starts_with(kStepLines[nextStep])) ++nextStep;
    }
    EXPECT_EQ(nextStep, kStepLines.size());
    EXPECT_TRUE(il2cpp_functions::initialized);
    EXPECT_TRUE(il2cpp_functions::EnsureBound("test"));
}

TEST_F(Il2CppFunctionsBinding, ASecondInitWritesNothingAndChangesNothing) {
    il2cpp_functions::Init();
    // Taken between the two calls, so the comparison at the end shows any entry that the second
    // Init rewrote. Clearing the log afterwards leaves only what the second Init and EnsureBound
    // write.
    emberline::testing::TableSnapshot bound = emberline::testing::snapshotTable();
    clearLog();
    il2cpp_functions::Init();
    EXPECT_TRUE(il2cpp_functions::EnsureBound("test"));
    EXPECT_EQ(logTexts(), std::vector<std::string>{});
    EXPECT_EQ(emberline::testing::snapshotTable(), bound);
}

TEST_F(Il2CppFunctionsBinding, EveryExportIsBoundAndTheConstEntriesAreTheSameExports) {
    il2cpp_functions::Init();
    namespace f = il2cpp_functions;
// Both checks are needed: dlsym returns null for a name the library does not export, and a null
// entry would then compare equal to it. The second check rules that out.
#define IL2CPP_API(result, entry, parameters)                                                                \
    EXPECT_EQ(reinterpret_cast<void*>(f::entry), dlsym(device_.handle(), "il2cpp_" #entry)) << #entry;       \
    EXPECT_NE(reinterpret_cast<void*>(f::entry), nullptr) << #entry;
#include "il2cpp-api-list.hpp"
#undef IL2CPP_API
    // The const entries have function types of their own, so the addresses are compared as void
    // pointers.
    EXPECT_EQ(reinterpret_cast<void*>(f::class_get_type_const), reinterpret_cast<void*>(f::class_get_type));
    EXPECT_EQ(reinterpret_cast<void*>(f::class_get_name_const), reinterpret_cast<void*>(f::class_get_name));
}

// Each discovered entry is the stand-in's symbol of that name, read from the
// library file, and its line prints exactly that offset.
TEST_F(Il2CppFunctionsBinding, DiscoveryFindsEachEntryAtTheStandInsSymbol) {
    RuntimeSymbols symbols = RuntimeSymbols::read(runtimeSymbolsPath("il2cpp"));
    ASSERT_FALSE(symbols.empty());
    il2cpp_functions::Init();
    // The table holds addresses in the loaded library while the symbol file holds offsets, so the
    // base is subtracted before comparing. With a base of 0x7000000000, an entry at 0x7000012340
    // has to match a symbol at 0x12340.
    uintptr_t base = emberline::memory::runtimeBase();
    ASSERT_NE(base, 0u);
    // The entry is looked up in the table snapshot and the symbol in the symbol file. The two
    // names may differ, as with _Type_GetName_ and Type_GetName, so both are spelled out.
    struct Case {
        const char* entry;
        const char* symbol;
        const char* line; // the step's line, or null
    };
    const Case cases[] = {
        {"Class_Init", "Class_Init", "Class::Init found? offset: "},
        {"MetadataCache_GetTypeInfoFromTypeIndex", "MetadataCache_GetTypeInfoFromTypeIndex",
         "MetadataCache::GetTypeInfoFromTypeIndex found? offset: "},
        {"MetadataCache_GetTypeInfoFromTypeDefinitionIndex",
         "MetadataCache_GetTypeInfoFromTypeDefinitionIndex",
         "MetadataCache::GetTypeInfoFromTypeDefinitionIndex found? offset: "},
        {"_Type_GetName_", "Type_GetName", "Type::GetName found? offset: "},
        {"GenericClass_GetClass", "GenericClass_GetClass", "GenericClass::GetClass found? offset: "},
        {"defaults", "il2cpp_defaults", "il2cpp_defaults found? offset: "},
        {"s_GlobalMetadataHeaderPtr", "s_GlobalMetadataHeader", nullptr},
        {"s_Il2CppMetadataRegistrationPtr", "s_Il2CppMetadataRegistration", nullptr},
        {"s_GlobalMetadataPtr", "s_GlobalMetadata", nullptr},
    };
    emberline::testing::TableSnapshot table = emberline::testing::snapshotTable();
    for (const Case& c : cases) {
        auto symbol = symbols.find(c.symbol);
        ASSERT_TRUE(symbol) << c.symbol;
        auto entry =
            std::find_if(table.begin(), table.end(), [&](auto& named) { return named.first == c.entry; });
        ASSERT_NE(entry, table.end()) << c.entry;
        EXPECT_EQ(entry->second - base, symbol->address) << c.entry;
        // The last three cases have no line of their own, and for them the address comparison
        // above is the whole check.
        if (c.line != nullptr)
            EXPECT_TRUE(emberline::testing::logContains(c.line + hex(symbol->address))) << c.line;
    }
    // This function has no row among the cases above, so its offset is checked only through the
    // line that the first step logs.
    auto arrayNewSpecific = symbols.find("Array_NewSpecific");
    ASSERT_TRUE(arrayNewSpecific);
    EXPECT_TRUE(
        emberline::testing::logContains("Array::NewSpecific offset: " + hex(arrayNewSpecific->address)));
}

// Discovery over the same library read as a file finds the same offsets.
TEST_F(Il2CppFunctionsBinding, DiscoveryOverTheLibraryFileFindsWhatTheGameFinds) {
    il2cpp_functions::Init();
    emberline::testing::TableSnapshot table = emberline::testing::snapshotTable();
    uintptr_t base = emberline::memory::runtimeBase();
    FileImage image = FileImage::read(runtimeLibraryPath("il2cpp"));
    ASSERT_TRUE(image.ok()) << image.error();
    DiscoveryReport report;
    // With OnFailure::Report a broken shape comes back in the report and the caller goes on,
    // whereas Init ends the process at the same point.
    emberline::binding::Discover(CodeView::file(image), OnFailure::Report, report);
    EXPECT_TRUE(report.complete);
    EXPECT_EQ(report.problem, DiscoveryProblem::None);
    for (int i = 0; i < emberline::binding::kDiscoveredEntryCount; ++i) {
        auto entry = static_cast<DiscoveredEntry>(i);
        std::string name = emberline::binding::discoveredEntryName(entry);
        auto bound =
            std::find_if(table.begin(), table.end(), [&](auto& named) { return named.first == name; });
        ASSERT_NE(bound, table.end()) << name;
        // Each address is made relative to its own base, the file image's on one side and the
        // loaded library's on the other. The raw addresses need not agree, only the offsets.
        EXPECT_EQ(report.at(entry) - image.base(), bound->second - base) << name;
    }
}

// The game's view counts offsets from the library it was made for, as the
// loader mapped it, not from whichever library the device's path names: a
// second runtime loaded beside the device's gets offsets of its own.
TEST_F(Il2CppFunctionsBinding, TheGamesViewCountsFromTheLibraryItWasMadeFor) {
    const std::string other = "il2cpp-real-shapes";
    RuntimeSymbols symbols = RuntimeSymbols::read(runtimeSymbolsPath(other));
    auto classInit = symbols.find("Class_Init");
    ASSERT_TRUE(classInit);
    void* handle = dlopen(runtimeLibraryPath(other).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    Dl_info info;
    ASSERT_NE(dladdr(dlsym(handle, "il2cpp_init"), &info), 0);
    CodeView view = CodeView::process(handle);
    EXPECT_EQ(view.base(), reinterpret_cast<uintptr_t>(info.dli_fbase));
    DiscoveryReport report;
    emberline::binding::Discover(view, OnFailure::Report, report);
    EXPECT_EQ(report.at(DiscoveredEntry::Class_Init) - view.base(), classInit->address);
    EXPECT_TRUE(emberline::testing::logContains("Class::Init found? offset: " + hex(classInit->address)));
    dlclose(handle);
}

// A variant's run of Init in a child process: its log lines as they were
// written, what `initialized` held when it stopped, and how it ended.
struct ChildRun {
    struct Line {
        uint64_t microseconds;
        int priority;
        std::string text;
    };
    std::vector<Line> lines;
    std::string initialized; // "0" or "1" when it terminated, empty if it did not
    std::string stored;      // per discovered entry, in discovery's order: "1" when the table holds it
    std::map<std::string, std::string> offsets; // after a complete Init: entry to offset (hex)
    int status = 0;
};

// A global because a terminate handler takes no arguments. The child sets it to the pipe's write
// end before it installs the handler; in the parent it stays -1.
int childOutput = -1;

// Runs in the child as its terminate handler, which must not return. It sends two marker lines up
// the pipe and then aborts, so the parent sees SIGABRT. The leading # tells these lines from log
// lines, which begin with a number.
[[noreturn]] void reportAndAbort() {
    std::string line = std::string("# initialized=") + (il2cpp_functions::initialized ? "1" : "0") + "\n";
    using namespace il2cpp_functions;
    // The order has to be that of DiscoveredEntry, because the parent compares the character at
    // position i with the step of entry i.
    const bool stored[] = {Class_Init != nullptr,
                           MetadataCache_GetTypeInfoFromTypeIndex != nullptr,
                           MetadataCache_GetTypeInfoFromTypeDefinitionIndex != nullptr,
                           _Type_GetName_ != nullptr,
                           GenericClass_GetClass != nullptr,
                           defaults != nullptr,
                           s_GlobalMetadataHeaderPtr != nullptr,
                           s_Il2CppMetadataRegistrationPtr != nullptr,
                           s_GlobalMetadataPtr != nullptr};
    // Catches an entry added to or removed from the enumeration, but not two entries in the wrong
    // order.
    static_assert(std::size(stored) == emberline::binding::kDiscoveredEntryCount);
    line += "# stored=";
    for (bool entry : stored)
        line += entry ? '1' : '0';
    line += "\n";
    // Written straight to the descriptor, since abort does not flush stdio buffers. A failed write
    // needs no handling here: the parent then finds the fields empty and its comparison fails.
    ssize_t ignored = write(childOutput, line.data(), line.size());
    (void)ignored;
    std::abort();
}

ChildRun runInitInChild(const SimulatedDevice& device) {
    ChildRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        childOutput = pipeFds[1];
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        void* handle = dlopen(device.runtimePath().c_str(), RTLD_NOW | RTLD_GLOBAL);
        auto init = handle ? reinterpret_cast<int (*)(const Il2CppChar*)>(dlsym(handle, "il2cpp_init_utf16"))
                           : nullptr;
        if (init == nullptr || init(u"IL2CPP Root Domain") != 1) _exit(3);
        emberline::testing::setLogMirror(childOutput);
        std::set_terminate(reportAndAbort);
        il2cpp_functions::Init();
        // What the table holds, as offsets from the runtime's base.
        std::string line = "# offsets=";
        for (const auto& [name, address] : emberline::testing::snapshotTable())
            if (name == "Class_Init" || name == "MetadataCache_GetTypeInfoFromTypeIndex" ||
                name == "MetadataCache_GetTypeInfoFromTypeDefinitionIndex" || name == "_Type_GetName_" ||
                name == "GenericClass_GetClass" || name == "defaults" || name.starts_with("s_Global") ||
                name == "s_Il2CppMetadataRegistrationPtr")
                line += name + ":" + hex(address - emberline::memory::runtimeBase()) + " ";
        line += "\n";
        ssize_t ignored = write(childOutput, line.data(), line.size());
        (void)ignored;
        _exit(0);
    }
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    waitpid(child, &run.status, 0);
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);) {
        if (line.starts_with("# initialized=")) {
            run.initialized = line.substr(line.find('=') + 1);
            continue;
        }
        if (line.starts_with("# stored=")) {
            run.stored = line.substr(line.find('=') + 1);
            continue;
        }
        if (line.starts_with("# offsets=")) {
            std::istringstream entries(line.substr(line.find('=') + 1));
            for (std::string entry; entries >> entry;)
                run.offsets[entry.substr(0, entry.find(':'))] = entry.substr(entry.find(':') + 1);
            continue;
        }
        std::istringstream fields(line);
        ChildRun::Line parsed;
        fields >> parsed.microseconds >> parsed.priority;
        fields.get();
        std::getline(fields, parsed.text);
        run.lines.push_back(parsed);
    }
    return run;
}

// The step counts from 1 in the order of kStepLines, with step 8 after them, and is the first step
// that fails.
struct BrokenVariant {
    std::string library;
    int step;
    DiscoveryProblem problem;
};

// GoogleTest finds this by argument-dependent lookup and shows the library's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const BrokenVariant& variant, std::ostream* out) { *out << variant.library; }

class Il2CppFunctionsBrokenVariant : public testing::TestWithParam<BrokenVariant> {};

TEST_P(Il2CppFunctionsBrokenVariant, AbortsAtItsOwnStepAndNoOther) {
    const BrokenVariant& variant = GetParam();
    // The check that stops the game is the one discovery names over the file.
    FileImage image = FileImage::read(runtimeLibraryPath(variant.library));
    ASSERT_TRUE(image.ok()) << image.error();
    DiscoveryReport report;
    emberline::binding::Discover(CodeView::file(image), OnFailure::Report, report);
    ASSERT_FALSE(report.complete);
    EXPECT_EQ(report.step, variant.step);
    EXPECT_EQ(report.problem, variant.problem);
    ASSERT_GT(report.line, 0);

    SimulatedDevice device(runtimeLibraryPath(variant.library));
    ASSERT_EQ(device.error(), "");
    ChildRun run = runInitInChild(device);
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGABRT)
        << "the process ends through std::terminate, status " << run.status;
    EXPECT_EQ(run.initialized, "0");
    // The entries of the steps before it stay stored in the table; the later
    // ones were never found.
    std::string storedBefore;
    // One character per entry, 1 for those found in an earlier step. If the entries' steps follow
    // kStepLines, a break at step 4 leaves Class_Init and MetadataCache_GetTypeInfoFromTypeIndex,
    // which gives 110000000.
    for (int i = 0; i < emberline::binding::kDiscoveredEntryCount; ++i)
        storedBefore +=
            emberline::binding::discoveredEntryStep(static_cast<DiscoveredEntry>(i)) < variant.step ? '1'
                                                                                                    : '0';
    EXPECT_EQ(run.stored, storedBefore);
    // Guards the index size() - 2 further down, which would wrap around with fewer than two lines.
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines.front().text, kStartLine);

    // The steps before it are logged, its own line and the later ones never.
    auto logged = [&](const std::string& prefix) {
        return std::any_of(run.lines.begin(), run.lines.end(),
                           [&](const ChildRun::Line& line) { return line.text.starts_with(prefix); });
    };
    // Steps count from 1 and the vector from 0, hence the - 1. For a break at step 4 the prefixes
    // of steps 1 to 3 must be present and those of 4 to 7 absent.
    for (int step = 1; step <= static_cast<int>(kStepLines.size()); ++step)
        EXPECT_EQ(logged(kStepLines[step - 1]), step < variant.step) << "step " << step;
    EXPECT_FALSE(logged(kSuccessLine));

    // The last two lines are the abort's, about 100 ms apart.
    const std::string aborting =
        "Aborting at shared/utils/il2cpp-functions.cpp:" + std::to_string(report.line);
    const ChildRun::Line& first = run.lines[run.lines.size() - 2];
    const ChildRun::Line& second = run.lines.back();
    EXPECT_EQ(first.text, aborting);
    EXPECT_EQ(second.text, aborting);
    EXPECT_EQ(first.priority, 7);
    EXPECT_EQ(second.priority, 7);
    // An unsigned difference: if the second time were the earlier one, it would wrap to a huge
    // value and fail the upper bound. The bounds are 100 ms and one second, which leaves room for
    // a slow machine.
    uint64_t apart = second.microseconds - first.microseconds;
    EXPECT_GE(apart, 100000u);
    EXPECT_LT(apart, 1000000u);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, Il2CppFunctionsBrokenVariant,
    testing::Values(BrokenVariant{"il2cpp-no-leading-branch", 1, DiscoveryProblem::NoLeadingBranch},
                    BrokenVariant{"il2cpp-leading-immediate", 1, DiscoveryProblem::NoLeadingBranch},
                    BrokenVariant{"il2cpp-missing-call", 2, DiscoveryProblem::NoCall},
                    BrokenVariant{"il2cpp-too-few-branches", 4, DiscoveryProblem::TooFewBranches},
                    BrokenVariant{"il2cpp-return-before-load", 7, DiscoveryProblem::ReturnBeforeLoad},
                    BrokenVariant{"il2cpp-table-outside", 6, DiscoveryProblem::OutsideLibrary}),
    [](const testing::TestParamInfo<BrokenVariant>& info) {
        std::string name = info.param.library;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

// A return before the load writes the walk's two lines and pauses before the
// abort's first pause.
TEST(Il2CppFunctionsReturnBeforeLoad, WritesTheWalksTwoLinesAtTheReturn) {
    RuntimeSymbols symbols = RuntimeSymbols::read(runtimeSymbolsPath("il2cpp-return-before-load"));
    auto runtimeInit = symbols.find("Runtime_Init");
    ASSERT_TRUE(runtimeInit);
    SimulatedDevice device(runtimeLibraryPath("il2cpp-return-before-load"));
    ChildRun run = runInitInChild(device);
    auto breaking = std::find_if(run.lines.begin(), run.lines.end(), [](const ChildRun::Line& line) {
        return line.text.starts_with("Breaking on offset ");
    });
    ASSERT_NE(breaking, run.lines.end());
    uint64_t offset =
        std::stoull(breaking->text.substr(std::string("Breaking on offset ").size()), nullptr, 16);
    EXPECT_GE(offset, runtimeInit->address);
    EXPECT_LT(offset, runtimeInit->address + runtimeInit->size);
    EXPECT_EQ(breaking->priority, 3);
    ASSERT_NE(breaking + 1, run.lines.end());
    EXPECT_EQ(breaking[1].text, "Only found 0 instructions matching this predicate!");
    EXPECT_EQ(breaking[1].priority, 6);
    // Then the one error line that names the step and the doctor, and the abort.
    ASSERT_GE(run.lines.end() - breaking, 4);
    EXPECT_TRUE(
        breaking[2].text.starts_with("il2cpp_functions: Init: discovery step 7 found nothing that passes "
                                     "its checks: it looked for il2cpp_defaults"))
        << breaking[2].text;
    EXPECT_NE(breaking[2].text.find("emberline-doctor"), std::string::npos) << breaking[2].text;
    EXPECT_EQ(breaking[2].priority, 6);
    EXPECT_TRUE(breaking[3].text.starts_with("Aborting at "));
    EXPECT_GE(breaking[3].microseconds - breaking[1].microseconds, 110000u)
        << "10 ms, then the abort's 100 ms";
}

// Each entry of the table and the stand-in's symbol it must be.
const std::pair<const char*, const char*> kEntrySymbols[] = {
    {"Class_Init", "Class_Init"},
    {"MetadataCache_GetTypeInfoFromTypeIndex", "MetadataCache_GetTypeInfoFromTypeIndex"},
    {"MetadataCache_GetTypeInfoFromTypeDefinitionIndex", "MetadataCache_GetTypeInfoFromTypeDefinitionIndex"},
    {"_Type_GetName_", "Type_GetName"},
    {"GenericClass_GetClass", "GenericClass_GetClass"},
    {"defaults", "il2cpp_defaults"},
    {"s_GlobalMetadataHeaderPtr", "s_GlobalMetadataHeader"},
    {"s_Il2CppMetadataRegistrationPtr", "s_Il2CppMetadataRegistration"},
    {"s_GlobalMetadataPtr", "s_GlobalMetadata"},
};

// Runs Init over the stand-in variant in a child: it completes, and every
// entry is at its symbol.
void initFindsEveryEntry(const std::string& runtime, RuntimeSymbols& symbols, ChildRun& run) {
    symbols = RuntimeSymbols::read(runtimeSymbolsPath(runtime));
    ASSERT_FALSE(symbols.empty());
    SimulatedDevice device(runtimeLibraryPath(runtime));
    ASSERT_EQ(device.error(), "");
    run = runInitInChild(device);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
    for (const auto& [entry, name] : kEntrySymbols) {
        auto symbol = symbols.find(name);
        ASSERT_TRUE(symbol) << name;
        EXPECT_EQ(run.offsets[entry], hex(symbol->address)) << entry;
    }
}

// The shapes compiled runtime code has where the walks' counts do not fit:
// the game's own discovery finds every entry by its other routes, and the
// content checks refuse the variables the walks land on.
TEST(Il2CppFunctionsRealShapes, TheGameFindsEachEntryWhereTheWalksCountsDoNotFit) {
    RuntimeSymbols symbols;
    ChildRun run;
    ASSERT_NO_FATAL_FAILURE(initFindsEveryEntry("il2cpp-real-shapes", symbols, run));
    auto logged = [&](const std::string& part) {
        return std::any_of(run.lines.begin(), run.lines.end(), [&](const ChildRun::Line& line) {
            return line.text.find(part) != std::string::npos;
        });
    };
    auto lock = symbols.find("s_RuntimeInitLock");
    ASSERT_TRUE(lock);
    // The walk lands on the lock; what it holds (a record that does not fit
    // where it lies, or a wrong corlib) refuses it.
    EXPECT_TRUE(logged("il2cpp_defaults: the address formed after the first load of the third call of "
                       "il2cpp_init_utf16 at " +
                       hex(lock->address) + ": "));
    EXPECT_TRUE(logged("il2cpp_defaults found by the record the start-up fills from its first field"));
    // The third ADRP is the metadata lock: by what it holds it is no header.
    auto metadataLock = symbols.find("s_MetadataCacheLock");
    ASSERT_TRUE(metadataLock);
    EXPECT_TRUE(logged(
        "s_GlobalMetadataHeader: the third, fourth or fifth ADRP of the class of a type definition at " +
        hex(metadataLock->address) + ": it "));
    EXPECT_TRUE(logged("GenericClass::GetClass found by the switch on the type's code as the code reads it"));
    EXPECT_TRUE(logged(
        "s_Il2CppMetadataRegistration found by how the class of a type definition reads the metadata"));
}

// The type-index lookup inlined into the custom attribute test, as compilers
// have it at -O2 and -O3: the walk's first call there is Class::FromIl2CppType,
// which the game refuses as a function it knows, and it finds the lookup
// itself by looking through the code.
TEST(Il2CppFunctionsInlinedLookup, TheGameFindsTheLookupWhereTheAttributeTestHasItInlined) {
    RuntimeSymbols symbols;
    ChildRun run;
    ASSERT_NO_FATAL_FAILURE(initFindsEveryEntry("il2cpp-inlined-lookup", symbols, run));
    auto logged = [&](const std::string& text) {
        return std::any_of(run.lines.begin(), run.lines.end(),
                           [&](const ChildRun::Line& line) { return line.text == text; });
    };
    auto classFromType = symbols.find("Class_FromIl2CppType");
    auto lookup = symbols.find("MetadataCache_GetTypeInfoFromTypeIndex");
    ASSERT_TRUE(classFromType && lookup);
    EXPECT_TRUE(logged("MetadataCache::GetTypeInfoFromTypeIndex: the first call behind "
                       "il2cpp_custom_attrs_has_attr at " +
                       hex(classFromType->address) + ": it is another function the binding knows"));
    EXPECT_TRUE(logged("MetadataCache::GetTypeInfoFromTypeIndex found by the only function that takes an "
                       "index and calls Class::FromIl2CppType near its start"));
    EXPECT_TRUE(logged("MetadataCache::GetTypeInfoFromTypeIndex found? offset: " + hex(lookup->address)));
}

// Where the code reads the header from a variable that holds none, the game
// refuses it and stores no header; the registration is stored all the same,
// not checked against the refused record.
TEST(Il2CppFunctionsHeaderDecoy, TheRegistrationIsStoredWithoutAHeader) {
    RuntimeSymbols symbols = RuntimeSymbols::read(runtimeSymbolsPath("il2cpp-header-decoy"));
    auto decoy = symbols.find("s_MetadataDecoy");
    auto registration = symbols.find("s_Il2CppMetadataRegistration");
    auto metadata = symbols.find("s_GlobalMetadata");
    ASSERT_TRUE(decoy && registration && metadata);
    SimulatedDevice device(runtimeLibraryPath("il2cpp-header-decoy"));
    ASSERT_EQ(device.error(), "");
    ChildRun run = runInitInChild(device);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
    EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [&](const ChildRun::Line& line) {
        return line.text.starts_with(
            "s_GlobalMetadataHeader: the third, fourth or fifth ADRP of the class of a "
            "type definition at " +
            hex(decoy->address) + ": it does not point at the metadata's sanity word");
    }));
    EXPECT_NE(run.offsets["s_GlobalMetadataHeaderPtr"], hex(decoy->address));
    EXPECT_EQ(run.offsets["s_Il2CppMetadataRegistrationPtr"], hex(registration->address));
    EXPECT_EQ(run.offsets["s_GlobalMetadataPtr"], hex(metadata->address));
}

// The looked-for lookup built with branch protection opens with PACIASP or
// BTI c before its frame: the entry is its first word, so that calling it
// signs the return address it authenticates on the way out.
TEST(Il2CppFunctionsInlinedLookup, TheLookupFoundStartsAtTheHintItOpensWith) {
    for (const char* runtime : {"il2cpp-signed-lookup", "il2cpp-landing-lookup"}) {
        SCOPED_TRACE(runtime);
        RuntimeSymbols symbols;
        ChildRun run;
        initFindsEveryEntry(runtime, symbols, run);
    }
}

} // namespace
