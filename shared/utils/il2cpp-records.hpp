#pragma once

// The managed runtime's records, as the framework reads them in place and as
// the simulated runtime lays them out. The layout is that of the runtime build
// the game ships (metadata version 24); every offset the framework or the
// runtime's assembly relies on is checked below, so a port to another build
// changes this header (and il2cpp-record-offsets.h) and nothing else.

#include <cstddef>
#include <cstdint>

#include "il2cpp-record-offsets.h"

// ---------------------------------------------------------------------------
// Scalars

using Il2CppChar = char16_t;
using Il2CppNativeChar = char;
using il2cpp_array_size_t = uintptr_t;
using il2cpp_array_lower_bound_t = int32_t;
using il2cpp_hresult_t = int32_t;

using TypeIndex = int32_t;
using TypeDefinitionIndex = int32_t;
using FieldIndex = int32_t;
using DefaultValueIndex = int32_t;
using DefaultValueDataIndex = int32_t;
using CustomAttributeIndex = int32_t;
using ParameterIndex = int32_t;
using MethodIndex = int32_t;
using GenericMethodIndex = int32_t;
using PropertyIndex = int32_t;
using EventIndex = int32_t;
using GenericContainerIndex = int32_t;
using GenericParameterIndex = int32_t;
using GenericParameterConstraintIndex = int16_t;
using NestedTypeIndex = int32_t;
using InterfacesIndex = int32_t;
using VTableIndex = int32_t;
using InterfaceOffsetIndex = int32_t;
using RGCTXIndex = int32_t;
using StringIndex = int32_t;
using StringLiteralIndex = int32_t;
using GenericInstIndex = int32_t;
using ImageIndex = int32_t;
using AssemblyIndex = int32_t;
using InteropDataIndex = int32_t;

// -1 is "none" for every index of the metadata.
constexpr int32_t kIl2CppInvalidIndex = -1;

// ---------------------------------------------------------------------------
// Forward declarations and opaque records

struct Il2CppClass;
// These records point at each other in cycles (a class holds types, a generic class holds a
// class), so the names come first and the definitions follow further down.
struct Il2CppType;
struct Il2CppImage;
struct Il2CppAssembly;
struct Il2CppGenericClass;
struct Il2CppGenericContainer;
struct Il2CppTypeDefinition;
struct Il2CppArray;
struct Il2CppString;
struct Il2CppException;
struct MethodInfo;
struct FieldInfo;
struct PropertyInfo;
struct EventInfo;
struct ParameterInfo;
struct Il2CppNameToTypeDefinitionIndexHashTable;

// From here to Il2CppAppContext the names stay incomplete types in this header. Pointers to them
// can be stored and passed on, but sizeof, member access and pointer arithmetic do not compile.
struct MonitorData;
struct Il2CppInteropData;
struct Il2CppRGCTXData;
struct Il2CppMethodDefinition;
struct Il2CppRuntimeInterfaceOffsetPair;
struct Il2CppProfiler;
struct Il2CppManagedMemorySnapshot;
struct Il2CppAppDomain;
struct Il2CppAppDomainSetup;
struct Il2CppAppContext;

// ---------------------------------------------------------------------------
// Function types of the interface

using Il2CppMethodPointer = void (*)();
using InvokerMethod = void* (*)(Il2CppMethodPointer methodPointer, const MethodInfo* method, void* obj,
                                void** args);

struct Il2CppStackFrameInfo {
    const MethodInfo* method;
};

// Named ahead of its definition because the callback types just below, and the profiler ones
// further on, take pointers to it.
struct Il2CppObject;
using il2cpp_register_object_callback = void (*)(Il2CppObject** arr, int size, void* userdata);
using il2cpp_WorldChangedCallback = void (*)();
using Il2CppFrameWalkFunc = void (*)(const Il2CppStackFrameInfo* info, void* user_data);
using Il2CppSetFindPlugInCallback = const Il2CppNativeChar* (*)(const Il2CppNativeChar* name);
using Il2CppLogCallback = void (*)(const char* message);

// One bit per event group, so a set is built with bitwise or: ALLOCATIONS and GC give 0x80 | 0x100
// = 0x180. In C++ the result of that is an int and needs a cast to become this enum again.
enum Il2CppProfileFlags {
    IL2CPP_PROFILE_NONE = 0,
    IL2CPP_PROFILE_APPDOMAIN_EVENTS = 1 << 0,
    IL2CPP_PROFILE_ASSEMBLY_EVENTS = 1 << 1,
    IL2CPP_PROFILE_MODULE_EVENTS = 1 << 2,
    IL2CPP_PROFILE_CLASS_EVENTS = 1 << 3,
    IL2CPP_PROFILE_JIT_COMPILATION = 1 << 4,
    IL2CPP_PROFILE_INLINING = 1 << 5,
    IL2CPP_PROFILE_EXCEPTIONS = 1 << 6,
    IL2CPP_PROFILE_ALLOCATIONS = 1 << 7,
    IL2CPP_PROFILE_GC = 1 << 8,
    IL2CPP_PROFILE_THREADS = 1 << 9,
    IL2CPP_PROFILE_REMOTING = 1 << 10,
    IL2CPP_PROFILE_TRANSITIONS = 1 << 11,
    IL2CPP_PROFILE_ENTER_LEAVE = 1 << 12,
    IL2CPP_PROFILE_COVERAGE = 1 << 13,
    IL2CPP_PROFILE_INS_COVERAGE = 1 << 14,
    IL2CPP_PROFILE_STATISTICAL = 1 << 15,
    IL2CPP_PROFILE_METHOD_EVENTS = 1 << 16,
    IL2CPP_PROFILE_MONITOR_EVENTS = 1 << 17,
    IL2CPP_PROFILE_IOMAP_EVENTS = 1 << 18,
    IL2CPP_PROFILE_GC_MOVES = 1 << 19,
    IL2CPP_PROFILE_FILEIO = 1 << 20,
};

enum Il2CppProfileFileIOKind {
    IL2CPP_PROFILE_FILEIO_WRITE = 0,
    IL2CPP_PROFILE_FILEIO_READ,
};

// The values are implicit and run from 0 to 9, and they cross the runtime's interface as plain
// numbers. An entry added anywhere but at the end would renumber those after it.
enum Il2CppGCEvent {
    IL2CPP_GC_EVENT_START,
    IL2CPP_GC_EVENT_MARK_START,
    IL2CPP_GC_EVENT_MARK_END,
    IL2CPP_GC_EVENT_RECLAIM_START,
    IL2CPP_GC_EVENT_RECLAIM_END,
    IL2CPP_GC_EVENT_END,
    IL2CPP_GC_EVENT_PRE_STOP_WORLD,
    IL2CPP_GC_EVENT_POST_STOP_WORLD,
    IL2CPP_GC_EVENT_PRE_START_WORLD,
    IL2CPP_GC_EVENT_POST_START_WORLD,
};

// Numbered 0 to 7 by position, so the order is part of the interface, as for the collector events
// above.
enum Il2CppStat {
    IL2CPP_STAT_NEW_OBJECT_COUNT,
    IL2CPP_STAT_INITIALIZED_CLASS_COUNT,
    IL2CPP_STAT_METHOD_COUNT,
    IL2CPP_STAT_CLASS_STATIC_DATA_SIZE,
    IL2CPP_STAT_GENERIC_INSTANCE_COUNT,
    IL2CPP_STAT_GENERIC_CLASS_COUNT,
    IL2CPP_STAT_INFLATED_METHOD_COUNT,
    IL2CPP_STAT_INFLATED_TYPE_COUNT,
};

enum Il2CppRuntimeUnhandledExceptionPolicy {
    IL2CPP_UNHANDLED_POLICY_LEGACY,
    IL2CPP_UNHANDLED_POLICY_CURRENT,
};

using Il2CppProfileFunc = void (*)(Il2CppProfiler* prof);
using Il2CppProfileMethodFunc = void (*)(Il2CppProfiler* prof, const MethodInfo* method);
using Il2CppProfileAllocFunc = void (*)(Il2CppProfiler* prof, Il2CppObject* obj, Il2CppClass* klass);
using Il2CppProfileGCFunc = void (*)(Il2CppProfiler* prof, Il2CppGCEvent event, int generation);
using Il2CppProfileGCResizeFunc = void (*)(Il2CppProfiler* prof, int64_t new_size);
using Il2CppProfileFileIOFunc = void (*)(Il2CppProfiler* prof, Il2CppProfileFileIOKind kind, int count);
using Il2CppProfileThreadFunc = void (*)(Il2CppProfiler* prof, unsigned long tid);

// A table of seven pointers whose positions matter, not its member names. Watch the argument
// order: aligned_malloc_func takes the size first and then the alignment, the reverse of C's
// aligned_alloc, and both parameters are size_t, so a swapped pair compiles.
struct Il2CppMemoryCallbacks {
    void* (*malloc_func)(size_t size);
    void* (*aligned_malloc_func)(size_t size, size_t alignment);
    void (*free_func)(void* ptr);
    void (*aligned_free_func)(void* ptr);
    void* (*calloc_func)(size_t nmemb, size_t size);
    void* (*realloc_func)(void* ptr, size_t size);
    void* (*aligned_realloc_func)(void* ptr, size_t size, size_t alignment);
};

// ---------------------------------------------------------------------------
// Types

enum Il2CppTypeEnum : uint8_t {
    // The numbers come from the macros of il2cpp-record-offsets.h, so code that can include only
    // macros shares one list with this enum. The uint8_t underlying type matters as well: as a
    // four-byte enum the code could not sit at byte 10 of Il2CppType.
    IL2CPP_TYPE_END = IL2CPP_TYPE_ENUM_END,
    IL2CPP_TYPE_VOID = IL2CPP_TYPE_ENUM_VOID,
    IL2CPP_TYPE_BOOLEAN = IL2CPP_TYPE_ENUM_BOOLEAN,
    IL2CPP_TYPE_CHAR = IL2CPP_TYPE_ENUM_CHAR,
    IL2CPP_TYPE_I1 = IL2CPP_TYPE_ENUM_I1,
    IL2CPP_TYPE_U1 = IL2CPP_TYPE_ENUM_U1,
    IL2CPP_TYPE_I2 = IL2CPP_TYPE_ENUM_I2,
    IL2CPP_TYPE_U2 = IL2CPP_TYPE_ENUM_U2,
    IL2CPP_TYPE_I4 = IL2CPP_TYPE_ENUM_I4,
    IL2CPP_TYPE_U4 = IL2CPP_TYPE_ENUM_U4,
    IL2CPP_TYPE_I8 = IL2CPP_TYPE_ENUM_I8,
    IL2CPP_TYPE_U8 = IL2CPP_TYPE_ENUM_U8,
    IL2CPP_TYPE_R4 = IL2CPP_TYPE_ENUM_R4,
    IL2CPP_TYPE_R8 = IL2CPP_TYPE_ENUM_R8,
    IL2CPP_TYPE_STRING = IL2CPP_TYPE_ENUM_STRING,
    IL2CPP_TYPE_PTR = IL2CPP_TYPE_ENUM_PTR,
    IL2CPP_TYPE_BYREF = IL2CPP_TYPE_ENUM_BYREF,
    IL2CPP_TYPE_VALUETYPE = IL2CPP_TYPE_ENUM_VALUETYPE,
    IL2CPP_TYPE_CLASS = IL2CPP_TYPE_ENUM_CLASS,
    // A type parameter of a generic class, such as the T of List<T>. MVAR below is the same for a
    // generic method, and both carry a generic parameter index as their data.
    IL2CPP_TYPE_VAR = IL2CPP_TYPE_ENUM_VAR,
    // The general array, with a rank and optional bounds, for example int[,]. The common int[] is
    // SZARRAY, whose data is the element type itself and not an array description, so the two
    // codes need separate branches.
    IL2CPP_TYPE_ARRAY = IL2CPP_TYPE_ENUM_ARRAY,
    IL2CPP_TYPE_GENERICINST = IL2CPP_TYPE_ENUM_GENERICINST,
    IL2CPP_TYPE_TYPEDBYREF = IL2CPP_TYPE_ENUM_TYPEDBYREF,
    IL2CPP_TYPE_I = IL2CPP_TYPE_ENUM_I,
    IL2CPP_TYPE_U = IL2CPP_TYPE_ENUM_U,
    IL2CPP_TYPE_FNPTR = IL2CPP_TYPE_ENUM_FNPTR,
    IL2CPP_TYPE_OBJECT = IL2CPP_TYPE_ENUM_OBJECT,
    IL2CPP_TYPE_SZARRAY = IL2CPP_TYPE_ENUM_SZARRAY,
    IL2CPP_TYPE_MVAR = IL2CPP_TYPE_ENUM_MVAR,
    IL2CPP_TYPE_CMOD_REQD = IL2CPP_TYPE_ENUM_CMOD_REQD,
    IL2CPP_TYPE_CMOD_OPT = IL2CPP_TYPE_ENUM_CMOD_OPT,
    IL2CPP_TYPE_INTERNAL = IL2CPP_TYPE_ENUM_INTERNAL,
    IL2CPP_TYPE_MODIFIER = IL2CPP_TYPE_ENUM_MODIFIER,
    IL2CPP_TYPE_SENTINEL = IL2CPP_TYPE_ENUM_SENTINEL,
    IL2CPP_TYPE_PINNED = IL2CPP_TYPE_ENUM_PINNED,
    IL2CPP_TYPE_ENUM = IL2CPP_TYPE_ENUM_ENUM,
};

// A type name format is one of the IL2CPP_TYPE_NAME_FORMAT_* values.
using Il2CppTypeNameFormat = int32_t;

// Describes a general array type. sizes and lobounds have their own lengths, numsizes and
// numlobounds, which may be smaller than rank: int[,] has rank 2 and states no sizes. Loop over
// those counts and not over rank.
struct Il2CppArrayType {
    const Il2CppType* etype;
    uint8_t rank;
    uint8_t numsizes;
    uint8_t numlobounds;
    int* sizes;
    int* lobounds;
};

// What a type refers to depends on its code: a type definition index for CLASS
// and VALUETYPE, the element type for SZARRAY and PTR, the array description
// for ARRAY, a generic parameter index for VAR and MVAR, the generic class
// record for GENERICINST.
union Il2CppTypeData {
    // The index members fill four of the union's eight bytes, and nothing in the union says which
    // member is live. Reading a pointer member for a type whose code means an index would give an
    // address made partly of that index, so test Il2CppType::type first.
    TypeDefinitionIndex klassIndex;
    const Il2CppType* type;
    Il2CppArrayType* array;
    GenericParameterIndex genericParameterIndex;
    Il2CppGenericClass* generic_class;
};

// The attribute and code fields are whole bytes in this build (16 bits of
// attributes, then the 8-bit code at byte 10), so they are declared as such and
// their offsets can be checked.
struct Il2CppType {
    Il2CppTypeData data;
    // Bytes 8 and 9. For a field's type they hold the FIELD_ATTRIBUTE_* bits, which is how a
    // FieldInfo tells a static field from an instance one.
    uint16_t attrs;
    Il2CppTypeEnum type;
    // These three bit-fields share byte 11. AArch64 allots them from the low bit up, so num_mods
    // is bits 0 to 5, byref is 0x40 and pinned is 0x80. The record then ends at byte 12 and is
    // padded to 16 for the alignment of its pointer.
    uint8_t num_mods : 6;
    // Marks a reference to the type while the type code stays that of the type referred to: a ref
    // int has the code I4 with this bit set. A comparison of codes alone would take int and ref
    // int for the same type.
    uint8_t byref : 1;
    uint8_t pinned : 1;
};

// A list of type arguments, type_argc pointers long: for Dictionary<string, int> the count is 2.
// Four bytes of padding follow the count so that the pointer lies at byte 8.
struct Il2CppGenericInst {
    uint32_t type_argc;
    const Il2CppType** type_argv;
};

// Keeps the arguments of the class apart from those of the method. For
// List<int>.ConvertAll<string>, class_inst lists int and method_inst lists string.
struct Il2CppGenericContext {
    const Il2CppGenericInst* class_inst;
    const Il2CppGenericInst* method_inst;
};

// One instantiation of a generic class. The index takes four bytes and four of padding follow, so
// the embedded context starts at byte 8: class_inst at 8, method_inst at 16, cached_class at 24. A
// reader must be ready for a null cached_class and must not treat it as an error.
struct Il2CppGenericClass {
    TypeDefinitionIndex typeDefinitionIndex; // the generic definition; -1 when there is none
    Il2CppGenericContext context;
    Il2CppClass* cached_class; // null until the runtime has built the class
};

struct Il2CppGenericMethod {
    const MethodInfo* methodDefinition;
    Il2CppGenericContext context;
};

// ---------------------------------------------------------------------------
// Objects

struct Il2CppObject {
    // First member of the header, so the class of an object is one load from the object's own
    // address. The records below that begin with an Il2CppObject can be read through an
    // Il2CppObject pointer for the same reason.
    Il2CppClass* klass;
    MonitorData* monitor;
};

// One entry per dimension. The lower bound takes four bytes and padding brings the entry to 16, so
// the bounds of dimension 2 start 32 bytes into the table.
struct Il2CppArrayBounds {
    il2cpp_array_size_t length;
    il2cpp_array_lower_bound_t lower_bound;
};

struct Il2CppArray {
    Il2CppObject obj;
    Il2CppArrayBounds* bounds; // null for a one-dimensional, zero-based array
    // The number of elements over all dimensions. An int[3,4] has two bounds entries with the
    // lengths 3 and 4, and 12 here.
    il2cpp_array_size_t max_length;
};

// An array with its elements, which start at byte 32 whatever their type.
struct Il2CppArraySize {
    Il2CppObject obj;
    Il2CppArrayBounds* bounds;
    il2cpp_array_size_t max_length;
    // Declared as pointers, so vector[i] steps 8 bytes and suits arrays of references only. For
    // other elements compute the address from the element size: element 3 of an int array lies at
    // 32 + 3 * 4 = byte 44. A flexible array member adds nothing to sizeof, so an allocation must
    // add room for the elements.
    alignas(8) void* vector[];
};

// The characters start at byte 20, right after the length, yet sizeof is 24 because the record is
// padded to its pointer alignment. Work out sizes from the offset of chars: the five code units of
// "hello" take 10 bytes and end at byte 30.
struct Il2CppString {
    Il2CppObject object;
    int32_t length; // in UTF-16 code units
    Il2CppChar chars[];
};

struct Il2CppReflectionType {
    Il2CppObject object;
    const Il2CppType* type;
};

struct Il2CppReflectionMethod {
    Il2CppObject object;
    const MethodInfo* method;
    Il2CppString* name;
    Il2CppReflectionType* reftype;
};

struct Il2CppThread {
    Il2CppObject obj;
    void* internal_thread;
};

// Two 32-bit members sit among the pointers, remote_stack_index at byte 80 and hresult at byte 96.
// Each is followed by four bytes of padding, so a change of width up to 8 bytes would leave the
// later offsets as they are, while an added or removed pointer would move them.
struct Il2CppException {
    Il2CppObject object;
    Il2CppString* className;
    Il2CppString* message;
    Il2CppObject* _data;
    Il2CppException* inner_ex;
    Il2CppString* _helpURL;
    Il2CppArray* trace_ips;
    Il2CppString* stack_trace;
    Il2CppString* remote_stack_trace;
    int32_t remote_stack_index;
    Il2CppObject* _dynamicMethods;
    il2cpp_hresult_t hresult;
    Il2CppString* source;
    Il2CppObject* safeSerializationManager;
    Il2CppArray* captured_traces;
    Il2CppArray* native_trace_ips;
};

// ---------------------------------------------------------------------------
// Members

struct ParameterInfo {
    const char* name;
    int32_t position;
    uint32_t token;
    const Il2CppType* parameter_type;
};

struct MethodInfo {
    // Typed as a function without arguments or result purely to store it. Cast it to the method's
    // real signature before a direct call; calling it as declared is undefined.
    Il2CppMethodPointer methodPointer; // the compiled code
    // The untyped way in: it takes the code pointer, this record, the receiver and an array of
    // argument pointers, so a caller can invoke a method whose signature it learns only at run
    // time.
    InvokerMethod invoker_method;
    const char* name;
    Il2CppClass* klass; // the declaring class
    const Il2CppType* return_type;
    const ParameterInfo* parameters;
    // Neither this union nor the next has a tag of its own; the is_inflated and is_generic bits at
    // the end of the record tell which member is live. In the second union an inflated method has
    // genericMethod and a generic definition has genericContainer. Test the bits before following
    // either pointer.
    union {
        const Il2CppRGCTXData* rgctx_data;
        const Il2CppMethodDefinition* methodDefinition;
    };
    union {
        const Il2CppGenericMethod* genericMethod;
        const Il2CppGenericContainer* genericContainer;
    };
    uint32_t token;
    uint16_t flags;  // ECMA-335 MethodAttributes
    uint16_t iflags; // ECMA-335 MethodImplAttributes
    uint16_t slot;
    // One byte wide, at byte 74. It is the length of the parameters array, which has no terminator
    // to stop at.
    uint8_t parameters_count;
    // These bits share byte 75, where the low four are used. The data ends at byte 76 and the
    // record is padded to 80.
    uint8_t is_generic : 1;
    uint8_t is_inflated : 1;
    uint8_t wrapper_type : 1;
    uint8_t is_marshaled_from_native : 1;
};

struct FieldInfo {
    const char* name;
    const Il2CppType* type; // carries the field's attributes in attrs
    Il2CppClass* parent;
    // Pick the base by testing FIELD_ATTRIBUTE_STATIC in type->attrs. An offset of 16 is the first
    // byte after the 16-byte object header for an instance field, but byte 16 of the class's
    // static_fields block for a static one. Using the wrong base reads unrelated memory without
    // any error.
    int32_t offset; // from the object start; from the static data for static fields
    uint32_t token;
};

// A property need not have both accessors: a read-only one has no setter. Test get and set before
// following them.
struct PropertyInfo {
    Il2CppClass* parent;
    const char* name;
    const MethodInfo* get;
    const MethodInfo* set;
    uint32_t attrs;
    uint32_t token;
};

struct EventInfo {
    const char* name;
    const Il2CppType* eventType;
    Il2CppClass* parent;
    const MethodInfo* add;
    const MethodInfo* remove;
    const MethodInfo* raise;
    uint32_t token;
};

// ---------------------------------------------------------------------------
// Classes

struct VirtualInvokeData {
    Il2CppMethodPointer methodPtr;
    const MethodInfo* method;
};

// The central record, 296 bytes long. Its first 208 bytes are pointers and two embedded types;
// counters, sizes and flags follow, from wide to narrow. Members are in use on both sides of the
// interface, so inserting one shifts those after it and trips the assertions at the end of the
// header.
struct Il2CppClass {
    const Il2CppImage* image;
    void* gc_desc;
    const char* name;
    const char* namespaze;
    // Both types are embedded and not pointed to, 16 bytes each, which puts element_class at byte
    // 64. The address of byval_arg can therefore be passed wherever an Il2CppType pointer is
    // wanted, and it stays valid as long as the class record does.
    Il2CppType byval_arg;
    Il2CppType this_arg;
    Il2CppClass* element_class; // an array's elements, an enum's underlying type, else itself
    Il2CppClass* castClass;
    Il2CppClass* declaringType;
    Il2CppClass* parent;
    Il2CppGenericClass* generic_class;
    // MetadataCache_GetIndexForTypeDefinition gets a class's index from this pointer's distance to
    // the first definition, so it must point into the metadata block itself and not at a copy.
    const Il2CppTypeDefinition* typeDefinition; // null for arrays and generic instances
    const Il2CppInteropData* interopData;
    Il2CppClass* klass; // the class itself
    // Member tables, filled by the class initialiser; null before.
    FieldInfo* fields;
    const EventInfo* events;
    const PropertyInfo* properties;
    // An array of pointers to records, unlike fields, events and properties, which point at the
    // records themselves. So methods[i] is already a pointer, while &fields[i] is needed for a
    // field.
    const MethodInfo** methods;
    Il2CppClass** nestedTypes;
    Il2CppClass** implementedInterfaces;
    Il2CppRuntimeInterfaceOffsetPair* interfaceOffsets;
    void* static_fields;
    const Il2CppRGCTXData* rgctx_data;
    // Ordered from the root, so an ancestor has the same position in the chain of every class
    // derived from it. System.Exception is entry 1 for itself and for System.ArgumentException
    // alike, and a subclass test can compare that single entry, after checking the depth, instead
    // of walking parent.
    Il2CppClass** typeHierarchy; // the parent chain from the root, this class last
    uint32_t initializationExceptionGCHandle;
    uint32_t cctor_started;
    uint32_t cctor_finished;
    // Eight-byte aligned: the three 32-bit members before it end at byte 220, so four bytes of
    // padding put this one at 224 and genericContainerIndex at 232, as asserted below.
    uint64_t cctor_thread;
    GenericContainerIndex genericContainerIndex;
    uint32_t instance_size;
    uint32_t actualSize;
    uint32_t element_size;
    int32_t native_size;
    uint32_t static_fields_size;
    uint32_t thread_static_fields_size;
    int32_t thread_static_fields_offset;
    uint32_t flags; // ECMA-335 TypeAttributes
    uint32_t token;
    // The counts give the lengths of the tables above, which have no end marker. They are 16 bits
    // wide, and a count says nothing about whether its table has been filled: check the pointer
    // too.
    uint16_t method_count;
    uint16_t property_count;
    uint16_t field_count;
    uint16_t event_count;
    uint16_t nested_type_count;
    uint16_t vtable_count;
    uint16_t interfaces_count;
    uint16_t interface_offsets_count;
    uint8_t typeHierarchyDepth;
    uint8_t genericRecursionDepth;
    uint8_t rank;
    uint8_t minimumAlignment;
    uint8_t naturalAligment;
    uint8_t packingSize;
    // Fourteen one-bit flags in two bytes. The first eight, up to size_inited, fill byte 294 and
    // has_finalize opens byte 295, the last of the record. Inserting a flag moves those after it
    // without changing the record's size, so the size assertion would not notice.
    uint8_t initialized_and_no_error : 1;
    uint8_t valuetype : 1;
    uint8_t initialized : 1;
    // An enum is a value type as well, so both bits are set for it. Test this one first where
    // enums need their own treatment.
    uint8_t enumtype : 1;
    uint8_t is_generic : 1;
    uint8_t has_references : 1;
    uint8_t init_pending : 1;
    uint8_t size_inited : 1;
    uint8_t has_finalize : 1;
    uint8_t has_cctor : 1;
    uint8_t is_blittable : 1;
    uint8_t is_import_or_windows_runtime : 1;
    uint8_t is_vtable_initialized : 1;
    uint8_t has_initialization_error : 1;
};

// ECMA-335 attribute bits that the framework and the runtime test.
constexpr uint32_t TYPE_ATTRIBUTE_VISIBILITY_MASK = 0x00000007;
// The low three bits are a number and not separate flags, so compare after masking: (flags &
// TYPE_ATTRIBUTE_VISIBILITY_MASK) == TYPE_ATTRIBUTE_PUBLIC. A bare test of this bit would also
// accept a nested private type, whose visibility is 3.
constexpr uint32_t TYPE_ATTRIBUTE_PUBLIC = 0x00000001;
constexpr uint32_t TYPE_ATTRIBUTE_NESTED_PUBLIC = 0x00000002;
constexpr uint32_t TYPE_ATTRIBUTE_SEQUENTIAL_LAYOUT = 0x00000008;
constexpr uint32_t TYPE_ATTRIBUTE_INTERFACE = 0x00000020;
constexpr uint32_t TYPE_ATTRIBUTE_ABSTRACT = 0x00000080;
// Together with ABSTRACT this is how a C# static class appears: 0x80 | 0x100 = 0x180.
constexpr uint32_t TYPE_ATTRIBUTE_SEALED = 0x00000100;
constexpr uint32_t TYPE_ATTRIBUTE_SERIALIZABLE = 0x00002000;
constexpr uint32_t TYPE_ATTRIBUTE_BEFORE_FIELD_INIT = 0x00100000;

constexpr uint16_t METHOD_ATTRIBUTE_PRIVATE = 0x0001;
// Access is a number in the low three bits here too. Compare (flags & 7) with 6; a test for any
// common bit would take a protected method, whose access is 4, for a public one.
constexpr uint16_t METHOD_ATTRIBUTE_PUBLIC = 0x0006;
constexpr uint16_t METHOD_ATTRIBUTE_STATIC = 0x0010;
constexpr uint16_t METHOD_ATTRIBUTE_FINAL = 0x0020;
constexpr uint16_t METHOD_ATTRIBUTE_VIRTUAL = 0x0040;
constexpr uint16_t METHOD_ATTRIBUTE_HIDE_BY_SIG = 0x0080;
constexpr uint16_t METHOD_ATTRIBUTE_ABSTRACT = 0x0400;
constexpr uint16_t METHOD_ATTRIBUTE_SPECIAL_NAME = 0x0800;
// Set along with SPECIAL_NAME on constructors. A typical public one has 0x0006 | 0x0080 | 0x0800 |
// 0x1000 = 0x1886.
constexpr uint16_t METHOD_ATTRIBUTE_RT_SPECIAL_NAME = 0x1000;

constexpr uint16_t FIELD_ATTRIBUTE_PRIVATE = 0x0001;
constexpr uint16_t FIELD_ATTRIBUTE_PUBLIC = 0x0006;
constexpr uint16_t FIELD_ATTRIBUTE_STATIC = 0x0010;
constexpr uint16_t FIELD_ATTRIBUTE_INIT_ONLY = 0x0020;
// A compile-time constant. Such a field has no storage at run time, its value being kept in the
// metadata, so its offset must not be used to read it.
constexpr uint16_t FIELD_ATTRIBUTE_LITERAL = 0x0040;
// The two special-name bits differ from the method ones: 0x0200 and 0x0400 here, 0x0800 and 0x1000
// there. In a method's flags 0x0400 means abstract, so never mix the two groups.
constexpr uint16_t FIELD_ATTRIBUTE_SPECIAL_NAME = 0x0200;
constexpr uint16_t FIELD_ATTRIBUTE_RT_SPECIAL_NAME = 0x0400;

constexpr uint16_t PARAM_ATTRIBUTE_IN = 0x0001;
constexpr uint16_t PARAM_ATTRIBUTE_OUT = 0x0002;

// ---------------------------------------------------------------------------
// Images, assemblies, domain

struct Il2CppAssemblyName {
    const char* name;
    const char* culture;
    const char* hash_value;
    const char* public_key;
    uint32_t hash_alg;
    int32_t hash_len;
    uint32_t flags;
    int32_t major;
    int32_t minor;
    int32_t build;
    int32_t revision;
    // Eight raw bytes and not a C string: there is no terminator, and a zero byte may be part of
    // the value.
    uint8_t public_key_token[8];
};

struct Il2CppImage {
    const char* name; // "mscorlib.dll"
    const char* nameNoExt;
    Il2CppAssembly* assembly;
    // Start of a contiguous run of type definitions: with typeStart 100 and typeCount 20 the image
    // owns the definitions 100 to 119.
    TypeDefinitionIndex typeStart;
    uint32_t typeCount;
    // One step further away than typeStart. Exported type i is found by passing exportedTypeStart
    // + i to MetadataCache_GetExportedTypeFromIndex, and the value that returns is the type
    // definition index. Using this start as a definition index directly would name the wrong
    // types.
    int32_t exportedTypeStart; // into the exported type definition indices
    uint32_t exportedTypeCount;
    CustomAttributeIndex customAttributeStart;
    uint32_t customAttributeCount;
    MethodIndex entryPointIndex;
    Il2CppNameToTypeDefinitionIndexHashTable* nameToClassHashTable; // null until the first lookup
    uint32_t token;
    uint8_t dynamic;
};

struct Il2CppAssembly {
    Il2CppImage* image;
    uint32_t token;
    int32_t referencedAssemblyStart;
    int32_t referencedAssemblyCount;
    // Embedded and not pointed to, so the name's strings are one load from the assembly record.
    Il2CppAssemblyName aname;
};

struct Il2CppDomain {
    Il2CppAppDomain* domain;
    Il2CppAppDomainSetup* setup;
    Il2CppAppContext* default_context;
    const char* friendly_name;
    uint32_t domain_id;
    volatile int threadpool_jobs;
    void* agent_info;
};

// The runtime's table of core classes, in the device's order (784 bytes). The
// runtime fills the entries whose classes its corlib has and leaves the others
// null, so a reader tests an entry before it uses it.
struct Il2CppDefaults {
    // An image where nearly all other entries are classes. The table is 98 pointers, so entry n
    // lies at byte 8 * n: systemtype_class is entry 27, at byte 216. Adding or dropping an entry
    // shifts those behind it, and readers would then pick up a neighbouring class without any
    // error.
    Il2CppImage* corlib;
    Il2CppClass* object_class;
    Il2CppClass* byte_class;
    Il2CppClass* void_class;
    Il2CppClass* boolean_class;
    Il2CppClass* sbyte_class;
    Il2CppClass* int16_class;
    Il2CppClass* uint16_class;
    Il2CppClass* int32_class;
    Il2CppClass* uint32_class;
    Il2CppClass* int_class;  // System.IntPtr
    Il2CppClass* uint_class; // System.UIntPtr
    Il2CppClass* int64_class;
    Il2CppClass* uint64_class;
    Il2CppClass* single_class;
    Il2CppClass* double_class;
    Il2CppClass* char_class;
    Il2CppClass* string_class;
    Il2CppClass* enum_class;
    Il2CppClass* array_class;
    Il2CppClass* delegate_class;
    Il2CppClass* multicastdelegate_class;
    Il2CppClass* asyncresult_class;
    Il2CppClass* manualresetevent_class;
    Il2CppClass* typehandle_class;
    Il2CppClass* fieldhandle_class;
    Il2CppClass* methodhandle_class;
    Il2CppClass* systemtype_class; // System.Type
    Il2CppClass* monotype_class;
    Il2CppClass* exception_class;
    Il2CppClass* threadabortexception_class;
    Il2CppClass* thread_class;
    Il2CppClass* internal_thread_class;
    Il2CppClass* appdomain_class;
    Il2CppClass* appdomain_setup_class;
    Il2CppClass* field_info_class;
    Il2CppClass* method_info_class;
    Il2CppClass* property_info_class;
    Il2CppClass* event_info_class;
    Il2CppClass* mono_event_info_class;
    Il2CppClass* stringbuilder_class;
    Il2CppClass* stack_frame_class;
    Il2CppClass* stack_trace_class;
    Il2CppClass* marshal_class;
    Il2CppClass* typed_reference_class;
    Il2CppClass* marshalbyrefobject_class;
    Il2CppClass* generic_ilist_class;
    Il2CppClass* generic_icollection_class;
    Il2CppClass* generic_ienumerable_class;
    Il2CppClass* generic_ireadonlylist_class;
    Il2CppClass* generic_ireadonlycollection_class;
    Il2CppClass* runtimetype_class; // System.RuntimeType
    Il2CppClass* generic_nullable_class;
    Il2CppClass* il2cpp_com_object_class;
    Il2CppClass* attribute_class;
    Il2CppClass* customattribute_data_class;
    Il2CppClass* version;
    Il2CppClass* culture_info;
    Il2CppClass* async_call_class;
    Il2CppClass* assembly_class;
    Il2CppClass* mono_assembly_class;
    Il2CppClass* assembly_name_class;
    Il2CppClass* mono_field_class;
    Il2CppClass* mono_method_class;
    Il2CppClass* mono_method_info_class;
    Il2CppClass* mono_property_info_class;
    Il2CppClass* parameter_info_class;
    Il2CppClass* mono_parameter_info_class;
    Il2CppClass* module_class;
    Il2CppClass* pointer_class;
    Il2CppClass* system_exception_class;
    Il2CppClass* argument_exception_class;
    Il2CppClass* wait_handle_class;
    Il2CppClass* safe_handle_class;
    Il2CppClass* sort_key_class;
    Il2CppClass* dbnull_class;
    Il2CppClass* error_wrapper_class;
    Il2CppClass* missing_class;
    Il2CppClass* value_type_class;
    Il2CppClass* threadpool_wait_callback_class;
    // A method among the class entries. It is a pointer like the others, so the entries after it
    // keep their positions.
    const MethodInfo* threadpool_perform_wait_callback_method;
    Il2CppClass* mono_method_message_class;
    Il2CppClass* ireference_class;
    Il2CppClass* ireferencearray_class;
    Il2CppClass* ikey_value_pair_class;
    Il2CppClass* key_value_pair_class;
    Il2CppClass* windows_foundation_uri_class;
    Il2CppClass* windows_foundation_iuri_runtime_class_class;
    Il2CppClass* system_uri_class;
    Il2CppClass* system_guid_class;
    Il2CppClass* sbyte_shared_enum;
    Il2CppClass* int16_shared_enum;
    Il2CppClass* int32_shared_enum;
    Il2CppClass* int64_shared_enum;
    Il2CppClass* byte_shared_enum;
    Il2CppClass* uint16_shared_enum;
    Il2CppClass* uint32_shared_enum;
    Il2CppClass* uint64_shared_enum;
};

// ---------------------------------------------------------------------------
// Global metadata

// Each section: its offset from the start of the block, then its size in bytes.
struct Il2CppGlobalMetadataHeader {
    // Signed, so the expected value reads as a negative number. Cast to an unsigned 32-bit type
    // before printing it or comparing it in a wider type, as loadHeader does for its log line.
    int32_t sanity; // 0xFAB11BAF
    int32_t version;
    int32_t stringLiteralOffset;
    int32_t stringLiteralCount;
    int32_t stringLiteralDataOffset;
    int32_t stringLiteralDataCount;
    int32_t stringOffset; // NUL-terminated UTF-8 names; a string index is a byte offset here
    int32_t stringCount;
    int32_t eventsOffset;
    int32_t eventsCount;
    int32_t propertiesOffset;
    int32_t propertiesCount;
    int32_t methodsOffset;
    int32_t methodsCount;
    int32_t parameterDefaultValuesOffset;
    int32_t parameterDefaultValuesCount;
    int32_t fieldDefaultValuesOffset;
    int32_t fieldDefaultValuesCount;
    int32_t fieldAndParameterDefaultValueDataOffset;
    int32_t fieldAndParameterDefaultValueDataCount;
    int32_t fieldMarshaledSizesOffset;
    int32_t fieldMarshaledSizesCount;
    int32_t parametersOffset;
    int32_t parametersCount;
    int32_t fieldsOffset;
    int32_t fieldsCount;
    int32_t genericParametersOffset;
    int32_t genericParametersCount;
    int32_t genericParameterConstraintsOffset;
    int32_t genericParameterConstraintsCount;
    int32_t genericContainersOffset;
    int32_t genericContainersCount;
    int32_t nestedTypesOffset;
    int32_t nestedTypesCount;
    int32_t interfacesOffset;
    int32_t interfacesCount;
    int32_t vtableMethodsOffset;
    int32_t vtableMethodsCount;
    int32_t interfaceOffsetsOffset;
    int32_t interfaceOffsetsCount;
    int32_t typeDefinitionsOffset;
    // Bytes and not records, in spite of the name. Divide by the record size: 1000 here means 10
    // definitions, as each takes 100 bytes.
    int32_t typeDefinitionsCount;
    int32_t rgctxEntriesOffset;
    int32_t rgctxEntriesCount;
    int32_t imagesOffset;
    int32_t imagesCount;
    int32_t assembliesOffset;
    int32_t assembliesCount;
    int32_t metadataUsageListsOffset;
    int32_t metadataUsageListsCount;
    int32_t metadataUsagePairsOffset;
    int32_t metadataUsagePairsCount;
    int32_t fieldRefsOffset;
    int32_t fieldRefsCount;
    int32_t referencedAssembliesOffset;
    int32_t referencedAssembliesCount;
    int32_t attributesInfoOffset;
    int32_t attributesInfoCount;
    int32_t attributeTypesOffset;
    int32_t attributeTypesCount;
    int32_t unresolvedVirtualCallParameterTypesOffset;
    int32_t unresolvedVirtualCallParameterTypesCount;
    int32_t unresolvedVirtualCallParameterRangesOffset;
    int32_t unresolvedVirtualCallParameterRangesCount;
    int32_t windowsRuntimeTypeNamesOffset;
    // Named Size where the other sections say Count, but the unit is the same.
    int32_t windowsRuntimeTypeNamesSize;
    // A table of indices and not of records: entry i is four bytes at this offset + 4 * i, and its
    // value leads on to the type definition section.
    int32_t exportedTypeDefinitionsOffset; // 32-bit type definition indices
    int32_t exportedTypeDefinitionsCount;
};

// The header's sections, each an offset from the start of the block and a size
// in bytes, in the header's order: what a reader checks against the file.
struct Il2CppGlobalMetadataSection {
    const char* name;
    size_t offsetField; // byte offsets of the two fields in the header
    size_t sizeField;
};
// Turns two member names into byte positions, so a misspelt member fails to compile. A swapped
// offset and size would still compile. The macro is removed again right after the table.
#define EMBERLINE_METADATA_SECTION(name, offset, size)                                                       \
    Il2CppGlobalMetadataSection {                                                                            \
        name, offsetof(Il2CppGlobalMetadataHeader, offset), offsetof(Il2CppGlobalMetadataHeader, size)       \
    }
// Has 33 entries of two 32-bit fields, 264 bytes, which with sanity and version make up the
// header's 272. A section added to the header needs an entry here as well, since nothing ties the
// two together at compile time. Being inline, the table is one object however many sources include
// it.
inline constexpr Il2CppGlobalMetadataSection kIl2CppGlobalMetadataSections[] = {
    EMBERLINE_METADATA_SECTION("stringLiteral", stringLiteralOffset, stringLiteralCount),
    EMBERLINE_METADATA_SECTION("stringLiteralData", stringLiteralDataOffset, stringLiteralDataCount),
    EMBERLINE_METADATA_SECTION("string", stringOffset, stringCount),
    EMBERLINE_METADATA_SECTION("events", eventsOffset, eventsCount),
    EMBERLINE_METADATA_SECTION("properties", propertiesOffset, propertiesCount),
    EMBERLINE_METADATA_SECTION("methods", methodsOffset, methodsCount),
    EMBERLINE_METADATA_SECTION("parameterDefaultValues", parameterDefaultValuesOffset,
                               parameterDefaultValuesCount),
    EMBERLINE_METADATA_SECTION("fieldDefaultValues", fieldDefaultValuesOffset, fieldDefaultValuesCount),
    EMBERLINE_METADATA_SECTION("fieldAndParameterDefaultValueData", fieldAndParameterDefaultValueDataOffset,
                               fieldAndParameterDefaultValueDataCount),
    EMBERLINE_METADATA_SECTION("fieldMarshaledSizes", fieldMarshaledSizesOffset, fieldMarshaledSizesCount),
    EMBERLINE_METADATA_SECTION("parameters", parametersOffset, parametersCount),
    EMBERLINE_METADATA_SECTION("fields", fieldsOffset, fieldsCount),
    EMBERLINE_METADATA_SECTION("genericParameters", genericParametersOffset, genericParametersCount),
    EMBERLINE_METADATA_SECTION("genericParameterConstraints", genericParameterConstraintsOffset,
                               genericParameterConstraintsCount),
    EMBERLINE_METADATA_SECTION("genericContainers", genericContainersOffset, genericContainersCount),
    EMBERLINE_METADATA_SECTION("nestedTypes", nestedTypesOffset, nestedTypesCount),
    EMBERLINE_METADATA_SECTION("interfaces", interfacesOffset, interfacesCount),
    EMBERLINE_METADATA_SECTION("vtableMethods", vtableMethodsOffset, vtableMethodsCount),
    EMBERLINE_METADATA_SECTION("interfaceOffsets", interfaceOffsetsOffset, interfaceOffsetsCount),
    EMBERLINE_METADATA_SECTION("typeDefinitions", typeDefinitionsOffset, typeDefinitionsCount),
    EMBERLINE_METADATA_SECTION("rgctxEntries", rgctxEntriesOffset, rgctxEntriesCount),
    EMBERLINE_METADATA_SECTION("images", imagesOffset, imagesCount),
    EMBERLINE_METADATA_SECTION("assemblies", assembliesOffset, assembliesCount),
    EMBERLINE_METADATA_SECTION("metadataUsageLists", metadataUsageListsOffset, metadataUsageListsCount),
    EMBERLINE_METADATA_SECTION("metadataUsagePairs", metadataUsagePairsOffset, metadataUsagePairsCount),
    EMBERLINE_METADATA_SECTION("fieldRefs", fieldRefsOffset, fieldRefsCount),
    EMBERLINE_METADATA_SECTION("referencedAssemblies", referencedAssembliesOffset, referencedAssembliesCount),
    EMBERLINE_METADATA_SECTION("attributesInfo", attributesInfoOffset, attributesInfoCount),
    EMBERLINE_METADATA_SECTION("attributeTypes", attributeTypesOffset, attributeTypesCount),
    EMBERLINE_METADATA_SECTION("unresolvedVirtualCallParameterTypes",
                               unresolvedVirtualCallParameterTypesOffset,
                               unresolvedVirtualCallParameterTypesCount),
    EMBERLINE_METADATA_SECTION("unresolvedVirtualCallParameterRanges",
                               unresolvedVirtualCallParameterRangesOffset,
                               unresolvedVirtualCallParameterRangesCount),
    EMBERLINE_METADATA_SECTION("windowsRuntimeTypeNames", windowsRuntimeTypeNamesOffset,
                               windowsRuntimeTypeNamesSize),
    EMBERLINE_METADATA_SECTION("exportedTypeDefinitions", exportedTypeDefinitionsOffset,
                               exportedTypeDefinitionsCount),
};
#undef EMBERLINE_METADATA_SECTION

// One 100-byte record per defined type. Members are given as a start index here and a 16-bit count
// further down: a type with fieldStart 40 and field_count 3 owns the fields 40, 41 and 42. In
// bitfield the packing size is a number, (bitfield >> 6) & 15, while the bits below it are single
// flags.
struct Il2CppTypeDefinition {
    StringIndex nameIndex;
    StringIndex namespaceIndex;
    // A TypeIndex selects an entry of the registration's types, while a TypeDefinitionIndex
    // selects a record like this one. Both are aliases of int32_t, so the compiler does not catch
    // one passed for the other. declaringTypeIndex and parentIndex are of the first kind.
    TypeIndex byvalTypeIndex;
    TypeIndex byrefTypeIndex;
    TypeIndex declaringTypeIndex; // -1 when the type is not nested
    TypeIndex parentIndex;
    TypeIndex elementTypeIndex;
    RGCTXIndex rgctxStartIndex;
    int32_t rgctxCount;
    GenericContainerIndex genericContainerIndex;
    uint32_t flags;
    FieldIndex fieldStart;
    MethodIndex methodStart;
    EventIndex eventStart;
    PropertyIndex propertyStart;
    // Nested type i comes from MetadataCache_GetNestedTypeFromIndex(nestedTypesStart + i), for i
    // below nested_type_count. With a start of 40, nested type 0 has its definition index 160
    // bytes into the nested type section.
    NestedTypeIndex nestedTypesStart; // into the nested type indices
    InterfacesIndex interfacesStart;
    VTableIndex vtableStart;
    InterfaceOffsetIndex interfaceOffsetsStart;
    uint16_t method_count;
    uint16_t property_count;
    uint16_t field_count;
    uint16_t event_count;
    uint16_t nested_type_count;
    uint16_t vtable_count;
    uint16_t interfaces_count;
    uint16_t interface_offsets_count;
    // bit 0 value type, bit 1 enum, bit 2 has finalizer, bit 3 has static
    // constructor, bit 4 blittable, bit 5 import or Windows Runtime, bits 6-9
    // packing size
    uint32_t bitfield;
    uint32_t token;
};

// The parameter list of one generic type or method. Its parameters are the type_argc records that
// begin at genericParameterStart.
struct Il2CppGenericContainer {
    // Both meanings share one integer, so look at is_method first; otherwise a method index would
    // be looked up as a type definition.
    int32_t ownerIndex; // a type definition index, or a method index when is_method
    int32_t type_argc;
    int32_t is_method;
    GenericParameterIndex genericParameterStart;
};

struct Il2CppGenericParameter {
    GenericContainerIndex ownerIndex;
    StringIndex nameIndex;
    // The one 16-bit index among the metadata indices here. Together with the count it fills four
    // bytes, which keeps the record at 16; widening it would move num and flags.
    GenericParameterConstraintIndex constraintsStart;
    int16_t constraintsCount;
    uint16_t num;
    uint16_t flags;
};

// Custom attributes of a class or method: the attribute types, as indices into
// the metadata registration's types.
struct Il2CppCustomAttrInfo {
    // The indices follow at byte 4 with no padding, so an entry with 3 attributes takes 4 + 3 * 4
    // = 16 bytes. sizeof covers the count alone, so these records cannot be stepped through as an
    // array.
    int32_t count;
    TypeIndex typeIndices[];
};

// ---------------------------------------------------------------------------
// Metadata registration (the compiled program's tables)

struct Il2CppGenericMethodIndices {
    MethodIndex methodIndex;
    MethodIndex invokerIndex;
};

struct Il2CppGenericMethodFunctionsDefinitions {
    GenericMethodIndex genericMethodIndex;
    Il2CppGenericMethodIndices indices;
};

// Names an instantiated method by three indices: the definition, then the argument lists of its
// class and of the method itself. Either list is -1 when that level has no arguments, so check
// before looking it up in genericInsts.
struct Il2CppMethodSpec {
    MethodIndex methodDefinitionIndex;
    GenericInstIndex classIndexIndex;
    GenericInstIndex methodIndexIndex;
};

struct Il2CppTypeDefinitionSizes {
    uint32_t instance_size;
    int32_t native_size;
    uint32_t static_fields_size;
    uint32_t thread_static_fields_size;
};

// Pairs of a count and a table pointer. A 32-bit count is padded to 8 bytes, so each pair takes
// 16: typesCount lies at byte 48 and types at 56. The tables have no end marker, so check an index
// against its count first.
struct Il2CppMetadataRegistration {
    int32_t genericClassesCount;
    Il2CppGenericClass* const* genericClasses;
    int32_t genericInstsCount;
    const Il2CppGenericInst* const* genericInsts;
    int32_t genericMethodTableCount;
    const Il2CppGenericMethodFunctionsDefinitions* genericMethodTable;
    int32_t typesCount;
    const Il2CppType* const* types;
    int32_t methodSpecsCount;
    const Il2CppMethodSpec* methodSpecs;
    FieldIndex fieldOffsetsCount;
    // Two levels: the first index picks a type definition's own array, the second the field's
    // position within that type, not its global field index.
    const int32_t** fieldOffsets;
    TypeDefinitionIndex typeDefinitionsSizesCount;
    const Il2CppTypeDefinitionSizes** typeDefinitionsSizes;
    size_t metadataUsagesCount;
    void** const* metadataUsages;
};

// ---------------------------------------------------------------------------
// An image's name-to-class table: an open-addressing hash map from a
// (namespace, name) pair of C strings to a type definition index, shared
// between the runtime and the framework, so both must agree on every byte.

enum Il2CppNameToTypeDefinitionIndexKeyState : int32_t {
    IL2CPP_NAME_TABLE_KEY_ENTRY = 0,
    IL2CPP_NAME_TABLE_KEY_EMPTY = 1,
    // Kept apart from EMPTY because of how open addressing searches: a probe may stop at an empty
    // bucket but must continue past a deleted one. Marking a removed entry empty would hide
    // entries that had been placed further along the same probe path.
    IL2CPP_NAME_TABLE_KEY_DELETED = 2,
};

struct Il2CppNameToTypeDefinitionIndexBucket {
    int32_t keyState; // Il2CppNameToTypeDefinitionIndexKeyState
    // Padding written out as a member. It puts the pointers at byte 8 whatever a compiler would
    // do, and gives code that builds a bucket a name for bytes it would otherwise leave unset.
    uint32_t padding0;
    const char* namespaze;
    const char* name; // a nested type as "Outer/Inner"
    TypeDefinitionIndex typeDefinitionIndex;
    uint32_t padding1;
};

struct Il2CppNameToTypeDefinitionIndexHashTable {
    uint64_t hashAndEquals; // the stateless function objects
    uint64_t numDeleted;
    bool useDeleted;
    bool useEmpty;
    // The bucket contents that stand for a deleted entry, with emptyKey for an empty one, stored
    // inside the table as whole 32-byte buckets. The two flags before it take bytes 16 and 17, and
    // padding brings this member to 24.
    Il2CppNameToTypeDefinitionIndexBucket deletedKey;
    Il2CppNameToTypeDefinitionIndexBucket emptyKey;
    Il2CppNameToTypeDefinitionIndexBucket* buckets;
    uint64_t numBuckets;       // a power of two, at least kIl2CppNameTableMinBuckets
    // Subtract numDeleted for the entries in use: 20 elements with 3 deleted are 17 types. Code
    // that changes the table must keep the two counters in step.
    uint64_t numElements;      // deleted buckets included
    // Both thresholds are stored and not worked out on demand, so they must be recomputed whenever
    // numBuckets changes. For 32 buckets they are 6 (from 6.4) and 16; for 64 they are 12 (from
    // 12.8) and 32.
    uint64_t shrinkThreshold;  // numBuckets * kIl2CppNameTableShrinkFactor, truncated
    uint64_t enlargeThreshold; // numBuckets * kIl2CppNameTableEnlargeFactor, truncated
    bool considerShrink;
};

constexpr uint64_t kIl2CppNameTableMinBuckets = 32;
constexpr double kIl2CppNameTableShrinkFactor = 0.2;
// Growing at half full keeps empty buckets available, and a search for an absent name needs one to
// end.
constexpr double kIl2CppNameTableEnlargeFactor = 0.5;

// ---------------------------------------------------------------------------
// Layout checks

static_assert(sizeof(void*) == 8, "the records are those of a 64-bit runtime");

// Where a macro appears on the right, the assertion ties this header to il2cpp-record-offsets.h: a
// change on one side alone stops the build instead of letting the two read different bytes.
static_assert(offsetof(Il2CppObject, klass) == IL2CPP_OBJECT_KLASS_OFFSET);
static_assert(offsetof(Il2CppObject, monitor) == IL2CPP_OBJECT_MONITOR_OFFSET);
static_assert(sizeof(Il2CppObject) == IL2CPP_OBJECT_SIZE);

static_assert(offsetof(Il2CppType, data) == IL2CPP_TYPE_DATA_OFFSET);
static_assert(offsetof(Il2CppType, attrs) == IL2CPP_TYPE_ATTRS_OFFSET);
static_assert(offsetof(Il2CppType, type) == IL2CPP_TYPE_TYPE_OFFSET);
static_assert(sizeof(Il2CppType) == IL2CPP_TYPE_SIZE);
static_assert(sizeof(Il2CppTypeEnum) == 1);

static_assert(offsetof(Il2CppArrayType, etype) == IL2CPP_ARRAY_TYPE_ETYPE_OFFSET);
static_assert(offsetof(Il2CppArrayType, rank) == IL2CPP_ARRAY_TYPE_RANK_OFFSET);

static_assert(offsetof(Il2CppGenericClass, typeDefinitionIndex) ==
              IL2CPP_GENERIC_CLASS_TYPE_DEFINITION_INDEX_OFFSET);
// The context is embedded, so the offset of its member is the sum of two: 8 for the context plus 0
// for class_inst, and 8 + 8 = 16 for method_inst below.
static_assert(offsetof(Il2CppGenericClass, context) + offsetof(Il2CppGenericContext, class_inst) ==
              IL2CPP_GENERIC_CLASS_CLASS_INST_OFFSET);
static_assert(offsetof(Il2CppGenericClass, context) + offsetof(Il2CppGenericContext, method_inst) ==
              IL2CPP_GENERIC_CLASS_METHOD_INST_OFFSET);
static_assert(offsetof(Il2CppGenericClass, cached_class) == IL2CPP_GENERIC_CLASS_CACHED_CLASS_OFFSET);
static_assert(offsetof(Il2CppGenericInst, type_argc) == 0 && offsetof(Il2CppGenericInst, type_argv) == 8);

static_assert(offsetof(Il2CppClass, image) == IL2CPP_CLASS_IMAGE_OFFSET);
static_assert(offsetof(Il2CppClass, name) == IL2CPP_CLASS_NAME_OFFSET);
static_assert(offsetof(Il2CppClass, namespaze) == IL2CPP_CLASS_NAMESPACE_OFFSET);
static_assert(offsetof(Il2CppClass, byval_arg) == IL2CPP_CLASS_BYVAL_ARG_OFFSET);
static_assert(offsetof(Il2CppClass, this_arg) == IL2CPP_CLASS_THIS_ARG_OFFSET);
static_assert(offsetof(Il2CppClass, element_class) == IL2CPP_CLASS_ELEMENT_CLASS_OFFSET);
static_assert(offsetof(Il2CppClass, castClass) == IL2CPP_CLASS_CAST_CLASS_OFFSET);
static_assert(offsetof(Il2CppClass, declaringType) == IL2CPP_CLASS_DECLARING_TYPE_OFFSET);
static_assert(offsetof(Il2CppClass, parent) == IL2CPP_CLASS_PARENT_OFFSET);
static_assert(offsetof(Il2CppClass, generic_class) == IL2CPP_CLASS_GENERIC_CLASS_OFFSET);
static_assert(offsetof(Il2CppClass, typeDefinition) == IL2CPP_CLASS_TYPE_DEFINITION_OFFSET);
static_assert(offsetof(Il2CppClass, klass) == IL2CPP_CLASS_KLASS_OFFSET);
static_assert(offsetof(Il2CppClass, methods) == IL2CPP_CLASS_METHODS_OFFSET);
static_assert(offsetof(Il2CppClass, rank) == IL2CPP_CLASS_RANK_OFFSET);
// Checks chosen around the places where padding or a change of width occurs, 208, 232, 264, 272
// and 284. An insertion before one of them shows up there even if the total size happens to
// survive.
static_assert(offsetof(Il2CppClass, initializationExceptionGCHandle) == 208);
static_assert(offsetof(Il2CppClass, genericContainerIndex) == 232);
static_assert(offsetof(Il2CppClass, flags) == 264);
static_assert(offsetof(Il2CppClass, method_count) == 272);
static_assert(offsetof(Il2CppClass, interfaces_count) == 284);
static_assert(sizeof(Il2CppClass) == 296);

static_assert(offsetof(MethodInfo, methodPointer) == IL2CPP_METHOD_INFO_METHOD_POINTER_OFFSET);
static_assert(offsetof(MethodInfo, invoker_method) == IL2CPP_METHOD_INFO_INVOKER_METHOD_OFFSET);
static_assert(offsetof(MethodInfo, klass) == IL2CPP_METHOD_INFO_KLASS_OFFSET);
static_assert(offsetof(MethodInfo, flags) == 68);
static_assert(offsetof(MethodInfo, parameters_count) == 74);
static_assert(sizeof(MethodInfo) == 80);
static_assert(sizeof(ParameterInfo) == 24 && offsetof(ParameterInfo, parameter_type) == 16);
static_assert(sizeof(FieldInfo) == 32 && offsetof(FieldInfo, offset) == 24);
static_assert(sizeof(PropertyInfo) == 40);
static_assert(sizeof(EventInfo) == 56);

static_assert(offsetof(Il2CppString, length) == IL2CPP_STRING_LENGTH_OFFSET);
static_assert(offsetof(Il2CppString, chars) == IL2CPP_STRING_CHARS_OFFSET);
static_assert(offsetof(Il2CppArray, bounds) == IL2CPP_ARRAY_BOUNDS_OFFSET);
static_assert(offsetof(Il2CppArray, max_length) == IL2CPP_ARRAY_MAX_LENGTH_OFFSET);
static_assert(offsetof(Il2CppArraySize, vector) == IL2CPP_ARRAY_ELEMENTS_OFFSET);
// Ties the two array records together: the plain one ends exactly where the elements of the sized
// one begin, so the address just past an Il2CppArray is that of element 0.
static_assert(sizeof(Il2CppArray) == IL2CPP_ARRAY_ELEMENTS_OFFSET);
static_assert(offsetof(Il2CppReflectionType, type) == 16);

static_assert(offsetof(Il2CppCustomAttrInfo, count) == IL2CPP_CUSTOM_ATTR_INFO_COUNT_OFFSET);
static_assert(offsetof(Il2CppCustomAttrInfo, typeIndices) == IL2CPP_CUSTOM_ATTR_INFO_TYPE_INDICES_OFFSET);

static_assert(offsetof(Il2CppImage, typeStart) == 24 && offsetof(Il2CppImage, exportedTypeStart) == 32);
static_assert(offsetof(Il2CppImage, nameToClassHashTable) == 56);

static_assert(offsetof(Il2CppMetadataRegistration, genericClassesCount) ==
              IL2CPP_METADATA_REGISTRATION_GENERIC_CLASSES_COUNT_OFFSET);
static_assert(offsetof(Il2CppMetadataRegistration, genericClasses) ==
              IL2CPP_METADATA_REGISTRATION_GENERIC_CLASSES_OFFSET);
static_assert(offsetof(Il2CppMetadataRegistration, typesCount) ==
              IL2CPP_METADATA_REGISTRATION_TYPES_COUNT_OFFSET);
static_assert(offsetof(Il2CppMetadataRegistration, types) == IL2CPP_METADATA_REGISTRATION_TYPES_OFFSET);
static_assert(offsetof(Il2CppMetadataRegistration, typeDefinitionsSizes) ==
              IL2CPP_METADATA_REGISTRATION_TYPE_DEFINITIONS_SIZES_OFFSET);

static_assert(offsetof(Il2CppGlobalMetadataHeader, sanity) == IL2CPP_GLOBAL_METADATA_SANITY_OFFSET);
static_assert(offsetof(Il2CppGlobalMetadataHeader, version) == IL2CPP_GLOBAL_METADATA_VERSION_OFFSET);
static_assert(offsetof(Il2CppGlobalMetadataHeader, stringOffset) ==
              IL2CPP_GLOBAL_METADATA_STRING_OFFSET_OFFSET);
static_assert(offsetof(Il2CppGlobalMetadataHeader, genericParametersOffset) ==
              IL2CPP_GLOBAL_METADATA_GENERIC_PARAMETERS_OFFSET_OFFSET);
static_assert(offsetof(Il2CppGlobalMetadataHeader, genericContainersOffset) ==
              IL2CPP_GLOBAL_METADATA_GENERIC_CONTAINERS_OFFSET_OFFSET);
static_assert(offsetof(Il2CppGlobalMetadataHeader, nestedTypesOffset) ==
              IL2CPP_GLOBAL_METADATA_NESTED_TYPES_OFFSET_OFFSET);
static_assert(offsetof(Il2CppGlobalMetadataHeader, typeDefinitionsOffset) ==
              IL2CPP_GLOBAL_METADATA_TYPE_DEFINITIONS_OFFSET_OFFSET);
static_assert(offsetof(Il2CppGlobalMetadataHeader, typeDefinitionsCount) ==
              IL2CPP_GLOBAL_METADATA_TYPE_DEFINITIONS_COUNT_OFFSET);
static_assert(offsetof(Il2CppGlobalMetadataHeader, exportedTypeDefinitionsOffset) ==
              IL2CPP_GLOBAL_METADATA_EXPORTED_TYPE_DEFINITIONS_OFFSET_OFFSET);
static_assert(sizeof(Il2CppGlobalMetadataHeader) == 272);

static_assert(offsetof(Il2CppTypeDefinition, nameIndex) == 0);
static_assert(offsetof(Il2CppTypeDefinition, namespaceIndex) == 4);
static_assert(offsetof(Il2CppTypeDefinition, declaringTypeIndex) == 16);
static_assert(offsetof(Il2CppTypeDefinition, genericContainerIndex) == 36);
static_assert(offsetof(Il2CppTypeDefinition, nestedTypesStart) == 60);
static_assert(offsetof(Il2CppTypeDefinition, nested_type_count) == 84);
// metadata.cpp depends on this equality. It goes from index to record with sizeof and from record
// back to index with the macro, so a definition 300 bytes into the section is index 3 both ways
// only while the two agree.
static_assert(sizeof(Il2CppTypeDefinition) == IL2CPP_TYPE_DEFINITION_SIZE);

// The defaults record is read in place by the reflection helpers.
static_assert(offsetof(Il2CppDefaults, systemtype_class) == 216);
static_assert(offsetof(Il2CppDefaults, monotype_class) == 224);
static_assert(offsetof(Il2CppDefaults, runtimetype_class) == 408);
static_assert(sizeof(Il2CppDefaults) == 784);

static_assert(offsetof(Il2CppGenericContainer, ownerIndex) == 0 &&
              offsetof(Il2CppGenericContainer, type_argc) == 4 &&
              offsetof(Il2CppGenericContainer, is_method) == 8 &&
              offsetof(Il2CppGenericContainer, genericParameterStart) == 12);
static_assert(sizeof(Il2CppGenericContainer) == IL2CPP_GENERIC_CONTAINER_SIZE);
static_assert(offsetof(Il2CppGenericParameter, ownerIndex) == 0 &&
              offsetof(Il2CppGenericParameter, nameIndex) == 4 &&
              offsetof(Il2CppGenericParameter, constraintsStart) == 8 &&
              offsetof(Il2CppGenericParameter, constraintsCount) == 10 &&
              offsetof(Il2CppGenericParameter, num) == 12 && offsetof(Il2CppGenericParameter, flags) == 14);
static_assert(sizeof(Il2CppGenericParameter) == IL2CPP_GENERIC_PARAMETER_SIZE);

// Buckets form an array that both sides step through, so the size matters as much as the offsets:
// bucket 5 must lie at byte 160 for both.
static_assert(sizeof(Il2CppNameToTypeDefinitionIndexBucket) == 32);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexBucket, keyState) == 0);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexBucket, namespaze) == 8);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexBucket, name) == 16);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexBucket, typeDefinitionIndex) == 24);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexHashTable, numDeleted) == 8);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexHashTable, useDeleted) == 16);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexHashTable, useEmpty) == 17);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexHashTable, deletedKey) == 24);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexHashTable, emptyKey) == 56);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexHashTable, buckets) == 88);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexHashTable, numBuckets) == 96);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexHashTable, numElements) == 104);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexHashTable, shrinkThreshold) == 112);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexHashTable, enlargeThreshold) == 120);
static_assert(offsetof(Il2CppNameToTypeDefinitionIndexHashTable, considerShrink) == 128);
static_assert(sizeof(Il2CppNameToTypeDefinitionIndexHashTable) == 136);

// The jump table is indexed by type code minus the first code, so its ends must match the enum:
// VOID takes entry 0 and MVAR the last one.
static_assert(IL2CPP_CLASS_FROM_TYPE_JUMP_TABLE_FIRST == IL2CPP_TYPE_VOID);
static_assert(IL2CPP_CLASS_FROM_TYPE_JUMP_TABLE_LAST == IL2CPP_TYPE_MVAR);
// A worked check of that arithmetic: GENERICINST is 21 and VOID is 1, so generic instances are
// handled by entry 20.
static_assert(IL2CPP_TYPE_GENERICINST - IL2CPP_CLASS_FROM_TYPE_JUMP_TABLE_FIRST == 20);
