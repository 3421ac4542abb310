#pragma once
// The core's internal state and the helpers its parts share.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content.hpp"
#include "sim-runtime.hpp"

namespace emberline::sim::runtime {

// ---------------------------------------------------------------------------
// Calls the device's runtime takes without a check (a null instance for an
// instance method, a static field through the instance form, ...) do there
// what its code says: they read or write at the wrong place, or crash later.
// Here they end the process at once: one fatal line on stderr naming the call
// and what was wrong with it, then abort.

[[noreturn]] void fatal(const char* call, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "GameSession.instanceCount", "UnityEngine.UI.Graphic::set_color"
std::string fieldName(const FieldInfo* field);
std::string methodName(const MethodInfo* method);

// ---------------------------------------------------------------------------
// Managed exceptions: compiled code throws them as C++ exceptions carrying the
// managed exception object; runtime_invoke catches them.

struct ManagedException {
    Il2CppException* exception;
};

[[noreturn]] void throwManaged(Il2CppException* exception);
// The text il2cpp_format_exception writes, whole.
std::string exceptionText(const Il2CppException* exception);
// A new exception of the class, with the message (may be null).
Il2CppException* newException(Il2CppClass* klass, const char* message);
// Throws a new exception of the class namespaze.name of the given image.
[[noreturn]] void throwNew(ImageId image, const char* namespaze, const char* name, const char* message);

// ---------------------------------------------------------------------------
// The program's definitions, as the metadata build resolved them. Names and
// types live in the metadata (strings, registration types); these are the
// parts a real build keeps in its code registration.

constexpr uint16_t kNoSlot = 0xFFFF;

struct FieldDefinition {
    int32_t explicitOffset;
    Constant initial;
    std::vector<TypeIndex> attributes;
};

struct MethodDefinition {
    CompiledCode compiled;
    std::vector<TypeIndex> attributes;
};

struct PropertyDefinition {
    int32_t getter = -1; // index into the type's methods
    int32_t setter = -1;
};

struct EventDefinition {
    int32_t adder = -1;
    int32_t remover = -1;
};

struct TypeDefinitionInfo {
    const TypeDeclaration* declaration;
    int image;
    std::vector<FieldDefinition> fields;
    std::vector<MethodDefinition> methods;
    std::vector<PropertyDefinition> properties;
    std::vector<EventDefinition> events;
    std::vector<TypeIndex> attributes;
};

// Records of the metadata block that only the runtime itself reads.
struct MetadataFieldDefinition {
    StringIndex nameIndex;
    TypeIndex typeIndex;
    uint32_t token;
};

struct MetadataParameterDefinition {
    StringIndex nameIndex;
    uint32_t token;
    TypeIndex typeIndex;
};

struct MetadataMethodDefinition {
    StringIndex nameIndex;
    TypeDefinitionIndex declaringType;
    TypeIndex returnType;
    ParameterIndex parameterStart;
    GenericContainerIndex genericContainerIndex;
    MethodIndex methodIndex;
    MethodIndex invokerIndex;
    MethodIndex reversePInvokeWrapperIndex;
    RGCTXIndex rgctxStartIndex;
    int32_t rgctxCount;
    uint32_t token;
    uint16_t flags;
    uint16_t iflags;
    uint16_t slot;
    uint16_t parameterCount;
};

struct MetadataPropertyDefinition {
    StringIndex nameIndex;
    MethodIndex get; // relative to the type's first method; -1 none
    MethodIndex set;
    uint32_t attrs;
    uint32_t token;
};

struct MetadataEventDefinition {
    StringIndex nameIndex;
    TypeIndex typeIndex;
    MethodIndex add;
    MethodIndex remove;
    MethodIndex raise;
    uint32_t token;
};

struct MetadataCustomAttributeTypeRange {
    uint32_t token;
    int32_t start;
    int32_t count;
};

struct MetadataImageDefinition {
    StringIndex nameIndex;
    AssemblyIndex assemblyIndex;
    TypeDefinitionIndex typeStart;
    uint32_t typeCount;
    int32_t exportedTypeStart;
    uint32_t exportedTypeCount;
    MethodIndex entryPointIndex;
    uint32_t token;
    CustomAttributeIndex customAttributeStart;
    uint32_t customAttributeCount;
};

// ---------------------------------------------------------------------------
// What the core knows of each class beyond the record itself.

enum class ClassKind : uint8_t { Definition, GenericInstance, Array, GenericParameter, Pointer };

struct ClassInfo {
    ClassKind kind = ClassKind::Definition;
    int32_t definition = -1; // the definition (of the generic definition, for instances)
    const Il2CppGenericContext* context = nullptr; // for generic instances
    std::vector<const Il2CppType*> fieldTypes;     // in definition order, inflated
    std::vector<int32_t> fieldOffsets; // instance fields from the object start, statics from static data
};

ClassInfo& classInfo(const Il2CppClass* klass);
// Null for classes the core did not make.
const ClassInfo* findClassInfo(const Il2CppClass* klass);

// Where a member record came from.
struct MemberOrigin {
    int32_t definition;
    int32_t index;
};
const MemberOrigin* methodOrigin(const MethodInfo* method);
const MemberOrigin* fieldOrigin(const FieldInfo* field);

// ---------------------------------------------------------------------------
// The runtime's state.

struct Runtime {
    bool metadataLoaded = false;
    bool started = false;

    uint8_t* metadata = nullptr;
    size_t metadataSize = 0;
    Il2CppGlobalMetadataHeader* header = nullptr;
    Il2CppMetadataRegistration registration = {};
    std::vector<const Il2CppType*> types;            // the registration's types
    std::vector<Il2CppGenericClass*> genericClasses; // the registration's generic classes
    std::vector<const Il2CppGenericInst*> genericInsts;
    std::vector<Il2CppGenericClass*> prebuiltGenericClasses; // built at start-up
    std::vector<TypeDefinitionInfo> definitions;

    Il2CppImage images[kImageCount] = {};
    Il2CppAssembly assemblies[kImageCount] = {};
    const Il2CppAssembly* assemblyList[kImageCount] = {};
    Il2CppDomain domain = {};
};

Runtime& runtime();

// ---------------------------------------------------------------------------
// Metadata access

const Il2CppTypeDefinition* typeDefinitionAt(int32_t index);
const char* metadataString(StringIndex index);
const Il2CppGenericContainer* genericContainerAt(GenericContainerIndex index);
const Il2CppGenericParameter* genericParameterAt(GenericParameterIndex index);
const MetadataFieldDefinition* fieldDefinitionAt(int32_t index);
const MetadataMethodDefinition* methodDefinitionAt(int32_t index);
const MetadataParameterDefinition* parameterDefinitionAt(int32_t index);
const MetadataPropertyDefinition* propertyDefinitionAt(int32_t index);
const MetadataEventDefinition* eventDefinitionAt(int32_t index);
NestedTypeIndex nestedTypeAt(int32_t index);
TypeIndex interfaceTypeAt(int32_t index);
TypeDefinitionIndex exportedTypeAt(int32_t index);
const Il2CppType* registrationType(TypeIndex index);
int imageOfDefinition(int32_t definition);

// ---------------------------------------------------------------------------
// Types

// The one shared record of a type with these contents (attributes included).
const Il2CppType* internType(const Il2CppType& type);
// The interned type with attributes and by-reference cleared.
const Il2CppType* canonicalType(const Il2CppType* type);
const Il2CppGenericInst* genericInstFor(const std::vector<const Il2CppType*>& arguments);
// The one generic class record of a definition over these arguments.
Il2CppGenericClass* genericClassFor(TypeDefinitionIndex definition,
                                    const std::vector<const Il2CppType*>& arguments);
// The type with the context's arguments in place of its generic parameters.
const Il2CppType* inflateType(const Il2CppType* type, const Il2CppGenericContext* context);
// Whether the type mentions a generic parameter that the context makes a value type.
bool needsValueTypeSpecialisation(const Il2CppType* type, const Il2CppGenericContext* context);
bool typesEqual(const Il2CppType* a, const Il2CppType* b);
bool isValueType(const Il2CppType* type);
// Whether the value of this type is a managed reference (not a field by
// reference, which is an address).
bool heldByReference(const Il2CppType* type);
// Whether the type definition at `index` is a value type.
bool definitionIsValueType(TypeDefinitionIndex index);

// Type names in the formats of Il2CppTypeNameFormat.
std::string typeName(const Il2CppType* type, int32_t format);
// "System.InvalidOperationException", "Levels.Outer+Inner"
std::string classFullName(const Il2CppClass* klass);
// Runtime::ClassInit: the class initialised, then its static constructor run
// once (the content's initial values of its static fields stand for what the
// constructor assigns). False when the class cannot be initialised.
bool runClassConstructor(Il2CppClass* klass);
// The runtime's string (cxx-library.cpp) holding `text`, and its characters.
SimRuntimeString makeRuntimeString(const std::string& text);
const char* runtimeStringChars(const SimRuntimeString* string);

// ---------------------------------------------------------------------------
// Classes

Il2CppClass* classOfDefinition(int32_t index);
// Every class made so far, in no particular order.
std::vector<Il2CppClass*> everyClass();
Il2CppClass* classFromType(const Il2CppType* type);
Il2CppClass* arrayClassOf(Il2CppClass* element, uint32_t rank, bool bounded);
// Finds a type by namespace and name in one image, or in the image order when null.
Il2CppClass* findClass(const Il2CppImage* image, const char* namespaze, const char* name);
Il2CppClass* findClass(ImageId image, const char* namespaze, const char* name);
Il2CppImage* imageOf(ImageId image);
bool classIsAssignableFrom(const Il2CppClass* target, const Il2CppClass* source);
// The size of a value of the type in a field, an array element or a box.
uint32_t valueSize(const Il2CppType* type);

// ---------------------------------------------------------------------------
// Objects and strings

Il2CppObject* allocateObject(Il2CppClass* klass, size_t size);
// Counts an object of `size` bytes in the heap statistics.
void countAllocation(size_t size);
// Ends the process when something was written past the end of an array;
// `checkPoint` names where the check runs.
void checkArrays(const char* checkPoint);
// A new string; an empty text gives the one String.Empty.
Il2CppString* newString(std::u16string_view text);
Il2CppString* newStringUtf8(std::string_view text);
// The interned string of this text (the given one when the text is new), and
// a C# string literal: one object for the whole program.
Il2CppString* internString(Il2CppString* string);
Il2CppString* literalString(std::string_view text);
const std::unordered_map<std::u16string, Il2CppString*>& internedStringTable();
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
std::string stringToUtf8(const Il2CppString* text);
Il2CppReflectionType* reflectionTypeOf(const Il2CppType* type);

// ---------------------------------------------------------------------------
// The collector and GC handles (gc.cpp)

// A strong handle: the object stays alive until the handle is freed.
uint32_t newGcHandle(Il2CppObject* object);
// An object the runtime itself keeps for the life of the process (its caches
// of type and method objects, interned strings): a root of every collection.
void pinObject(Il2CppObject* object);
// Every object the heap hands out is tracked from its allocation on.
void trackObject(Il2CppObject* object, size_t size);
// Frees every object that nothing managed refers to; returns how many.
size_t collectGarbage();
// Whether `object` is memory the collector has freed.
bool isCollected(const void* object);
// Ends the process with a line naming `operation` when `object` was collected:
// the caller holds a pointer that the managed heap no longer backs.
void checkNotCollected(const void* object, const char* operation);

// ---------------------------------------------------------------------------
// The name-to-class table of an image

Il2CppNameToTypeDefinitionIndexHashTable* createNameTable();
void nameTableInsert(Il2CppNameToTypeDefinitionIndexHashTable* table, const char* namespaze, const char* name,
                     TypeDefinitionIndex index);
// -1 when absent.
TypeDefinitionIndex nameTableFind(const Il2CppNameToTypeDefinitionIndexHashTable* table,
                                  const char* namespaze, const char* name);
uint64_t nameTableKeyHash(const char* namespaze, const char* name);
// The image's table, created and filled on first use.
Il2CppNameToTypeDefinitionIndexHashTable* imageNameTable(Il2CppImage* image);

} // namespace emberline::sim::runtime
