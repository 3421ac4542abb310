// Start-up, the domain and its assemblies and images, threads and the parts of
// the interface the game's managed code never exercises here (configuration,
// profiler, debugger, memory snapshots).

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "runtime-internal.hpp"

extern "C" {
// Brings the simulated runtime up once per process and answers the surrounding interface calls
// from process-wide state. The init entry points lead to Sim_Runtime_Init, which loads the
// metadata, names the domain, fills the default classes and creates the one managed thread. Until
// that has happened, the domain, corlib and assembly-list lookups answer null, while the image and
// assembly getters just read the record they are given. The setters do not depend on start-up:
// they store their input in one Configuration object, from which Sim_resolve_icall looks up
// registered calls.
SIM_RUNTIME_INTERNAL __attribute__((used)) Il2CppDefaults il2cpp_defaults = {};
}

using namespace emberline::sim::runtime;

namespace {

// Strings and arguments are held as copies, so a caller may release its buffers once a setter
// returns. A null string is stored as empty, which makes it look the same as one that was not set.
struct Configuration {
    std::string configDir, dataDir, tempDir, executablePath, basedir;
    std::vector<std::string> arguments;
    Il2CppMemoryCallbacks memoryCallbacks = {};
    std::map<std::string, Il2CppMethodPointer> internalCalls;
    Il2CppSetFindPlugInCallback findPlugin = nullptr;
    Il2CppLogCallback log = nullptr;
    std::string debuggerOptions;
};

// Built on the first call, so a setter that runs during static initialisation elsewhere still
// finds a constructed object.
Configuration& configuration() {
    static Configuration instance;
    return instance;
}

// Null until Sim_Runtime_Init creates it. Its address is handed out as a one-element array, so it
// has to stay a variable with static lifetime.
Il2CppThread* mainThread = nullptr;

void fillDefaults(Il2CppDefaults& d) {
    auto corlib = [](const char* namespaze, const char* name) {
        return findClass(ImageId::Corlib, namespaze, name);
    };
    d.corlib = imageOf(ImageId::Corlib);
    d.object_class = corlib("System", "Object");
    d.byte_class = corlib("System", "Byte");
    d.void_class = corlib("System", "Void");
    d.boolean_class = corlib("System", "Boolean");
    d.sbyte_class = corlib("System", "SByte");
    d.int16_class = corlib("System", "Int16");
    d.uint16_class = corlib("System", "UInt16");
    d.int32_class = corlib("System", "Int32");
    d.uint32_class = corlib("System", "UInt32");
    // The native-sized System.IntPtr, not System.Int32, which is int32_class.
    d.int_class = corlib("System", "IntPtr");
    d.uint_class = corlib("System", "UIntPtr");
    d.int64_class = corlib("System", "Int64");
    d.uint64_class = corlib("System", "UInt64");
    d.single_class = corlib("System", "Single");
    d.double_class = corlib("System", "Double");
    d.char_class = corlib("System", "Char");
    d.string_class = corlib("System", "String");
    d.enum_class = corlib("System", "Enum");
    d.array_class = corlib("System", "Array");
    d.delegate_class = corlib("System", "Delegate");
    d.multicastdelegate_class = corlib("System", "MulticastDelegate");
    d.typehandle_class = corlib("System", "RuntimeTypeHandle");
    d.systemtype_class = corlib("System", "Type");
    d.runtimetype_class = corlib("System", "RuntimeType");
    d.exception_class = corlib("System", "Exception");
    d.thread_class = corlib("System.Threading", "Thread");
    d.method_info_class = corlib("System.Reflection", "MethodInfo");
    // The suffix after the backquote is the number of type parameters and is part of the metadata
    // name, so the lookup needs it.
    d.generic_icollection_class = corlib("System.Collections.Generic", "ICollection`1");
    d.generic_ienumerable_class = corlib("System.Collections.Generic", "IEnumerable`1");
    d.attribute_class = corlib("System", "Attribute");
    d.system_exception_class = corlib("System", "SystemException");
    d.argument_exception_class = corlib("System", "ArgumentException");
    d.value_type_class = corlib("System", "ValueType");
}

} // namespace

extern "C" {

// A null or empty name, or metadata that fails to load, gives 0 before the domain is touched.
// Later calls skip the set-up but still copy the defaults and return 1: starting with "A" and then
// "B" leaves the domain named "A".
int Sim_Runtime_Init(const char* domainName, Il2CppDefaults* defaults) {
    if (!domainName || !*domainName) return 0;
    if (!Sim_LoadGlobalMetadata()) return 0;
    Runtime& state = runtime();
    if (!state.started) {
        // Copied because the caller's buffer may not outlive the call; Sim_init_utf16 frees its
        // own right afterwards.
        state.domain.friendly_name = strdup(domainName);
        state.domain.domain_id = 1;
        // The device looks the default classes up by name, so the core
        // library has its name-to-class table from start-up on.
        imageNameTable(imageOf(ImageId::Corlib));
        fillDefaults(il2cpp_defaults);
        // Set before classes are built and initialised, so anything those steps run already gets a
        // domain and corlib, and a nested init call does not enter this block again.
        state.started = true;
        // A game that has run for a while has built some generic instances.
        for (Il2CppGenericClass* genericClass : state.prebuiltGenericClasses)
            GenericClass_GetClass(genericClass);
        // Reads the defaults filled above, and comes before the allocation so that the thread
        // object's class has its member tables and static initialisation.
        Class_Init(il2cpp_defaults.thread_class);
        mainThread = reinterpret_cast<Il2CppThread*>(Sim_object_new(il2cpp_defaults.thread_class));
    }
    // Sim_init passes the global itself, which needs no copy; null means the caller wants none.
    if (defaults && defaults != &il2cpp_defaults) *defaults = il2cpp_defaults;
    return 1;
}

int Sim_init(const char* domain_name) { return Sim_Runtime_Init(domain_name, &il2cpp_defaults); }

// Loading the metadata here as well as in Sim_Runtime_Init is harmless because the loader is
// idempotent. The converted name is freed on success and failure alike.
int Sim_init_utf16(const Il2CppChar* domain_name) {
    char* name = Sim_Utf16ToUtf8(domain_name);
    int started = Sim_LoadGlobalMetadata() ? Sim_Runtime_Init(name, &il2cpp_defaults) : 0;
    std::free(name);
    return started;
}

// State is kept: the domain and thread stay valid, and a later init returns 1 without rebuilding
// them.
void Sim_shutdown() {}

void Sim_set_config_dir(const char* config_path) {
    configuration().configDir = config_path ? config_path : "";
}
void Sim_set_data_dir(const char* data_path) { configuration().dataDir = data_path ? data_path : ""; }
void Sim_set_temp_dir(const char* temp_path) { configuration().tempDir = temp_path ? temp_path : ""; }

void Sim_set_commandline_arguments(int argc, const char* const argv[], const char* basedir) {
    configuration().arguments.clear();
    // A null entry becomes an empty string so that positions hold: {"game", null, "-x"} keeps "-x"
    // at index 2. A null argv leaves the list empty.
    for (int i = 0; argv && i < argc; ++i)
        configuration().arguments.emplace_back(argv[i] ? argv[i] : "");
    configuration().basedir = basedir ? basedir : "";
}

void Sim_set_commandline_arguments_utf16(int argc, const Il2CppChar* const argv[], const char* basedir) {
    configuration().arguments.clear();
    for (int i = 0; argv && i < argc; ++i) {
        char* argument = Sim_Utf16ToUtf8(argv[i]);
        configuration().arguments.emplace_back(argument ? argument : "");
        // The list holds its own copy by now, so the converted buffer can go.
        std::free(argument);
    }
    configuration().basedir = basedir ? basedir : "";
}

void Sim_set_config_utf16(const Il2CppChar* executablePath) {
    char* path = Sim_Utf16ToUtf8(executablePath);
    configuration().executablePath = path ? path : "";
    std::free(path);
}

void Sim_set_config(const char* executablePath) {
    configuration().executablePath = executablePath ? executablePath : "";
}

void Sim_set_memory_callbacks(Il2CppMemoryCallbacks* callbacks) {
    // Null leaves the earlier callbacks in place, unlike the string setters, where null clears the
    // value.
    if (callbacks) configuration().memoryCallbacks = *callbacks;
}

const Il2CppImage* Sim_get_corlib() { return runtime().started ? imageOf(ImageId::Corlib) : nullptr; }

void Sim_add_internal_call(const char* name, Il2CppMethodPointer method) {
    // Registering a name again replaces its method.
    if (name) configuration().internalCalls[name] = method;
}

Il2CppMethodPointer Sim_resolve_icall(const char* name) {
    if (!name) return nullptr;
    // Matches the whole name exactly, with no retry without a parameter list. Using find keeps a
    // failed lookup from adding an entry.
    auto found = configuration().internalCalls.find(name);
    return found == configuration().internalCalls.end() ? nullptr : found->second;
}

// Domain, assemblies, images

Il2CppDomain* Sim_domain_get() { return runtime().started ? &runtime().domain : nullptr; }

const Il2CppAssembly* Sim_domain_assembly_open(Il2CppDomain* domain, const char* name) {
    if (!domain || !name || !runtime().started) return nullptr;
    // Accepts the assembly's name or its image's name, case-sensitively; the first match in list
    // order wins.
    for (const Il2CppAssembly* assembly : runtime().assemblyList)
        if (std::strcmp(assembly->aname.name, name) == 0 || std::strcmp(assembly->image->name, name) == 0)
            return assembly;
    return nullptr;
}

const Il2CppAssembly** Sim_domain_get_assemblies(const Il2CppDomain* domain, size_t* size) {
    if (!domain || !runtime().started) {
        // A zero size lets a caller loop over the result without testing for null.
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = kImageCount;
    // The runtime's own array, which the caller must not free.
    return runtime().assemblyList;
}

const Il2CppImage* Sim_assembly_get_image(const Il2CppAssembly* assembly) {
    return assembly ? assembly->image : nullptr;
}
const Il2CppAssembly* Sim_image_get_assembly(const Il2CppImage* image) {
    return image ? image->assembly : nullptr;
}
const char* Sim_image_get_name(const Il2CppImage* image) { return image ? image->name : nullptr; }
const char* Sim_image_get_filename(const Il2CppImage* image) { return image ? image->name : nullptr; }
const MethodInfo* Sim_image_get_entry_point(const Il2CppImage*) { return nullptr; }
size_t Sim_image_get_class_count(const Il2CppImage* image) { return image ? image->typeCount : 0; }

const Il2CppClass* Sim_image_get_class(const Il2CppImage* image, size_t index) {
    if (!image || index >= image->typeCount) return nullptr;
    // An image's types are contiguous in the definition table: with typeStart 100 and typeCount
    // 20, index 5 is definition 105 and index 20 is refused above.
    return classOfDefinition(image->typeStart + static_cast<int32_t>(index));
}

// Threads and frames: one managed thread, and compiled code keeps no frames.

Il2CppThread* Sim_thread_current() { return mainThread; }
// Gives the same thread whatever the domain, and null before start-up. Since detaching does
// nothing, calls need not be paired.
Il2CppThread* Sim_thread_attach(Il2CppDomain*) { return mainThread; }
void Sim_thread_detach(Il2CppThread*) {}
Il2CppThread** Sim_thread_get_all_attached_threads(size_t* size) {
    if (size) *size = mainThread ? 1 : 0;
    // Points at the static variable itself, so there is no list to free.
    return mainThread ? &mainThread : nullptr;
}
// The first test makes null answer false even before start-up, when mainThread is null too.
bool Sim_is_vm_thread(Il2CppThread* thread) { return thread && thread == mainThread; }
void Sim_current_thread_walk_frame_stack(Il2CppFrameWalkFunc, void*) {}
void Sim_thread_walk_frame_stack(Il2CppThread*, Il2CppFrameWalkFunc, void*) {}
// The frame record is left unwritten, so callers must test the result before reading it; the other
// frame queries do the same.
bool Sim_current_thread_get_top_frame(Il2CppStackFrameInfo*) { return false; }
bool Sim_thread_get_top_frame(Il2CppThread*, Il2CppStackFrameInfo*) { return false; }
bool Sim_current_thread_get_frame_at(int32_t, Il2CppStackFrameInfo*) { return false; }
bool Sim_thread_get_frame_at(Il2CppThread*, int32_t, Il2CppStackFrameInfo*) { return false; }
int32_t Sim_current_thread_get_stack_depth() { return 0; }
int32_t Sim_thread_get_stack_depth(Il2CppThread*) { return 0; }

// Profiler: no events are ever raised.

void Sim_profiler_install(Il2CppProfiler*, Il2CppProfileFunc) {}
void Sim_profiler_set_events(Il2CppProfileFlags) {}
void Sim_profiler_install_enter_leave(Il2CppProfileMethodFunc, Il2CppProfileMethodFunc) {}
void Sim_profiler_install_allocation(Il2CppProfileAllocFunc) {}
void Sim_profiler_install_gc(Il2CppProfileGCFunc, Il2CppProfileGCResizeFunc) {}
void Sim_profiler_install_fileio(Il2CppProfileFileIOFunc) {}
void Sim_profiler_install_thread(Il2CppProfileThreadFunc, Il2CppProfileThreadFunc) {}

// Miscellaneous

Il2CppManagedMemorySnapshot* Sim_capture_memory_snapshot() { return nullptr; }
// Captures are null, so there is nothing to release.
void Sim_free_captured_memory_snapshot(Il2CppManagedMemorySnapshot*) {}
void Sim_set_find_plugin_callback(Il2CppSetFindPlugInCallback method) { configuration().findPlugin = method; }
void Sim_register_log_callback(Il2CppLogCallback method) { configuration().log = method; }
void Sim_debugger_set_agent_options(const char* options) {
    configuration().debuggerOptions = options ? options : "";
}
bool Sim_is_debugger_attached() { return false; }
void Sim_unity_install_unitytls_interface(const void*) {}

} // extern "C"
