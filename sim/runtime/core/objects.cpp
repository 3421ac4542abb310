// Managed objects, strings, boxes, exceptions and reflection type objects.
// GC handles and the collector are in gc.cpp.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "runtime-internal.hpp"

namespace emberline::sim::runtime {

namespace {

struct Heap {
    uint64_t objectCount = 0;
    int64_t usedBytes = 0;
};

Heap& heap() {
    static Heap instance;
    return instance;
}

Il2CppClass* stringClass() {
    return il2cpp_defaults.string_class ? il2cpp_defaults.string_class
                                        : findClass(ImageId::Corlib, "System", "String");
}

void appendUtf16(std::u16string& out, uint32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
}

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

// The bytes of an array object with `count` elements of `elementSize` bytes
// and `extra` bytes after them; false when that does not fit in memory.
bool arrayObjectSize(il2cpp_array_size_t count, size_t elementSize, size_t extra, size_t& size) {
    return !__builtin_mul_overflow(count, elementSize, &size) &&
           !__builtin_add_overflow(size, sizeof(Il2CppArray) + extra, &size);
}

} // namespace

Il2CppObject* allocateObject(Il2CppClass* klass, size_t size) {
    auto* object =
        static_cast<Il2CppObject*>(std::calloc(1, size < sizeof(Il2CppObject) ? sizeof(Il2CppObject) : size));
    if (!object) return nullptr;
    object->klass = klass;
    trackObject(object, size < sizeof(Il2CppObject) ? sizeof(Il2CppObject) : size);
    ++heap().objectCount;
    heap().usedBytes += static_cast<int64_t>(size);
    return object;
}

// UTF-8 to UTF-16. Each ill-formed part (a stray continuation byte, a
// truncated or overlong sequence, an encoded surrogate, a value above U+10FFFF)
// becomes one U+FFFD, and decoding goes on at the first byte that does not
// belong to it.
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
        uint8_t lower = 0x80, upper = 0xBF;
        uint32_t codePoint = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            codePoint = lead & 0x0F;
            if (lead == 0xE0) lower = 0xA0;
            if (lead == 0xED) upper = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            codePoint = lead & 0x07;
            if (lead == 0xF0) lower = 0x90;
            if (lead == 0xF4) upper = 0x8F;
        } else {
            out.push_back(kReplacementCharacter);
            ++i;
            continue;
        }
        size_t next = i + 1;
        bool valid = true;
        for (int k = 0; k < needed; ++k, ++next) {
            if (next >= text.size()) {
                valid = false;
                break;
            }
            auto byte = static_cast<uint8_t>(text[next]);
            if (byte < lower || byte > upper) {
                valid = false;
                break;
            }
            codePoint = (codePoint << 6) | (byte & 0x3F);
            lower = 0x80;
            upper = 0xBF;
        }
        if (valid)
            appendUtf16(out, codePoint);
        else
            out.push_back(kReplacementCharacter);
        i = next;
    }
    return out;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t unit = text[i];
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

Il2CppString* newString(std::u16string_view text) {
    size_t size = offsetof(Il2CppString, chars) + (text.size() + 1) * sizeof(Il2CppChar);
    auto* string = reinterpret_cast<Il2CppString*>(allocateObject(stringClass(), size));
    string->length = static_cast<int32_t>(text.size());
    if (!text.empty()) std::memcpy(string->chars, text.data(), text.size() * sizeof(Il2CppChar));
    string->chars[text.size()] = 0;
    return string;
}

Il2CppString* newStringUtf8(std::string_view text) { return newString(utf8ToUtf16(text)); }

std::string stringToUtf8(const Il2CppString* text) {
    if (!text) return {};
    return utf16ToUtf8({text->chars, static_cast<size_t>(text->length)});
}

Il2CppException* newException(Il2CppClass* klass, const char* message) {
    Class_Init(klass);
    auto* exception = reinterpret_cast<Il2CppException*>(allocateObject(klass, klass->instance_size));
    exception->className = newStringUtf8(classFullName(klass));
    exception->message = message ? newStringUtf8(message) : nullptr;
    exception->hresult = static_cast<il2cpp_hresult_t>(0x80131500); // COR_E_EXCEPTION
    return exception;
}

void throwManaged(Il2CppException* exception) { throw ManagedException{exception}; }

void throwNew(ImageId image, const char* namespaze, const char* name, const char* message) {
    throwManaged(newException(findClass(image, namespaze, name), message));
}

Il2CppReflectionType* reflectionTypeOf(const Il2CppType* type) {
    if (!type) return nullptr;
    static std::unordered_map<const Il2CppType*, Il2CppReflectionType*> objects;
    Il2CppType identity = *type;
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
    object->type = klass ? (type->byref ? &klass->this_arg : &klass->byval_arg) : key;
    pinObject(&object->object);
    objects.emplace(key, object);
    return object;
}

namespace detail {
void* boxResult(const MethodInfo* method, void* value) {
    return Sim_value_box(classFromType(method->return_type), value);
}
} // namespace detail

} // namespace emberline::sim::runtime

using namespace emberline::sim::runtime;

namespace {
std::unordered_map<std::u16string, Il2CppString*>& internedStrings() {
    static std::unordered_map<std::u16string, Il2CppString*> strings;
    return strings;
}
bool gcDisabled = false;
} // namespace

extern "C" {

void* Sim_alloc(size_t size) { return std::malloc(size); }
void Sim_free(void* ptr) { std::free(ptr); }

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
    Class_Init(mutableClass);
    return allocateObject(mutableClass, klass->instance_size);
}

Il2CppClass* Sim_object_get_class(Il2CppObject* obj) {
    if (obj) checkNotCollected(obj, "il2cpp_object_get_class");
    return obj ? obj->klass : nullptr;
}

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

void* Sim_object_unbox(Il2CppObject* obj) {
    return obj ? reinterpret_cast<char*>(obj) + sizeof(Il2CppObject) : nullptr;
}

Il2CppObject* Sim_value_box(Il2CppClass* klass, void* data) {
    if (!klass || !data) return nullptr;
    Class_Init(klass);
    if (!klass->valuetype) return *static_cast<Il2CppObject**>(data);
    Il2CppObject* box = allocateObject(klass, klass->instance_size);
    std::memcpy(reinterpret_cast<char*>(box) + sizeof(Il2CppObject), data,
                klass->instance_size - sizeof(Il2CppObject));
    return box;
}

int32_t Sim_string_length(Il2CppString* str) { return str ? str->length : 0; }
Il2CppChar* Sim_string_chars(Il2CppString* str) { return str ? str->chars : nullptr; }

Il2CppString* Sim_string_new_len(const char* str, uint32_t length) {
    if (!str) return nullptr;
    return newStringUtf8({str, length});
}
Il2CppString* Sim_string_new(const char* str) {
    return str ? Sim_string_new_len(str, static_cast<uint32_t>(std::strlen(str))) : nullptr;
}
Il2CppString* Sim_string_new_wrapper(const char* str) { return Sim_string_new(str); }
Il2CppString* Sim_string_new_utf16(const Il2CppChar* text, int32_t len) {
    if (!text || len < 0) return nullptr;
    return newString({text, static_cast<size_t>(len)});
}

Il2CppString* Sim_string_intern(Il2CppString* str) {
    if (!str) return nullptr;
    std::u16string key(str->chars, static_cast<size_t>(str->length));
    auto [entry, added] = internedStrings().emplace(std::move(key), str);
    if (added) pinObject(&str->object);
    return entry->second;
}

Il2CppString* Sim_string_is_interned(Il2CppString* str) {
    if (!str) return nullptr;
    auto found = internedStrings().find(std::u16string(str->chars, static_cast<size_t>(str->length)));
    return found == internedStrings().end() ? nullptr : found->second;
}

// Arrays

Il2CppClass* Sim_array_class_get(Il2CppClass* element_class, uint32_t rank) {
    return arrayClassOf(element_class, rank, false);
}

Il2CppClass* Sim_bounded_array_class_get(Il2CppClass* element_class, uint32_t rank, bool bounded) {
    return arrayClassOf(element_class, rank, bounded);
}

uint32_t Sim_array_length(Il2CppArray* array) { return array ? static_cast<uint32_t>(array->max_length) : 0; }

uint32_t Sim_array_get_byte_length(Il2CppArray* array) {
    return array ? static_cast<uint32_t>(array->max_length * array->obj.klass->element_size) : 0;
}

int Sim_array_element_size(const Il2CppClass* array_class) {
    return array_class ? static_cast<int>(array_class->element_size) : 0;
}

int Sim_class_array_element_size(const Il2CppClass* klass) {
    return klass ? static_cast<int>(valueSize(&klass->byval_arg)) : 0;
}

// A class that is not an array class is taken as the element class: callers
// pass System.Type for an array of reflection types.
Il2CppArray* Sim_array_new_specific(Il2CppClass* arrayTypeInfo, il2cpp_array_size_t length) {
    if (!arrayTypeInfo) return nullptr;
    if (!arrayTypeInfo->rank) arrayTypeInfo = arrayClassOf(arrayTypeInfo, 1, false);
    Class_Init(arrayTypeInfo);
    // A length too large to allocate gives no array.
    size_t size = 0;
    if (!arrayObjectSize(length, arrayTypeInfo->element_size, 0, size)) return nullptr;
    auto* array = reinterpret_cast<Il2CppArray*>(allocateObject(arrayTypeInfo, size));
    if (array) array->max_length = length;
    return array;
}

Il2CppArray* Sim_array_new(Il2CppClass* elementTypeInfo, il2cpp_array_size_t length) {
    return Sim_array_new_specific(arrayClassOf(elementTypeInfo, 1, false), length);
}

Il2CppArray* Sim_array_new_full(Il2CppClass* array_class, il2cpp_array_size_t* lengths,
                                il2cpp_array_size_t* lower_bounds) {
    if (!array_class || !array_class->rank || !lengths) return nullptr;
    Class_Init(array_class);
    uint32_t rank = array_class->rank;
    il2cpp_array_size_t total = 1;
    for (uint32_t i = 0; i < rank; ++i)
        if (__builtin_mul_overflow(total, lengths[i], &total)) return nullptr;
    bool bounded = array_class->byval_arg.type == IL2CPP_TYPE_ARRAY;
    size_t boundsSize = bounded ? rank * sizeof(Il2CppArrayBounds) : 0;
    size_t size = 0;
    if (!arrayObjectSize(total, array_class->element_size, boundsSize, size)) return nullptr;
    size -= boundsSize; // the bounds follow the elements
    auto* array = reinterpret_cast<Il2CppArray*>(allocateObject(array_class, size + boundsSize));
    if (!array) return nullptr;
    array->max_length = total;
    if (bounded) {
        array->bounds = reinterpret_cast<Il2CppArrayBounds*>(reinterpret_cast<char*>(array) + size);
        for (uint32_t i = 0; i < rank; ++i)
            array->bounds[i] = {lengths[i],
                                lower_bounds ? static_cast<il2cpp_array_lower_bound_t>(lower_bounds[i]) : 0};
    }
    return array;
}

// Exceptions

Il2CppException* Sim_exception_from_name_msg(const Il2CppImage* image, const char* name_space,
                                             const char* name, const char* msg) {
    Il2CppClass* klass = findClass(image, name_space, name);
    return klass ? newException(klass, msg) : nullptr;
}

Il2CppException* Sim_get_exception_argument_null(const char* arg) {
    Il2CppClass* klass = findClass(ImageId::Corlib, "System", "ArgumentNullException");
    if (!klass) return nullptr;
    Il2CppException* exception = newException(klass, "Value cannot be null.");
    if (arg)
        *reinterpret_cast<Il2CppString**>(reinterpret_cast<char*>(exception) + sizeof(Il2CppException)) =
            newStringUtf8(arg);
    return exception;
}

// "System.InvalidOperationException: message", cut to the buffer.
void Sim_format_exception(const Il2CppException* ex, char* message, int message_size) {
    if (!message || message_size <= 0) return;
    std::string text;
    if (ex) {
        text = classFullName(ex->object.klass);
        if (ex->message && ex->message->length) text += ": " + stringToUtf8(ex->message);
    }
    size_t count = std::min(text.size(), static_cast<size_t>(message_size - 1));
    std::memcpy(message, text.data(), count);
    message[count] = '\0';
}

void Sim_format_stack_trace(const Il2CppException* ex, char* output, int output_size) {
    if (!output || output_size <= 0) return;
    std::string text = ex ? stringToUtf8(ex->stack_trace) : std::string();
    size_t count = std::min(text.size(), static_cast<size_t>(output_size - 1));
    std::memcpy(output, text.data(), count);
    output[count] = '\0';
}

void Sim_unhandled_exception(Il2CppException*) {}

// GC settings and sizes (the collector and the handles are in gc.cpp)

void Sim_gc_disable() { gcDisabled = true; }
void Sim_gc_enable() { gcDisabled = false; }
bool Sim_gc_is_disabled() { return gcDisabled; }
int64_t Sim_gc_get_used_size() { return heap().usedBytes; }
int64_t Sim_gc_get_heap_size() { return (heap().usedBytes + 0xFFFFF) & ~int64_t{0xFFFFF}; }

void Sim_gc_wbarrier_set_field(Il2CppObject*, void** targetAddress, void* object) {
    if (targetAddress) *targetAddress = object;
}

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
    default:
        return 0;
    }
}

bool Sim_stats_dump_to_file(const char*) { return false; }

} // extern "C"
