// The runtime binding's table, its initialisation and the discovery of the
// runtime's unexported functions and data by following its machine code.

#include "il2cpp-functions.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "a64/classes.hpp"
#include "a64/fields.hpp"
#include "device-paths.hpp"
#include "il2cpp-functions/code-reading.hpp"
#include "il2cpp-functions/file-image.hpp"
#include "instruction-parsing.hpp"
#include "instruction-parsing/kinds.hpp"
#include "logging.hpp"
#include "memory-utils.hpp"

namespace il2cpp_functions {

#define IL2CPP_API(result, entry, parameters) result(*entry) parameters = nullptr;
#include "il2cpp-api-list.hpp"
#undef IL2CPP_API

const Il2CppType* (*class_get_type_const)(const Il2CppClass* klass) = nullptr;
const char* (*class_get_name_const)(const Il2CppClass* klass) = nullptr;

bool (*Class_Init)(Il2CppClass* klass) = nullptr;
Il2CppClass* (*MetadataCache_GetTypeInfoFromTypeIndex)(TypeIndex index) = nullptr;
Il2CppClass* (*MetadataCache_GetTypeInfoFromTypeDefinitionIndex)(TypeDefinitionIndex index) = nullptr;
Il2CppTypeNameResult (*_Type_GetName_)(const Il2CppType* type, Il2CppTypeNameFormat format) = nullptr;
Il2CppClass* (*GenericClass_GetClass)(Il2CppGenericClass* genericClass) = nullptr;
const Il2CppDefaults* defaults = nullptr;
const Il2CppGlobalMetadataHeader** s_GlobalMetadataHeaderPtr = nullptr;
const Il2CppMetadataRegistration** s_Il2CppMetadataRegistrationPtr = nullptr;
const void** s_GlobalMetadataPtr = nullptr;

bool initialized = false;

} // namespace il2cpp_functions

namespace {

using emberline::binding::CodeView;
using emberline::binding::DiscoveredEntry;
using emberline::binding::DiscoveryProblem;
using emberline::binding::DiscoveryReport;
using emberline::binding::DiscoveryStep;
using emberline::binding::kDiscoveredEntryCount;
using emberline::binding::kDiscoveryCheckCount;
using emberline::binding::kDiscoveryStepCount;
using emberline::binding::OnFailure;
using enum emberline::binding::DiscoveryCheck;
namespace code_reading = emberline::binding::code;
using code_reading::Decoded;
using code_reading::Op;
using code_reading::Registers;

// RTLD_LAZY | RTLD_GLOBAL: the game has loaded the library already, so this only
// obtains a handle to it.
constexpr int kRuntimeOpenFlags = RTLD_LAZY | RTLD_GLOBAL;
static_assert(kRuntimeOpenFlags == 0x101);

// Binding pauses before discovery and before its last line.
constexpr useconds_t kBindingPauseMicroseconds = 5000;
// The pause after the two lines of a walk that met a return before its load.
constexpr useconds_t kFailedWalkPauseMicroseconds = 10000;

// The C library of the device prints "(null)" for a null string; printf may
// not be handed one.
const char* orNull(const char* text) { return text != nullptr ? text : "(null)"; }

bool isBound() {
    return std::atomic_ref<bool>(il2cpp_functions::initialized).load(std::memory_order_acquire);
}

// The steps' table, step 1 first.
struct StepRow {
    const char* startExport; // the export the step starts from, or null
    DiscoveryStep startStep; // else the earlier step whose finding it starts from
    const char* description;
};
constexpr StepRow kSteps[kDiscoveryStepCount] = {
#define EMBERLINE_STEP_ROW(name, number, fromExport, fromStep, description)                                  \
    {fromExport, DiscoveryStep::fromStep, description},
    EMBERLINE_DISCOVERY_STEPS(EMBERLINE_STEP_ROW)
#undef EMBERLINE_STEP_ROW
};
constexpr const StepRow& stepRow(int number) { return kSteps[number - 1]; }

// The table is read by number, so the steps are numbered 1, 2, ... in order;
// each starts from an export or from an earlier step.
constexpr bool stepsInOrder() {
    int expected = 0;
#define EMBERLINE_STEP_IN_ORDER(name, number, fromExport, fromStep, description)                             \
    if ((number) != ++expected) return false;                                                                \
    if ((stepRow(number).startExport == nullptr) == (DiscoveryStep::fromStep == DiscoveryStep::None) ||      \
        static_cast<int>(DiscoveryStep::fromStep) >= (number))                                               \
        return false;
    EMBERLINE_DISCOVERY_STEPS(EMBERLINE_STEP_IN_ORDER)
#undef EMBERLINE_STEP_IN_ORDER
    return true;
}
static_assert(stepsInOrder());

// One discovery run: where it reads, what it does on a failed step, and
// where it writes.
struct Run {
    const CodeView& view;
    OnFailure onFailure;
    DiscoveryReport& report;
    emberline::binding::DiscoveryStore onStore;

    Run(const CodeView& where, OnFailure failure, DiscoveryReport& into,
        emberline::binding::DiscoveryStore stored)
        : view(where), onFailure(failure), report(into), onStore(stored) {}

    int step = 0;                                 // the step running
    bool succeeded[kDiscoveryStepCount + 1] = {}; // per step, once it has run
    // The first check of the step that failed, kept while other routes look.
    DiscoveryProblem problem = DiscoveryProblem::None;
    int line = 0;
    std::string detail;

    // Functions known by their role (the implementations behind exports), none
    // of which may be stored as another entry.
    std::vector<uintptr_t> landmarks;
    uintptr_t classFromType = 0; // Class::FromIl2CppType, once found
    // Reads the running runtime's memory where it can be read (the game only).
    std::unique_ptr<emberline::memory::ReadableCopy> reader;
    uintptr_t arrayNewSpecific = 0; // Array::NewSpecific, once found

    unsigned long long offset(uintptr_t address) const {
        return static_cast<unsigned long long>(address - view.base());
    }
    void begin(DiscoveryStep which) {
        step = static_cast<int>(which);
        problem = DiscoveryProblem::None;
        line = 0;
        detail.clear();
        if (report.problem == DiscoveryProblem::None) report.step = step;
    }
    // The export the running step starts from.
    const char* startExport() const { return stepRow(step).startExport; }
    // A walk's check failed: the first one of the step is kept for the report.
    bool miss(DiscoveryProblem what, int at, const std::string& text) {
        if (problem == DiscoveryProblem::None) {
            problem = what;
            line = at;
            detail = text;
        }
        return false;
    }
    void store(DiscoveredEntry entry, uintptr_t address, const char* route, unsigned checks) {
        auto i = static_cast<int>(entry);
        report.found[i] = address;
        report.route[i] = route;
        report.checks[i] = checks;
        if (onStore != nullptr) onStore(report);
    }
    // The step's first failed check, for the report.
    void recordOutcome() {
        DiscoveryReport::StepOutcome& outcome = report.steps[step];
        outcome.problem = problem;
        outcome.line = line;
        std::snprintf(outcome.detail, sizeof outcome.detail, "%s", detail.c_str());
    }
    // Nothing passed: the game stops here, naming the step; a report goes on.
    bool stepFails(int at, DiscoveryProblem fallback, const std::string& text) {
        if (problem == DiscoveryProblem::None) miss(fallback, at, text);
        recordOutcome();
        if (report.problem == DiscoveryProblem::None) {
            report.step = step;
            report.problem = problem;
            report.line = line;
            std::snprintf(report.detail, sizeof report.detail, "%s", detail.c_str());
        }
        if (onFailure == OnFailure::Abort) {
            LOG_ERROR(
                "il2cpp_functions: Init: discovery step %d found nothing that passes its checks: it looked "
                "for %s%s%s; emberline-doctor on the game's libil2cpp.so tells more",
                step, emberline::binding::discoveryStepDescription(step), detail.empty() ? "" : "; met ",
                detail.c_str());
            safeAbort(__FILE__, line);
        }
        return false;
    }
};

// A check of a walk: when it fails, the walk has no candidate and the step's
// other routes look. `detail` (what was met instead) is evaluated on failure
// only.
#define DISCOVERY_CHECK(run, condition, problem, detail)                                                     \
    do {                                                                                                     \
        if (!(condition)) return (run).miss(DiscoveryProblem::problem, __LINE__, detail);                    \
    } while (false)

const int32_t* code(uintptr_t address) { return reinterpret_cast<const int32_t*>(address); }

// The word at `address`, which the caller has checked lies in the library.
uint32_t wordAt(uintptr_t address) {
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(address), sizeof word);
    return word;
}

// How far a walk reads at most, in words: a function's prologue and its tests,
// or a whole function.
constexpr int kShortWalk = 96;
constexpr int kFunctionWalk = 2048;

// Reads forward from `start` through the code, at most `limit` words, with the
// registers as the function was entered. `visit(inst, regs, pc)` sees each
// instruction before it takes effect and gives 1 (yes, stop), -1 (no, stop) or
// 0 (go on). Gives the answer, or 0 when the walk ran out or left the code.
//
// Code after a return or an unconditional branch is reached by a branch from
// earlier on: the walk goes on with the caller-saved registers as the function
// was entered (the callee-saved ones kept), or, `fromConditional`, with all as
// they were at the last conditional branch (an early exit laid out before the
// rest, as GCC does; it costs a copy at each conditional branch).
template <typename Visit>
int walk(const CodeView& view, uintptr_t start, int limit, const Registers& entry, Visit visit,
         bool fromConditional = false) {
    Registers regs = entry;
    std::optional<Registers> atConditional;
    for (int i = 0; i < limit; ++i) {
        uintptr_t pc = start + 4 * static_cast<uintptr_t>(i);
        if (!view.inCode(pc, 4)) return 0;
        Decoded inst = code_reading::decode(wordAt(pc), pc);
        if (int answer = visit(inst, regs, pc); answer != 0) return answer;
        regs.apply(inst);
        if (fromConditional &&
            (inst.op == Op::CondBranch || inst.op == Op::CompareBranch || inst.op == Op::TestBranch)) {
            atConditional = regs;
        } else if (inst.op == Op::Return || inst.op == Op::Branch || inst.op == Op::BranchReg) {
            if (atConditional)
                regs = *atConditional;
            else
                regs.resume(entry);
        }
    }
    return 0;
}

// Whether a return comes before the code ends: the searches that decode word
// after word up to a return may start there.
bool returnsWithinCode(const CodeView& view, uintptr_t start) {
    uintptr_t end = view.codeEnd(start);
    for (uintptr_t pc = start; pc + 4 <= end; pc += 4)
        if (code_reading::isReturn(wordAt(pc))) return true;
    return false;
}

bool holds(const Registers& regs, unsigned first, unsigned last, unsigned argument) {
    for (unsigned reg = first; reg <= last; ++reg)
        if (regs[reg].isArgument(argument)) return true;
    return false;
}

bool usesAsBase(const Decoded& inst, const Registers& regs, unsigned argument) {
    switch (inst.op) {
    case Op::Load:
    case Op::LoadPair:
    case Op::Store:
    case Op::StorePair:
    case Op::LoadRegOffset:
        return inst.rn != 31 && regs[inst.rn].isArgument(argument);
    default:
        return false;
    }
}

// What a function does with its argument, as its role implies.
enum class Role {
    Pointer, // reads through its first argument (a class, a generic class)
    Index,   // takes its first argument as a number (compares it, indexes with it)
    Result,  // returns a record through the result slot x8 (a string by value)
};

const char* roleText(Role role) {
    switch (role) {
    case Role::Pointer:
        return "it does not read through its first argument";
    case Role::Index:
        return "it does not take its first argument as a number";
    case Role::Result:
        return "it does not fill a result through x8";
    }
    return "";
}

// `strict`: an index must be used as a number before it is passed on (the
// evidence a route that looks through all the code needs).
bool hasShape(const CodeView& view, uintptr_t function, Role role, bool strict) {
    unsigned argument = role == Role::Result ? 8 : 0;
    // The result slot moved back into x8 from where it was kept: handed on as
    // the callee's own slot (x8 as it came says nothing, nearly every call has it).
    bool slotMovedIntoX8 = false;
    return walk(view, function, kShortWalk, Registers(),
                [&](const Decoded& inst, const Registers& regs, uintptr_t) {
                    if (!holds(regs, 0, 28, argument)) return -1; // lost before any use
                    if (inst.op == Op::MovReg && inst.rd == 8)
                        slotMovedIntoX8 = inst.rm != 31 && regs[inst.rm].isArgument(argument);
                    switch (inst.op) {
                    case Op::Return:
                        slotMovedIntoX8 = false;
                        return 0; // the code after it is reached from the start
                    case Op::Branch:
                        // A branch within the function's own first words
                        // goes on there; another is a tail call.
                        if (inst.target > function && inst.target < function + 4 * kShortWalk) {
                            slotMovedIntoX8 = false;
                            return 0;
                        }
                        [[fallthrough]];
                    case Op::Call:
                    case Op::CallReg:
                        // Passed on to another function (an index must be
                        // tested first: a lookup checks its index itself), or
                        // kept across a call (taking a lock first) for later.
                        // The result slot is passed on copied into an
                        // argument register, or moved back into x8.
                        if (role == Role::Result ? holds(regs, 0, 7, argument) ||
                                                       (slotMovedIntoX8 && regs[8].isArgument(argument))
                                                 : holds(regs, 0, 8, argument))
                            return role != Role::Index || !strict ? 1 : -1;
                        return inst.op != Op::Branch && holds(regs, 19, 28, argument) ? 0 : -1;
                    case Op::CompareImm:
                    case Op::CompareReg:
                        // An index is a 32-bit number.
                        if (role == Role::Index && !inst.wide &&
                            (regs[inst.rn].isArgument(0) ||
                             (inst.op == Op::CompareReg && regs[inst.rm].isArgument(0))))
                            return 1;
                        return 0;
                    case Op::TestBranch:
                        return role == Role::Index && regs[inst.rd].isArgument(0) ? 1 : 0;
                    case Op::LoadRegOffset:
                        // An index is a 32-bit number.
                        if (role == Role::Index && !inst.wide && regs[inst.rm].isArgument(0)) return 1;
                        break;
                    default:
                        break;
                    }
                    if (usesAsBase(inst, regs, argument)) {
                        if (role == Role::Index) return -1;
                        if (role == Role::Pointer) return 1;
                        return inst.op == Op::Store || inst.op == Op::StorePair ? 1 : 0;
                    }
                    return 0;
                }) == 1;
}

// The names of the checks, for the report.
constexpr const char* kCheckNames[kDiscoveryCheckCount] = {
    "code segment", "aligned", "distinct", "code shape", "data segment", "agrees with the code", "content"};

// Whether the entry is a function (else a variable), as the table declares it.
constexpr bool kIsFunction[kDiscoveredEntryCount] = {
#define EMBERLINE_IS_FUNCTION(name, entry, step)                                                             \
    std::is_function_v<std::remove_pointer_t<decltype(il2cpp_functions::entry)>>,
    EMBERLINE_DISCOVERED_ENTRIES(EMBERLINE_IS_FUNCTION)
#undef EMBERLINE_IS_FUNCTION
};

bool isFunctionEntry(DiscoveredEntry entry) { return kIsFunction[static_cast<int>(entry)]; }

// The checks every entry has, `why` naming the first that fails: inside an
// executable segment (a function) or a writable one (a variable), aligned for
// its kind, and distinct from the other entries of its kind (a function also
// from the functions behind the exports).
unsigned checkPlace(Run& run, DiscoveredEntry entry, uintptr_t address, std::string& why) {
    bool function = isFunctionEntry(entry);
    size_t alignment = function ? 4 : 8;
    unsigned passed = 0;
    if (address == 0 || !(function ? run.view.inCode(address, 4) : run.view.inData(address, 8))) {
        why = function ? "it lies outside the library's code" : "it lies outside the library's writable data";
        return passed;
    }
    passed |= function ? kInCode : kInData;
    if (address % alignment != 0) {
        why = function ? "it is not 4-aligned" : "it is not 8-aligned";
        return passed;
    }
    passed |= kAligned;
    if (function && std::find(run.landmarks.begin(), run.landmarks.end(), address) != run.landmarks.end()) {
        why = "it is another function the binding knows";
        return passed;
    }
    for (int i = 0; i < kDiscoveredEntryCount; ++i) {
        auto other = static_cast<DiscoveredEntry>(i);
        if (other != entry && isFunctionEntry(other) == function && run.report.found[i] == address) {
            why = std::string("it is ") + emberline::binding::discoveredEntryName(other) + " already";
            return passed;
        }
    }
    return passed | kDistinct;
}

// The checks of a function entry; `why` names the first that fails.
unsigned checkFunction(Run& run, DiscoveredEntry entry, uintptr_t address, Role role, std::string& why,
                       bool strict = false) {
    unsigned passed = checkPlace(run, entry, address, why);
    if (!why.empty()) return passed;
    if (!hasShape(run.view, address, role, strict)) {
        why = roleText(role);
        return passed;
    }
    return passed | kShape;
}

// Where the running runtime has started, its variables answer for themselves
// by what they hold: the code that reads them is read only when the walk's
// candidate fails (or where nothing runs: a file).
bool contentDecides(const Run& run) {
    return run.view.running() && il2cpp_functions::get_corlib != nullptr &&
           il2cpp_functions::get_corlib() != nullptr;
}

// Reads a record of the running runtime's memory, or nothing where it cannot be read.
template <typename Value>
std::optional<Value> readRunning(Run& run, uintptr_t address) {
    if (!run.reader) run.reader = std::make_unique<emberline::memory::ReadableCopy>();
    Value value;
    if ((*run.reader)(address, &value, sizeof value) != sizeof value) return std::nullopt;
    return value;
}

// What a variable of the running runtime holds, checked against its role;
// `why` says what is wrong. A variable the runtime has not filled yet (null)
// passes without its content checked.
bool contentFits(Run& run, DiscoveredEntry entry, uintptr_t address, bool& checked, std::string& why) {
    checked = false;
    // The variables lie in the library's writable data (checked before): read
    // in place. What they point to is read only where it can be.
    auto variable = [](uintptr_t at) {
        uintptr_t value;
        std::memcpy(&value, reinterpret_cast<const void*>(at), sizeof value);
        return value;
    };
    uintptr_t value = variable(address);
    // Once the runtime has started, its metadata variables are filled: null
    // is a wrong variable (a lock, a counter), not one still to be filled.
    if (value == 0 && entry != DiscoveredEntry::Defaults) {
        if (!contentDecides(run)) return true;
        why = "it holds null though the runtime has started";
        return false;
    }
    uintptr_t headerVariable = run.report.at(DiscoveredEntry::GlobalMetadataHeaderPtr);
    uintptr_t headerPointer = headerVariable != 0 ? variable(headerVariable) : 0;
    switch (entry) {
    case DiscoveredEntry::GlobalMetadataHeaderPtr: {
        auto record = readRunning<Il2CppGlobalMetadataHeader>(run, value);
        if (!record || static_cast<uint32_t>(record->sanity) != IL2CPP_GLOBAL_METADATA_SANITY ||
            record->version != IL2CPP_GLOBAL_METADATA_VERSION) {
            why = "it does not point at the metadata's sanity word and version 24";
            return false;
        }
        break;
    }
    case DiscoveredEntry::GlobalMetadataPtr:
        if (headerPointer == 0) return true;
        if (headerPointer != value) {
            why = "it does not hold the header's pointer";
            return false;
        }
        break;
    case DiscoveredEntry::Il2CppMetadataRegistrationPtr: {
        // Checked against the header the stored variable points to: with
        // none stored there is nothing to check against.
        if (headerPointer == 0) return true;
        auto metadata = readRunning<Il2CppGlobalMetadataHeader>(run, headerPointer);
        if (!metadata) return true;
        auto registration = readRunning<Il2CppMetadataRegistration>(run, value);
        // Every type definition has its type in the registration's list, and
        // the sizes table (where the runtime fills it) has one entry each.
        int64_t definitions = metadata->typeDefinitionsCount / IL2CPP_TYPE_DEFINITION_SIZE;
        if (!registration || registration->typesCount < definitions ||
            (registration->typeDefinitionsSizesCount != 0 &&
             registration->typeDefinitionsSizesCount != definitions)) {
            why = "its counts do not agree with the metadata's type definitions";
            return false;
        }
        break;
    }
    case DiscoveredEntry::Defaults: {
        if (!contentDecides(run)) return true;
        Il2CppDefaults record;
        if (!run.view.inData(address, sizeof record)) {
            why = "the whole record does not lie in the library's writable data";
            return false;
        }
        std::memcpy(&record, reinterpret_cast<const void*>(address), sizeof record);
        if (record.corlib != il2cpp_functions::get_corlib()) {
            why = "its corlib is not il2cpp_get_corlib()";
            return false;
        }
        // The runtime's own lookup names System.Object: no pointer of the
        // candidate is followed.
        Il2CppClass* object = il2cpp_functions::class_from_name != nullptr
                                  ? il2cpp_functions::class_from_name(record.corlib, "System", "Object")
                                  : nullptr;
        if (object == nullptr || record.object_class != object) {
            why = "its object class is not System.Object";
            return false;
        }
        break;
    }
    default:
        return true;
    }
    checked = true;
    return true;
}

// The checks of a variable entry. `shown` is what the code that reads it
// shows it to be (0 when the code shows nothing).
unsigned checkVariable(Run& run, DiscoveredEntry entry, uintptr_t address, uintptr_t shown,
                       std::string& why) {
    unsigned passed = checkPlace(run, entry, address, why);
    if (!why.empty()) return passed;
    if (shown != 0) {
        if (shown != address) {
            why = "the code that reads it shows another variable";
            return passed;
        }
        passed |= kAgrees;
    }
    if (run.view.running()) {
        bool checked = false;
        if (!contentFits(run, entry, address, checked, why)) return passed;
        if (checked) passed |= kContent;
    }
    return passed;
}

constexpr unsigned kFunctionChecks = kInCode | kAligned | kDistinct | kShape;
constexpr unsigned kVariableChecks = kInData | kAligned | kDistinct;

// A route to an entry, and whether it is the step's walk: the one written for
// the runtime build the binding was first made for, tried first. A finding of
// another route says which found it.
struct Route {
    const char* text;
    bool walk = false;
};

// The walks, one a step.
constexpr Route kClassInitWalk{"the first call of Array::NewSpecific", true};
constexpr Route kTypeIndexWalk{"the first call behind il2cpp_custom_attrs_has_attr", true};
constexpr Route kDefinitionIndexWalk{"the fifth direct branch behind il2cpp_type_get_class_or_element_class",
                                     true};
constexpr Route kGetNameWalk{"the first call of il2cpp_type_get_assembly_qualified_name", true};
constexpr Route kGetClassWalk{"the generic instance case of a table of 32-bit offsets from itself", true};
constexpr Route kDefaultsWalk{
    "the address formed after the first load of the third call of il2cpp_init_utf16", true};
constexpr Route kMetadataWalk{"the third, fourth or fifth ADRP of the class of a type definition", true};

// Stores a candidate that passed its checks (`passed`, all of them when
// `accepted`), else records the step's problem with why it failed.
bool settleCandidate(Run& run, DiscoveredEntry entry, uintptr_t address, unsigned passed, bool accepted,
                     const std::string& why, const Route& route, const char* what, int line) {
    if (!accepted) {
        char text[160];
        std::snprintf(text, sizeof text, "%s at %llX: %s", route.text, run.offset(address), why.c_str());
        LOG_DEBUG("%s: %s", what, text);
        return run.miss(DiscoveryProblem::FailsCheck, line, text);
    }
    if (!route.walk) LOG_DEBUG("%s found by %s", what, route.text);
    run.store(entry, address, route.text, passed);
    return true;
}

// Offers a function candidate: stored when it passes, else the step's problem.
bool offerFunction(Run& run, DiscoveredEntry entry, uintptr_t address, Role role, const Route& route,
                   const char* what, int line) {
    std::string why;
    unsigned passed = checkFunction(run, entry, address, role, why);
    if (!settleCandidate(run, entry, address, passed, (passed & kFunctionChecks) == kFunctionChecks, why,
                         route, what, line))
        return false;
    LOG_DEBUG("%s found? offset: %llX", what, run.offset(address));
    return true;
}

// The export's own code.
bool exportCode(Run& run, const char* name, uintptr_t& address) {
    address = reinterpret_cast<uintptr_t>(run.view.exportAddress(name));
    DISCOVERY_CHECK(run, address != 0, MissingExport, name);
    DISCOVERY_CHECK(run, address % 4 == 0 && run.view.inCode(address, 4), OutsideLibrary, name);
    return true;
}

// A function known by its role, which no entry may be.
void addLandmark(Run& run, uintptr_t function) {
    if (std::find(run.landmarks.begin(), run.landmarks.end(), function) == run.landmarks.end())
        run.landmarks.push_back(function);
}

// The B or BL an export leads with: its first instruction, or one after
// instructions that only set arguments x1 to x7 (`mov w1, #1; b
// Class::FromIl2CppType`, which gives an argument its default). Any other
// instruction first (an immediate that is no target, like SUB SP's) ends the
// search with nothing.
struct LeadingBranch {
    uintptr_t target = 0; // 0: none
    bool call = false;    // a BL
    bool first = false;   // the export's first instruction
};

LeadingBranch leadingBranch(const CodeView& view, uintptr_t address) {
    LeadingBranch found;
    walk(view, address, 4, Registers(), [&](const Decoded& inst, const Registers&, uintptr_t pc) {
        if (inst.op == Op::Branch || inst.op == Op::Call) {
            found = LeadingBranch{static_cast<uintptr_t>(inst.target), inst.op == Op::Call, pc == address};
            return 1;
        }
        return (inst.op == Op::MovWide || inst.op == Op::MovReg) && inst.rd >= 1 && inst.rd <= 7 ? 0 : -1;
    });
    return found;
}

// The first branch target of an export: the export is a thin wrapper whose
// leading branch, a B or a BL first, or a B after setting arguments, goes to
// the real implementation.
bool firstBranchTarget(Run& run, const char* name, uintptr_t& target) {
    uintptr_t address;
    if (!exportCode(run, name, address)) return false;
    Instruction first(code(address));
    LeadingBranch branch = leadingBranch(run.view, address);
    DISCOVERY_CHECK(run, branch.target != 0 && (branch.first || !branch.call), NoLeadingBranch,
                    first.toString());
    target = branch.target;
    DISCOVERY_CHECK(run, target % 4 == 0 && run.view.inCode(target, 4), OutsideLibrary, first.toString());
    addLandmark(run, target);
    return true;
}

// The target of the n-th call from `start`, before its first return.
bool nthCallTarget(Run& run, uintptr_t start, int n, uintptr_t& target) {
    DISCOVERY_CHECK(run, returnsWithinCode(run.view, start), OutsideLibrary, "");
    std::unique_ptr<Instruction> call = Instruction(code(start)).findNthCall(n, 0);
    DISCOVERY_CHECK(run, call != nullptr, NoCall, "");
    DISCOVERY_CHECK(run, call->imm.has_value(), NoTarget, call->toString());
    target = static_cast<uintptr_t>(*call->imm);
    return true;
}

// Class::FromIl2CppType, behind il2cpp_class_from_il2cpp_type: a landmark of
// several steps, found once.
uintptr_t classFromType(Run& run) {
    if (run.classFromType != 0) return run.classFromType;
    auto address = reinterpret_cast<uintptr_t>(run.view.exportAddress("il2cpp_class_from_il2cpp_type"));
    if (address == 0 || address % 4 != 0) return 0;
    // Read without the decoder's lines: the step that starts here writes them.
    uintptr_t target = leadingBranch(run.view, address).target;
    if (target == 0 || target % 4 != 0 || !run.view.inCode(target, 4)) return 0;
    run.classFromType = target;
    addLandmark(run, target);
    return target;
}

// The steps, run by `runStep` in the table's order: each function is named
// `find` and the step's name.

// Array::NewSpecific is the branch target of its export.
bool findArrayNewSpecific(Run& run) {
    if (!firstBranchTarget(run, run.startExport(), run.arrayNewSpecific))
        return run.stepFails(__LINE__, DiscoveryProblem::NoLeadingBranch, "");
    LOG_DEBUG("Array::NewSpecific offset: %llX", run.offset(run.arrayNewSpecific));
    return true;
}

// Class::Init is the first call of Array::NewSpecific.
bool findClassInit(Run& run) {
    uintptr_t classInit;
    if (nthCallTarget(run, run.arrayNewSpecific, 1, classInit) &&
        offerFunction(run, DiscoveredEntry::Class_Init, classInit, Role::Pointer, kClassInitWalk,
                      "Class::Init", __LINE__))
        return true;
    return run.stepFails(__LINE__, DiscoveryProblem::NoCall, "");
}

// Where a function with a frame starts: the word before it ends the function
// laid out there (a return, a branch, a call that does not return such as the
// stack protector's, padding) or starts the segment, and it
// opens the frame (`stp x29, x30, [sp, #-n]!` or `sub sp, sp, #n`), after a
// pointer-authentication or branch-target hint if there is one.
bool startsFunction(const CodeView& view, uintptr_t address) {
    if (view.inCode(address - 4, 4)) {
        Decoded before = code_reading::decode(wordAt(address - 4), address - 4);
        if (before.op != Op::Return && before.op != Op::Branch && before.op != Op::BranchReg &&
            before.op != Op::Call && before.op != Op::Padding && before.op != Op::Hint)
            return false;
    }
    for (uintptr_t at = address; at < address + 8 && view.inCode(at, 4); at += 4) {
        Decoded inst = code_reading::decode(wordAt(at), at);
        if (inst.op == Op::StorePair && inst.rn == 31 && inst.writeback && inst.imm < 0 && inst.rd == 29 &&
            inst.rt2 == 30)
            return true;
        if (inst.op == Op::AddImm && inst.rd == 31 && inst.rn == 31 && inst.imm < 0) return true;
        if (inst.op != Op::Hint) return false;
    }
    return false;
}

// A function built with branch protection opens with BTI c and PACIASP (or
// their other forms) before its frame: they are its first words, and a call
// that skips PACIASP faults at the return that authenticates it.
uintptr_t withOpeningHints(const CodeView& view, uintptr_t start) {
    while (view.inCode(start - 4, 4) &&
           (emberline::a64::matches(wordAt(start - 4), emberline::a64::classes::SignReturnAddress) ||
            emberline::a64::matches(wordAt(start - 4), emberline::a64::classes::CallTargetLanding)))
        start -= 4;
    return start;
}

// The type-index lookup where the export's code has it inlined: the function
// that takes an index (compared with -1 first), and calls Class::FromIl2CppType
// with the type the registration lists for it. Looked for through the whole
// code; taken only when one function alone fits.
constexpr Route kTypeIndexScan{
    "the only function that takes an index and calls Class::FromIl2CppType near its start"};

uintptr_t scanTypeIndexLookup(Run& run, uintptr_t fromType) {
    constexpr int kLookBack = 64;
    uintptr_t found = 0;
    for (int s = 0; s < run.view.segmentCount(); ++s) {
        const CodeView::Segment& segment = run.view.segment(s);
        if (!segment.executable) continue;
        for (uintptr_t pc = (segment.start + 3) & ~uintptr_t{3}; pc + 4 <= segment.end; pc += 4) {
            Decoded inst = code_reading::decode(wordAt(pc), pc);
            if ((inst.op != Op::Call && inst.op != Op::Branch) || inst.target != fromType) continue;
            for (int back = 1; back <= kLookBack; ++back) {
                uintptr_t start = pc - 4 * static_cast<uintptr_t>(back);
                if (start < segment.start) break;
                if (!startsFunction(run.view, start)) continue;
                start = withOpeningHints(run.view, start);
                std::string why;
                unsigned passed = checkFunction(run, DiscoveredEntry::MetadataCache_GetTypeInfoFromTypeIndex,
                                                start, Role::Index, why, true);
                if ((passed & kFunctionChecks) == kFunctionChecks) {
                    if (found != 0 && found != start) return 0; // two fit: none is taken
                    found = start;
                }
                break;
            }
        }
    }
    return found;
}

// The first call of the custom attribute test resolves a type index; where
// the compiler inlined that lookup, the lookup itself is looked for.
bool findTypeInfoFromTypeIndex(Run& run) {
    constexpr const char* kWhat = "MetadataCache::GetTypeInfoFromTypeIndex";
    classFromType(run);
    uintptr_t hasAttribute, typeInfo;
    if (firstBranchTarget(run, run.startExport(), hasAttribute) &&
        nthCallTarget(run, hasAttribute, 1, typeInfo) &&
        offerFunction(run, DiscoveredEntry::MetadataCache_GetTypeInfoFromTypeIndex, typeInfo, Role::Index,
                      kTypeIndexWalk, kWhat, __LINE__))
        return true;
    if (uintptr_t fromType = classFromType(run); fromType != 0) {
        if (uintptr_t scanned = scanTypeIndexLookup(run, fromType);
            scanned != 0 && offerFunction(run, DiscoveredEntry::MetadataCache_GetTypeInfoFromTypeIndex,
                                          scanned, Role::Index, kTypeIndexScan, kWhat, __LINE__))
            return true;
    }
    return run.stepFails(__LINE__, DiscoveryProblem::NoCall, "");
}

// The fifth direct branch of the class-or-element-class function is
// the tail call for classes and value types; the route that reads what it
// does takes the tail branch that passes the type's definition index (the
// 32-bit word its data holds) on.
constexpr Route kDefinitionIndexBranch{"the tail branch that passes the type's definition index on"};

bool findTypeInfoFromTypeDefinitionIndex(Run& run) {
    constexpr const char* kWhat = "MetadataCache::GetTypeInfoFromTypeDefinitionIndex";
    classFromType(run);
    uintptr_t classOrElement = 0;
    if (!firstBranchTarget(run, run.startExport(), classOrElement))
        return run.stepFails(__LINE__, DiscoveryProblem::NoLeadingBranch, "");
    auto partWalk = [&]() {
        DISCOVERY_CHECK(run, returnsWithinCode(run.view, classOrElement), OutsideLibrary, "");
        std::unique_ptr<Instruction> branch =
            Instruction(code(classOrElement)).findNthDirectBranchWithoutLink(5, 0);
        DISCOVERY_CHECK(run, branch != nullptr, TooFewBranches, "");
        DISCOVERY_CHECK(run, branch->imm.has_value(), NoTarget, branch->toString());
        return offerFunction(run, DiscoveredEntry::MetadataCache_GetTypeInfoFromTypeDefinitionIndex,
                             static_cast<uintptr_t>(*branch->imm), Role::Index, kDefinitionIndexWalk, kWhat,
                             __LINE__);
    };
    if (partWalk()) return true;
    uintptr_t target = 0;
    walk(run.view, classOrElement, 64, Registers(),
         [&](const Decoded& inst, const Registers& regs, uintptr_t) {
             const code_reading::Value& first = regs[0];
             if (inst.op == Op::Branch && first.is(code_reading::Value::Kind::ArgField) && first.index == 0 &&
                 first.offset == IL2CPP_TYPE_DATA_OFFSET && first.size == 4 && first.bias == 0) {
                 target = static_cast<uintptr_t>(inst.target);
                 return 1;
             }
             return 0;
         });
    if (target != 0 && offerFunction(run, DiscoveredEntry::MetadataCache_GetTypeInfoFromTypeDefinitionIndex,
                                     target, Role::Index, kDefinitionIndexBranch, kWhat, __LINE__))
        return true;
    return run.stepFails(__LINE__, DiscoveryProblem::TooFewBranches, "");
}

// The assembly-qualified name's first call is the formatter itself.
bool findTypeGetName(Run& run) {
    uintptr_t qualifiedName, getName;
    if (exportCode(run, run.startExport(), qualifiedName) && nthCallTarget(run, qualifiedName, 1, getName) &&
        offerFunction(run, DiscoveredEntry::Type_GetName, getName, Role::Result, kGetNameWalk,
                      "Type::GetName", __LINE__))
        return true;
    return run.stepFails(__LINE__, DiscoveryProblem::NoCall, "");
}

// A jump table as the code that reads it says: the type code (a byte of the
// argument's type, less a first code), bounded by a compare, indexes a table
// of 1-, 2-, 4- or 8-byte entries, each added, shifted, to an anchor (the
// table itself, or a label in the code), and the sum is the branch target.
struct SwitchCase {
    uintptr_t address = 0; // the case's code
    Registers regs;        // the registers as the case starts
};

constexpr Route kJumpTable{"the switch on the type's code as the code reads it"};

std::optional<SwitchCase> switchCase(const CodeView& view, uintptr_t function, int typeCode) {
    using Kind = code_reading::Value::Kind;
    std::optional<int64_t> limit;
    uintptr_t table = 0, anchor = 0;
    unsigned entrySize = 0, scale = 0, entryReg = 32, targetReg = 32;
    constexpr uint8_t kEqual = 0, kNotEqual = 1;
    // The flags are those of comparing the code with the case's: no flag-setting
    // instruction, call or unconditional branch came after that compare.
    bool comparedWithCase = false;
    bool signedEntry = false;
    unsigned addBits = 64;
    bool addSigned = false;
    int64_t index = -1;
    std::optional<SwitchCase> result;
    auto isTypeCode = [](const code_reading::Value& value) {
        return value.is(Kind::ArgField) && value.index == 0 && value.offset == IL2CPP_TYPE_TYPE_OFFSET &&
               value.size == 1;
    };
    walk(
        view, function, 64, Registers(),
        [&](const Decoded& inst, const Registers& regs, uintptr_t pc) {
            bool comparesCode = inst.op == Op::CompareImm && isTypeCode(regs[inst.rn]);
            // A later compare (of another register, a TST, a CCMP) sets flags of its
            // own; a callee sets any, and code after a branch is reached from elsewhere.
            if ((inst.setsFlags && !comparesCode) || inst.op == Op::Call || inst.op == Op::CallReg ||
                inst.op == Op::Branch || inst.op == Op::BranchReg || inst.op == Op::Return)
                comparedWithCase = false;
            switch (inst.op) {
            case Op::CompareImm:
                if (comparesCode) {
                    limit = inst.imm;
                    comparedWithCase = inst.imm == typeCode - regs[inst.rn].bias;
                }
                return 0;
            case Op::CondBranch:
                // A tree of compares in place of a table (a sparse switch): the
                // case is where `cmp code, #case` sends an equal code.
                if (comparedWithCase && (inst.cond == kEqual || inst.cond == kNotEqual)) {
                    uintptr_t target = inst.cond == kEqual ? static_cast<uintptr_t>(inst.target) : pc + 4;
                    if (target % 4 != 0 || !view.inCode(target, 4)) return -1;
                    result = SwitchCase{target, regs};
                    return 1;
                }
                comparedWithCase = false;
                return 0;
            case Op::LoadRegOffset:
                if (regs[inst.rn].is(Kind::Address) && isTypeCode(regs[inst.rm]) &&
                    (inst.shift == 0 || (1u << inst.shift) == inst.size)) {
                    table = static_cast<uintptr_t>(regs[inst.rn].address);
                    entrySize = inst.size;
                    signedEntry = inst.signedLoad;
                    index = typeCode - regs[inst.rm].bias;
                    entryReg = inst.rd;
                    // A byte index without its shift reads bytes; the compiler scales only as wide as the
                    // entry.
                    if (inst.shift == 0 && entrySize != 1) return -1;
                }
                return 0;
            case Op::AddReg:
                if (entryReg < 32 && inst.rm == entryReg && regs[inst.rm].is(Kind::TableEntry) &&
                    regs[inst.rn].is(Kind::Address)) {
                    anchor = static_cast<uintptr_t>(regs[inst.rn].address);
                    scale = inst.shift;
                    // GCC loads bytes unsigned and sign-extends them in the add.
                    addBits = inst.extendBits;
                    addSigned = inst.extendSigned;
                    targetReg = inst.rd;
                }
                return 0;
            case Op::BranchReg: {
                if (inst.rn != targetReg || table == 0 || !limit || index < 0 || index > *limit) return -1;
                uintptr_t entry = table + static_cast<uintptr_t>(index) * entrySize;
                if (!view.contains(entry, entrySize)) return -1;
                uint64_t raw = 0;
                std::memcpy(&raw, reinterpret_cast<const void*>(entry), entrySize);
                int64_t value =
                    signedEntry ? emberline::a64::signExtend(raw, 8 * entrySize) : static_cast<int64_t>(raw);
                if (addBits < 64)
                    value = addSigned ? emberline::a64::signExtend(static_cast<uint64_t>(value), addBits)
                                      : static_cast<int64_t>(static_cast<uint64_t>(value) &
                                                             ((uint64_t{1} << addBits) - 1));
                uintptr_t target = anchor + static_cast<uintptr_t>(value * (int64_t{1} << scale));
                if (target % 4 != 0 || !view.inCode(target, 4)) return -1;
                result = SwitchCase{target, regs};
                return 1;
            }
            case Op::Return:
                return 0; // an early exit laid out before the table (GCC)
            default:
                return 0;
            }
        },
        true);
    return result;
}

// The class of a type switches on the type's code; the case of a
// generic instance (0x15) branches to GenericClass::GetClass first.
bool findGenericClassGetClass(Run& run) {
    constexpr int kGenericInstanceCase = 21;
    constexpr const char* kWhat = "GenericClass::GetClass";
    uintptr_t fromType;
    if (!firstBranchTarget(run, run.startExport(), fromType))
        return run.stepFails(__LINE__, DiscoveryProblem::NoLeadingBranch, "");
    run.classFromType = fromType;
    std::optional<SwitchCase> decoded = switchCase(run.view, fromType, kGenericInstanceCase);

    auto partWalk = [&]() {
        DISCOVERY_CHECK(run, returnsWithinCode(run.view, fromType), OutsideLibrary, "");
        // The table is read, and its case decoded, only inside the library.
        uintptr_t table = ExtractAddress(code(fromType), 1, 1);
        DISCOVERY_CHECK(run, table != 0, NoSwitchCase, "");
        uintptr_t entry = table + 4 * (kGenericInstanceCase - 1);
        DISCOVERY_CHECK(run, run.view.contains(entry, 4), OutsideLibrary, "");
        int32_t offset;
        std::memcpy(&offset, reinterpret_cast<const void*>(entry), sizeof offset);
        uintptr_t target = table + static_cast<uintptr_t>(int64_t{offset});
        DISCOVERY_CHECK(run, target % 4 == 0 && run.view.inCode(target, 4), OutsideLibrary, "");
        DISCOVERY_CHECK(run, !decoded || decoded->address == target, FailsCheck,
                        "the table's entries are not what the code that reads them says");
        std::unique_ptr<Instruction> caseCode =
            EvalSwitch(reinterpret_cast<const uint32_t*>(table), kGenericInstanceCase);
        DISCOVERY_CHECK(run, caseCode != nullptr, NoSwitchCase, "");
        DISCOVERY_CHECK(run, returnsWithinCode(run.view, target), OutsideLibrary, "");
        std::unique_ptr<Instruction> branch = caseCode->findNthDirectBranchWithoutLink(1, 0);
        DISCOVERY_CHECK(run, branch != nullptr, TooFewBranches, "");
        LOG_DEBUG("j2GC_GC: %s", branch->toString().c_str());
        DISCOVERY_CHECK(run, branch->imm.has_value(), NoTarget, branch->toString());
        return offerFunction(run, DiscoveredEntry::GenericClass_GetClass,
                             static_cast<uintptr_t>(*branch->imm), Role::Pointer, kGetClassWalk, kWhat,
                             __LINE__);
    };
    if (partWalk()) return true;
    if (decoded) {
        // The case's first direct branch, taken when it passes the type's data
        // (the generic class) on.
        uintptr_t target = 0;
        walk(run.view, decoded->address, 16, decoded->regs,
             [&](const Decoded& inst, const Registers& regs, uintptr_t) {
                 if (inst.op == Op::Return || inst.op == Op::BranchReg) return -1;
                 if (inst.op != Op::Branch) return 0;
                 const code_reading::Value& first = regs[0];
                 if (!first.is(code_reading::Value::Kind::ArgField) || first.index != 0 ||
                     first.offset != IL2CPP_TYPE_DATA_OFFSET || first.size != 8)
                     return -1;
                 target = static_cast<uintptr_t>(inst.target);
                 return 1;
             });
        if (target != 0 && offerFunction(run, DiscoveredEntry::GenericClass_GetClass, target, Role::Pointer,
                                         kJumpTable, kWhat, __LINE__))
            return true;
    }
    return run.stepFails(__LINE__, DiscoveryProblem::NoSwitchCase, "");
}

// The record a start-up function fills from its first field: the image stored
// first, then class after class, each the result of a call given that image
// (`defaults.object_class = Class::FromName(defaults.corlib, "System",
// "Object")`). The first record to have three such fields.
uintptr_t recordFilledFromFirstField(const CodeView& view, uintptr_t function) {
    using Kind = code_reading::Value::Kind;
    constexpr int kEnoughFields = 3;
    std::vector<std::pair<uintptr_t, int>> fills;
    walk(view, function, kFunctionWalk, Registers(),
         [&](const Decoded& inst, const Registers& regs, uintptr_t) {
             if (inst.op != Op::Store || inst.size != 8 || inst.rn == 31) return 0;
             const code_reading::Value& base = regs[inst.rn];
             const code_reading::Value& stored = regs[inst.rd];
             if (!base.is(Kind::Address) || !stored.is(Kind::CallResult) || inst.imm <= 0 ||
                 inst.imm % 8 != 0 || stored.offset != static_cast<int64_t>(base.address))
                 return 0;
             auto record = static_cast<uintptr_t>(base.address);
             auto known = std::find_if(fills.begin(), fills.end(),
                                       [&](const auto& fill) { return fill.first == record; });
             if (known == fills.end()) {
                 fills.emplace_back(record, 1);
                 return 0;
             }
             return ++known->second >= kEnoughFields ? 1 : 0;
         });
    for (const auto& [record, count] : fills)
        if (count >= kEnoughFields) return record;
    return 0;
}

constexpr Route kFilledRecord{"the record the start-up fills from its first field"};

// The defaults record as the start-up code shows it: in one of the first calls
// of il2cpp_init_utf16 or il2cpp_init.
uintptr_t defaultsShown(Run& run) {
    for (const char* name : {"il2cpp_init_utf16", "il2cpp_init"}) {
        auto start = reinterpret_cast<uintptr_t>(run.view.exportAddress(name));
        if (start == 0 || start % 4 != 0) continue;
        std::vector<uintptr_t> calls;
        walk(run.view, start, 256, Registers(), [&](const Decoded& inst, const Registers&, uintptr_t) {
            if (inst.op == Op::Return) return 1;
            if (inst.op == Op::Call && inst.target % 4 == 0 && run.view.inCode(inst.target, 4))
                calls.push_back(static_cast<uintptr_t>(inst.target));
            return calls.size() >= 8 ? 1 : 0;
        });
        for (uintptr_t call : calls)
            if (uintptr_t record = recordFilledFromFirstField(run.view, call)) return record;
    }
    return 0;
}

// Offers a variable candidate; `shown` is what a route that reads the code
// found (0 for none).
bool offerVariable(Run& run, DiscoveredEntry entry, uintptr_t address, uintptr_t shown, const Route& route,
                   const char* what, int line) {
    std::string why;
    unsigned passed = checkVariable(run, entry, address, shown, why);
    return settleCandidate(run, entry, address, passed,
                           (passed & kVariableChecks) == kVariableChecks && why.empty(), why, route, what,
                           line);
}

// The third call of the runtime's start-up fills the defaults record; the
// record's address is formed right after that function's first load.
bool findDefaults(Run& run) {
    constexpr const char* kWhat = "il2cpp_defaults";
    // What the start-up code shows, once read (0: it shows nothing).
    std::optional<uintptr_t> shown;
    if (!contentDecides(run)) shown = defaultsShown(run);
    auto partWalk = [&]() {
        uintptr_t initUtf16, runtimeInit;
        if (!exportCode(run, run.startExport(), initUtf16)) return false;
        if (!nthCallTarget(run, initUtf16, 3, runtimeInit)) return false;
        uintptr_t cursor = runtimeInit;
        while (true) {
            DISCOVERY_CHECK(run, run.view.inCode(cursor, 4), OutsideLibrary, "");
            Instruction inst(code(cursor));
            if (inst.isLoad()) break;
            if (inst.branchType == emberline::a64::kIndirectBranchWithReturnHint) {
                LOG_DEBUG("Breaking on offset %llX", run.offset(cursor));
                LOG_ERROR("Only found %i instructions matching this predicate!", 0);
                usleep(kFailedWalkPauseMicroseconds);
                DISCOVERY_CHECK(run, false, ReturnBeforeLoad, inst.toString());
            }
            cursor += 4;
        }
        DISCOVERY_CHECK(run, returnsWithinCode(run.view, cursor), OutsideLibrary, "");
        uintptr_t found = ExtractAddress(code(cursor), 1, 1);
        if (!offerVariable(run, DiscoveredEntry::Defaults, found, shown.value_or(0), kDefaultsWalk, kWhat,
                           __LINE__))
            return false;
        LOG_DEBUG("il2cpp_defaults found? offset: %llX", run.offset(found));
        return true;
    };
    if (partWalk()) return true;
    if (!shown) shown = defaultsShown(run);
    if (*shown != 0 &&
        offerVariable(run, DiscoveredEntry::Defaults, *shown, *shown, kFilledRecord, kWhat, __LINE__)) {
        LOG_DEBUG("il2cpp_defaults found? offset: %llX", run.offset(*shown));
        return true;
    }
    return run.stepFails(__LINE__, DiscoveryProblem::ReturnBeforeLoad, "");
}

// The metadata variables as the class of a type definition reads them: the
// header's pointer is read at the type definitions' offset, the metadata's
// pointer is added to that offset, and the registration's pointer is read at
// its table of type definition sizes.
struct MetadataReads {
    uintptr_t header = 0;
    uintptr_t metadata = 0;
    uintptr_t registration = 0;
};

constexpr Route kMetadataReads{"how the class of a type definition reads the metadata"};

MetadataReads metadataReads(const CodeView& view, uintptr_t function) {
    using Kind = code_reading::Value::Kind;
    MetadataReads reads;
    walk(view, function, kFunctionWalk, Registers(),
         [&](const Decoded& inst, const Registers& regs, uintptr_t) {
             if (inst.op == Op::Load && inst.rn != 31 && regs[inst.rn].is(Kind::Loaded)) {
                 auto variable = static_cast<uintptr_t>(regs[inst.rn].address);
                 if (inst.size == 4 &&
                     inst.imm == offsetof(Il2CppGlobalMetadataHeader, typeDefinitionsOffset) &&
                     reads.header == 0)
                     reads.header = variable;
                 if (inst.size == 8 &&
                     inst.imm == offsetof(Il2CppMetadataRegistration, typeDefinitionsSizes) &&
                     reads.registration == 0)
                     reads.registration = variable;
             }
             if (inst.op == Op::AddReg && reads.header != 0 && reads.metadata == 0) {
                 const code_reading::Value& a = regs[inst.rn];
                 const code_reading::Value& b = regs[inst.rm];
                 auto isOffset = [&](const code_reading::Value& value) {
                     return value.is(Kind::Field) && value.address == reads.header &&
                            value.offset == offsetof(Il2CppGlobalMetadataHeader, typeDefinitionsOffset);
                 };
                 if (a.is(Kind::Loaded) && isOffset(b)) reads.metadata = static_cast<uintptr_t>(a.address);
                 if (b.is(Kind::Loaded) && isOffset(a)) reads.metadata = static_cast<uintptr_t>(b.address);
             }
             return reads.header != 0 && reads.metadata != 0 && reads.registration != 0 ? 1 : 0;
         });
    return reads;
}

// The class of a type definition reads the metadata variables; its third,
// fourth and fifth ADRP, each with its offset, address them. One that is not
// found, or fails its checks, stays null.
bool findMetadataVariables(Run& run) {
    uintptr_t start = run.report.at(DiscoveredEntry::MetadataCache_GetTypeInfoFromTypeDefinitionIndex);
    std::optional<MetadataReads> reads;
    if (!contentDecides(run)) reads = metadataReads(run.view, start);
    bool walkable = returnsWithinCode(run.view, start);
    struct Variable {
        DiscoveredEntry entry;
        int adrp;
        uintptr_t MetadataReads::*shown;
        const char* what;
    };
    const Variable variables[] = {
        {DiscoveredEntry::GlobalMetadataHeaderPtr, 3, &MetadataReads::header, "s_GlobalMetadataHeader"},
        {DiscoveredEntry::Il2CppMetadataRegistrationPtr, 4, &MetadataReads::registration,
         "s_Il2CppMetadataRegistration"},
        {DiscoveredEntry::GlobalMetadataPtr, 5, &MetadataReads::metadata, "s_GlobalMetadata"},
    };
    bool all = true;
    for (const Variable& variable : variables) {
        uintptr_t walked = walkable ? ExtractAddress(code(start), variable.adrp, 1) : 0;
        uintptr_t shown = reads ? (*reads).*variable.shown : 0;
        if (walked != 0 &&
            offerVariable(run, variable.entry, walked, shown, kMetadataWalk, variable.what, __LINE__))
            continue;
        if (!reads) reads = metadataReads(run.view, start);
        shown = (*reads).*variable.shown;
        if (shown != 0 &&
            offerVariable(run, variable.entry, shown, shown, kMetadataReads, variable.what, __LINE__))
            continue;
        all = false;
    }
    // Recorded for the report; the game stores the others and goes on.
    if (!all && run.problem != DiscoveryProblem::None) run.recordOutcome();
    return true;
}

// Runs a step; one that starts from what a failed step did not find fails
// with it.
bool runStep(Run& run, DiscoveryStep step, bool (*find)(Run&)) {
    run.begin(step);
    auto number = static_cast<int>(step);
    DiscoveryStep from = stepRow(number).startStep;
    run.succeeded[number] = from == DiscoveryStep::None || run.succeeded[static_cast<int>(from)]
                                ? find(run)
                                : run.stepFails(__LINE__, DiscoveryProblem::AfterFailedStep, "");
    return run.succeeded[number];
}

void storeInTable(const DiscoveryReport& report) {
#define EMBERLINE_STORE_ENTRY(name, entry, step)                                                             \
    il2cpp_functions::entry =                                                                                \
        reinterpret_cast<decltype(il2cpp_functions::entry)>(report.at(DiscoveredEntry::name));
    EMBERLINE_DISCOVERED_ENTRIES(EMBERLINE_STORE_ENTRY)
#undef EMBERLINE_STORE_ENTRY
}

} // namespace

namespace emberline::binding {

namespace {

// Offsets count from the lowest load segment's 4 KiB page, in the game as in a
// file's view.
constexpr ElfW(Addr) kPageSize = 4096;

// The load segments of the loaded library that holds `probe`, as the dynamic
// linker mapped them, and the base its offsets count from.
struct SegmentSearch {
    uintptr_t probe;
    CodeView::Segment* segments;
    int count;
    uintptr_t base; // the lowest segment's page, where offsets count from
};

int collectSegments(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<SegmentSearch*>(data);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + header.p_vaddr;
        if (header.p_type == PT_LOAD && search->probe >= start && search->probe - start < header.p_memsz)
            holds = true;
    }
    if (!holds) return 0;
    ElfW(Addr) lowest = ~ElfW(Addr){0};
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD) lowest = std::min(lowest, info->dlpi_phdr[i].p_vaddr);
    search->base = info->dlpi_addr + (lowest & ~ElfW(Addr){kPageSize - 1});
    for (int i = 0; i < info->dlpi_phnum && search->count < CodeView::kMaxSegments; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        uintptr_t start = info->dlpi_addr + header.p_vaddr;
        search->segments[search->count++] = CodeView::Segment{
            start, start + header.p_memsz, (header.p_flags & PF_X) != 0, (header.p_flags & PF_W) != 0};
    }
    return 1;
}

} // namespace

CodeView CodeView::process(void* libraryHandle) {
    CodeView view;
    view.handle_ = libraryHandle;
    // Any export tells which loaded library is the runtime.
    for (const char* name : {"il2cpp_init", "il2cpp_array_new_specific", "il2cpp_class_from_il2cpp_type"}) {
        void* probe = dlsym(libraryHandle, name);
        if (probe == nullptr) continue;
        SegmentSearch search{reinterpret_cast<uintptr_t>(probe), view.segments_, 0, 0};
        dl_iterate_phdr(collectSegments, &search);
        view.segmentCount_ = search.count;
        view.base_ = search.base;
        break;
    }
    return view;
}

CodeView CodeView::file(const FileImage& image) {
    CodeView view;
    view.image_ = &image;
    for (const FileImage::Segment& segment : image.segments()) {
        if (view.segmentCount_ == kMaxSegments) break;
        uintptr_t start = image.base() + segment.offset;
        view.segments_[view.segmentCount_++] =
            Segment{start, start + segment.size, segment.executable, segment.writable};
    }
    return view;
}

const int32_t* CodeView::exportAddress(const char* name) const {
    const void* address = image_ != nullptr ? image_->exportAddress(name) : dlsym(handle_, name);
    return static_cast<const int32_t*>(address);
}

uintptr_t CodeView::base() const { return image_ != nullptr ? image_->base() : base_; }

const CodeView::Segment* CodeView::segmentOf(uintptr_t address, size_t bytes) const {
    for (int i = 0; i < segmentCount_; ++i) {
        const Segment& segment = segments_[i];
        if (address >= segment.start && address < segment.end && bytes <= segment.end - address)
            return &segment;
    }
    return nullptr;
}

bool CodeView::contains(uintptr_t address, size_t bytes) const {
    if (image_ != nullptr) return image_->contains(address, bytes);
    return segmentOf(address, bytes) != nullptr;
}

bool CodeView::inCode(uintptr_t address, size_t bytes) const {
    const Segment* segment = segmentOf(address, bytes);
    return segment != nullptr && segment->executable;
}

bool CodeView::inData(uintptr_t address, size_t bytes) const {
    const Segment* segment = segmentOf(address, bytes);
    return segment != nullptr && segment->writable;
}

uintptr_t CodeView::codeEnd(uintptr_t address) const {
    const Segment* segment = segmentOf(address, 1);
    return segment != nullptr && segment->executable ? segment->end : 0;
}

const char* discoveryCheckName(int bit) {
    return bit >= 0 && bit < kDiscoveryCheckCount ? kCheckNames[bit] : "";
}

const char* discoveredEntryName(DiscoveredEntry entry) {
    switch (entry) {
#define EMBERLINE_ENTRY_NAME(name, entry, step)                                                              \
    case DiscoveredEntry::name:                                                                              \
        return #entry;
        EMBERLINE_DISCOVERED_ENTRIES(EMBERLINE_ENTRY_NAME)
#undef EMBERLINE_ENTRY_NAME
    }
    return "";
}

int discoveredEntryStep(DiscoveredEntry entry) {
    switch (entry) {
#define EMBERLINE_ENTRY_STEP(name, entry, step)                                                              \
    case DiscoveredEntry::name:                                                                              \
        return static_cast<int>(DiscoveryStep::step);
        EMBERLINE_DISCOVERED_ENTRIES(EMBERLINE_ENTRY_STEP)
#undef EMBERLINE_ENTRY_STEP
    }
    return 0;
}

const char* discoveryStepDescription(int step) {
    return step >= 1 && step <= kDiscoveryStepCount ? stepRow(step).description : "";
}

void Discover(const CodeView& view, OnFailure onFailure, DiscoveryReport& report, DiscoveryStore onStore) {
    report = DiscoveryReport{};
    // Every line of the run counts offsets from the view's base, looked up once.
    a64::ScopedLogBase logBase(view.base());
    Run run(view, onFailure, report, onStore);
    // Every step runs: the game stops at the first that fails, a report
    // names each.
    bool complete = true;
#define EMBERLINE_RUN_STEP(name, number, fromExport, fromStep, description)                                  \
    complete = runStep(run, DiscoveryStep::name, find##name) && complete;
    EMBERLINE_DISCOVERY_STEPS(EMBERLINE_RUN_STEP)
#undef EMBERLINE_RUN_STEP
    report.complete = complete;
}

} // namespace emberline::binding

namespace il2cpp_functions {

void Init() {
    if (isBound()) return;
    LOG_INFO("il2cpp_functions: Init: Initializing all IL2CPP Functions...");
    dlerror();
    std::string path = emberline::device::path(emberline::device::kRuntimeLibraryPath);
    void* handle = dlopen(path.c_str(), kRuntimeOpenFlags);
    if (handle == nullptr) {
        LOG_ERROR("Failed to dlopen %s: %s!", path.c_str(), orNull(dlerror()));
        return;
    }

    // The entries in the list's order; only the first lookup is followed by
    // dlerror, whose text (null on success) its line shows.
    bool first = true;
    auto bind = [&](auto& entry, const char* exportName) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(handle, exportName));
        if (first) {
            LOG_INFO("Loaded: %s, error: %s", exportName, orNull(dlerror()));
            first = false;
        } else {
            LOG_INFO("Loaded: %s", exportName);
        }
    };
#define IL2CPP_API(result, entry, parameters) bind(entry, "il2cpp_" #entry);
#include "il2cpp-api-list.hpp"
#undef IL2CPP_API
    class_get_type_const =
        reinterpret_cast<decltype(class_get_type_const)>(dlsym(handle, "il2cpp_class_get_type"));
    LOG_INFO("Loaded: il2cpp_class_get_type CONST VERSION!");
    class_get_name_const =
        reinterpret_cast<decltype(class_get_name_const)>(dlsym(handle, "il2cpp_class_get_name"));
    LOG_INFO("Loaded: il2cpp_class_get_name CONST VERSION!");
    usleep(kBindingPauseMicroseconds);

    // A step that fails aborts the process here, with the entries found
    // before it stored.
    DiscoveryReport report;
    Discover(CodeView::process(handle), OnFailure::Abort, report, storeInTable);

    // The game holds the library, so every bound address stays valid.
    dlclose(handle);
    std::atomic_ref<bool>(initialized).store(true, std::memory_order_release);
    usleep(kBindingPauseMicroseconds);
    LOG_INFO("il2cpp_functions: Init: Successfully loaded all il2cpp functions!");
}

bool EnsureBound(const char* caller) {
    Init();
    if (isBound()) return true;
    LOG_ERROR("%s: the runtime's function table is not bound (the runtime library could not be opened)",
              orNull(caller));
    return false;
}

} // namespace il2cpp_functions
