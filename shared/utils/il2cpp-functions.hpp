#pragma once
// The runtime binding: one function pointer per export of the managed runtime's
// C interface (il2cpp-api-list.hpp), the runtime's unexported functions and data
// found by following its machine code, and access to its global metadata.
//
// The framework never links against libil2cpp.so. `Init` opens the runtime
// library at its fixed device path, binds every entry with dlsym, runs the
// discovery of the unexported functions (which aborts the process through
// safeAbort when the runtime's code is not what it expects) and sets
// `initialized` last. Everything here is exported from libemberline.so under
// its C++ name, so other mods share this one table.
//
// Is the table bound? Ask `EnsureBound` once on entry of anything that calls
// the runtime:
//
//     const Il2CppImage* image = ...;
//     if (!il2cpp_functions::EnsureBound("il2cpp_utils: GetClassFromName")) return nullptr;
//     ... il2cpp_functions::class_from_name(image, namespaze, name) ...
//
// It runs Init (at once a no-op after the first complete run) and answers
// whether `initialized` is set, writing one error line that names the caller
// when it is not. While it answers false every entry may be null: the runtime
// library did not open, so nothing may be called through the table. After it
// answers true every export the runtime has is bound (a missing export stays
// null: test entries a runtime build may lack), and the five discovered
// functions and `defaults` are non-null (the game stops at the step that finds
// none); the three metadata variables can still be null when their address was
// not found, so test them before reading through them.

#include <cstddef>
#include <cstdint>

#include "export.hpp"
#include "il2cpp-records.hpp"

// Storage for what the runtime's type-name formatter returns by value: its
// C++ library's std::string, whose layout depends on that library (read with
// emberline::binding::readRuntimeString). A record this size comes back
// through x8, into storage the caller provides.
struct Il2CppTypeNameResult {
    uintptr_t words[4];
};
static_assert(sizeof(Il2CppTypeNameResult) == IL2CPP_TYPE_NAME_RESULT_SIZE);

namespace il2cpp_functions {

// The 200 exports, each named after its export without "il2cpp_", with the
// signature the list gives; null until Init binds them.
#define IL2CPP_API(result, entry, parameters) EMBERLINE_EXPORT extern result(*entry) parameters;
#include "il2cpp-api-list.hpp"
#undef IL2CPP_API

// il2cpp_class_get_type and il2cpp_class_get_name bound a second time, for
// callers that hold const class pointers.
EMBERLINE_EXPORT extern const Il2CppType* (*class_get_type_const)(const Il2CppClass* klass);
EMBERLINE_EXPORT extern const char* (*class_get_name_const)(const Il2CppClass* klass);

// Found by following the runtime's code during Init.
EMBERLINE_EXPORT extern bool (*Class_Init)(Il2CppClass* klass);
EMBERLINE_EXPORT extern Il2CppClass* (*MetadataCache_GetTypeInfoFromTypeIndex)(TypeIndex index);
EMBERLINE_EXPORT extern Il2CppClass* (*MetadataCache_GetTypeInfoFromTypeDefinitionIndex)(
    TypeDefinitionIndex index);
EMBERLINE_EXPORT extern Il2CppTypeNameResult (*_Type_GetName_)(const Il2CppType* type,
                                                               Il2CppTypeNameFormat format);
EMBERLINE_EXPORT extern Il2CppClass* (*GenericClass_GetClass)(Il2CppGenericClass* genericClass);
// The runtime's record of core classes, read in place.
EMBERLINE_EXPORT extern const Il2CppDefaults* defaults;
// The addresses of the runtime's variables, not their values: those are read
// when the runtime has filled them.
EMBERLINE_EXPORT extern const Il2CppGlobalMetadataHeader** s_GlobalMetadataHeaderPtr;
EMBERLINE_EXPORT extern const Il2CppMetadataRegistration** s_Il2CppMetadataRegistrationPtr;
EMBERLINE_EXPORT extern const void** s_GlobalMetadataPtr;

// The global metadata block and its header, read from the variables above on
// the first metadata access; null until then.
EMBERLINE_EXPORT extern const uint8_t* s_GlobalMetadata;
EMBERLINE_EXPORT extern const Il2CppGlobalMetadataHeader* s_GlobalMetadataHeader;

// Set last by a complete Init, with release ordering; read it with acquire
// ordering (or ask EnsureBound), since Init runs on the mod loader's thread and
// the table is used on the game's.
EMBERLINE_EXPORT extern bool initialized;

// Binds the table once per process; later calls return at once. A runtime
// library that does not open is logged and leaves the table unbound (the next
// call tries again); a discovery step that fails aborts the process.
EMBERLINE_EXPORT void Init();

// The one answer to "is the table bound?": runs Init, then tests `initialized`.
// When unbound, logs at error priority "<caller>: the runtime's function table
// is not bound" and gives false; the caller returns its empty result.
EMBERLINE_EXPORT bool EnsureBound(const char* caller);

// Metadata access, for callers that found the table bound (they do not run
// Init themselves). Each loads the metadata header first; when the runtime's
// metadata is not available (discovery did not find its variables, or the
// runtime has not loaded its metadata yet) each logs one error line and gives
// null or -1, and the next call looks again. Indices are those of the
// runtime's own records: only -1 is treated specially.
EMBERLINE_EXPORT const Il2CppTypeDefinition*
MetadataCache_GetTypeDefinitionFromIndex(TypeDefinitionIndex index);
EMBERLINE_EXPORT const char* MetadataCache_GetStringFromIndex(StringIndex index);
EMBERLINE_EXPORT const Il2CppGenericContainer*
MetadataCache_GetGenericContainerFromIndex(GenericContainerIndex index);
EMBERLINE_EXPORT const Il2CppGenericParameter*
MetadataCache_GetGenericParameterFromIndex(GenericParameterIndex index);
EMBERLINE_EXPORT TypeDefinitionIndex MetadataCache_GetExportedTypeFromIndex(TypeDefinitionIndex index);
EMBERLINE_EXPORT Il2CppClass* MetadataCache_GetNestedTypeFromIndex(NestedTypeIndex index);
// -1 for a class without a type definition (an array, a pointer, a generic
// parameter or instance).
EMBERLINE_EXPORT TypeDefinitionIndex MetadataCache_GetIndexForTypeDefinition(const Il2CppClass* klass);
// The runtime's own text for the type in the given format; the characters stay
// valid for the life of the process. Null when the formatter was not found,
// and (with one error line) when the runtime's C++ library is not one whose
// std::string this framework can read.
EMBERLINE_EXPORT const char* Type_GetName(const Il2CppType* type, Il2CppTypeNameFormat format);

} // namespace il2cpp_functions

namespace emberline::binding {

class FileImage;

// Where discovery reads the runtime's machine code: the running process (the
// library opened with dlopen, exports by dlsym, the base from getRealOffset,
// its load segments as the dynamic linker mapped them) or a file image (an ELF
// library read from disk and laid out at its addresses). Offsets in log lines
// and reports are addresses minus `base()`. Nothing is read that does not lie
// in one of the library's segments: discovery asks before every read.
class CodeView {
public:
    static CodeView process(void* libraryHandle);
    static CodeView file(const FileImage& image);

    // The export's address, or null when the library does not export it.
    const int32_t* exportAddress(const char* name) const;
    uintptr_t base() const;
    // Whether `bytes` bytes at `address` lie in one of the library's segments.
    bool contains(uintptr_t address, size_t bytes) const;
    // ... in an executable one (code), or in a writable one (variables).
    bool inCode(uintptr_t address, size_t bytes) const;
    bool inData(uintptr_t address, size_t bytes) const;
    // The end of the executable segment holding `address`, or 0.
    uintptr_t codeEnd(uintptr_t address) const;
    // The executable segments, for the routes that look through all the code.
    struct Segment {
        uintptr_t start;
        uintptr_t end;
        bool executable;
        bool writable;
    };
    static constexpr int kMaxSegments = 16;
    int segmentCount() const { return segmentCount_; }
    const Segment& segment(int i) const { return segments_[i]; }
    // Whether the runtime is running in this view, so that its variables can be
    // checked by what they hold (the game), or not (a file).
    bool running() const { return image_ == nullptr; }

private:
    const Segment* segmentOf(uintptr_t address, size_t bytes) const;

    void* handle_ = nullptr;
    const FileImage* image_ = nullptr;
    uintptr_t base_ = 0; // the loaded library's lowest segment's page
    Segment segments_[kMaxSegments] = {};
    int segmentCount_ = 0;
};

// Discovery's steps, in the order they run: the step's name, its number, what
// it starts from (the export it reads, or else null and the earlier step whose
// finding it reads: it fails when that step failed), and what it looks for and
// where, as its failure line and the doctor's report say.
#define EMBERLINE_DISCOVERY_STEPS(X)                                                                         \
    X(ArrayNewSpecific, 1, "il2cpp_array_new_specific", None,                                                \
      "Array::NewSpecific, the branch target of il2cpp_array_new_specific")                                  \
    X(ClassInit, 2, nullptr, ArrayNewSpecific, "Class::Init, the first call of Array::NewSpecific")          \
    X(TypeInfoFromTypeIndex, 3, "il2cpp_custom_attrs_has_attr", None,                                        \
      "MetadataCache::GetTypeInfoFromTypeIndex, the first call behind il2cpp_custom_attrs_has_attr")         \
    X(TypeInfoFromTypeDefinitionIndex, 4, "il2cpp_type_get_class_or_element_class", None,                    \
      "MetadataCache::GetTypeInfoFromTypeDefinitionIndex, the fifth direct branch behind "                   \
      "il2cpp_type_get_class_or_element_class")                                                              \
    X(TypeGetName, 5, "il2cpp_type_get_assembly_qualified_name", None,                                       \
      "Type::GetName, the first call of il2cpp_type_get_assembly_qualified_name")                            \
    X(GenericClassGetClass, 6, "il2cpp_class_from_il2cpp_type", None,                                        \
      "GenericClass::GetClass, the first branch of the generic instance case behind "                        \
      "il2cpp_class_from_il2cpp_type")                                                                       \
    X(Defaults, 7, "il2cpp_init_utf16", None,                                                                \
      "il2cpp_defaults, addressed after the first load of the third call of il2cpp_init_utf16")              \
    X(MetadataVariables, 8, nullptr, TypeInfoFromTypeDefinitionIndex,                                        \
      "the metadata variables, addressed by the third to fifth ADRP of "                                     \
      "MetadataCache::GetTypeInfoFromTypeDefinitionIndex")

// A step by its name; its value is its number.
enum class DiscoveryStep : int {
    None = 0,
#define EMBERLINE_DISCOVERY_STEP_ENUM(name, number, fromExport, fromStep, description) name = number,
    EMBERLINE_DISCOVERY_STEPS(EMBERLINE_DISCOVERY_STEP_ENUM)
#undef EMBERLINE_DISCOVERY_STEP_ENUM
};
#define EMBERLINE_DISCOVERY_STEP_COUNT(name, number, fromExport, fromStep, description) +1
inline constexpr int kDiscoveryStepCount = 0 EMBERLINE_DISCOVERY_STEPS(EMBERLINE_DISCOVERY_STEP_COUNT);
#undef EMBERLINE_DISCOVERY_STEP_COUNT
// What a step looks for, and where: "Class::Init, the first call of Array::NewSpecific".
const char* discoveryStepDescription(int step);

// The entries discovery fills, in the order it fills them: the record's name
// for it, the table's entry it goes to, and the step that finds it.
#define EMBERLINE_DISCOVERED_ENTRIES(X)                                                                      \
    X(Class_Init, Class_Init, ClassInit)                                                                     \
    X(MetadataCache_GetTypeInfoFromTypeIndex, MetadataCache_GetTypeInfoFromTypeIndex, TypeInfoFromTypeIndex) \
    X(MetadataCache_GetTypeInfoFromTypeDefinitionIndex, MetadataCache_GetTypeInfoFromTypeDefinitionIndex,    \
      TypeInfoFromTypeDefinitionIndex)                                                                       \
    X(Type_GetName, _Type_GetName_, TypeGetName)                                                             \
    X(GenericClass_GetClass, GenericClass_GetClass, GenericClassGetClass)                                    \
    X(Defaults, defaults, Defaults)                                                                          \
    X(GlobalMetadataHeaderPtr, s_GlobalMetadataHeaderPtr, MetadataVariables)                                 \
    X(Il2CppMetadataRegistrationPtr, s_Il2CppMetadataRegistrationPtr, MetadataVariables)                     \
    X(GlobalMetadataPtr, s_GlobalMetadataPtr, MetadataVariables)

enum class DiscoveredEntry : int {
#define EMBERLINE_DISCOVERED_ENUM(name, entry, step) name,
    EMBERLINE_DISCOVERED_ENTRIES(EMBERLINE_DISCOVERED_ENUM)
#undef EMBERLINE_DISCOVERED_ENUM
};
#define EMBERLINE_DISCOVERED_COUNT(name, entry, step) +1
inline constexpr int kDiscoveredEntryCount = 0 EMBERLINE_DISCOVERED_ENTRIES(EMBERLINE_DISCOVERED_COUNT);
#undef EMBERLINE_DISCOVERED_COUNT
// The entry's name in the table: "Class_Init", ..., "_Type_GetName_", "defaults", "s_GlobalMetadataPtr".
const char* discoveredEntryName(DiscoveredEntry entry);
// The number of the step that finds the entry.
int discoveredEntryStep(DiscoveredEntry entry);

// Why a step stopped.
enum class DiscoveryProblem : int {
    None,
    MissingExport,    // the library does not export the function the step starts from
    NoLeadingBranch,  // the export's first instruction is not B or BL
    OutsideLibrary,   // an address to read lies outside the library's segments
    NoCall,           // fewer calls than wanted before the first return
    NoTarget,         // the call or branch found has no target (a BLR)
    TooFewBranches,   // fewer direct branches than wanted before the first return
    NoSwitchCase,     // no jump table found (no ADRP and offset before the first return)
    ReturnBeforeLoad, // a return before the first load
    FailsCheck,       // what the walks found fails the checks of its entry (the detail says which)
    AfterFailedStep,  // the step starts from what a failed step did not find
};

// The checks an entry passed, as bits.
enum DiscoveryCheck : unsigned {
    kInCode = 1 << 0,   // a function: inside an executable segment of the library
    kAligned = 1 << 1,  // 4-aligned (a function) or 8-aligned (a variable)
    kDistinct = 1 << 2, // no other known function or variable
    kShape = 1 << 3,    // a function: does with its arguments what its role implies
    kInData = 1 << 4,   // a variable: inside a writable segment of the library
    kAgrees = 1 << 5,   // a variable: what the code that reads it shows (where it shows one)
    kContent = 1 << 6,  // a variable of the running runtime: holds what it must
};
inline constexpr int kDiscoveryCheckCount = 7;
// "code segment", "aligned", ...: one text per bit, lowest first.
const char* discoveryCheckName(int bit);

// What discovery found, written as it goes: a step's results are stored when
// the step succeeds, so a failed run keeps what the earlier steps found.
struct DiscoveryReport {
    uintptr_t found[kDiscoveredEntryCount] = {}; // addresses in the view; 0 when not found
    int step = 0;                                // the step running, or the last one
    DiscoveryProblem problem = DiscoveryProblem::None;
    int line = 0;          // the source line of the failed check, in il2cpp-functions.cpp
    bool complete = false; // every step ran (the variables' steps may still leave entries null)
    char detail[256] = {}; // what was met instead, for messages (an instruction's text)

    // Per entry: the route that found it ("the first call of Array::NewSpecific")
    // and the checks it passed.
    const char* route[kDiscoveredEntryCount] = {};
    unsigned checks[kDiscoveredEntryCount] = {};
    // Per step (indexed by its number): why it failed, when it did (a report run goes on
    // after a failed step).
    struct StepOutcome {
        DiscoveryProblem problem = DiscoveryProblem::None;
        int line = 0;
        char detail[160] = {};
    };
    StepOutcome steps[kDiscoveryStepCount + 1] = {};

    uintptr_t at(DiscoveredEntry entry) const { return found[static_cast<int>(entry)]; }
};

enum class OnFailure { Abort, Report };

// Called with the report each time a step stores an entry in it (the game's
// binding copies the entries into its table as they are found).
using DiscoveryStore = void (*)(const DiscoveryReport& report);

// The discovery steps over `view`, logging as the binding logs. Each entry is
// looked for first by the walk of the runtime build the binding was written
// for, then by routes that read what the code does; a candidate is stored only
// when it passes its entry's checks. A step that finds none writes one error
// line and calls safeAbort at its check with OnFailure::Abort (the game), or
// records its problem and the check's line in `report` (the first failed step
// also in `step`, `problem`, `line`) and goes on with the next step with
// OnFailure::Report (the doctor). `report` is filled in place, so that it can
// live where a watching process reads it.
void Discover(const CodeView& view, OnFailure onFailure, DiscoveryReport& report,
              DiscoveryStore onStore = nullptr);

} // namespace emberline::binding
