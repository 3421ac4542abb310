// Class dumps. A dump reads the runtime's records in place and writes one
// debug line per fact; a class met again anywhere in the process (a parent
// shared by two dumped classes, say) is named only by its pointer.

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

#include "il2cpp-functions.hpp"
#include "il2cpp-utils.hpp"
#include "il2cpp-utils/class-dumps.hpp"
#include "il2cpp-utils/name-tables.hpp"
#include "logging.hpp"

namespace il2cpp_utils {

namespace {

// One dump at a time in the process: the classes dumped and the depth are
// shared, and two dumps' lines would interleave.
std::recursive_mutex dumpMutex;
// Guarded by dumpMutex, like the two counters below. Nothing here removes an entry, so a class is
// dumped in full at most once for the life of the process.
std::unordered_set<Il2CppClass*> loggedClasses;
int32_t currentIndent = -1; // a top-level dump is at depth 0
// The deepest level reached by any dump so far; it is never reset between calls.
int32_t maxIndent = 0;

// Passing a null pointer to %s is undefined, so strings from the runtime that may be null go
// through here before they are logged.
const char* orNull(const char* text) { return text ? text : "(null)"; }

// Logs the generic parameters of a class. A class flagged generic is looked up whatever its index;
// an unflagged one needs an index of at least 1, so index 0 without the flag logs just the number.
void logGenericContainer(Il2CppClass* klass, TypeDefinitionIndex typeDefinitionIndex) {
    if (!klass->is_generic && klass->genericContainerIndex < 1) {
        LOG_DEBUG("genericContainerIndex: %i", klass->genericContainerIndex);
        return;
    }
    const Il2CppGenericContainer* container =
        il2cpp_functions::MetadataCache_GetGenericContainerFromIndex(klass->genericContainerIndex);
    if (!container) return;
    LOG_DEBUG("genContainer: idx %i, ownerIndex: %i, is_method: %i", klass->genericContainerIndex,
              container->ownerIndex, container->is_method);
    // A mismatch is reported but does not stop the listing.
    if (container->ownerIndex != typeDefinitionIndex) LOG_ERROR("genContainer ownerIndex mismatch!");
    // The parameters of one container have consecutive indices: with genericParameterStart 40 and
    // type_argc 2, this reads 40 and 41. A null one is logged and skipped, and the rest still
    // follow.
    for (int32_t i = 0; i < container->type_argc; ++i) {
        GenericParameterIndex index = container->genericParameterStart + i;
        const Il2CppGenericParameter* parameter =
            il2cpp_functions::MetadataCache_GetGenericParameterFromIndex(index);
        if (!parameter) {
            LOG_WARN("genParam %i, idx %i: null", i, index);
            continue;
        }
        LOG_DEBUG("genParam #%i, idx %i: ownerIdx %i, name %s, num %i, flags (see "
                  "IL2CPP_GENERIC_PARAMETER_ATTRIBUTE_X in il2cpp-tabledefs.h) 0x%.2X",
                  i, index, parameter->ownerIndex,
                  orNull(il2cpp_functions::MetadataCache_GetStringFromIndex(parameter->nameIndex)),
                  parameter->num, parameter->flags);
    }
}

} // namespace

// Dumps one class and, with logParents, recurses into its declaring type, element class and
// parent. Without logParents these related classes are still named by pointer, but not dumped.
void LogClass(Il2CppClass* klass, bool logParents) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: LogClass")) return;
    CHECK_OR_RETURN_VOID(klass);
    // The mutex has to be recursive: LogClass calls itself, and LogClasses calls it, with the lock
    // already held.
    std::lock_guard lock(dumpMutex);
    if (loggedClasses.count(klass)) {
        LOG_DEBUG("Already logged %p!", static_cast<void*>(klass));
        return;
    }
    // Marking the class before any recursion ends cycles: a related class that leads back here
    // finds it in the set and logs just its pointer.
    loggedClasses.insert(klass); // stays even if the dump stops below
    CHECK_OR_RETURN_VOID(klass->klass == klass);
    CHECK_OR_RETURN_VOID(klass->name);

    // The checks that can return come before this increment and nothing returns between it and the
    // decrement at the end, so the counter stays balanced. The local copy gives this class's
    // section lines one number: a top-level class logs 0, its parent 1, the parent's parent 2.
    const int32_t depth = ++currentIndent;
    maxIndent = std::max(maxIndent, currentIndent);
    il2cpp_functions::Class_Init(klass);
    LOG_DEBUG("%i ======================CLASS INFO FOR CLASS: %s======================", depth,
              ClassStandardName(klass, true).c_str());

    // A class that failed to initialize is still dumped; this branch adds its state flags and asks
    // for its methods once more.
    if (!klass->initialized_and_no_error) {
        LOG_WARN("klass->initialized: %i, init_pending: %i, "
                 "has_initialization_error: %i, "
                 "initializationExceptionGCHandle: %Xll",
                 klass->initialized, klass->init_pending, klass->has_initialization_error,
                 klass->initializationExceptionGCHandle);
        // A null cursor starts the method iteration at the beginning.
        void* cursor = nullptr;
        const MethodInfo* first = il2cpp_functions::class_get_methods(klass, &cursor);
        if (klass->method_count && !klass->methods) {
            LOG_ERROR("Class::Init and class_get_methods failed to initialize "
                      "klass->methods! class_get_methods "
                      "returned: %p",
                      static_cast<const void*>(first));
            if (first) LogMethod(first);
        }
    }

    LOG_DEBUG("Pointer: %p", static_cast<void*>(klass));
    LOG_DEBUG("Type Token: %i", il2cpp_functions::class_get_type_token(klass));
    // A class without a type definition of its own (an array, a pointer, a
    // generic parameter) has no index: -1, and nothing is stored below.
    TypeDefinitionIndex typeDefinitionIndex =
        klass->generic_class    ? klass->generic_class->typeDefinitionIndex
        : klass->typeDefinition ? il2cpp_functions::MetadataCache_GetIndexForTypeDefinition(klass)
                                : -1;
    LOG_DEBUG("TypeDefinitionIndex: %i", typeDefinitionIndex);
    // This writes to the runtime's own record. Only a class with a generic_class can get here,
    // because any other class without a definition has index -1.
    if (typeDefinitionIndex >= 1 && !klass->typeDefinition)
        klass->typeDefinition =
            il2cpp_functions::MetadataCache_GetTypeDefinitionFromIndex(typeDefinitionIndex);
    LOG_DEBUG("Type definition: %p", static_cast<const void*>(klass->typeDefinition));
    LOG_DEBUG("Assembly Name: %s", orNull(il2cpp_functions::class_get_assemblyname(klass)));

    if (const Il2CppType* type = il2cpp_functions::class_get_type(klass)) {
        LOG_DEBUG("Type name: %s", orNull(il2cpp_functions::type_get_name(type)));
        LOG_DEBUG("Type reflection name: %s",
                  orNull(il2cpp_functions::Type_GetName(type, IL2CPP_TYPE_NAME_FORMAT_REFLECTION)));
        LOG_DEBUG("Fully qualifed type name: %s",
                  orNull(il2cpp_functions::type_get_assembly_qualified_name(type)));
    }
    LOG_DEBUG("Rank: %i", il2cpp_functions::class_get_rank(klass));
    LOG_DEBUG("Flags: 0x%.8X", il2cpp_functions::class_get_flags(klass));
    LOG_DEBUG("Event Count: %i", klass->event_count);
    LOG_DEBUG("Method Count: %i", klass->method_count);
    LOG_DEBUG("Is Generic: %i", il2cpp_functions::class_is_generic(klass) ? 1 : 0);
    LOG_DEBUG("Is Abstract: %i", il2cpp_functions::class_is_abstract(klass) ? 1 : 0);
    logGenericContainer(klass, typeDefinitionIndex);

    LOG_DEBUG("%i =========METHODS=========", depth);
    LogMethods(klass, false);
    LOG_DEBUG("%i =======END METHODS=======", depth);

    Il2CppClass* declaringType = il2cpp_functions::class_get_declaring_type(klass);
    LOG_DEBUG("declaring type: %p", static_cast<void*>(declaringType));
    // The whole nested dump appears between this class's methods and its fields; the depth number
    // on the section lines tells which class they belong to.
    if (declaringType && logParents) LogClass(declaringType, logParents);
    Il2CppClass* elementClass = il2cpp_functions::class_get_element_class(klass);
    LOG_DEBUG("element class: %p (self = %p)", static_cast<void*>(elementClass), static_cast<void*>(klass));
    // A class may be its own element class; without the comparison it would log itself as already
    // logged.
    if (logParents && elementClass && elementClass != klass) LogClass(elementClass, logParents);

    LOG_DEBUG("%i =========FIELDS=========", depth);
    LogFields(klass, false);
    LOG_DEBUG("%i =======END FIELDS=======", depth);

    if (Il2CppClass* parent = il2cpp_functions::class_get_parent(klass)) {
        LOG_DEBUG("parent: %p (%s)", static_cast<void*>(parent), ClassStandardName(parent, true).c_str());
        if (logParents) LogClass(parent, logParents);
    } else {
        LOG_DEBUG("parent: %p (%s)", static_cast<void*>(nullptr), "");
    }
    LOG_DEBUG("%i, "
              "=================================================================="
              "================",
              depth);
    // Undoes the increment above, so the next sibling is logged at the same depth as this class.
    --currentIndent;
}

// Works in two passes: it first collects matching classes from every assembly into a sorted map,
// then dumps them in that order, so Item9 comes before Item10 even across assemblies.
void LogClasses(std::string_view classPrefix, bool logParents) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: LogClasses")) return;
    std::lock_guard lock(dumpMutex);
    // Has to run before the second pass, which looks up each class's generic instances in
    // genericsMap.
    BuildGenericsMap();
    Il2CppDomain* domain = CHECK_OR_RETURN_VOID(il2cpp_functions::domain_get());
    size_t assemblyCount = 0;
    const Il2CppAssembly** assemblies = il2cpp_functions::domain_get_assemblies(domain, &assemblyCount);
    // Two distinct names that natural order ranks equal ("Item07", "Item7")
    // are both kept: ties go by byte order.
    std::map<std::string, Il2CppClass*, alphanum_less_then_bytes> classes;
    for (size_t i = 0; assemblies && i < assemblyCount; ++i) {
        const Il2CppAssembly* assembly = assemblies[i];
        if (!assembly) {
            LOG_WARN("Assembly %zu was null! Skipping.", i);
            continue;
        }
        LOG_DEBUG("Scanning assembly \"%s\"", orNull(assembly->aname.name));
        const Il2CppImage* image = il2cpp_functions::assembly_get_image(assembly);
        if (!image) {
            LOG_WARN("Assembly's image was null! Skipping.");
            continue;
        }
        // The acquire load makes the table's contents visible along with its pointer when another
        // thread has published it with a release store.
        const Il2CppNameToTypeDefinitionIndexHashTable* table =
            __atomic_load_n(&image->nameToClassHashTable, __ATOMIC_ACQUIRE);
        if (!table) {
            LOG_DEBUG("Assembly's nameToClassHashTable is empty. Populating it instead.");
            table = PopulateNameToClassHashTable(const_cast<Il2CppImage*>(image));
        }
        // The prefix is compared with the table entry's name, case included, while the map is
        // keyed by ClassStandardName. An empty prefix selects every entry. strncmp stops at the
        // prefix length, so the view needs no terminating NUL.
        for (const Il2CppNameToTypeDefinitionIndexBucket* entry : name_table::entries(table)) {
            if (!classPrefix.empty() &&
                std::strncmp(entry->name, classPrefix.data(), classPrefix.length()) != 0)
                continue;
            Il2CppClass* klass = il2cpp_functions::MetadataCache_GetTypeInfoFromTypeDefinitionIndex(
                entry->typeDefinitionIndex);
            // Classes with the same standard name share one key, and the one found last is kept.
            if (klass) classes[ClassStandardName(klass, true)] = klass;
        }
    }
    usleep(1000);
    LOG_DEBUG("LogClasses:");
    for (const auto& [name, klass] : classes) {
        LogClass(klass, logParents);
        // Starts the next class at depth 0, whatever the last dump left in the counter.
        currentIndent = -1;
        std::lock_guard generics(genericsMapMutex);
        // The instance names are listed even when LogClass found the class already logged and
        // wrote just its pointer.
        if (auto instances = genericsMap.find(klass); instances != genericsMap.end())
            for (const auto& [instanceName, record] : instances->second)
                LOG_DEBUG("%s", instanceName.c_str());
        // The pause is one millisecond per class, so 3000 classes add at least three seconds,
        // during which other dumps wait for dumpMutex.
        usleep(1000);
    }
    // The length is passed as the precision because a string_view need not end in NUL.
    LOG_DEBUG("LogClasses(\"%.*s\") is complete.", static_cast<int>(classPrefix.length()),
              classPrefix.data());
    // Counts from 0 and covers earlier dumps too: 3 means that four classes were once nested.
    LOG_DEBUG("maxIndent: %i", maxIndent);
}

} // namespace il2cpp_utils
