// The runtime binding's table, its initialisation and the discovery of the
// runtime's unexported functions and data by following its machine code.

#include "il2cpp-functions.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

#include "device-paths.hpp"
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
using emberline::binding::OnFailure;
namespace kinds = emberline::a64::kinds;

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

// One discovery run: where it reads, what it does on a failed check, and
// where it writes.
struct Run {
    const CodeView& view;
    OnFailure onFailure;
    DiscoveryReport& report;
    emberline::binding::DiscoveryStore onStore;

    unsigned long long offset(uintptr_t address) const {
        return static_cast<unsigned long long>(address - view.base());
    }
    void begin(int step) { report.step = step; }
    void store(DiscoveredEntry entry, uintptr_t address) {
        report.found[static_cast<int>(entry)] = address;
        if (onStore != nullptr) onStore(report);
    }
    // Stores what a step found and writes its line, "<what> found? offset: <hex>".
    void found(DiscoveredEntry entry, uintptr_t address, const char* what) {
        store(entry, address);
        LOG_DEBUG("%s found? offset: %llX", what, offset(address));
    }
    void fail(DiscoveryProblem problem, int line, const std::string& detail) {
        report.problem = problem;
        report.line = line;
        std::snprintf(report.detail, sizeof report.detail, "%s", detail.c_str());
    }
};

// A check that the binding cannot do without. In the game a failed one is the
// orderly abort, naming this file and the check's line; over a file image the
// step, the problem and that line are recorded and discovery stops. `detail`
// (what was met instead) is evaluated for the record only.
#define DISCOVERY_CHECK(run, condition, problem, detail)                                                     \
    do {                                                                                                     \
        if ((run).onFailure == OnFailure::Abort) {                                                           \
            CHECK_OR_ABORT(condition);                                                                       \
        } else if (!(condition)) {                                                                           \
            (run).fail(DiscoveryProblem::problem, __LINE__, detail);                                         \
            return false;                                                                                    \
        }                                                                                                    \
    } while (false)

const int32_t* code(uintptr_t address) { return reinterpret_cast<const int32_t*>(address); }

bool isDirectBranchOrCall(const Instruction& inst) {
    return inst.numKinds >= 2 && inst.kind[1] == kinds::UnconditionalBranchImmediate && inst.imm.has_value();
}

// The code at `address` may be decoded (always, in the game).
bool readable(Run& run, uintptr_t address) {
    DISCOVERY_CHECK(run, run.view.contains(address, sizeof(int32_t)), OutsideLibrary, "");
    return true;
}

// The export's own code.
bool exportCode(Run& run, const char* name, uintptr_t& address) {
    address = reinterpret_cast<uintptr_t>(run.view.exportAddress(name));
    DISCOVERY_CHECK(run, address != 0, MissingExport, name);
    return readable(run, address);
}

// The first branch target of an export: the export is a thin wrapper whose
// first instruction, a B or a BL, branches to the real implementation. Any
// other first instruction (an immediate that is no target, like SUB SP's) stops
// the step before it is taken for an address.
bool firstBranchTarget(Run& run, const char* name, uintptr_t& target) {
    uintptr_t address;
    if (!exportCode(run, name, address)) return false;
    Instruction first(code(address));
    DISCOVERY_CHECK(run, isDirectBranchOrCall(first), NoLeadingBranch, first.toString());
    target = static_cast<uintptr_t>(*first.imm);
    return true;
}

// The target of the n-th call from `start`, before its first return.
bool nthCallTarget(Run& run, uintptr_t start, int n, uintptr_t& target) {
    if (!readable(run, start)) return false;
    std::unique_ptr<Instruction> call = Instruction(code(start)).findNthCall(n, 0);
    DISCOVERY_CHECK(run, call != nullptr, NoCall, "");
    DISCOVERY_CHECK(run, call->imm.has_value(), NoTarget, call->toString());
    target = static_cast<uintptr_t>(*call->imm);
    return true;
}

// Step 1 and 2: Class::Init is the first call of Array::NewSpecific.
bool findClassInit(Run& run) {
    run.begin(1);
    uintptr_t arrayNewSpecific;
    if (!firstBranchTarget(run, "il2cpp_array_new_specific", arrayNewSpecific)) return false;
    LOG_DEBUG("Array::NewSpecific offset: %llX", run.offset(arrayNewSpecific));

    run.begin(2);
    uintptr_t classInit;
    if (!nthCallTarget(run, arrayNewSpecific, 1, classInit)) return false;
    run.found(DiscoveredEntry::Class_Init, classInit, "Class::Init");
    return true;
}

// Step 3: the first call of the custom attribute test resolves a type index.
bool findTypeInfoFromTypeIndex(Run& run) {
    run.begin(3);
    uintptr_t hasAttribute, typeInfo;
    if (!firstBranchTarget(run, "il2cpp_custom_attrs_has_attr", hasAttribute)) return false;
    if (!nthCallTarget(run, hasAttribute, 1, typeInfo)) return false;
    run.found(DiscoveredEntry::MetadataCache_GetTypeInfoFromTypeIndex, typeInfo,
              "MetadataCache::GetTypeInfoFromTypeIndex");
    return true;
}

// Step 4: the fifth direct branch of the class-or-element-class function is
// the tail call for classes and value types.
bool findTypeInfoFromTypeDefinitionIndex(Run& run) {
    run.begin(4);
    uintptr_t classOrElement;
    if (!firstBranchTarget(run, "il2cpp_type_get_class_or_element_class", classOrElement)) return false;
    if (!readable(run, classOrElement)) return false;
    std::unique_ptr<Instruction> branch =
        Instruction(code(classOrElement)).findNthDirectBranchWithoutLink(5, 0);
    DISCOVERY_CHECK(run, branch != nullptr, TooFewBranches, "");
    DISCOVERY_CHECK(run, branch->imm.has_value(), NoTarget, branch->toString());
    auto typeInfo = static_cast<uintptr_t>(*branch->imm);
    run.found(DiscoveredEntry::MetadataCache_GetTypeInfoFromTypeDefinitionIndex, typeInfo,
              "MetadataCache::GetTypeInfoFromTypeDefinitionIndex");
    return true;
}

// Step 5: the assembly-qualified name's first call is the formatter itself.
bool findTypeGetName(Run& run) {
    run.begin(5);
    uintptr_t qualifiedName, getName;
    if (!exportCode(run, "il2cpp_type_get_assembly_qualified_name", qualifiedName)) return false;
    if (!nthCallTarget(run, qualifiedName, 1, getName)) return false;
    run.found(DiscoveredEntry::Type_GetName, getName, "Type::GetName");
    return true;
}

// Step 6: the class of a type switches on the type's code; the case of a
// generic instance (0x15) branches to GenericClass::GetClass first.
bool findGenericClassGetClass(Run& run) {
    constexpr int kGenericInstanceCase = 21;
    run.begin(6);
    uintptr_t fromType;
    if (!firstBranchTarget(run, "il2cpp_class_from_il2cpp_type", fromType)) return false;
    if (!readable(run, fromType)) return false;
    std::unique_ptr<Instruction> caseCode;
    if (run.view.checksBounds()) {
        // The table is read, and its case decoded, only inside the file image.
        uintptr_t table = ExtractAddress(code(fromType), 1, 1);
        DISCOVERY_CHECK(run, table != 0, NoSwitchCase, "");
        uintptr_t entry = table + 4 * (kGenericInstanceCase - 1);
        DISCOVERY_CHECK(run, run.view.contains(entry, 4), OutsideLibrary, "");
        uintptr_t target = table + static_cast<uintptr_t>(int64_t{*reinterpret_cast<const int32_t*>(entry)});
        DISCOVERY_CHECK(run, run.view.contains(target, 4), OutsideLibrary, "");
        caseCode = EvalSwitch(reinterpret_cast<const uint32_t*>(table), kGenericInstanceCase);
    } else {
        caseCode = EvalSwitch(code(fromType), 1, 1, kGenericInstanceCase);
    }
    DISCOVERY_CHECK(run, caseCode != nullptr, NoSwitchCase, "");
    if (!readable(run, reinterpret_cast<uintptr_t>(caseCode->addr))) return false;
    std::unique_ptr<Instruction> branch = caseCode->findNthDirectBranchWithoutLink(1, 0);
    DISCOVERY_CHECK(run, branch != nullptr, TooFewBranches, "");
    LOG_DEBUG("j2GC_GC: %s", branch->toString().c_str());
    DISCOVERY_CHECK(run, branch->imm.has_value(), NoTarget, branch->toString());
    auto getClass = static_cast<uintptr_t>(*branch->imm);
    run.found(DiscoveredEntry::GenericClass_GetClass, getClass, "GenericClass::GetClass");
    return true;
}

// Step 7: the third call of the runtime's start-up fills the defaults record;
// the record's address is formed right after that function's first load.
bool findDefaults(Run& run) {
    run.begin(7);
    uintptr_t initUtf16, runtimeInit;
    if (!exportCode(run, "il2cpp_init_utf16", initUtf16)) return false;
    if (!nthCallTarget(run, initUtf16, 3, runtimeInit)) return false;
    const int32_t* cursor = code(runtimeInit);
    while (true) {
        if (!readable(run, reinterpret_cast<uintptr_t>(cursor))) return false;
        Instruction inst(cursor);
        if (inst.isLoad()) break;
        if (inst.branchType == emberline::a64::kIndirectBranchWithReturnHint) {
            LOG_DEBUG("Breaking on offset %llX", run.offset(reinterpret_cast<uintptr_t>(cursor)));
            LOG_ERROR("Only found %i instructions matching this predicate!", 0);
            usleep(kFailedWalkPauseMicroseconds);
            DISCOVERY_CHECK(run, false, ReturnBeforeLoad, inst.toString());
        }
        ++cursor;
    }
    uintptr_t found = ExtractAddress(cursor, 1, 1);
    run.found(DiscoveredEntry::Defaults, found, "il2cpp_defaults");
    return true;
}

// Step 8: the class of a type definition reads the metadata variables; its
// third, fourth and fifth ADRP, each with its offset, address them. A missing
// one leaves its entry null; ExtractAddress logs why.
bool findMetadataVariables(Run& run) {
    run.begin(8);
    uintptr_t start = run.report.at(DiscoveredEntry::MetadataCache_GetTypeInfoFromTypeDefinitionIndex);
    if (!readable(run, start)) return false;
    run.store(DiscoveredEntry::GlobalMetadataHeaderPtr, ExtractAddress(code(start), 3, 1));
    run.store(DiscoveredEntry::Il2CppMetadataRegistrationPtr, ExtractAddress(code(start), 4, 1));
    run.store(DiscoveredEntry::GlobalMetadataPtr, ExtractAddress(code(start), 5, 1));
    return true;
}

// The game's table takes each entry as its step finds it, so that an abort at a
// later step leaves the entries found before it stored.
void storeInTable(const DiscoveryReport& report) {
#define EMBERLINE_STORE_ENTRY(name, entry, step)                                                             \
    il2cpp_functions::entry =                                                                                \
        reinterpret_cast<decltype(il2cpp_functions::entry)>(report.at(DiscoveredEntry::name));
    EMBERLINE_DISCOVERED_ENTRIES(EMBERLINE_STORE_ENTRY)
#undef EMBERLINE_STORE_ENTRY
}

} // namespace

namespace emberline::binding {

CodeView CodeView::process(void* libraryHandle) {
    CodeView view;
    view.handle_ = libraryHandle;
    return view;
}

CodeView CodeView::file(const FileImage& image) {
    CodeView view;
    view.image_ = &image;
    return view;
}

const int32_t* CodeView::exportAddress(const char* name) const {
    const void* address = image_ != nullptr ? image_->exportAddress(name) : dlsym(handle_, name);
    return static_cast<const int32_t*>(address);
}

uintptr_t CodeView::base() const { return image_ != nullptr ? image_->base() : memory::runtimeBase(); }

bool CodeView::checksBounds() const { return image_ != nullptr; }

bool CodeView::contains(uintptr_t address, size_t bytes) const {
    return image_ == nullptr || image_->contains(address, bytes);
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
        return step;
        EMBERLINE_DISCOVERED_ENTRIES(EMBERLINE_ENTRY_STEP)
#undef EMBERLINE_ENTRY_STEP
    }
    return 0;
}

const char* discoveryStepDescription(int step) {
    switch (step) {
    case 1:
        return "Array::NewSpecific, the branch target of il2cpp_array_new_specific";
    case 2:
        return "Class::Init, the first call of Array::NewSpecific";
    case 3:
        return "MetadataCache::GetTypeInfoFromTypeIndex, the first call behind il2cpp_custom_attrs_has_attr";
    case 4:
        return "MetadataCache::GetTypeInfoFromTypeDefinitionIndex, the fifth direct branch behind "
               "il2cpp_type_get_class_or_element_class";
    case 5:
        return "Type::GetName, the first call of il2cpp_type_get_assembly_qualified_name";
    case 6:
        return "GenericClass::GetClass, the first branch of the generic instance case behind "
               "il2cpp_class_from_il2cpp_type";
    case 7:
        return "il2cpp_defaults, addressed after the first load of the third call of il2cpp_init_utf16";
    case 8:
        return "the metadata variables, addressed by the third to fifth ADRP of "
               "MetadataCache::GetTypeInfoFromTypeDefinitionIndex";
    }
    return "";
}

void Discover(const CodeView& view, OnFailure onFailure, DiscoveryReport& report, DiscoveryStore onStore) {
    report = DiscoveryReport{};
    Run run{view, onFailure, report, onStore};
    report.complete = findClassInit(run) && findTypeInfoFromTypeIndex(run) &&
                      findTypeInfoFromTypeDefinitionIndex(run) && findTypeGetName(run) &&
                      findGenericClassGetClass(run) && findDefaults(run) && findMetadataVariables(run);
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
