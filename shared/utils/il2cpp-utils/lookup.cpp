// Class and method lookup by name, with the process-wide caches.

#include <atomic>
#include <cstring>
#include <string>
#include <utility>

#include "il2cpp-utils.hpp"
#include "il2cpp-utils/caches.hpp"
#include "il2cpp-utils/internal.hpp"

namespace il2cpp_utils {

namespace caches {

// The cache is created on first use, which C++ makes safe when several threads arrive at once, and
// it is never deleted. A lookup that still runs while the process shuts down therefore cannot meet
// a destroyed table. The three caches below are held the same way.
ClassCache& classCache() {
    static auto* cache = new ClassCache;
    return *cache;
}
MethodCountCache& methodCountCache() {
    static auto* cache = new MethodCountCache;
    return *cache;
}
MethodTypesCache& methodTypesCache() {
    static auto* cache = new MethodTypesCache;
    return *cache;
}
FieldCache& fieldCache() {
    static auto* cache = new FieldCache;
    return *cache;
}

} // namespace caches

namespace {

// The "%.*s" format takes its precision as an int, while a view's size is a size_t.
int viewLength(std::string_view text) { return static_cast<int>(text.size()); }

// The runtime's method records count their parameters in 8 bits.
constexpr int kMaxParameterCount = 255;

// The lengths are not compared here: bestMatchingMethod calls this only once ParameterMatch has
// accepted the method for these argument types, and reading parameters[i] depends on that order.
bool sameTypes(const MethodInfo* method, std::span<const Il2CppType* const> argTypes) {
    for (size_t i = 0; i < argTypes.size(); ++i)
        if (!il2cpp_functions::type_equals(method->parameters[i].parameter_type, argTypes[i])) return false;
    return true;
}

// The lengths are compared before the bytes, so memcmp never reads past the end of the shorter
// name and "Updat" does not match "Update". A method record without a name matches nothing.
bool sameName(const char* name, std::string_view wanted) {
    return name != nullptr && std::strlen(name) == wanted.size() &&
           std::memcmp(name, wanted.data(), wanted.size()) == 0;
}

// Of the class's own methods whose name is `methodName` and whose parameters
// accept the argument types: the last that the iterator lists whose parameter
// types are the argument types themselves, else the last of the others, so
// that an overload taking exactly the arguments wins over one they convert to.
const MethodInfo* bestMatchingMethod(Il2CppClass* klass, std::string_view methodName,
                                     std::span<const Il2CppType* const> argTypes) {
    const MethodInfo* exact = nullptr;
    const MethodInfo* converted = nullptr;
    // The iterator starts as null and carries the runtime's position between calls; a null method
    // ends the listing.
    void* iterator = nullptr;
    while (const MethodInfo* method = il2cpp_functions::class_get_methods(klass, &iterator))
        if (sameName(method->name, methodName) && unchecked::ParameterMatch(method, argTypes))
            (sameTypes(method, argTypes) ? exact : converted) = method;
    return exact != nullptr ? exact : converted;
}

// For a method Add asked with types A and B on class C the line reads "could not find method
// Add(A, B) in class 'C'!".
void logMethodNotFound(Il2CppClass* klass, std::string_view methodName,
                       std::span<const Il2CppType* const> argTypes) {
    std::string line = "could not find method ";
    line.append(methodName);
    line += "(";
    for (size_t i = 0; i < argTypes.size(); ++i) {
        if (i > 0) line += ", ";
        line += unchecked::TypeGetSimpleName(argTypes[i]);
    }
    line += ") in class '" + unchecked::ClassStandardName(klass, true) + "'!";
    // The finished text goes through "%s", so that a percent sign in a name is not read as a
    // format.
    LOG_ERROR("%s", line.c_str());
}

} // namespace

namespace unchecked {

// The cache is asked first, then every assembly of the domain in the order the runtime lists them.
// The first assembly that has the class wins and its answer is kept, so a later assembly with a
// class of the same full name is not reached.
Il2CppClass* GetClassFromName(std::string_view namespaze, std::string_view name) {
    caches::ClassCache& cache = caches::classCache();
    if (const auto* cached = cache.find(caches::ClassKeyView{namespaze, name})) return cached->value;
    // Checked only after the cache has missed, so a hit costs no scan. A refused name returns
    // before the insert and so never becomes a key.
    if (!NameWithoutNul("GetClassFromName", namespaze) || !NameWithoutNul("GetClassFromName", name))
        return nullptr;

    Il2CppDomain* domain = CHECK_OR_RETURN(il2cpp_functions::domain_get());
    size_t count = 0;
    const Il2CppAssembly** assemblies = il2cpp_functions::domain_get_assemblies(domain, &count);
    for (size_t i = 0; assemblies != nullptr && i < count; ++i) {
        const Il2CppAssembly* assembly = assemblies[i];
        if (assembly == nullptr) {
            LOG_WARN("Assembly %zu was null! Skipping.", i);
            continue;
        }
        const Il2CppImage* image = il2cpp_functions::assembly_get_image(assembly);
        if (image == nullptr) {
            LOG_ERROR("Assembly with name: %s has a null image!", assembly->aname.name);
            continue;
        }
        if (Il2CppClass* klass =
                il2cpp_functions::class_from_name(image, RuntimeText(namespaze), RuntimeText(name))) {
            // The key owns copies of both names, because the views belong to the caller and may
            // end before the cache does.
            return cache.insert(caches::ClassKey{std::string(namespaze), std::string(name)}, klass).value;
        }
    }
    // A miss is logged but not cached: the next call for the same name searches the assemblies
    // again and logs again. The method lookups below do keep their misses.
    LOG_ERROR("il2cpp_utils: GetClassFromName: Could not find class with namepace: %.*s and name: %.*s",
              viewLength(namespaze), namespaze.data(), viewLength(name), name.data());
    return nullptr;
}

// Matches by name and parameter count alone, so overloads with equally many parameters are not
// told apart here; FindMethod is the form that compares types. A null class, such as a failed
// class lookup hands on, returns null before the cache is touched.
const MethodInfo* FindMethodUnsafe(Il2CppClass* klass, std::string_view methodName, int argsCount) {
    CHECK_OR_RETURN(klass);
    // This must come before the narrowing to uint8_t: a count of 256 would become 0 and share the
    // cache entry of the method without parameters, and -1 would become 255.
    if (argsCount < 0 || argsCount > kMaxParameterCount) {
        LOG_ERROR("il2cpp_utils: FindMethodUnsafe: a parameter count of %i is outside 0..%i!", argsCount,
                  kMaxParameterCount);
        return nullptr;
    }
    caches::MethodCountCache& cache = caches::methodCountCache();
    const auto count = static_cast<uint8_t>(argsCount);
    if (const auto* cached = cache.find(caches::MethodCountKeyView{klass, methodName, count}))
        return cached->value;
    if (!NameWithoutNul("FindMethodUnsafe", methodName)) return nullptr;

    const MethodInfo* method =
        il2cpp_functions::class_get_method_from_name(klass, RuntimeText(methodName), argsCount);
    if (method == nullptr) {
        LOG_ERROR("could not find method %.*s with %i parameters in class '%s'!", viewLength(methodName),
                  methodName.data(), argsCount, ClassStandardName(klass, true).c_str());
        LogMethods(klass, true);
    }
    // A null result is stored too, so the error and the listing of the class and its parents are
    // written when the miss is first found, and later calls return null quietly.
    return cache.insert(caches::MethodCountKey{klass, std::string(methodName), count}, method).value;
}

// Looks in three places in turn: the entry answered last, the cache, then the class's own methods
// followed by its parents'. A class's own match ends the search even if it only converts: with
// Foo(object) on the class and Foo(string) on its parent, a string argument gets Foo(object) where
// ParameterMatch accepts that conversion.
const MethodInfo* FindMethod(Il2CppClass* klass, std::string_view methodName,
                             std::span<const Il2CppType* const> argTypes) {
    CHECK_OR_RETURN(klass);
    caches::MethodTypesCache& cache = caches::methodTypesCache();
    // The entry answered last, compared before the table is hashed: a hook
    // asks the same key on every frame. Entries never change and never move.
    static std::atomic<const caches::MethodTypesCache::Entry*> lastAnswer{nullptr};
    const caches::MethodTypesKeyView key{klass, methodName, argTypes};
    // The acquire load pairs with the release stores below, so a thread that sees the pointer also
    // sees the finished entry behind it. The pointer is shared by all threads and is only a
    // shortcut: when its key differs, the table decides.
    const auto* last = lastAnswer.load(std::memory_order_acquire);
    if (last != nullptr && caches::MethodTypesKeyEqual{}(last->key, key)) return last->value;
    if (const auto* cached = cache.find(key)) {
        lastAnswer.store(cached, std::memory_order_release);
        return cached->value;
    }
    if (!NameWithoutNul("FindMethod", methodName)) return nullptr;

    const MethodInfo* method = bestMatchingMethod(klass, methodName, argTypes);
    Il2CppClass* parent = il2cpp_functions::class_get_parent(klass);
    // The parent is searched through this same function, so its answer is cached under the
    // parent's key as well as under this class's. The test against klass keeps a class that names
    // itself as parent from recursing forever.
    if (method == nullptr && parent != nullptr && parent != klass)
        method = FindMethod(parent, methodName, argTypes);
    if (method == nullptr) {
        logMethodNotFound(klass, methodName, argTypes);
        // Only this class's methods are listed, because the recursion has already reported each
        // parent when its own miss was first found.
        LogMethods(klass, false);
    }
    // The lookup key only views the caller's name and types; the stored key copies both, since the
    // entry outlives the call.
    caches::MethodTypesKey stored{klass, std::string(methodName), {argTypes.begin(), argTypes.end()}};
    const auto& entry = cache.insert(std::move(stored), method);
    lastAnswer.store(&entry, std::memory_order_release);
    return entry.value;
}

// The name is rebuilt with each NUL written as a backslash and a zero, because "%s" would
// otherwise end the logged name at the first one.
bool NameWithoutNul(const char* function, std::string_view name) {
    if (name.find('\0') == std::string_view::npos) return true;
    std::string shown;
    for (char c : name)
        shown += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
    LOG_ERROR("il2cpp_utils: %s: the name '%s' holds a NUL character!", function, shown.c_str());
    return false;
}

Il2CppClass* ClassOfInstance(Il2CppObject* instance, const char* function) {
    // The first word of every object is its class: read in place, as the
    // runtime's object_get_class does, since hooks ask for it on every call.
    Il2CppClass* klass = instance != nullptr ? instance->klass : nullptr;
    if (klass == nullptr) LOG_ERROR("il2cpp_utils: %s: Could not find object's class!", function);
    return klass;
}

} // namespace unchecked

Il2CppClass* GetClassFromName(std::string_view namespaze, std::string_view name) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: GetClassFromName")) return nullptr;
    return unchecked::GetClassFromName(namespaze, name);
}

const MethodInfo* FindMethodUnsafe(Il2CppClass* klass, std::string_view methodName, int argsCount) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: FindMethodUnsafe")) return nullptr;
    return unchecked::FindMethodUnsafe(klass, methodName, argsCount);
}

// A class that was not found arrives in the inner call as null, which returns null there, so the
// failed class lookup needs no test here.
const MethodInfo* FindMethodUnsafe(std::string_view namespaze, std::string_view className,
                                   std::string_view methodName, int argsCount) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: FindMethodUnsafe")) return nullptr;
    return unchecked::FindMethodUnsafe(unchecked::GetClassFromName(namespaze, className), methodName,
                                       argsCount);
}

const MethodInfo* FindMethodUnsafe(Il2CppObject* instance, std::string_view methodName, int argsCount) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: FindMethodUnsafe")) return nullptr;
    return unchecked::FindMethodUnsafe(unchecked::ClassOfInstance(instance, "FindMethod"), methodName,
                                       argsCount);
}

const MethodInfo* FindMethod(Il2CppClass* klass, std::string_view methodName,
                             std::span<const Il2CppType* const> argTypes) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: FindMethod")) return nullptr;
    return unchecked::FindMethod(klass, methodName, argTypes);
}

const MethodInfo* FindMethod(Il2CppClass* klass, std::string_view methodName,
                             const std::vector<const Il2CppType*>& argTypes) {
    // The span is built explicitly: passing the vector itself would choose this same overload
    // again and recurse without end.
    return FindMethod(klass, methodName, std::span<const Il2CppType* const>(argTypes));
}

const MethodInfo* FindMethod(Il2CppClass* klass, std::string_view methodName,
                             const std::vector<const Il2CppClass*>& argClasses) {
    // The binding has to come before the loop, which already calls through the function table to
    // turn classes into types.
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: FindMethod")) return nullptr;
    std::vector<const Il2CppType*> types;
    types.reserve(argClasses.size());
    for (const Il2CppClass* argClass : argClasses)
        types.push_back(il2cpp_functions::class_get_type_const(argClass));
    return unchecked::FindMethod(klass, methodName, types);
}

// The strings are read in pairs, namespace then class name: {"System", "Int32", "System",
// "String"} asks for a method that takes two arguments. An empty list asks for one without
// parameters.
const MethodInfo* FindMethod(Il2CppClass* klass, std::string_view methodName,
                             const std::vector<std::string_view>& argSpec) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: FindMethod")) return nullptr;
    std::vector<const Il2CppType*> types;
    types.reserve(argSpec.size() / 2);
    // Testing i + 1 rather than i keeps the read of the pair's second string inside the vector.
    for (size_t i = 0; i + 1 < argSpec.size(); i += 2) {
        // The lookup has said why; the method is not looked for without one of its types.
        Il2CppClass* argClass = unchecked::GetClassFromName(argSpec[i], argSpec[i + 1]);
        if (argClass == nullptr) return nullptr;
        types.push_back(il2cpp_functions::class_get_type(argClass));
    }
    return unchecked::FindMethod(klass, methodName, types);
}

namespace {

// Every instance form: the class form on the instance's class.
template <typename Arguments>
const MethodInfo* findOnInstance(Il2CppObject* instance, std::string_view methodName,
                                 const Arguments& arguments) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: FindMethod")) return nullptr;
    // The type of `arguments` picks the class overload, so one template serves all four instance
    // forms. A null instance is logged by ClassOfInstance and goes on as a null class, which
    // yields null.
    return FindMethod(unchecked::ClassOfInstance(instance, "FindMethod"), methodName, arguments);
}

} // namespace

const MethodInfo* FindMethod(Il2CppObject* instance, std::string_view methodName,
                             std::span<const Il2CppType* const> argTypes) {
    return findOnInstance(instance, methodName, argTypes);
}

const MethodInfo* FindMethod(Il2CppObject* instance, std::string_view methodName,
                             const std::vector<const Il2CppType*>& argTypes) {
    return findOnInstance(instance, methodName, argTypes);
}

const MethodInfo* FindMethod(Il2CppObject* instance, std::string_view methodName,
                             const std::vector<const Il2CppClass*>& argClasses) {
    return findOnInstance(instance, methodName, argClasses);
}

const MethodInfo* FindMethod(Il2CppObject* instance, std::string_view methodName,
                             const std::vector<std::string_view>& argSpec) {
    return findOnInstance(instance, methodName, argSpec);
}

} // namespace il2cpp_utils
