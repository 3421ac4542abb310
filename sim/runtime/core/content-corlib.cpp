// mscorlib: the built-in types, reflection's types, exceptions and the generic
// collections, with their compiled code.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "managed-structs.hpp"
#include "runtime-internal.hpp"

using namespace emberline::sim::runtime;

namespace {

// Builds the exception by hand instead of going through throwNew, because the parameter name has
// to be written into the object before it is thrown. Control does not come back, so a caller such
// as Int32_Parse_m14 can use its argument as non-null on the next line.
[[noreturn]] void throwArgumentNull(const char* parameter) {
    Il2CppClass* klass = findClass(ImageId::Corlib, "System", "ArgumentNullException");
    Il2CppException* exception = newException(klass, "Value cannot be null.");
    // The slot directly behind Il2CppException is m_paramName, which ArgumentException declares at
    // offset sizeof(Il2CppException). ArgumentNullException derives from it and declares no field
    // of its own, so the same place holds here. ArgumentException_get_ParamName_m65 reads it back;
    // the writers, the reader and the declared offset must change together.
    reinterpret_cast<Il2CppString**>(reinterpret_cast<char*>(exception) + sizeof(Il2CppException))[0] =
        newStringUtf8(parameter);
    // Comes last, since nothing after the throw runs and the name must already be in its slot.
    throwManaged(exception);
}

// The class of the field `name` of the object's class, as a code generator's
// runtime generic context would give it.
Il2CppClass* fieldClass(Il2CppObject* self, const char* name) {
    // The lookup starts from the object's own class, so code shared by several instances of a
    // generic type still gets the field type of the instance at hand.
    FieldInfo* field = Sim_class_get_field_from_name(self->klass, name);
    // An unknown field name gives a null class rather than an error. List_1_Add_m71 hands the
    // result straight to the array allocator, so the name it passes must match the one declared in
    // addCorlibTypes.
    return field ? classFromType(field->type) : nullptr;
}

} // namespace

extern "C" {

// System.Object
void Object__ctor_m1(Il2CppObject*, const MethodInfo*) {}
// Prints the full name of the object's runtime class, so a class without its own ToString shows
// its own name and not System.Object.
Il2CppString* Object_ToString_m2(Il2CppObject* self, const MethodInfo*) {
    return newStringUtf8(classFullName(self->klass));
}
// The hash is the object's address shifted right by three and cut to 32 bits: address 0x1000 gives
// 0x200. It agrees with Object_Equals_m4, which compares addresses too, but holds only while an
// object stays where it is. Different objects may share a hash once the upper bits are cut off.
int32_t Object_GetHashCode_m3(Il2CppObject* self, const MethodInfo*) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(self) >> 3);
}
// Compares identity, not content: two separate objects with equal fields are unequal here, and a
// type that wants value equality has to override this slot.
bool Object_Equals_m4(Il2CppObject* self, Il2CppObject* other, const MethodInfo*) { return self == other; }
// Uses the by-value type of the class, the same route by which RuntimeType_MakeGenericType_m53
// returns its result. The reflection object carries that type, and the RuntimeType methods start
// from it again.
Il2CppObject* Object_GetType_m5(Il2CppObject* self, const MethodInfo*) {
    return &reflectionTypeOf(&self->klass->byval_arg)->object;
}

// The built-in value types: compiled code receives the value's address.
Il2CppString* Boolean_ToString_m10(bool* self, const MethodInfo*) {
    return newStringUtf8(*self ? "True" : "False");
}
// Plain decimal without group separators and with a leading minus where needed: INT32_MIN gives
// -2147483648.
Il2CppString* Int32_ToString_m11(int32_t* self, const MethodInfo*) {
    return newStringUtf8(std::to_string(*self));
}
// The value serves as its own hash, so equal integers hash alike wherever they are stored.
// Object's version would hash the address instead.
int32_t Int32_GetHashCode_m12(int32_t* self, const MethodInfo*) { return *self; }
// Compares instead of subtracting, because a difference can overflow: INT32_MIN against 1 must
// give -1, while INT32_MIN - 1 does not fit in an int32_t.
int32_t Int32_CompareTo_m13(int32_t* self, int32_t value, const MethodInfo*) {
    return *self < value ? -1 : (*self > value ? 1 : 0);
}
// Converts by way of UTF-8 and strtol in base 10. Leading white space and a sign are accepted, so
// " -42" gives -42, but the number must run to the end of the text: "42 " and "42x" both fail. A
// null text and a malformed one raise different exceptions.
int32_t Int32_Parse_m14(Il2CppString* text, const MethodInfo*) {
    if (!text) throwArgumentNull("s");
    std::string utf8 = stringToUtf8(text);
    char* end = nullptr;
    // strtol sets errno on a range error but does not clear it on success. A stale ERANGE from an
    // earlier call would make a good number fail the test below.
    errno = 0;
    // Afterwards end points at the first character strtol did not use. If it found no digits at
    // all, end is the start of the text and the value is 0.
    long value = std::strtol(utf8.c_str(), &end, 10);
    // The empty text needs its own test, because there end already points at the terminator and
    // the value 0 looks valid. The range is tested twice because the width of long differs between
    // platforms: where it has 64 bits, 2147483648 parses without ERANGE and only the bounds catch
    // it; where it has 32 bits, only ERANGE does. Out-of-range numbers raise the same
    // FormatException as malformed ones.
    if (utf8.empty() || *end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        throwNew(ImageId::Corlib, "System", "FormatException", "Input string was not in a correct format.");
    // The cast loses nothing, since the bounds were checked just above.
    return static_cast<int32_t>(value);
}
// The float is passed as a double, as printf-style functions require. The %g format keeps at most
// six significant digits and drops trailing zeros: 0.5 prints as 0.5 and 1234567 as 1.23457e+06,
// so the text does not always read back to the same value.
Il2CppString* Single_ToString_m15(float* self, const MethodInfo*) {
    // Ample room: a long result such as -1.17549e-38 has twelve characters plus the terminator.
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(*self));
    return newStringUtf8(text);
}

// System.String
int32_t String_get_Length_m20(Il2CppString* self, const MethodInfo*) { return self->length; }
// Returns the same object without a copy, which is sound because managed strings do not change
// after creation.
Il2CppString* String_ToString_m21(Il2CppString* self, const MethodInfo*) { return self; }
// A null operand counts as empty, as in .NET: null and "ab" give "ab", and two nulls give an empty
// string, not null. Neither case throws.
Il2CppString* String_Concat_m22(Il2CppString* first, Il2CppString* second, const MethodInfo*) {
    std::u16string text;
    // The length is passed along with the characters, so a zero character inside the string does
    // not cut it short.
    if (first) text.append(first->chars, first->length);
    if (second) text.append(second->chars, second->length);
    return newString(text);
}
// The null test must come first, because the length is read through the pointer.
bool String_IsNullOrEmpty_m23(Il2CppString* value, const MethodInfo*) { return !value || value->length == 0; }

// System.Array
int32_t Array_get_Length_m30(Il2CppArray* self, const MethodInfo*) {
    // Array.Length is an Int32 in managed code, so the native length is narrowed here. The result
    // is right for up to 2147483647 elements.
    return static_cast<int32_t>(Sim_array_length(self));
}
// The rank belongs to the array's class, not to the single array, so arrays of one class share it
// and no per-object data is read beyond the class pointer.
int32_t Array_get_Rank_m31(Il2CppArray* self, const MethodInfo*) { return self->obj.klass->rank; }

// Attributes and delegates
void Attribute__ctor_m40(Il2CppObject*, const MethodInfo*) {}
// Writes to the first slot behind the object header. That is where _message lies as long as it
// stays the first field of ObsoleteAttribute and its base class Attribute has no instance fields.
// The declaration gives no offset, so a field added ahead of it would break this store.
void ObsoleteAttribute__ctor_m41(Il2CppObject* self, Il2CppString* message, const MethodInfo*) {
    *reinterpret_cast<Il2CppString**>(reinterpret_cast<char*>(self) + sizeof(Il2CppObject)) = message;
}
// The method argument is the address of a MethodInfo carried as a native integer, not a code
// address. Both are kept: method tells Action_Invoke_m43 how to make the call, and method_ptr is
// the code it jumps to, copied once at construction.
void Action__ctor_m42(ManagedDelegateFields* self, Il2CppObject* target, intptr_t method, const MethodInfo*) {
    self->m_target = target;
    self->method = method;
    auto* invoked = reinterpret_cast<const MethodInfo*>(method);
    // A null method leaves method_ptr at 0, which Action_Invoke_m43 takes to mean that there is
    // nothing to call.
    self->method_ptr = invoked ? reinterpret_cast<intptr_t>(invoked->methodPointer) : 0;
}
// Calls the single stored method with the argument list its compiled code expects. The choice
// depends on the method's static flag and not on whether m_target is null.
void Action_Invoke_m43(ManagedDelegateFields* self, const MethodInfo*) {
    // Covers a delegate built over a null method as well as a method that had no code address when
    // the delegate was constructed. Both return quietly and raise no exception.
    if (!self->method_ptr) return;
    auto* invoked = reinterpret_cast<const MethodInfo*>(self->method);
    // Compiled static code takes only the trailing MethodInfo, while instance code takes the
    // object first. Calling one through the other's signature would shift the arguments.
    // Int32_Parse_m14 and Int32_ToString_m11 show the two shapes. A null MethodInfo falls to the
    // instance form, which the constructor's own state does not reach, because method_ptr is 0
    // then.
    if (invoked && (invoked->flags & METHOD_ATTRIBUTE_STATIC))
        reinterpret_cast<void (*)(const MethodInfo*)>(self->method_ptr)(invoked);
    else
        reinterpret_cast<void (*)(Il2CppObject*, const MethodInfo*)>(self->method_ptr)(self->m_target,
                                                                                       invoked);
}

// System.RuntimeType
Il2CppString* RuntimeType_get_Name_m50(Il2CppReflectionType* self, const MethodInfo*) {
    // The class may be missing for a type that does not resolve to one, so the name falls back to
    // an empty text instead of being read through null.
    Il2CppClass* klass = classFromType(self->type);
    return newStringUtf8(klass ? klass->name : "");
}
// Formats the type itself without first resolving a class, so it does not need the null case that
// get_Name has. It is the same reflection format that MakeGenericType uses in its failure text.
Il2CppString* RuntimeType_ToString_m51(Il2CppReflectionType* self, const MethodInfo*) {
    return newStringUtf8(typeName(self->type, IL2CPP_TYPE_NAME_FORMAT_REFLECTION));
}
// True for an open definition such as List`1. A type that resolves to no class answers false and
// does not raise an exception.
bool RuntimeType_get_IsGenericTypeDefinition_m52(Il2CppReflectionType* self, const MethodInfo*) {
    Il2CppClass* klass = classFromType(self->type);
    return klass && klass->is_generic;
}

// The internal call behind Type.MakeGenericType. The public method checks its
// arguments; this one takes them as they come: it instantiates the definition
// of the given type (even a type that is not generic) over however many types
// the array holds. A parameter beyond the given arguments stays open. A type
// without a type definition of its own (an array, a pointer, a generic
// parameter) or a generic instance has no definition index: the device takes
// the index of a null definition and reads the table at it (its
// NotSupportedException cannot be reached), so it ends the process here.
Il2CppObject* RuntimeType_MakeGenericType_m53(Il2CppObject* genericType, Il2CppArray* typeArguments,
                                              const MethodInfo*) {
    // Names the managed call at the head of each fatal message below, so the process ends with the
    // failing call in its output.
    const char* call = "System.RuntimeType::MakeGenericType";
    // The managed method is static, so the first parameter is its first argument and not a self
    // pointer. It arrives as a plain object and has to be a reflection type for this cast to hold.
    auto* definitionType = reinterpret_cast<Il2CppReflectionType*>(genericType);
    if (!definitionType) fatal(call, "null type: the device reads its type through it");
    if (!typeArguments) fatal(call, "null type array: the device reads its length through it");
    // Il2CppArray is only the header; the Il2CppArraySize view gives access to the length and the
    // elements behind it.
    auto* elements = reinterpret_cast<Il2CppArraySize*>(typeArguments);
    std::vector<const Il2CppType*> arguments;
    // All elements are read before the definition is examined, so a null element is reported even
    // when the definition is unusable too. An empty array passes through and leaves the argument
    // list empty.
    for (il2cpp_array_size_t i = 0; i < elements->max_length; ++i) {
        auto* argument = static_cast<Il2CppReflectionType*>(elements->vector[i]);
        if (!argument)
            fatal(call, "null element %llu of the type array: the device reads its type through it",
                  static_cast<unsigned long long>(i));
        // Position matters: element i becomes the argument for generic parameter i. With
        // Dictionary`2 and a one-element array, TKey is filled and TValue stays open.
        arguments.push_back(canonicalType(argument->type));
    }
    Il2CppClass* definition = classFromType(definitionType->type);
    // Three separate cases end here: a type with no class, a class without a type definition, and
    // a class that is already an instance, such as a List`1 over String, which generic_class
    // reveals. The class is tested for null first because the other two tests read through it.
    if (!definition || !definition->typeDefinition || definition->generic_class)
        fatal(call, "%s has no type definition of its own: the device reads a wild definition index",
              typeName(definitionType->type, IL2CPP_TYPE_NAME_FORMAT_REFLECTION).c_str());
    // Looks up the record that holds the definition's index. A missing record or a negative index
    // leads to a null class, so genericClassFor gets only an index of zero or more.
    const ClassInfo* info = findClassInfo(definition);
    // Works in two steps: genericClassFor finds the generic instance for the index and arguments,
    // and GenericClass_GetClass turns that into a class, which may still be null.
    Il2CppClass* klass = info && info->definition >= 0
                             ? GenericClass_GetClass(genericClassFor(info->definition, arguments))
                             : nullptr;
    // One test serves both ways of ending with a null class: no usable index above, or a class
    // that could not be constructed. Unlike the earlier failures, this one is an exception managed
    // code can catch.
    if (!klass)
        throwNew(ImageId::Corlib, "System", "NotSupportedException", "Failed to construct generic type.");
    return &reflectionTypeOf(&klass->byval_arg)->object;
}

// System.Exception and its kin
void Exception__ctor_m60(Il2CppException*, const MethodInfo*) {}
// Serves every exception type that uses messageConstructor. That works because a derived exception
// begins with the full Il2CppException layout, so the message lies at the same place in each of
// them.
void Exception__ctor_m61(Il2CppException* self, Il2CppString* message, const MethodInfo*) {
    self->message = message;
}
// The default text is built on each call and not stored in the object. It names the runtime class:
// a FormatException without a message reads "Exception of type 'System.FormatException' was
// thrown."
Il2CppString* Exception_get_Message_m62(Il2CppException* self, const MethodInfo*) {
    if (self->message) return self->message;
    return newStringUtf8("Exception of type '" + classFullName(self->object.klass) + "' was thrown.");
}
Il2CppString* Exception_ToString_m63(Il2CppException* self, const MethodInfo*) {
    return newStringUtf8(exceptionText(self));
}
// Takes the message first and the parameter name second, in the order of the declared parameters.
// It sets the message directly and does not call the one-argument constructor.
void ArgumentException__ctor_m64(Il2CppException* self, Il2CppString* message, Il2CppString* paramName,
                                 const MethodInfo*) {
    self->message = message;
    *reinterpret_cast<Il2CppString**>(reinterpret_cast<char*>(self) + sizeof(Il2CppException)) = paramName;
}
// Returns what the two-argument constructor or throwArgumentNull stored. The message-only
// constructor does not write this slot.
Il2CppString* ArgumentException_get_ParamName_m65(Il2CppException* self, const MethodInfo*) {
    return *reinterpret_cast<Il2CppString**>(reinterpret_cast<char*>(self) + sizeof(Il2CppException));
}

// System.Collections.Generic.List`1: one compiled body for every reference type
// argument; an instance over a value type has no code for the members that
// take or give its T.
void List_1__ctor_m70(ManagedListFields*, const MethodInfo*) {}
// Appends at the end and doubles the array when it is full, so the cost of copying is spread over
// many calls. The invariant is that _size does not exceed the array's length and the items fill
// slots 0 to _size - 1.
void List_1_Add_m71(ManagedListFields* self, Il2CppObject* item, const MethodInfo*) {
    // A list without an array counts as having capacity 0, which equals its size and so leads into
    // the growth branch.
    il2cpp_array_size_t capacity = self->_items ? self->_items->max_length : 0;
    if (static_cast<il2cpp_array_size_t>(self->_size) == capacity) {
        // The body is shared by all reference type arguments, so it cannot know T at compile time.
        // The array class is taken from the _items field of this list's own class, which gives the
        // new array the right element type.
        Il2CppClass* arrayClass = fieldClass(&self->object, "_items");
        // Capacity runs 0, 4, 8, 16 and so on. The first item allocates four slots; the fifth
        // finds size 4 equal to capacity 4 and moves to eight.
        il2cpp_array_size_t grown = capacity ? capacity * 2 : 4;
        // Allocation comes before any field of the list is changed, so a failure here leaves the
        // list as it was.
        Il2CppArray* items = Sim_array_new_specific(arrayClass, grown);
        // Copies the existing items in order. With a null _items the size is 0, so the loop does
        // not run and the null array is not read.
        for (int32_t i = 0; i < self->_size; ++i)
            reinterpret_cast<Il2CppArraySize*>(items)->vector[i] =
                reinterpret_cast<Il2CppArraySize*>(self->_items)->vector[i];
        // The new array replaces the old one only after the copy, which still reads from the old
        // one.
        self->_items = items;
    }
    // The item goes to the index equal to the old size, and the size then grows by one: with three
    // items present it lands in slot 3 and the count becomes 4.
    reinterpret_cast<Il2CppArraySize*>(self->_items)->vector[self->_size++] = item;
    ++self->_version;
}
// This is the number of items, not the room in the array: after five calls to Add it is 5 while
// the array has eight slots.
int32_t List_1_get_Count_m72(ManagedListFields* self, const MethodInfo*) { return self->_size; }
// The bound is _size and not the array's length, so the unused slots behind the last item cannot
// be read.
Il2CppObject* List_1_get_Item_m73(ManagedListFields* self, int32_t index, const MethodInfo*) {
    // For an empty list this test rejects every index, so a list whose array has not been
    // allocated yet does not get as far as reading _items.
    if (index < 0 || index >= self->_size)
        throwNew(ImageId::Corlib, "System", "ArgumentOutOfRangeException",
                 "Index was out of range. Must be non-negative and less than the size of the collection.");
    return static_cast<Il2CppObject*>(reinterpret_cast<Il2CppArraySize*>(self->_items)->vector[index]);
}
// Returns the enumerator by value, with its members in the order list, index, current. It refers
// to the list and does not copy the items. The index names the next item to read, so a new
// enumerator stands before the first item.
ManagedListEnumerator List_1_GetEnumerator_m74(ManagedListFields* self, const MethodInfo*) {
    return {&self->object, 0, nullptr};
}
// Receives the address of the enumerator, so its progress stays in the caller's variable; working
// on a copy would leave the original where it was. Over two items it goes from index 0 to 1 and
// then 2, returning true twice, and the third call returns false.
bool Enumerator_MoveNext_m75(ManagedListEnumerator* self, const MethodInfo*) {
    auto* list = reinterpret_cast<ManagedListFields*>(self->_list);
    // A zeroed enumerator has no list and simply ends at once. The size is read afresh on every
    // call, so items added during the walk are visited as well. At the end the index stays put,
    // and repeated calls keep returning false while the list does not grow.
    if (!list || self->_index >= list->_size) {
        self->_current = nullptr;
        return false;
    }
    // The item is copied into the enumerator here, so get_Current does not touch the list and
    // keeps giving the same item until the next move.
    self->_current =
        static_cast<Il2CppObject*>(reinterpret_cast<Il2CppArraySize*>(list->_items)->vector[self->_index]);
    ++self->_index;
    return true;
}
// Gives null before the first MoveNext and after the end. It cannot tell these cases from an item
// that is itself null; only the result of MoveNext can.
Il2CppObject* Enumerator_get_Current_m76(ManagedListEnumerator* self, const MethodInfo*) {
    return self->_current;
}

// System.Collections.Generic.Dictionary`2
void Dictionary_2__ctor_m80(ManagedDictionaryFields*, const MethodInfo*) {}
int32_t Dictionary_2_get_Count_m81(ManagedDictionaryFields* self, const MethodInfo*) { return self->_count; }

} // extern "C"

namespace emberline::sim::runtime {

using namespace attributes;

namespace {

// A built-in value type holding one m_value of its own kind.
TypeDeclaration builtIn(const char* name, Il2CppTypeEnum code, const char* valueType,
                        std::vector<MethodDeclaration> methods = {}) {
    // The type of m_value is passed separately from the name because the two can differ: Int32
    // holds a System.Int32, but IntPtr holds a System.Void*. Extra fields such as Int32's MaxValue
    // are appended by the caller afterwards, so m_value stays first.
    return {.image = ImageId::Corlib,
            .namespaze = "System",
            .name = name,
            .kind = TypeKind::ValueType,
            .parent = "System.ValueType",
            .flags = kStruct,
            .typeCode = code,
            .fields = {{.name = "m_value", .type = valueType, .attrs = kField}},
            .methods = std::move(methods),
            .attributes = {"System.SerializableAttribute"}};
}

// Fills in what the exception types have in common. It has no parameters for the instance size or
// for properties; System.Exception, which needs both, sets them on the finished entry.
TypeDeclaration exceptionType(const char* name, const char* parent, std::vector<MethodDeclaration> methods,
                              std::vector<FieldDeclaration> fields = {}) {
    return {.image = ImageId::Corlib,
            .namespaze = "System",
            .name = name,
            .parent = parent,
            .flags = kSerializableClass,
            .fields = std::move(fields),
            .methods = std::move(methods)};
}

// Each call returns a new declaration, but all of them point at the same compiled code. No derived
// type needs its own body, since the constructor only writes the message inherited from Exception.
MethodDeclaration messageConstructor() {
    return {.name = ".ctor",
            .returnType = "System.Void",
            .params = {{"message", "System.String"}},
            .flags = kConstructor,
            .compiled = instanceCode(&Exception__ctor_m61)};
}

} // namespace

// Appends the declarations that tie managed names to the compiled functions above. Types refer to
// each other by name, so an entry may mention one added later, as Object does with System.String.
// The order still matters: some entries are completed through types.back(), and the last one
// depends on following the nested Enumerator. Methods declared static must use staticCode and the
// others instanceCode, because the two differ in whether a self argument is passed.
void addCorlibTypes(std::vector<TypeDeclaration>& types) {
    const ImageId corlib = ImageId::Corlib;
    // The pseudo-type that .NET metadata puts first in every module. It has no namespace and no
    // parent.
    types.push_back({.image = corlib, .namespaze = "", .name = "<Module>", .flags = 0});
    // The root of the hierarchy, so it names no parent. Its virtual methods carry kNewSlot because
    // they open their slots; overrides further down, such as Int32's ToString, leave that flag out
    // in order to take over the existing slot.
    types.push_back({.image = corlib,
                     .namespaze = "System",
                     .name = "Object",
                     .flags = kSerializableClass,
                     .typeCode = IL2CPP_TYPE_OBJECT,
                     .methods = {{.name = ".ctor",
                                  .returnType = "System.Void",
                                  .flags = kConstructor,
                                  .compiled = instanceCode(&Object__ctor_m1)},
                                 {.name = "ToString",
                                  .returnType = "System.String",
                                  .flags = kVirtualMethod | kNewSlot,
                                  .compiled = instanceCode(&Object_ToString_m2)},
                                 {.name = "GetHashCode",
                                  .returnType = "System.Int32",
                                  .flags = kVirtualMethod | kNewSlot,
                                  .compiled = instanceCode(&Object_GetHashCode_m3)},
                                 {.name = "Equals",
                                  .returnType = "System.Boolean",
                                  .params = {{"obj", "System.Object"}},
                                  .flags = kVirtualMethod | kNewSlot,
                                  .compiled = instanceCode(&Object_Equals_m4)},
                                 {.name = "GetType",
                                  .returnType = "System.Type",
                                  .compiled = instanceCode(&Object_GetType_m5)}}});
    // The base of all structs is itself not marked as a value type, as in .NET, where ValueType
    // and Enum are abstract classes.
    types.push_back({.image = corlib,
                     .namespaze = "System",
                     .name = "ValueType",
                     .parent = "System.Object",
                     .flags = kAbstractClass});
    types.push_back({.image = corlib,
                     .namespaze = "System",
                     .name = "Enum",
                     .parent = "System.ValueType",
                     .flags = kAbstractClass});
    // Written out in full and not made with builtIn, which would give it an m_value field; Void
    // has a type code but holds no data.
    types.push_back({.image = corlib,
                     .namespaze = "System",
                     .name = "Void",
                     .kind = TypeKind::ValueType,
                     .parent = "System.ValueType",
                     .flags = kStruct,
                     .typeCode = IL2CPP_TYPE_VOID});
    // The declared override replaces Object's ToString, and its compiled code receives a pointer
    // to the bool.
    types.push_back(builtIn("Boolean", IL2CPP_TYPE_BOOLEAN, "System.Boolean",
                            {{.name = "ToString",
                              .returnType = "System.String",
                              .flags = kVirtualMethod,
                              .compiled = instanceCode(&Boolean_ToString_m10)}}));
    types.push_back(builtIn("Char", IL2CPP_TYPE_CHAR, "System.Char"));
    types.push_back(builtIn("SByte", IL2CPP_TYPE_I1, "System.SByte"));
    types.push_back(builtIn("Byte", IL2CPP_TYPE_U1, "System.Byte"));
    types.push_back(builtIn("Int16", IL2CPP_TYPE_I2, "System.Int16"));
    types.push_back(builtIn("UInt16", IL2CPP_TYPE_U2, "System.UInt16"));
    // The two overrides reuse slots opened by Object, while CompareTo is new here. Parse is
    // static, so its code is wrapped with staticCode and takes the text as its first argument.
    types.push_back(builtIn("Int32", IL2CPP_TYPE_I4, "System.Int32",
                            {{.name = "ToString",
                              .returnType = "System.String",
                              .flags = kVirtualMethod,
                              .compiled = instanceCode(&Int32_ToString_m11)},
                             {.name = "GetHashCode",
                              .returnType = "System.Int32",
                              .flags = kVirtualMethod,
                              .compiled = instanceCode(&Int32_GetHashCode_m12)},
                             {.name = "CompareTo",
                              .returnType = "System.Int32",
                              .params = {{"value", "System.Int32"}},
                              .compiled = instanceCode(&Int32_CompareTo_m13)},
                             {.name = "Parse",
                              .returnType = "System.Int32",
                              .params = {{"s", "System.String"}},
                              .flags = kStaticMethod,
                              .compiled = staticCode(&Int32_Parse_m14)}}));
    // types.back() must still be Int32, so this has to stay directly behind its push_back. The
    // constant is 2147483647, the same upper bound that Int32_Parse_m14 accepts.
    types.back().fields.push_back({.name = "MaxValue",
                                   .type = "System.Int32",
                                   .attrs = kConstant,
                                   .initial = integerConstant(INT32_MAX)});
    types.push_back(builtIn("UInt32", IL2CPP_TYPE_U4, "System.UInt32"));
    types.push_back(builtIn("Int64", IL2CPP_TYPE_I8, "System.Int64"));
    types.push_back(builtIn("UInt64", IL2CPP_TYPE_U8, "System.UInt64"));
    // Has the same shape as Boolean: one override, whose code reads the float through its address.
    types.push_back(builtIn("Single", IL2CPP_TYPE_R4, "System.Single",
                            {{.name = "ToString",
                              .returnType = "System.String",
                              .flags = kVirtualMethod,
                              .compiled = instanceCode(&Single_ToString_m15)}}));
    types.push_back(builtIn("Double", IL2CPP_TYPE_R8, "System.Double"));
    // Holds an untyped pointer, so its size follows the pointer size of the platform and not a
    // fixed width.
    types.push_back(builtIn("IntPtr", IL2CPP_TYPE_I, "System.Void*"));
    // Amends the IntPtr entry just added, so no other type may be pushed in between. The field is
    // static and takes no room in the value itself.
    types.back().fields.push_back(
        {.name = "Zero",
         .type = "System.IntPtr",
         .attrs = FIELD_ATTRIBUTE_PUBLIC | FIELD_ATTRIBUTE_STATIC | FIELD_ATTRIBUTE_INIT_ONLY});
    types.push_back(builtIn("UIntPtr", IL2CPP_TYPE_U, "System.Void*"));
    // The offsets come from ManagedStringFields, so managed field access and native code see the
    // same memory. The characters lie inline behind the length, and m_firstChar names only the
    // first of them; instanceSize therefore covers the fixed part and not the text of a particular
    // string.
    types.push_back(
        {.image = corlib,
         .namespaze = "System",
         .name = "String",
         .parent = "System.Object",
         .flags = kSealedClass | TYPE_ATTRIBUTE_SERIALIZABLE,
         .typeCode = IL2CPP_TYPE_STRING,
         .fields = {{.name = "m_stringLength",
                     .type = "System.Int32",
                     .offset = offsetof(ManagedStringFields, m_stringLength)},
                    {.name = "m_firstChar",
                     .type = "System.Char",
                     .offset = offsetof(ManagedStringFields, m_firstChar)},
                    {.name = "Empty",
                     .type = "System.String",
                     .attrs = FIELD_ATTRIBUTE_PUBLIC | FIELD_ATTRIBUTE_STATIC | FIELD_ATTRIBUTE_INIT_ONLY,
                     .initial = textConstant("")}},
         .methods = {{.name = "get_Length",
                      .returnType = "System.Int32",
                      .flags = kAccessor,
                      .compiled = instanceCode(&String_get_Length_m20)},
                     {.name = "ToString",
                      .returnType = "System.String",
                      .flags = kVirtualMethod,
                      .compiled = instanceCode(&String_ToString_m21)},
                     {.name = "Concat",
                      .returnType = "System.String",
                      .params = {{"str0", "System.String"}, {"str1", "System.String"}},
                      .flags = kStaticMethod,
                      .compiled = staticCode(&String_Concat_m22)},
                     {.name = "IsNullOrEmpty",
                      .returnType = "System.Boolean",
                      .params = {{"value", "System.String"}},
                      .flags = kStaticMethod,
                      .compiled = staticCode(&String_IsNullOrEmpty_m23)}},
         .properties = {{.name = "Length", .getter = "get_Length"}},
         .instanceSize = sizeof(ManagedStringFields)});
    // The size given is that of the array header. Elements follow it in memory, so a real array
    // takes more room, depending on its element type and length.
    types.push_back(
        {.image = corlib,
         .namespaze = "System",
         .name = "Array",
         .parent = "System.Object",
         .flags = kAbstractClass,
         .methods = {{.name = "get_Length",
                      .returnType = "System.Int32",
                      .flags = kAccessor,
                      .compiled = instanceCode(&Array_get_Length_m30)},
                     {.name = "get_Rank",
                      .returnType = "System.Int32",
                      .flags = kAccessor,
                      .compiled = instanceCode(&Array_get_Rank_m31)}},
         .properties = {{.name = "Length", .getter = "get_Length"}, {.name = "Rank", .getter = "get_Rank"}},
         .instanceSize = sizeof(Il2CppArray)});
    // Attribute declares no fields, and ObsoleteAttribute__ctor_m41 relies on that when it writes
    // right behind the object header.
    types.push_back({.image = corlib,
                     .namespaze = "System",
                     .name = "Attribute",
                     .parent = "System.Object",
                     .flags = kAbstractClass,
                     .methods = {{.name = ".ctor",
                                  .returnType = "System.Void",
                                  .flags = kConstructor,
                                  .compiled = instanceCode(&Attribute__ctor_m40)}}});
    // Shares Attribute's empty constructor, since it has nothing to set up. builtIn attaches this
    // attribute by its full name, so a rename here has to be made there too.
    types.push_back({.image = corlib,
                     .namespaze = "System",
                     .name = "SerializableAttribute",
                     .parent = "System.Attribute",
                     .flags = kSealedClass,
                     .methods = {{.name = ".ctor",
                                  .returnType = "System.Void",
                                  .flags = kConstructor,
                                  .compiled = instanceCode(&Attribute__ctor_m40)}}});
    // No offset is given for _message, unlike the fields that mirror a native struct. The
    // constructor's direct store expects it to be the first field behind the object header.
    types.push_back({.image = corlib,
                     .namespaze = "System",
                     .name = "ObsoleteAttribute",
                     .parent = "System.Attribute",
                     .flags = kSealedClass,
                     .fields = {{.name = "_message", .type = "System.String"}},
                     .methods = {{.name = ".ctor",
                                  .returnType = "System.Void",
                                  .params = {{"message", "System.String"}},
                                  .flags = kConstructor,
                                  .compiled = instanceCode(&ObsoleteAttribute__ctor_m41)}}});
    // The fields are laid over ManagedDelegateFields, through which Action's constructor and
    // Invoke work. Two of them are native integers with different meanings: method_ptr is a code
    // address and method the address of a MethodInfo.
    types.push_back({.image = corlib,
                     .namespaze = "System",
                     .name = "Delegate",
                     .parent = "System.Object",
                     .flags = kAbstractClass,
                     .fields = {{.name = "method_ptr",
                                 .type = "System.IntPtr",
                                 .offset = offsetof(ManagedDelegateFields, method_ptr)},
                                {.name = "m_target",
                                 .type = "System.Object",
                                 .offset = offsetof(ManagedDelegateFields, m_target)},
                                {.name = "method",
                                 .type = "System.IntPtr",
                                 .offset = offsetof(ManagedDelegateFields, method)}},
                     .instanceSize = sizeof(ManagedDelegateFields)});
    // Adds no fields, so it keeps the size of Delegate; Action does the same, and one native
    // struct serves all three classes.
    types.push_back({.image = corlib,
                     .namespaze = "System",
                     .name = "MulticastDelegate",
                     .parent = "System.Delegate",
                     .flags = kAbstractClass,
                     .instanceSize = sizeof(ManagedDelegateFields)});
    // The constructor has the usual delegate signature of a target object and a method pointer. It
    // stores both in fields that Delegate declares, which is why this entry has none of its own.
    types.push_back({.image = corlib,
                     .namespaze = "System",
                     .name = "Action",
                     .parent = "System.MulticastDelegate",
                     .flags = kSealedClass,
                     .methods = {{.name = ".ctor",
                                  .returnType = "System.Void",
                                  .params = {{"object", "System.Object"}, {"method", "System.IntPtr"}},
                                  .flags = kConstructor,
                                  .compiled = instanceCode(&Action__ctor_m42)},
                                 {.name = "Invoke",
                                  .returnType = "System.Void",
                                  .flags = kVirtualMethod,
                                  .compiled = instanceCode(&Action_Invoke_m43)}},
                     .instanceSize = sizeof(ManagedDelegateFields)});
    // The common base of Type and MethodBase. It has no fields, which leaves the space behind the
    // object header to the native layouts that RuntimeType and RuntimeMethodInfo mirror.
    types.push_back({.image = corlib,
                     .namespaze = "System.Reflection",
                     .name = "MemberInfo",
                     .parent = "System.Object",
                     .flags = kAbstractClass});
    // A struct with a single pointer-sized field. Type embeds it by value as _impl, so it takes
    // exactly the place of the native type pointer.
    types.push_back({.image = corlib,
                     .namespaze = "System",
                     .name = "RuntimeTypeHandle",
                     .kind = TypeKind::ValueType,
                     .parent = "System.ValueType",
                     .flags = kStruct,
                     .fields = {{.name = "value", .type = "System.IntPtr"}}});
    // _impl lies on the type member of Il2CppReflectionType, so a managed Type and the native
    // reflection object are one and the same memory. The two accessors are abstract and have no
    // compiled code; RuntimeType supplies it. Delimiter is a Char, stored as the integer code of
    // the dot.
    types.push_back(
        {.image = corlib,
         .namespaze = "System",
         .name = "Type",
         .parent = "System.Reflection.MemberInfo",
         .flags = kAbstractClass,
         .fields = {{.name = "_impl",
                     .type = "System.RuntimeTypeHandle",
                     .attrs = 0x0003 /* assembly */,
                     .offset = offsetof(Il2CppReflectionType, type)},
                    {.name = "Delimiter",
                     .type = "System.Char",
                     .attrs = FIELD_ATTRIBUTE_PUBLIC | FIELD_ATTRIBUTE_STATIC | FIELD_ATTRIBUTE_INIT_ONLY,
                     .initial = integerConstant('.')}},
         .methods = {{.name = "get_Name", .returnType = "System.String", .flags = kAbstractAccessor},
                     {.name = "get_IsGenericTypeDefinition",
                      .returnType = "System.Boolean",
                      .flags = kAbstractAccessor}},
         .properties = {{.name = "Name", .getter = "get_Name"},
                        {.name = "IsGenericTypeDefinition", .getter = "get_IsGenericTypeDefinition"}},
         .instanceSize = sizeof(Il2CppReflectionType)});
    // The accessors carry no kNewSlot, so they fill the slots that Type declares as abstract, and
    // a call through System.Type reaches the code here. MakeGenericType is static: the type to
    // instantiate is its first argument. No field is added, so the size stays that of
    // Il2CppReflectionType.
    types.push_back({.image = corlib,
                     .namespaze = "System",
                     .name = "RuntimeType",
                     .parent = "System.Type",
                     .flags = TYPE_ATTRIBUTE_SERIALIZABLE | TYPE_ATTRIBUTE_BEFORE_FIELD_INIT,
                     .methods = {{.name = "get_Name",
                                  .returnType = "System.String",
                                  .flags = kVirtualAccessor,
                                  .compiled = instanceCode(&RuntimeType_get_Name_m50)},
                                 {.name = "ToString",
                                  .returnType = "System.String",
                                  .flags = kVirtualMethod,
                                  .compiled = instanceCode(&RuntimeType_ToString_m51)},
                                 {.name = "get_IsGenericTypeDefinition",
                                  .returnType = "System.Boolean",
                                  .flags = kVirtualAccessor,
                                  .compiled = instanceCode(&RuntimeType_get_IsGenericTypeDefinition_m52)},
                                 {.name = "MakeGenericType",
                                  .returnType = "System.Type",
                                  .params = {{"gt", "System.Type"}, {"types", "System.Type[]"}},
                                  .flags = kInternalStaticMethod,
                                  .compiled = staticCode(&RuntimeType_MakeGenericType_m53)}},
                     .instanceSize = sizeof(Il2CppReflectionType)});
    // MethodBase and MethodInfo only form the chain up to MemberInfo. Neither has fields, because
    // the data is declared on RuntimeMethodInfo.
    types.push_back({.image = corlib,
                     .namespaze = "System.Reflection",
                     .name = "MethodBase",
                     .parent = "System.Reflection.MemberInfo",
                     .flags = kAbstractClass});
    types.push_back({.image = corlib,
                     .namespaze = "System.Reflection",
                     .name = "MethodInfo",
                     .parent = "System.Reflection.MethodBase",
                     .flags = kAbstractClass});
    // Laid over Il2CppReflectionMethod. The managed names need not match the native ones: mhandle
    // is the native member called method, so the offset and not the name links the two.
    types.push_back({.image = corlib,
                     .namespaze = "System.Reflection",
                     .name = "RuntimeMethodInfo",
                     .parent = "System.Reflection.MethodInfo",
                     .flags = TYPE_ATTRIBUTE_SERIALIZABLE,
                     .fields = {{.name = "mhandle",
                                 .type = "System.IntPtr",
                                 .offset = offsetof(Il2CppReflectionMethod, method)},
                                {.name = "name",
                                 .type = "System.String",
                                 .offset = offsetof(Il2CppReflectionMethod, name)},
                                {.name = "reftype",
                                 .type = "System.RuntimeType",
                                 .offset = offsetof(Il2CppReflectionMethod, reftype)}},
                     .instanceSize = sizeof(Il2CppReflectionMethod)});
    // Every field is placed at its counterpart in Il2CppException, which lets native code such as
    // throwArgumentNull and Exception_get_Message_m62 use the object directly. Some names differ,
    // for example _stackTrace lies on trace_ips and _innerException on inner_ex. A field added
    // here without a native counterpart would need room that the struct does not have.
    types.push_back(exceptionType(
        "Exception", "System.Object",
        {{.name = ".ctor",
          .returnType = "System.Void",
          .flags = kConstructor,
          .compiled = instanceCode(&Exception__ctor_m60)},
         messageConstructor(),
         {.name = "get_Message",
          .returnType = "System.String",
          .flags = kVirtualAccessor,
          .compiled = instanceCode(&Exception_get_Message_m62)},
         {.name = "ToString",
          .returnType = "System.String",
          .flags = kVirtualMethod,
          .compiled = instanceCode(&Exception_ToString_m63)}},
        {{.name = "_className", .type = "System.String", .offset = offsetof(Il2CppException, className)},
         {.name = "_message", .type = "System.String", .offset = offsetof(Il2CppException, message)},
         {.name = "_data", .type = "System.Object", .offset = offsetof(Il2CppException, _data)},
         {.name = "_innerException",
          .type = "System.Exception",
          .offset = offsetof(Il2CppException, inner_ex)},
         {.name = "_helpURL", .type = "System.String", .offset = offsetof(Il2CppException, _helpURL)},
         {.name = "_stackTrace", .type = "System.Object", .offset = offsetof(Il2CppException, trace_ips)},
         {.name = "_stackTraceString",
          .type = "System.String",
          .offset = offsetof(Il2CppException, stack_trace)},
         {.name = "_remoteStackTraceString",
          .type = "System.String",
          .offset = offsetof(Il2CppException, remote_stack_trace)},
         {.name = "_remoteStackIndex",
          .type = "System.Int32",
          .offset = offsetof(Il2CppException, remote_stack_index)},
         {.name = "_dynamicMethods",
          .type = "System.Object",
          .offset = offsetof(Il2CppException, _dynamicMethods)},
         {.name = "_HResult", .type = "System.Int32", .offset = offsetof(Il2CppException, hresult)},
         {.name = "_source", .type = "System.String", .offset = offsetof(Il2CppException, source)},
         {.name = "_safeSerializationManager",
          .type = "System.Object",
          .offset = offsetof(Il2CppException, safeSerializationManager)},
         {.name = "captured_traces",
          .type = "System.Object[]",
          .offset = offsetof(Il2CppException, captured_traces)},
         {.name = "native_trace_ips",
          .type = "System.IntPtr[]",
          .offset = offsetof(Il2CppException, native_trace_ips)}}));
    // Must follow the Exception entry directly, as types.back() is changed. The size equals the
    // native struct, and that is where the first field of a derived exception begins.
    types.back().instanceSize = sizeof(Il2CppException);
    types.back().properties = {{.name = "Message", .getter = "get_Message"}};
    types.push_back(exceptionType("SystemException", "System.Exception", {messageConstructor()}));
    // m_paramName starts where Il2CppException ends, which requires that SystemException in
    // between adds no fields. The two constructors share a name and are told apart by their
    // parameters.
    types.push_back(
        exceptionType("ArgumentException", "System.SystemException",
                      {messageConstructor(),
                       {.name = ".ctor",
                        .returnType = "System.Void",
                        .params = {{"message", "System.String"}, {"paramName", "System.String"}},
                        .flags = kConstructor,
                        .compiled = instanceCode(&ArgumentException__ctor_m64)},
                       {.name = "get_ParamName",
                        .returnType = "System.String",
                        .flags = kVirtualAccessor,
                        .compiled = instanceCode(&ArgumentException_get_ParamName_m65)}},
                      {{.name = "m_paramName", .type = "System.String", .offset = sizeof(Il2CppException)}}));
    // throwArgumentNull finds this class by namespace and name, and it relies on the m_paramName
    // slot inherited from ArgumentException. The name and the parent must therefore stay as they
    // are.
    types.push_back(
        exceptionType("ArgumentNullException", "System.ArgumentException", {messageConstructor()}));
    // Raised by List_1_get_Item_m73, which looks it up by name. It passes only a message and no
    // parameter name.
    types.push_back(
        exceptionType("ArgumentOutOfRangeException", "System.ArgumentException", {messageConstructor()}));
    types.push_back(
        exceptionType("InvalidOperationException", "System.SystemException", {messageConstructor()}));
    types.push_back(
        exceptionType("NullReferenceException", "System.SystemException", {messageConstructor()}));
    // Raised by Int32_Parse_m14 for malformed text as well as for numbers outside the Int32 range.
    types.push_back(exceptionType("FormatException", "System.SystemException", {messageConstructor()}));
    types.push_back(exceptionType("TypeLoadException", "System.SystemException", {messageConstructor()}));
    types.push_back(
        exceptionType("ExecutionEngineException", "System.SystemException", {messageConstructor()}));
    // Raised by RuntimeType_MakeGenericType_m53 when no class can be built for the requested
    // instance.
    types.push_back(exceptionType("NotSupportedException", "System.SystemException", {messageConstructor()}));
    // Declares the class alone, without fields or methods, so code can name the type but finds no
    // members on it.
    types.push_back({.image = corlib,
                     .namespaze = "System.Threading",
                     .name = "Thread",
                     .parent = "System.Object",
                     .flags = kSealedClass});

    // The generic collections.
    types.push_back({.image = corlib,
                     .namespaze = "System.Collections.Generic",
                     .name = "IEnumerator`1",
                     .kind = TypeKind::Interface,
                     .flags = kInterface,
                     .genericParams = {"T"},
                     .methods = {{.name = "get_Current", .returnType = "!0", .flags = kAbstractAccessor}},
                     .properties = {{.name = "Current", .getter = "get_Current"}}});
    // In these signatures !0 stands for the first generic parameter of the declaring type.
    // GetEnumerator on an IEnumerable`1 over String therefore returns an IEnumerator`1 over
    // String.
    types.push_back({.image = corlib,
                     .namespaze = "System.Collections.Generic",
                     .name = "IEnumerable`1",
                     .kind = TypeKind::Interface,
                     .flags = kInterface,
                     .genericParams = {"T"},
                     .methods = {{.name = "GetEnumerator",
                                  .returnType = "System.Collections.Generic.IEnumerator`1<!0>",
                                  .flags = kAbstractMethod}}});
    // Passes its own parameter on to the interface it extends, so both describe the same element
    // type. Its two methods are abstract, and List`1 provides code for them.
    types.push_back(
        {.image = corlib,
         .namespaze = "System.Collections.Generic",
         .name = "ICollection`1",
         .kind = TypeKind::Interface,
         .flags = kInterface,
         .genericParams = {"T"},
         .interfaces = {"System.Collections.Generic.IEnumerable`1<!0>"},
         .methods = {{.name = "get_Count", .returnType = "System.Int32", .flags = kAbstractAccessor},
                     {.name = "Add",
                      .returnType = "System.Void",
                      .params = {{"item", "!0"}},
                      .flags = kAbstractMethod}},
         .properties = {{.name = "Count", .getter = "get_Count"}}});
    // The instance fields are laid over ManagedListFields, and the name _items is also looked up
    // at run time by List_1_Add_m71. Both interfaces are listed, although the first already
    // extends the second. Add and get_Count are virtual, final and in new slots, the usual form
    // for methods that implement an interface without being open to overriding. GetEnumerator
    // returns the nested struct itself and not the interface.
    types.push_back(
        {.image = corlib,
         .namespaze = "System.Collections.Generic",
         .name = "List`1",
         .parent = "System.Object",
         .flags = kSerializableClass,
         .genericParams = {"T"},
         .interfaces = {"System.Collections.Generic.ICollection`1<!0>",
                        "System.Collections.Generic.IEnumerable`1<!0>"},
         .fields = {{.name = "_items", .type = "!0[]", .offset = offsetof(ManagedListFields, _items)},
                    {.name = "_size", .type = "System.Int32", .offset = offsetof(ManagedListFields, _size)},
                    {.name = "_version",
                     .type = "System.Int32",
                     .offset = offsetof(ManagedListFields, _version)},
                    {.name = "s_emptyArray", .type = "!0[]", .attrs = kStaticField}},
         .methods = {{.name = ".ctor",
                      .returnType = "System.Void",
                      .flags = kConstructor,
                      .compiled = instanceCode(&List_1__ctor_m70)},
                     {.name = "Add",
                      .returnType = "System.Void",
                      .params = {{"item", "!0"}},
                      .flags = kVirtualMethod | METHOD_ATTRIBUTE_FINAL | kNewSlot,
                      .compiled = instanceCode(&List_1_Add_m71)},
                     {.name = "get_Count",
                      .returnType = "System.Int32",
                      .flags = kVirtualAccessor | METHOD_ATTRIBUTE_FINAL | kNewSlot,
                      .compiled = instanceCode(&List_1_get_Count_m72)},
                     {.name = "get_Item",
                      .returnType = "!0",
                      .params = {{"index", "System.Int32"}},
                      .flags = kAccessor,
                      .compiled = instanceCode(&List_1_get_Item_m73)},
                     {.name = "GetEnumerator",
                      .returnType = "System.Collections.Generic.List`1/Enumerator<!0>",
                      .compiled = instanceCode(&List_1_GetEnumerator_m74)}},
         .properties = {{.name = "Count", .getter = "get_Count"}, {.name = "Item", .getter = "get_Item"}},
         .instanceSize = sizeof(ManagedListFields)});
    // The namespace is empty because a nested type is named through its declaring type. It
    // declares its own T, since metadata does not hand down the outer type's parameters by itself.
    // The fields have no explicit offsets, so their order and types have to agree with
    // ManagedListEnumerator, which the compiled methods use.
    types.push_back({.image = corlib,
                     .namespaze = "",
                     .name = "Enumerator",
                     .kind = TypeKind::ValueType,
                     .parent = "System.ValueType",
                     .declaringType = "System.Collections.Generic.List`1",
                     .flags = kNestedStruct | TYPE_ATTRIBUTE_SERIALIZABLE,
                     .genericParams = {"T"},
                     .interfaces = {"System.Collections.Generic.IEnumerator`1<!0>"},
                     .fields = {{.name = "_list", .type = "System.Collections.Generic.List`1<!0>"},
                                {.name = "_index", .type = "System.Int32"},
                                {.name = "_current", .type = "!0"}},
                     .methods = {{.name = "MoveNext",
                                  .returnType = "System.Boolean",
                                  .flags = kVirtualMethod | METHOD_ATTRIBUTE_FINAL | kNewSlot,
                                  .compiled = instanceCode(&Enumerator_MoveNext_m75)},
                                 {.name = "get_Current",
                                  .returnType = "!0",
                                  .flags = kVirtualAccessor | METHOD_ATTRIBUTE_FINAL | kNewSlot,
                                  .compiled = instanceCode(&Enumerator_get_Current_m76)}},
                     .properties = {{.name = "Current", .getter = "get_Current"}}});
    // Only the constructor and the count have code. The fields are laid over
    // ManagedDictionaryFields, and the entries and the comparer are declared with plain object
    // types, so their managed types say nothing about TKey or TValue.
    types.push_back({.image = corlib,
                     .namespaze = "System.Collections.Generic",
                     .name = "Dictionary`2",
                     .parent = "System.Object",
                     .flags = kSerializableClass,
                     .genericParams = {"TKey", "TValue"},
                     .fields = {{.name = "_buckets",
                                 .type = "System.Int32[]",
                                 .offset = offsetof(ManagedDictionaryFields, _buckets)},
                                {.name = "_entries",
                                 .type = "System.Object[]",
                                 .offset = offsetof(ManagedDictionaryFields, _entries)},
                                {.name = "_count",
                                 .type = "System.Int32",
                                 .offset = offsetof(ManagedDictionaryFields, _count)},
                                {.name = "_version",
                                 .type = "System.Int32",
                                 .offset = offsetof(ManagedDictionaryFields, _version)},
                                {.name = "_comparer",
                                 .type = "System.Object",
                                 .offset = offsetof(ManagedDictionaryFields, _comparer)}},
                     .methods = {{.name = ".ctor",
                                  .returnType = "System.Void",
                                  .flags = kConstructor,
                                  .compiled = instanceCode(&Dictionary_2__ctor_m80)},
                                 {.name = "get_Count",
                                  .returnType = "System.Int32",
                                  .flags = kVirtualAccessor | METHOD_ATTRIBUTE_FINAL | kNewSlot,
                                  .compiled = instanceCode(&Dictionary_2_get_Count_m81)}},
                     .properties = {{.name = "Count", .getter = "get_Count"}},
                     .instanceSize = sizeof(ManagedDictionaryFields)});
    // After the core library's first nested definition (List`1/Enumerator):
    // its name-to-class table does not list this one.
    types.push_back({.image = corlib,
                     .namespaze = "",
                     .name = "KeyCollection",
                     .parent = "System.Object",
                     .declaringType = "System.Collections.Generic.Dictionary`2",
                     .flags = kNestedClass,
                     .genericParams = {"TKey", "TValue"}});
}

} // namespace emberline::sim::runtime
