// Managed objects, strings, boxes, exceptions and reflection type objects.
// The collector and GC handles are in gc.cpp.

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "runtime-internal.hpp"

namespace emberline::sim::runtime {

namespace {

// Both totals sit behind countAllocation, the only place that changes them, and it only adds. They
// are therefore cumulative: objectCount answers the statistics query, and usedBytes feeds the two
// GC size queries.
struct Heap {
    uint64_t objectCount = 0;
    int64_t usedBytes = 0;
};

// A function-local static is built on first use, so an allocation made while other globals are
// being initialised still finds valid totals.
Heap& heap() {
    static Heap instance;
    return instance;
}

Il2CppClass* stringClass() {
    return il2cpp_defaults.string_class ? il2cpp_defaults.string_class
                                        : findClass(ImageId::Corlib, "System", "String");
}

// Code points above U+FFFF become a surrogate pair carrying 20 bits, ten in each half. U+1F600
// less 0x10000 is 0xF600; its top bits 0x3D give 0xD83D and its low bits 0x200 give 0xDE00. The
// value is not validated here, so callers must pass at most U+10FFFF.
void appendUtf16(std::u16string& out, uint32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
}

// The lead byte marks the sequence length and each further byte carries six bits. U+20AC takes the
// three-byte branch and yields E2 82 AC. Surrogate values are not filtered out here; utf16ToUtf8
// replaces lone ones before calling.
void appendUtf8(std::string& out, uint32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

constexpr uint32_t kReplacementCharacter = 0xFFFD;

} // namespace

void countAllocation(size_t size) {
    ++heap().objectCount;
    heap().usedBytes += static_cast<int64_t>(size);
}

// The memory comes back zeroed, so fields the caller does not set read as null or 0. Class
// initialisation is not done here: callers run it first where they need instance_size. Returns
// null when memory runs out, in which case nothing is tracked or counted.
Il2CppObject* allocateObject(Il2CppClass* klass, size_t size) {
    // Raises small sizes to a full object header, so that the klass store below stays inside the
    // block.
    const size_t allocated = size < sizeof(Il2CppObject) ? sizeof(Il2CppObject) : size;
    auto* object = static_cast<Il2CppObject*>(std::calloc(1, allocated));
    if (!object) return nullptr;
    object->klass = klass;
    trackObject(object, allocated);
    countAllocation(size);
    return object;
}

// UTF-8 to UTF-16. A text with any ill-formed part (a stray continuation
// byte, a truncated or overlong sequence, an encoded surrogate, a value above
// U+10FFFF) gives an empty string, as the device's conversion does.
std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        int needed = 0;
        // The range allowed for the next continuation byte. Some lead bytes narrow it for the
        // first one only, which is enough to reject overlong forms, surrogates and values above
        // U+10FFFF without checking the finished code point.
        uint8_t lower = 0x80, upper = 0xBF;
        uint32_t codePoint = 0;
        // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII. They fall
        // to the final else, as do stray continuation bytes and leads above 0xF4.
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            codePoint = lead & 0x0F;
            // E0 80 80 would spell U+0000 in three bytes; the raised bound rejects any three-byte
            // form of a value below U+0800.
            if (lead == 0xE0) lower = 0xA0;
            // ED A0 80 would decode to 0xD800, the first surrogate, so the second byte must stop
            // at 0x9F.
            if (lead == 0xED) upper = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            codePoint = lead & 0x07;
            // Keeps out four-byte forms of values below U+10000.
            if (lead == 0xF0) lower = 0x90;
            // F4 8F BF BF is U+10FFFF, the last valid code point.
            if (lead == 0xF4) upper = 0x8F;
        } else {
            return {};
        }
        size_t next = i + 1;
        for (int k = 0; k < needed; ++k, ++next) {
            if (next >= text.size()) return {};
            auto byte = static_cast<uint8_t>(text[next]);
            if (byte < lower || byte > upper) return {};
            // Each byte adds six low bits. For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
            codePoint = (codePoint << 6) | (byte & 0x3F);
            // The narrowed range applies to the first continuation byte only; later ones may use
            // the full 0x80 to 0xBF.
            lower = 0x80;
            upper = 0xBF;
        }
        appendUtf16(out, codePoint);
        i = next;
    }
    return out;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t unit = text[i];
        // A high surrogate counts as a pair only when a low one follows, and the bounds test comes
        // before that unit is read. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the
        // extra increment skips the consumed low half.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, kReplacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

namespace {

// The length counts UTF-16 units, not characters, and leaves out the terminating zero, for which
// the size has one extra unit: "ab" needs 6 bytes from chars on. This makes a new object even for
// empty text, so callers wanting the shared empty string go through newString.
Il2CppString* allocateString(std::u16string_view text) {
    size_t size = offsetof(Il2CppString, chars) + (text.size() + 1) * sizeof(Il2CppChar);
    auto* string = reinterpret_cast<Il2CppString*>(allocateObject(stringClass(), size));
    string->length = static_cast<int32_t>(text.size());
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!text.empty()) std::memcpy(string->chars, text.data(), text.size() * sizeof(Il2CppChar));
    string->chars[text.size()] = 0;
    return string;
}

// Interned strings by their text; each one is pinned.
std::unordered_map<std::u16string, Il2CppString*>& internedStrings() {
    static std::unordered_map<std::u16string, Il2CppString*> strings;
    return strings;
}

} // namespace

// Every empty string is the one String.Empty, as on the device: made once,
// kept for the life of the runtime, and interned.
Il2CppString* newString(std::u16string_view text) {
    if (text.empty()) {
        // Calls allocateString directly, because going through newString would re-enter the
        // initialisation of this same static. If the table already holds an empty string,
        // internString returns that one instead.
        static Il2CppString* empty = internString(allocateString(text));
        return empty;
    }
    return allocateString(text);
}

// Ill-formed UTF-8 converts to empty text, so it yields the shared empty string rather than null.
Il2CppString* newStringUtf8(std::string_view text) { return newString(utf8ToUtf16(text)); }

// The first string interned for a text wins: emplace leaves an existing entry alone, so the result
// may be a different object from the argument. The key is built from the stored length, which
// makes embedded zeros part of the text. The argument must not be null.
Il2CppString* internString(Il2CppString* string) {
    std::u16string key(string->chars, static_cast<size_t>(string->length));
    auto [entry, added] = internedStrings().emplace(std::move(key), string);
    // The table holds a bare pointer, which stays valid only because the object is pinned. A
    // duplicate that was not added is not pinned here.
    if (added) pinObject(&string->object);
    return entry->second;
}

Il2CppString* literalString(std::string_view text) { return internString(newStringUtf8(text)); }

const std::unordered_map<std::u16string, Il2CppString*>& internedStringTable() { return internedStrings(); }

std::string stringToUtf8(const Il2CppString* text) {
    if (!text) return {};
    return utf16ToUtf8({text->chars, static_cast<size_t>(text->length)});
}

// Class_Init comes before instance_size is read for the allocation. A null message stays null, and
// exceptionText then leaves out the ": " part, whereas an empty message keeps it.
Il2CppException* newException(Il2CppClass* klass, const char* message) {
    Class_Init(klass);
    auto* exception = reinterpret_cast<Il2CppException*>(allocateObject(klass, klass->instance_size));
    exception->className = newStringUtf8(classFullName(klass));
    exception->message = message ? newStringUtf8(message) : nullptr;
    exception->hresult = static_cast<il2cpp_hresult_t>(0x80131500); // COR_E_EXCEPTION
    return exception;
}

// "System.InvalidOperationException: message": the namespace, ".", the
// name, and ": " with the message when it has one, even an empty one. A class
// of the global namespace (or a nested class) is written ".Name".
std::string exceptionText(const Il2CppException* exception) {
    const Il2CppClass* klass = exception->object.klass;
    std::string text = std::string(klass->namespaze) + "." + klass->name;
    if (exception->message) text += ": " + stringToUtf8(exception->message);
    return text;
}

void throwManaged(Il2CppException* exception) { throw ManagedException{exception}; }

void throwNew(ImageId image, const char* namespaze, const char* name, const char* message) {
    throwManaged(newException(findClass(image, namespaze, name), message));
}

// Gives one object per distinct type, so type objects can be compared by address. The lookup uses
// an interned copy of the type rather than the caller's pointer, since equal types may arrive in
// separate records.
Il2CppReflectionType* reflectionTypeOf(const Il2CppType* type) {
    if (!type) return nullptr;
    static std::unordered_map<const Il2CppType*, Il2CppReflectionType*> objects;
    Il2CppType identity = *type;
    // Attributes, modifiers and pinning do not make a different type here, so they are cleared
    // before the lookup. The byref flag stays, which gives T and T& separate objects.
    identity.attrs = 0;
    identity.num_mods = 0;
    identity.pinned = 0;
    const Il2CppType* key = internType(identity);
    auto found = objects.find(key);
    if (found != objects.end()) return found->second;
    Il2CppClass* runtimeType = il2cpp_defaults.runtimetype_class
                                   ? il2cpp_defaults.runtimetype_class
                                   : findClass(ImageId::Corlib, "System", "RuntimeType");
    Class_Init(runtimeType);
    auto* object =
        reinterpret_cast<Il2CppReflectionType*>(allocateObject(runtimeType, runtimeType->instance_size));
    Il2CppClass* klass = classFromType(type);
    // Prefers the type record embedded in the class, with this_arg standing for the by-reference
    // form; the interned key serves when no class can be made.
    object->type = klass ? (type->byref ? &klass->this_arg : &klass->byval_arg) : key;
    // The cache keeps the object for the life of the process, so it must be a root of every
    // collection.
    pinObject(&object->object);
    objects.emplace(key, object);
    return object;
}

namespace detail {
// Reference results are not wrapped: for them Sim_value_box reads the reference that value points
// to. A null value gives null.
void* boxResult(const MethodInfo* method, void* value) {
    return Sim_value_box(classFromType(method->return_type), value);
}
} // namespace detail

} // namespace emberline::sim::runtime

using namespace emberline::sim::runtime;

namespace {
// Only the three functions below use this flag; allocation in this file does not consult it.
bool gcDisabled = false;
} // namespace

extern "C" {

void* Sim_alloc(size_t size) { return std::malloc(size); }
void Sim_free(void* ptr) { std::free(ptr); }

// Reads up to the first zero unit. The result is a malloc block that the caller owns and releases
// with Sim_free.
char* Sim_Utf16ToUtf8(const Il2CppChar* text) {
    if (!text) return nullptr;
    size_t length = 0;
    while (text[length])
        ++length;
    std::string utf8 = utf16ToUtf8({text, length});
    return strdup(utf8.c_str());
}

Il2CppObject* Sim_object_new(const Il2CppClass* klass) {
    if (!klass) return nullptr;
    auto* mutableClass = const_cast<Il2CppClass*>(klass);
    // The device's Object::New runs the class's static constructor.
    runClassConstructor(mutableClass);
    return allocateObject(mutableClass, klass->instance_size);
}

// Checks for a collected object before reading klass, so a stale pointer ends the process with a
// message naming the call.
Il2CppClass* Sim_object_get_class(Il2CppObject* obj) {
    if (obj) checkNotCollected(obj, "il2cpp_object_get_class");
    return obj ? obj->klass : nullptr;
}

// Strings and arrays vary in length, so their size is worked out from the object; the rest use the
// class's fixed size. A string of length 3 counts 4 units, terminator included, and an array of 10
// elements of 4 bytes adds 40 to the array header.
uint32_t Sim_object_get_size(Il2CppObject* obj) {
    if (!obj) return 0;
    Il2CppClass* klass = obj->klass;
    if (klass == il2cpp_defaults.string_class)
        return static_cast<uint32_t>(offsetof(Il2CppString, chars) +
                                     (reinterpret_cast<Il2CppString*>(obj)->length + 1) * sizeof(Il2CppChar));
    if (klass->rank)
        return static_cast<uint32_t>(sizeof(Il2CppArray) +
                                     reinterpret_cast<Il2CppArray*>(obj)->max_length * klass->element_size);
    return klass->instance_size;
}

// Returns an address inside the object, not a copy, so writes through it change the box. It does
// not check that the object holds a value type.
void* Sim_object_unbox(Il2CppObject* obj) {
    return obj ? reinterpret_cast<char*>(obj) + sizeof(Il2CppObject) : nullptr;
}

// For a reference type, data is the address of a slot holding the reference, and that reference is
// returned with no new object. For a value type the bytes are copied in behind the header.
Il2CppObject* Sim_value_box(Il2CppClass* klass, void* data) {
    if (!klass || !data) return nullptr;
    // Must precede the reads of valuetype and instance_size below.
    Class_Init(klass);
    if (!klass->valuetype) return *static_cast<Il2CppObject**>(data);
    Il2CppObject* box = allocateObject(klass, klass->instance_size);
    // instance_size includes the object header, so only the remainder is payload: a class 4 bytes
    // larger than the header copies 4 bytes, and data must have that many readable.
    std::memcpy(reinterpret_cast<char*>(box) + sizeof(Il2CppObject), data,
                klass->instance_size - sizeof(Il2CppObject));
    return box;
}

int32_t Sim_string_length(Il2CppString* str) { return str ? str->length : 0; }
Il2CppChar* Sim_string_chars(Il2CppString* str) { return str ? str->chars : nullptr; }

// No text at all is the empty string too (the device converts zero bytes
// without reading them); a null text of some length is read through there.
Il2CppString* Sim_string_new_len(const char* str, uint32_t length) {
    if (!str && length == 0) return newString({});
    if (!str) fatal("il2cpp_string_new_len", "null text of %u bytes: the device reads through it", length);
    return newStringUtf8({str, length});
}
// Length stops at the first zero byte; text with embedded zeros has to go through
// Sim_string_new_len.
Il2CppString* Sim_string_new(const char* str) {
    return str ? Sim_string_new_len(str, static_cast<uint32_t>(std::strlen(str))) : nullptr;
}
Il2CppString* Sim_string_new_wrapper(const char* str) { return Sim_string_new(str); }
// len counts UTF-16 units, and the units are copied as they are, unpaired surrogates included.
Il2CppString* Sim_string_new_utf16(const Il2CppChar* text, int32_t len) {
    if (!text || len < 0) return nullptr;
    return newString({text, static_cast<size_t>(len)});
}

Il2CppString* Sim_string_intern(Il2CppString* str) { return str ? internString(str) : nullptr; }

// Looks up by content without adding anything. The result may be another object with the same
// text, or null when that text has not been interned.
Il2CppString* Sim_string_is_interned(Il2CppString* str) {
    if (!str) return nullptr;
    const auto& interned = internedStringTable();
    auto found = interned.find(std::u16string(str->chars, static_cast<size_t>(str->length)));
    return found == interned.end() ? nullptr : found->second;
}

// Exceptions

Il2CppException* Sim_exception_from_name_msg(const Il2CppImage* image, const char* name_space,
                                             const char* name, const char* msg) {
    Il2CppClass* klass = findClass(image, name_space, name);
    return klass ? newException(klass, msg) : nullptr;
}

// The argument name is stored directly behind the Il2CppException part, which relies on the
// class's first field after that part being a string reference. A null arg leaves the field
// zeroed.
Il2CppException* Sim_get_exception_argument_null(const char* arg) {
    Il2CppClass* klass = findClass(ImageId::Corlib, "System", "ArgumentNullException");
    if (!klass) return nullptr;
    Il2CppException* exception = newException(klass, "Value cannot be null.");
    if (arg)
        *reinterpret_cast<Il2CppString**>(reinterpret_cast<char*>(exception) + sizeof(Il2CppException)) =
            newStringUtf8(arg);
    return exception;
}

// The text copied as strncpy copies: the rest of the buffer is zeroed, and a
// text of message_size bytes or more fills it with no terminating zero.
void Sim_format_exception(const Il2CppException* ex, char* message, int message_size) {
    if (!ex) fatal("il2cpp_format_exception", "null exception");
    // A negative size would turn into a huge size_t in the strncpy call below, so it is stopped
    // here.
    if (message_size < 0) fatal("il2cpp_format_exception", "negative buffer size %d", message_size);
    if (!message && message_size > 0) fatal("il2cpp_format_exception", "null buffer");
    std::strncpy(message, exceptionText(ex).c_str(), static_cast<size_t>(message_size));
}

void Sim_format_stack_trace(const Il2CppException* ex, char* output, int output_size) {
    if (!ex) fatal("il2cpp_format_stack_trace", "null exception");
    if (output_size < 0) fatal("il2cpp_format_stack_trace", "negative buffer size %d", output_size);
    if (!output && output_size > 0) fatal("il2cpp_format_stack_trace", "null buffer");
    // An exception with no stack trace converts to empty text, which makes strncpy fill the whole
    // buffer with zeros. As with the message, text that fills the buffer gets no terminator.
    std::strncpy(output, stringToUtf8(ex->stack_trace).c_str(), static_cast<size_t>(output_size));
}

void Sim_unhandled_exception(Il2CppException*) {}

// GC settings and sizes (the collector and the handles are in gc.cpp)

void Sim_gc_disable() { gcDisabled = true; }
void Sim_gc_enable() { gcDisabled = false; }
bool Sim_gc_is_disabled() { return gcDisabled; }
int64_t Sim_gc_get_used_size() { return heap().usedBytes; }
// Rounds the used size up to a whole number of MiB: 0 stays 0, 1 gives 1048576, and 1048577 gives
// 2097152.
int64_t Sim_gc_get_heap_size() { return (heap().usedBytes + 0xFFFFF) & ~int64_t{0xFFFFF}; }

// A plain store with no collector bookkeeping; the owning object is ignored, and a null target
// makes the call do nothing.
void Sim_gc_wbarrier_set_field(Il2CppObject*, void** targetAddress, void* object) {
    if (targetAddress) *targetAddress = object;
}

// Invokes each given callback once before returning. The result is a zeroed block that must be
// handed to Sim_unity_liveness_calculation_end; the two traversal calls below neither read it nor
// report objects.
void* Sim_unity_liveness_calculation_begin(Il2CppClass*, int, il2cpp_register_object_callback, void*,
                                           il2cpp_WorldChangedCallback onWorldStarted,
                                           il2cpp_WorldChangedCallback onWorldStopped) {
    if (onWorldStarted) onWorldStarted();
    if (onWorldStopped) onWorldStopped();
    return std::calloc(1, 16);
}
void Sim_unity_liveness_calculation_end(void* state) { std::free(state); }
void Sim_unity_liveness_calculation_from_root(Il2CppObject*, void*) {}
void Sim_unity_liveness_calculation_from_statics(void*) {}

uint64_t Sim_stats_get_value(Il2CppStat stat) {
    switch (stat) {
    case IL2CPP_STAT_NEW_OBJECT_COUNT:
        return heap().objectCount;
    // Only the object count is kept, so other statistics read as 0.
    default:
        return 0;
    }
}

bool Sim_stats_dump_to_file(const char*) { return false; }

} // extern "C"
