// Type names and type compatibility.

#include <atomic>
#include <functional>
#include <sstream>
#include <utility>

#include "il2cpp-utils.hpp"
#include "il2cpp-utils/caches.hpp"
#include "il2cpp-utils/internal.hpp"

namespace il2cpp_utils {

namespace {

// Also the number of classes fillTypeKeywords must find before it stops looking, so it has to
// match the table's rows.
constexpr size_t kKeywordCount = 15;

// The C# keywords of the runtime's built-in classes.
constexpr std::pair<Il2CppClass * Il2CppDefaults::*, const char*> kKeywords[kKeywordCount] = {
    {&Il2CppDefaults::boolean_class, "bool"},  {&Il2CppDefaults::byte_class, "byte"},
    {&Il2CppDefaults::sbyte_class, "sbyte"},   {&Il2CppDefaults::char_class, "char"},
    {&Il2CppDefaults::single_class, "float"},  {&Il2CppDefaults::double_class, "double"},
    {&Il2CppDefaults::int16_class, "short"},   {&Il2CppDefaults::uint16_class, "ushort"},
    {&Il2CppDefaults::int32_class, "int"},     {&Il2CppDefaults::uint32_class, "uint"},
    {&Il2CppDefaults::int64_class, "long"},    {&Il2CppDefaults::uint64_class, "ulong"},
    {&Il2CppDefaults::object_class, "object"}, {&Il2CppDefaults::string_class, "string"},
    {&Il2CppDefaults::void_class, "void"},
};

using KeywordTable = caches::InsertOnlyTable<const Il2CppClass*, const char*, std::hash<const Il2CppClass*>,
                                             std::equal_to<const Il2CppClass*>>;

// Class to keyword. Filled from the runtime's defaults, and again on later
// calls while some default class was still missing (threads that fill it at
// once insert the same pairs); never destroyed, since hooks name types while
// the process exits.
KeywordTable& typeKeywords() {
    static auto* keywords = new KeywordTable;
    return *keywords;
}

void fillTypeKeywords() {
    static std::atomic<bool> complete{false};
    if (complete.load(std::memory_order_acquire) || il2cpp_functions::defaults == nullptr) return;
    size_t present = 0;
    for (const auto& [member, keyword] : kKeywords) {
        if (Il2CppClass* klass = il2cpp_functions::defaults->*member) {
            typeKeywords().insert(klass, keyword);
            ++present;
        }
    }
    if (present == kKeywordCount) complete.store(true, std::memory_order_release);
}

constexpr uint32_t kInterfaceFlag = TYPE_ATTRIBUTE_INTERFACE;

} // namespace

namespace unchecked {

const char* TypeGetSimpleName(const Il2CppType* type) {
    fillTypeKeywords();
    const Il2CppClass* klass = il2cpp_functions::class_from_type(type);
    if (const auto* keyword = typeKeywords().find(klass)) return keyword->value;
    return il2cpp_functions::type_get_name(type);
}

// Writes namespace::name, with Outer/Inner for nested classes and type arguments after the name,
// for example "System.Collections.Generic::List`1<int>" or "Game::Outer/Inner".
std::string ClassStandardName(Il2CppClass* klass, bool generics) {
    std::ostringstream name;
    const char* namespaze = il2cpp_functions::class_get_namespace(klass);
    Il2CppClass* declaring = il2cpp_functions::class_get_declaring_type(klass);
    // A nested class usually has no namespace of its own, so its prefix comes from the declaring
    // class, recursively. That prefix is built with generics shown even when the caller turned
    // them off for the class itself. A top-level class without a namespace starts with "::".
    if (declaring != nullptr && (namespaze == nullptr || *namespaze == '\0'))
        name << ClassStandardName(declaring, true) << "/";
    else
        name << (namespaze != nullptr ? namespaze : "") << "::";
    const char* className = il2cpp_functions::class_get_name(klass);
    name << (className != nullptr ? className : "");
    if (generics && klass->generic_class != nullptr) GenericsToStringHelper(klass->generic_class, name);
    return name.str();
}

// Tries equality, then the enum's underlying type, then interfaces, and last repeats everything
// with the parent of from. For to = object and from = string, the first round fails and the parent
// round finds equal types. Both types must be non-null, as their fields are read directly.
bool IsConvertible(const Il2CppType* to, const Il2CppType* from) {
    if (il2cpp_functions::type_equals(to, from)) {
        LOG_DEBUG("IsConvertible: types equal (%s), returning true", TypeGetSimpleName(to));
        return true;
    }
    LOG_DEBUG("%s (%x) != %s (%x)", TypeGetSimpleName(to), to->type, TypeGetSimpleName(from), from->type);
    Il2CppClass* fromClass = il2cpp_functions::class_from_il2cpp_type(from);
    Il2CppClass* toClass = il2cpp_functions::class_from_il2cpp_type(to);
    if (toClass != nullptr) {
        // Lets an int be passed where an enum over int is expected. The reverse fails, because an
        // enum's parents never lead to int. The second condition prevents endless recursion on a
        // class that is its own element class.
        if (toClass->enumtype && toClass->element_class != toClass) {
            const Il2CppType* underlying = il2cpp_functions::class_get_type(toClass->element_class);
            LOG_DEBUG("IsConvertible: extracted value type '%s' from Enum 'to', recursing!",
                      TypeGetSimpleName(underlying));
            // A failed match on the underlying type does not decide the result; the checks below
            // still run.
            if (IsConvertible(underlying, from)) return true;
        }
        if (il2cpp_utils::IsInterface(toClass) && fromClass != nullptr) {
            void* iterator = nullptr;
            while (Il2CppClass* implemented = il2cpp_functions::class_get_interfaces(fromClass, &iterator)) {
                LOG_DEBUG("IsConvertible: comparing interfaces: %s, %s",
                          ClassStandardName(toClass, true).c_str(),
                          ClassStandardName(implemented, true).c_str());
                // Interfaces match by class identity, so IEnumerable<string> is not accepted for
                // IEnumerable<object> here.
                if (implemented == toClass) {
                    LOG_DEBUG("IsConvertible: interface match (%s), returning true!",
                              ClassStandardName(toClass, true).c_str());
                    return true;
                }
            }
        }
    }
    if (fromClass != nullptr) {
        Il2CppClass* parent = il2cpp_functions::class_get_parent(fromClass);
        if (parent != nullptr && parent != fromClass) {
            LOG_DEBUG("IsConvertible: recursing on 'from's parent");
            // The full check is repeated for the parent, which also covers interfaces that only a
            // base class lists.
            return IsConvertible(to, il2cpp_functions::class_get_type(parent));
        }
    }
    LOG_DEBUG("IsConvertible: no match found, returning false!");
    return false;
}

bool ParameterMatch(const MethodInfo* method, std::span<const Il2CppType* const> argTypes) {
    // The counts must agree exactly, so optional parameters are not filled in. A method without
    // parameters matches an empty list.
    if (method->parameters_count != argTypes.size()) return false;
    // The parameter is the target and the argument the source; swapping them would accept a base
    // class where a derived one is required.
    for (size_t i = 0; i < argTypes.size(); ++i)
        if (!IsConvertible(method->parameters[i].parameter_type, argTypes[i])) return false;
    return true;
}

bool IsReferenceType(const Il2CppType* type) {
    switch (type->type) {
    case IL2CPP_TYPE_STRING:
    case IL2CPP_TYPE_CLASS:
    case IL2CPP_TYPE_OBJECT:
    case IL2CPP_TYPE_SZARRAY:
    case IL2CPP_TYPE_ARRAY:
    // Unbound type parameters count as references, although they could later stand for a value
    // type.
    case IL2CPP_TYPE_VAR:
    case IL2CPP_TYPE_MVAR:
        return true;
    case IL2CPP_TYPE_GENERICINST:
        // A generic instance can be either kind, so its class decides: List<int> is a reference,
        // Nullable<int> is not.
        return !il2cpp_functions::class_is_valuetype(il2cpp_functions::class_from_type(type));
    default:
        return false; // the built-in values, VALUETYPE (enums included), pointers
    }
}

} // namespace unchecked

const char* TypeGetSimpleName(const Il2CppType* type) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: TypeGetSimpleName")) return nullptr;
    return unchecked::TypeGetSimpleName(type);
}

// Reads only the class record and calls no runtime function, so it needs no binding check. Type
// parameters count as interfaces too, which makes IsConvertible compare them with the interface
// list.
bool IsInterface(const Il2CppClass* klass) {
    Il2CppTypeEnum code = klass->byval_arg.type;
    return (klass->flags & kInterfaceFlag) != 0 || code == IL2CPP_TYPE_VAR || code == IL2CPP_TYPE_MVAR;
}

std::string ClassStandardName(Il2CppClass* klass, bool generics) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: ClassStandardName")) return {};
    return unchecked::ClassStandardName(klass, generics);
}

void GenericsToStringHelper(Il2CppGenericClass* genClass, std::ostream& out) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: GenericsToStringHelper")) return;
    const Il2CppGenericInst* arguments = genClass->context.class_inst;
    // Type arguments normally come from the class part of the context; the method part is a
    // fallback. If both are null, nothing is written, not even the brackets.
    if (arguments == nullptr) {
        arguments = genClass->context.method_inst;
        LOG_WARN("Missing class_inst! Trying method_inst?");
    }
    if (arguments == nullptr) {
        LOG_WARN("context->class_inst missing for genClass!");
        return;
    }
    out << "<";
    for (uint32_t i = 0; i < arguments->type_argc; ++i) {
        // The separator goes before every argument but the first, giving "<int, string>".
        if (i > 0) out << ", ";
        out << unchecked::TypeGetSimpleName(arguments->type_argv[i]);
    }
    out << ">";
}

std::string GenericClassStandardName(Il2CppGenericClass* genClass) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: GenericClassStandardName")) return {};
    // A class the runtime has already cached is used first, which avoids asking it to resolve the
    // instance.
    if (genClass->cached_class != nullptr) return unchecked::ClassStandardName(genClass->cached_class, true);
    // An invalid definition index cannot be resolved, so the placeholder is returned before
    // GenericClass_GetClass is called.
    if (genClass->typeDefinitionIndex == kIl2CppInvalidIndex) return "?";
    Il2CppClass* klass = il2cpp_functions::GenericClass_GetClass(genClass);
    if (klass == nullptr) return "?";
    return unchecked::ClassStandardName(klass, true);
}

bool IsConvertible(const Il2CppType* to, const Il2CppType* from) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: IsConvertible")) return false;
    return unchecked::IsConvertible(to, from);
}

bool ParameterMatch(const MethodInfo* method, const Il2CppType* const* argTypes, uint8_t argc) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: ParameterMatch")) return false;
    // The span takes the count on trust, so argTypes must hold at least argc pointers.
    return unchecked::ParameterMatch(method, std::span<const Il2CppType* const>(argTypes, argc));
}

// The result keeps the order and length of the input, so position i in one belongs to position i
// in the other. An empty result for a non-empty input means the runtime's functions were not
// bound.
std::vector<const Il2CppType*> ClassVecToTypes(const std::vector<const Il2CppClass*>& classes) {
    if (!il2cpp_functions::EnsureBound("il2cpp_utils: ClassVecToTypes")) return {};
    std::vector<const Il2CppType*> types;
    types.reserve(classes.size());
    for (const Il2CppClass* klass : classes)
        types.push_back(il2cpp_functions::class_get_type_const(klass));
    return types;
}

} // namespace il2cpp_utils
