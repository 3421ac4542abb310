#pragma once
// The simulated runtime's C++ core as the rest of the library (and its tests)
// sees it: the implementation Sim_<entry> of every export il2cpp_<entry>, the
// internal functions that the runtime's assembly calls and that the framework
// finds by following machine code, and the runtime's variables.

#include <cstddef>
#include <cstdint>

#include "il2cpp-records.hpp"

// Hidden: reached by BL and ADRP from inside the library, never exported, but
// kept in the symbol table.
#define SIM_RUNTIME_INTERNAL __attribute__((visibility("hidden")))

// The runtime's own std::string, as Type_GetName returns it by value (through
// x8 on AArch64): three words laid out as libc++ lays them out, or in the
// one-pointer variant the GNU library's one-word reference-counted string
// (cxx-library.cpp). A caller provides storage at least this large.
struct alignas(8) SimRuntimeString {
    unsigned char bytes[24];
};
static_assert(sizeof(SimRuntimeString) <= IL2CPP_TYPE_NAME_RESULT_SIZE);

// What sets a library variant apart at run time: Sim_VariantTraits, a word of
// these bits, is defined by each library's hand-written code (shapes.h).
#define SIM_TRAIT_ONE_POINTER_STRING 1u /* Type_GetName's string is the GNU one-pointer string */
#define SIM_TRAIT_INTPTR_FIELD_GAP 2u   /* the typed field forms copy nothing for IntPtr and UIntPtr */

#define IL2CPP_API(r, n, p) extern "C" SIM_RUNTIME_INTERNAL r Sim_##n p;
#include "il2cpp-api-list.hpp"
#undef IL2CPP_API

extern "C" {

// Fills the class's member tables and sets up its static data (zeroed but for
// constants), once; the static constructor is not run here. True whatever
// happened, as the device's: a class that cannot be initialised gets
// has_initialization_error and stays init_pending.
SIM_RUNTIME_INTERNAL bool Class_Init(Il2CppClass* klass);

// The class of entry typeIndex of the metadata registration's types; null for
// -1 and for an index out of range.
SIM_RUNTIME_INTERNAL Il2CppClass* MetadataCache_GetTypeInfoFromTypeIndex(int32_t typeIndex);

// Builds (or finds) the class of type definition `index` and stores it in
// s_TypeInfoDefinitionTable; null for an index out of range.
SIM_RUNTIME_INTERNAL Il2CppClass*
Sim_MetadataCache_BuildTypeInfo(int32_t index, const void* header,
                                const Il2CppMetadataRegistration* registration, const void* metadata);

SIM_RUNTIME_INTERNAL SimRuntimeString Type_GetName(const Il2CppType* type, int32_t format);

// Copies the characters of `name` into a C string to free with il2cpp_free
// and destroys `name` (left empty), as the runtime's exports that give a name
// do.
SIM_RUNTIME_INTERNAL char* Sim_TakeRuntimeString(SimRuntimeString* name);

// The runtime's string destructor; exported under the C++ library's name for
// it (exports.S).
SIM_RUNTIME_INTERNAL void Sim_RuntimeString_Destroy(SimRuntimeString* name);

SIM_RUNTIME_INTERNAL extern uint32_t Sim_VariantTraits;

// Builds (once) and returns the class of a generic instance; null when the
// record has no generic definition.
SIM_RUNTIME_INTERNAL Il2CppClass* GenericClass_GetClass(Il2CppGenericClass* genericClass);

// UTF-16 (NUL-terminated) to a new UTF-8 C string, to free with il2cpp_free.
SIM_RUNTIME_INTERNAL char* Sim_Utf16ToUtf8(const Il2CppChar* text);

// Builds the global metadata block and the metadata registration and sets the
// s_ variables; 1 on success. Idempotent.
SIM_RUNTIME_INTERNAL int Sim_LoadGlobalMetadata(void);

// Creates the domain, its assemblies and images and the core classes, and
// fills `defaults`; 1 on success. Loads the metadata first if need be.
SIM_RUNTIME_INTERNAL int Sim_Runtime_Init(const char* domainName, Il2CppDefaults* defaults);

SIM_RUNTIME_INTERNAL extern Il2CppDefaults il2cpp_defaults;
SIM_RUNTIME_INTERNAL extern const Il2CppGlobalMetadataHeader* s_GlobalMetadataHeader;
SIM_RUNTIME_INTERNAL extern const Il2CppMetadataRegistration* s_Il2CppMetadataRegistration;
SIM_RUNTIME_INTERNAL extern const void* s_GlobalMetadata;
SIM_RUNTIME_INTERNAL extern Il2CppClass** s_TypeInfoDefinitionTable;
SIM_RUNTIME_INTERNAL extern int32_t s_TypeInfoDefinitionCount;

} // extern "C"
