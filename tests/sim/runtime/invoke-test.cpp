// Invocation through runtime_invoke, managed exceptions, the game's own
// methods called through their code addresses, and MakeGenericType.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "managed-structs.hpp"
#include "runtime-fixture.hpp"

namespace emberline::sim::testing {
namespace {

using runtime::ManagedColor;

// The A64 encoding classes that an inline hook cannot move unchanged.
bool branchesOrIsPcRelative(uint32_t instruction) {
    // Each mask keeps the bits that fix an encoding class and drops the ones that vary within it.
    // BL 0x94000001 masked with 0x7C000000 leaves 0x14000000, the same as B, because the link bit
    // is dropped. RET 0xD65F03C0 masked with 0xFE000000 leaves 0xD6000000. The literal load mask
    // also leaves out bit 26, so floating-point literal loads match too.
    return (instruction & 0x7C000000u) == 0x14000000u || // B, BL
           (instruction & 0xFF000010u) == 0x54000000u || // B.cond
           (instruction & 0x7E000000u) == 0x34000000u || // CBZ, CBNZ
           (instruction & 0x7E000000u) == 0x36000000u || // TBZ, TBNZ
           (instruction & 0xFE000000u) == 0xD6000000u || // BR, BLR, RET
           (instruction & 0x1F000000u) == 0x10000000u || // ADR, ADRP
           (instruction & 0x3B000000u) == 0x18000000u;   // LDR (literal)
}

// Helpers shared by the invocation tests. They read colours straight from memory, so a check does
// not depend on the managed getters, and they reach MakeGenericType the way a mod would, through
// runtime_invoke with reflection objects.
class SimRuntimeInvoke : public StartedRuntime {
protected:
    Il2CppClass* colourClass() { return classNamed(coreModule(), "UnityEngine", "Color"); }
    Il2CppClass* imageClass() { return classNamed(ui(), "UnityEngine.UI", "Image"); }

    // Unboxing gives the address of the value inside the box; the colour is copied out from there,
    // so later changes to the box do not show in the result.
    static ManagedColor colourOf(Il2CppObject* box) {
        return *static_cast<ManagedColor*>(Sim_object_unbox(box));
    }
    // Reads the field through the struct that mirrors the object's layout, so the object must be a
    // Graphic or derive from it.
    static ManagedColor barColour(Il2CppObject* bar) {
        return reinterpret_cast<runtime::GraphicFields*>(bar)->m_Color;
    }

    // A System.Type[] of the given classes' reflection types.
    Il2CppArray* typeArray(std::initializer_list<Il2CppClass*> classes) {
        // The array class is that of System.Type with rank 1, and the length comes from the same
        // list that fills it, so the writes below stay inside the array.
        Il2CppArray* array =
            Sim_array_new_specific(Sim_array_class_get(il2cpp_defaults.systemtype_class, 1), classes.size());
        size_t i = 0;
        for (Il2CppClass* klass : classes)
            reinterpret_cast<Il2CppArraySize*>(array)->vector[i++] = Sim_type_get_object(&klass->byval_arg);
        return array;
    }

    // Gives the reflection object of the built type, or null with the exception slot set when the
    // runtime raises. The class behind the result has to be fetched with
    // Sim_class_from_system_type.
    Il2CppObject* makeGenericType(Il2CppClass* definition, Il2CppArray* arguments,
                                  Il2CppException** exception) {
        const MethodInfo* make = method(il2cpp_defaults.runtimetype_class, "MakeGenericType", 2);
        // Both parameters are references, so the slots hold the type object and the array
        // themselves and not the addresses of variables that point to them.
        void* params[] = {Sim_type_get_object(&definition->byval_arg), arguments};
        return Sim_runtime_invoke(make, nullptr, params, exception);
    }
};

TEST_F(SimRuntimeInvoke, ValueTypeMethodsTakeTheValuesAddressAndResultsAreBoxed) {
    ManagedColor grey = {0.5f, 0.5f, 0.5f, 1.0f};
    // The slot starts with a value that is not null, so finding null afterwards shows that a
    // successful invoke clears it.
    Il2CppException* exception = reinterpret_cast<Il2CppException*>(1);
    // For a value type the target is the address of the raw value, here a local variable, and not
    // a boxed object.
    Il2CppObject* result =
        Sim_runtime_invoke(method(colourClass(), "get_grayscale", 0), &grey, nullptr, &exception);
    EXPECT_EQ(exception, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->klass, il2cpp_defaults.single_class);
    // All three channels are 0.5, so a weighted mean gives 0.5 whatever the weights, as long as
    // they add up to 1. The comparison allows for rounding in that sum.
    EXPECT_FLOAT_EQ(*static_cast<float*>(Sim_object_unbox(result)), 0.5f);

    EXPECT_EQ(text(Sim_runtime_invoke(method(colourClass(), "ToString", 0), &grey, nullptr, &exception)),
              "RGBA(0.500, 0.500, 0.500, 1.000)");

    // A constructor writes into the value in place.
    ManagedColor built = {};
    float r = 0.1f, g = 0.2f, b = 0.3f, a = 0.4f;
    void* components[] = {&r, &g, &b, &a};
    // A constructor returns void, so the invoke gives null and the result is read from the value
    // that was passed as the target.
    EXPECT_EQ(Sim_runtime_invoke(method(colourClass(), ".ctor", 4), &built, components, &exception), nullptr);
    EXPECT_EQ(built.g, 0.2f);
    EXPECT_EQ(built.a, 0.4f);

    // Static, with values in and a value out.
    ManagedColor black = {0, 0, 0, 1}, white = {1, 1, 1, 1};
    float half = 0.5f;
    void* lerp[] = {&black, &white, &half};
    // Halfway from black to white is 0 + (1 - 0) * 0.5 = 0.5 for red, and alpha stays 1 because
    // both ends have it. These values are exact in binary, so plain equality is enough.
    Il2CppObject* mixed = Sim_runtime_invoke(method(colourClass(), "Lerp", 3), nullptr, lerp, &exception);
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->klass, colourClass());
    EXPECT_EQ(colourOf(mixed).r, 0.5f);
    EXPECT_EQ(colourOf(mixed).a, 1.0f);
}

TEST_F(SimRuntimeInvoke, ReferenceArgumentsArePassedAsTheObjectsThemselves) {
    Il2CppClass* overloads = classNamed(game(), "", "Overloads");
    Il2CppObject* target = Sim_object_new(overloads);
    Il2CppException* exception = nullptr;
    int32_t number = 5;
    // A slot for a value type holds the address of the value, while the slot for the string below
    // holds the object pointer itself. Mixing the two up would make the callee read the wrong
    // memory.
    void* byValue[] = {&number};
    void* byReference[] = {Sim_string_new("five")};
    // The overloads are taken by position in the method table, so this depends on the order in
    // which the class declares them. The results, 1 here and 2 below, tell which of the two ran.
    EXPECT_EQ(*static_cast<int32_t*>(
                  Sim_object_unbox(Sim_runtime_invoke(overloads->methods[1], target, byValue, &exception))),
              1);
    EXPECT_EQ(*static_cast<int32_t*>(Sim_object_unbox(
                  Sim_runtime_invoke(overloads->methods[2], target, byReference, &exception))),
              2);
    // Passed by address like any other value; the 2 is expected to come back unchanged.
    int32_t blue = 2;
    void* note[] = {&blue};
    EXPECT_EQ(*static_cast<int32_t*>(Sim_object_unbox(
                  Sim_runtime_invoke(method(overloads, "PickNote", 1), target, note, &exception))),
              2);
    EXPECT_EQ(exception, nullptr);

    // A reference result comes back as it is; void gives null.
    Il2CppString* first = Sim_string_new("ember");
    Il2CppString* second = Sim_string_new("line");
    void* strings[] = {first, second};
    EXPECT_EQ(text(Sim_runtime_invoke(method(il2cpp_defaults.string_class, "Concat", 2), nullptr, strings,
                                      &exception)),
              "emberline");
    // The target already exists, so running its constructor here serves to show what a void method
    // returns.
    EXPECT_EQ(Sim_runtime_invoke(method(overloads, ".ctor", 0), target, nullptr, &exception), nullptr);
    EXPECT_EQ(exception, nullptr);

    // Boxed arguments, converted by the runtime.
    Il2CppObject* boxed = Sim_value_box(il2cpp_defaults.int32_class, &number);
    Il2CppObject* converted[] = {boxed};
    EXPECT_EQ(*static_cast<int32_t*>(Sim_object_unbox(
                  Sim_runtime_invoke_convert_args(overloads->methods[1], target, converted, 1, &exception))),
              1);
}

TEST_F(SimRuntimeInvoke, ManagedExceptionsComeBackThroughTheSlot) {
    Il2CppObject* bar = liveObject(imageClass());
    const MethodInfo* setColor = method(imageClass(), "set_color", 1);
    ManagedColor red = {1, 0, 0, 1};
    void* params[] = {&red};
    Il2CppException* exception = nullptr;
    // The call on a live object comes first: it proves that the setter works and leaves the colour
    // red, against which the refused change is measured.
    EXPECT_EQ(Sim_runtime_invoke(setColor, bar, params, &exception), nullptr);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(barColour(bar).r, 1.0f);

    intptr_t destroyed = 0;
    // A zero native pointer is how a destroyed Unity object looks: the managed part is still there
    // and its fields can be read, but the setter has to refuse it.
    Sim_field_set_value(bar, field(imageClass(), "m_CachedPtr"), &destroyed);
    ManagedColor blue = {0, 0, 1, 1};
    // The parameter array is reused, so its first slot has to point to the new colour before the
    // second call.
    params[0] = &blue;
    EXPECT_EQ(Sim_runtime_invoke(setColor, bar, params, &exception), nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(exception->object.klass->name, "MissingReferenceException");
    // Blue was 0 in the red set earlier; had the second call written before it checked, this would
    // read 1.
    EXPECT_EQ(barColour(bar).b, 0.0f) << "the colour is left as it was";
    const std::string expected = "UnityEngine.MissingReferenceException: The object of type 'Image' has been "
                                 "destroyed but you are still "
                                 "trying to access it.\nYour script should either check if it is null or you "
                                 "should not destroy the object.";
    EXPECT_EQ(formatted(exception), expected);
    // The message property leaves out the class name, so the expected text is cut after the
    // prefix, whose length is taken from the literal.
    EXPECT_EQ(text(Sim_runtime_invoke(method(exception->object.klass, "get_Message", 0), exception, nullptr,
                                      nullptr)),
              expected.substr(std::strlen("UnityEngine.MissingReferenceException: ")));

    // Without a slot the exception is dropped.
    EXPECT_EQ(Sim_runtime_invoke(setColor, bar, params, nullptr), nullptr);
}

TEST_F(SimRuntimeInvoke, TheRuntimeRaisesItsOwnExceptions) {
    struct Case {
        const MethodInfo* method;
        void* target;
        void** params;
        const char* expected;
    };
    // A string that is not a number makes Parse fail on its format; the null slot below makes it
    // fail earlier, on the missing argument.
    Il2CppString* notANumber = Sim_string_new("twelve");
    void* parse[] = {notANumber};
    // A null reference argument is a null slot, not a slot that points to a null variable.
    void* parseNull[] = {nullptr};
    Il2CppClass* list = builtListOfInt();
    ASSERT_NE(list, nullptr);
    // No constructor is run on the list, and none is needed, because Add is refused before any of
    // its code could look at the fields.
    Il2CppObject* ints = Sim_object_new(list);
    int32_t one = 1;
    void* add[] = {&one};
    const Case cases[] = {
        {method(il2cpp_defaults.int32_class, "Parse", 1), nullptr, parse,
         "System.FormatException: Input string was not in a correct format."},
        {method(il2cpp_defaults.int32_class, "Parse", 1), nullptr, parseNull,
         "System.ArgumentNullException: Value cannot be null."},
        {method(list, "Add", 1), ints, add,
         "System.ExecutionEngineException: Attempting to call method "
         "'System.Collections.Generic.List`1[System.Int32]::Add' for which no ahead of time (AOT) code was "
         "generated."},
        {method(classNamed(game(), "", "Overloads"), "Echo", 1), nullptr, add,
         "System.InvalidOperationException: Late bound operations cannot be performed on types or methods "
         "for which "
         "ContainsGenericParameters is true."},
    };
    for (const Case& c : cases) {
        // The slot is fresh for every case, so an exception left by one case cannot pass for the
        // result of the next.
        Il2CppException* exception = nullptr;
        EXPECT_EQ(Sim_runtime_invoke(c.method, c.target, c.params, &exception), nullptr) << c.expected;
        EXPECT_EQ(formatted(exception), c.expected);
    }
    int32_t parsed = 0;
    Il2CppString* twelve = Sim_string_new("12");
    void* parseTwelve[] = {twelve};
    Il2CppException* exception = nullptr;
    parsed = *static_cast<int32_t*>(Sim_object_unbox(Sim_runtime_invoke(
        method(il2cpp_defaults.int32_class, "Parse", 1), nullptr, parseTwelve, &exception)));
    EXPECT_EQ(parsed, 12);

    // The length counts the characters of the managed string: "bad state" has 9, with no
    // terminating zero among them.
    EXPECT_EQ(Sim_exception_from_name_msg(corlib(), "System", "InvalidOperationException", "bad state")
                  ->message->length,
              9);
    EXPECT_EQ(
        formatted(Sim_exception_from_name_msg(corlib(), "System", "InvalidOperationException", "bad state")),
        "System.InvalidOperationException: bad state");
    // An unknown class name gives null instead of an exception object, so callers have to check
    // before they use the result.
    EXPECT_EQ(Sim_exception_from_name_msg(corlib(), "System", "NoSuchException", "x"), nullptr);
}

TEST_F(SimRuntimeInvoke, SharedGenericCodeServesReferenceTypeInstances) {
    // The instance is made from the index of the List definition and its one type argument. Its
    // Add can run where the one for integers above could not, because reference types share one
    // compiled body.
    Il2CppClass* list = GenericClass_GetClass(runtime::genericClassFor(
        runtime::findClassInfo(classNamed(corlib(), "System.Collections.Generic", "List`1"))->definition,
        {&il2cpp_defaults.string_class->byval_arg}));
    ASSERT_NE(list, nullptr);
    Il2CppObject* names = Sim_object_new(list);
    Il2CppException* exception = nullptr;
    // The constructor has to run before Add, since allocating an object does not call it.
    Sim_runtime_invoke(method(list, ".ctor", 0), names, nullptr, &exception);
    // Five names, because the .NET list starts with room for four: the last Add then has to grow
    // the array and keep what is already in it.
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        void* params[] = {Sim_string_new(name)};
        Sim_runtime_invoke(method(list, "Add", 1), names, params, &exception);
        ASSERT_EQ(exception, nullptr);
    }
    EXPECT_EQ(*static_cast<int32_t*>(Sim_object_unbox(
                  Sim_runtime_invoke(method(list, "get_Count", 0), names, nullptr, &exception))),
              5);
    int32_t index = 4;
    void* at[] = {&index};
    EXPECT_EQ(text(Sim_runtime_invoke(method(list, "get_Item", 1), names, at, &exception)), "e");
    // The code is shared but the class is not: the field's type names String and not the object
    // type that the shared body works with.
    EXPECT_STREQ(Sim_type_get_name(field(list, "_items")->type), "System.String[]");
    // The parameter slot still points to this variable, so changing it changes the argument. With
    // five elements the valid indexes are 0 to 4, which makes 5 the first one refused.
    index = 5;
    EXPECT_EQ(Sim_runtime_invoke(method(list, "get_Item", 1), names, at, &exception), nullptr);
    EXPECT_STREQ(exception->object.klass->name, "ArgumentOutOfRangeException");

    // The enumerator: a value type over the list.
    Il2CppObject* enumerator =
        Sim_runtime_invoke(method(list, "GetEnumerator", 0), names, nullptr, &exception);
    ASSERT_NE(enumerator, nullptr);
    EXPECT_TRUE(enumerator->klass->valuetype);
    // In this format the arity mark is dropped, the nested class follows a dot, and the type
    // arguments of the outer list come last.
    EXPECT_EQ(std::string(Sim_type_get_name(&enumerator->klass->byval_arg)),
              "System.Collections.Generic.List.Enumerator<System.String>");
    // This address points into the box, so every MoveNext advances the same enumerator. With a new
    // copy for each call the position would never move on, and the loop below would not end.
    void* value = Sim_object_unbox(enumerator);
    std::string walked;
    const MethodInfo* moveNext = method(enumerator->klass, "MoveNext", 0);
    const MethodInfo* current = method(enumerator->klass, "get_Current", 0);
    // The result of MoveNext is a boxed bool. It is true once for each of the five names and then
    // false, and get_Current is asked only after a true.
    while (*static_cast<bool*>(Sim_object_unbox(Sim_runtime_invoke(moveNext, value, nullptr, &exception))))
        walked += text(Sim_runtime_invoke(current, value, nullptr, &exception));
    EXPECT_EQ(walked, "abcde");
}

// The game calls its methods through the code addresses, as compiled code
// calls compiled code; the mod hooks those addresses.
TEST_F(SimRuntimeInvoke, TheGamesMethodsRunThroughTheirCodeAddresses) {
    Il2CppClass* panelClass = classNamed(game(), "", "GameEnergyUIPanel");
    const MethodInfo* handle = method(panelClass, "HandleGameEnergyDidChange", 1);
    Il2CppObject* panel = Sim_object_new(panelClass);
    Il2CppObject* bar = liveObject(imageClass());
    Sim_field_set_value(panel, field(panelClass, "_energyBar"), bar);
    // Compiled code takes the instance first, then the arguments by value, and the MethodInfo
    // last. This differs from runtime_invoke, where a float would be passed by its address.
    auto handleCode =
        reinterpret_cast<void (*)(Il2CppObject*, float, const MethodInfo*)>(handle->methodPointer);
    handleCode(panel, 0.4f, handle);
    float stored = 0;
    Sim_field_get_value(panel, field(panelClass, "_energy"), &stored);
    EXPECT_EQ(stored, 0.4f);
    ManagedColor white = barColour(bar);
    EXPECT_EQ(white.r, 1.0f);
    EXPECT_EQ(white.g, 1.0f);
    EXPECT_EQ(white.b, 1.0f);
    EXPECT_EQ(white.a, 1.0f);

    // A destroyed bar is left alone, and nothing throws.
    reinterpret_cast<runtime::GraphicFields*>(bar)->m_Color = {0.2f, 0.2f, 0.2f, 0.2f};
    intptr_t destroyed = 0;
    Sim_field_set_value(bar, field(imageClass(), "m_CachedPtr"), &destroyed);
    handleCode(panel, 0.9f, handle);
    EXPECT_EQ(barColour(bar).r, 0.2f);
    Sim_field_get_value(panel, field(panelClass, "_energy"), &stored);
    // The new energy is stored even though the bar could not be coloured, so the field is no sign
    // that the bar was updated.
    EXPECT_EQ(stored, 0.9f);
    // This panel never had its bar field set; the handler has to cope with null as it does with a
    // destroyed bar.
    Il2CppObject* empty = Sim_object_new(panelClass);
    handleCode(empty, 1.0f, handle);

    Il2CppClass* counterClass = classNamed(game(), "", "GameEnergyCounter");
    const MethodInfo* update = method(counterClass, "Update", 0);
    Il2CppObject* counter = Sim_object_new(counterClass);
    auto updateCode = reinterpret_cast<void (*)(Il2CppObject*, const MethodInfo*)>(update->methodPointer);
    for (int i = 0; i < 3; ++i)
        updateCode(counter, update);
    Il2CppException* exception = nullptr;
    // After three direct calls the fourth goes through runtime_invoke. The count of 4 shows that
    // both ways reach the same method and the same field.
    Sim_runtime_invoke(update, counter, nullptr, &exception);
    int32_t frames = 0;
    Sim_field_get_value(counter, field(counterClass, "frameCount"), &frames);
    EXPECT_EQ(frames, 4);

    // An inline hook moves the first four instructions elsewhere: none of them
    // may branch, return or address relative to the PC.
    for (const MethodInfo* hooked : {handle, update}) {
        // A64 instructions are 4 bytes each, so the method's first 16 bytes are read as four
        // words. A change to either method's opening code can break this check even when its
        // behaviour stays the same.
        const auto* code = reinterpret_cast<const uint32_t*>(hooked->methodPointer);
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE(branchesOrIsPcRelative(code[i])) << hooked->name << " at " << i;
    }
}

TEST_F(SimRuntimeInvoke, MakeGenericTypeInstantiatesADefinitionOverTheGivenTypes) {
    Il2CppClass* listDefinition = classNamed(corlib(), "System.Collections.Generic", "List`1");
    Il2CppException* exception = nullptr;
    Il2CppObject* made =
        makeGenericType(listDefinition, typeArray({il2cpp_defaults.int32_class}), &exception);
    ASSERT_EQ(exception, nullptr) << formatted(exception);
    ASSERT_NE(made, nullptr);
    // What comes back is a RuntimeType object describing the new type, not an instance of the
    // list.
    EXPECT_EQ(made->klass, il2cpp_defaults.runtimetype_class);
    Il2CppClass* listOfInt = Sim_class_from_system_type(reinterpret_cast<Il2CppReflectionType*>(made));
    ASSERT_NE(listOfInt, nullptr);
    EXPECT_STREQ(Sim_type_get_name(&listOfInt->byval_arg), "System.Collections.Generic.List<System.Int32>");
    // The instance a running game had already built.
    bool prebuilt = false;
    // The test looks for the class pointer itself among the cached classes, so a second class with
    // the same name would not pass.
    for (int32_t i = 0; i < s_Il2CppMetadataRegistration->genericClassesCount; ++i)
        prebuilt |= s_Il2CppMetadataRegistration->genericClasses[i]->cached_class == listOfInt;
    EXPECT_TRUE(prebuilt);
    // Asking again must give the same reflection object, which is what makes it valid to compare
    // types by pointer.
    EXPECT_EQ(makeGenericType(listDefinition, typeArray({il2cpp_defaults.int32_class}), &exception), made);

    // One the registration lists without a class yet gets its class now.
    Il2CppClass* dictionary = classNamed(corlib(), "System.Collections.Generic", "Dictionary`2");
    Il2CppObject* lookup = makeGenericType(
        dictionary, typeArray({il2cpp_defaults.string_class, il2cpp_defaults.int32_class}), &exception);
    ASSERT_EQ(exception, nullptr);
    Il2CppClass* lookupClass = Sim_class_from_system_type(reinterpret_cast<Il2CppReflectionType*>(lookup));
    EXPECT_STREQ(Sim_type_get_name(&lookupClass->byval_arg),
                 "System.Collections.Generic.Dictionary<System.String,System.Int32>");
    // Here the generic class record is compared instead of the cached class: the new class must
    // hang on the record already in the table and not on a duplicate.
    bool registered = false;
    for (int32_t i = 0; i < s_Il2CppMetadataRegistration->genericClassesCount; ++i)
        registered |= s_Il2CppMetadataRegistration->genericClasses[i] == lookupClass->generic_class;
    EXPECT_TRUE(registered);

    // A new instance, of a game type over a game type.
    Il2CppClass* pool = classNamed(game(), "", "ObjectPool`1");
    Il2CppObject* panels =
        makeGenericType(pool, typeArray({classNamed(game(), "", "GameEnergyUIPanel")}), &exception);
    ASSERT_EQ(exception, nullptr);
    Il2CppClass* panelPool = Sim_class_from_system_type(reinterpret_cast<Il2CppReflectionType*>(panels));
    EXPECT_STREQ(Sim_type_get_name(&panelPool->byval_arg), "ObjectPool<GameEnergyUIPanel>");
    // The instance keeps the index of the definition it was made from, which ties it to
    // ObjectPool`1 whatever its arguments are.
    EXPECT_EQ(panelPool->generic_class->typeDefinitionIndex, runtime::findClassInfo(pool)->definition);
}

// The method behind Type.MakeGenericType checks neither the argument count nor
// whether the type is a generic definition: it builds what it is given, and
// raises only when no class can be built.
TEST_F(SimRuntimeInvoke, MakeGenericTypeBuildsWhatItIsGiven) {
    Il2CppClass* listDefinition = classNamed(corlib(), "System.Collections.Generic", "List`1");
    Il2CppClass* int32 = il2cpp_defaults.int32_class;
    Il2CppClass* string = il2cpp_defaults.string_class;
    // One row per request. The label goes into the failure messages, as the expected names alone
    // would not say what was asked for.
    struct Case {
        const char* what;
        Il2CppClass* definition;
        Il2CppArray* arguments;
        std::string made; // the reflection name; empty when it raises
        std::string exception;
    };
    // The reflection format prints the arguments in brackets after the type's own name. Nothing is
    // dropped to fit: two arguments on a list that takes one are both listed, and Int32 gets
    // brackets though it takes none.
    const Case cases[] = {
        {"more arguments than parameters", listDefinition, typeArray({int32, string}),
         "System.Collections.Generic.List`1[System.Int32,System.String]", ""},
        {"no arguments", listDefinition, typeArray({}), "System.Collections.Generic.List`1[]", ""},
        {"a type that is not generic", int32, typeArray({string}), "System.Int32[System.String]", ""},
    };
    for (const Case& c : cases) {
        Il2CppException* exception = nullptr;
        Il2CppObject* made = makeGenericType(c.definition, c.arguments, &exception);
        if (c.made.empty()) {
            EXPECT_EQ(made, nullptr) << c.what;
            EXPECT_EQ(formatted(exception), c.exception) << c.what;
            continue;
        }
        ASSERT_EQ(exception, nullptr) << c.what << ": " << formatted(exception);
        ASSERT_NE(made, nullptr) << c.what;
        Il2CppClass* klass = Sim_class_from_system_type(reinterpret_cast<Il2CppReflectionType*>(made));
        ASSERT_NE(klass, nullptr) << c.what;
        EXPECT_EQ(runtime::typeName(&klass->byval_arg, IL2CPP_TYPE_NAME_FORMAT_REFLECTION), c.made) << c.what;
        // The same request made a second time must give the same class pointer, even for these odd
        // instances, or type comparisons by pointer would fail.
        EXPECT_EQ(klass, Sim_class_from_system_type(reinterpret_cast<Il2CppReflectionType*>(
                             makeGenericType(c.definition, c.arguments, &exception))))
            << c.what << ": one class per instance";
    }
    // The instance over fewer arguments than parameters leaves the others open.
    Il2CppException* exception = nullptr;
    Il2CppClass* open = Sim_class_from_system_type(
        reinterpret_cast<Il2CppReflectionType*>(makeGenericType(listDefinition, typeArray({}), &exception)));
    ASSERT_NE(open, nullptr);
    // No argument stands at T's position, so the field type keeps the parameter and prints as T[].
    // With Int32 given it would have been replaced.
    EXPECT_EQ(Sim_type_get_name(field(open, "_items")->type), std::string("T[]"));
}

// The device takes the definition index of a null definition for these and
// reads its tables there (its NotSupportedException cannot be reached).
TEST_F(SimRuntimeInvoke, MakeGenericTypeOfATypeWithoutADefinitionOfItsOwnEndsTheProcess) {
    prepareDeathTests();
    Il2CppClass* listDefinition = classNamed(corlib(), "System.Collections.Generic", "List`1");
    Il2CppClass* int32 = il2cpp_defaults.int32_class;
    // A pointer type is described by its kind and the type it points to. Both this variable and
    // the Int32 type it refers to have to outlive the class lookup below.
    Il2CppType pointerType = {};
    pointerType.type = IL2CPP_TYPE_PTR;
    pointerType.data.type = &int32->byval_arg;
    struct Case {
        Il2CppClass* definition;
        std::string name;
    };
    // Four kinds of type that are not definitions themselves: an array, a pointer, the parameter T
    // taken from Add's signature, and a list already instantiated over String.
    const Case cases[] = {
        {Sim_array_class_get(int32, 1), "System.Int32[]"},
        {Sim_class_from_il2cpp_type(&pointerType), "System.Int32*"},
        {Sim_class_from_il2cpp_type(method(listDefinition, "Add", 1)->parameters[0].parameter_type), "T"},
        {Sim_class_from_il2cpp_type(field(classNamed(game(), "", "GameSession"), "names")->type),
         "System.Collections.Generic.List`1[System.String]"},
    };
    for (const Case& c : cases) {
        Il2CppException* exception = nullptr;
        // The names contain brackets and an asterisk, which a death test pattern would read as
        // regular expression syntax, so the message goes through literally.
        EXPECT_DEATH(makeGenericType(c.definition, typeArray({int32}), &exception),
                     literally("IL2CPP: fatal: System.RuntimeType::MakeGenericType: " + c.name +
                               " has no type definition of its own"))
            << c.name;
    }
}

TEST_F(SimRuntimeInvoke, CallsTheDeviceDoesNotGuardEndTheProcess) {
    prepareDeathTests();
    const MethodInfo* make = method(il2cpp_defaults.runtimetype_class, "MakeGenericType", 2);
    Il2CppObject* listType =
        Sim_type_get_object(&classNamed(corlib(), "System.Collections.Generic", "List`1")->byval_arg);
    // Made with two valid elements and then given a null at index 1, so the message has to name
    // that position and not merely say that something is null.
    Il2CppArray* withNull = typeArray({il2cpp_defaults.int32_class, il2cpp_defaults.int32_class});
    reinterpret_cast<Il2CppArraySize*>(withNull)->vector[1] = nullptr;
    ManagedColor grey = {0.5f, 0.5f, 0.5f, 1.0f};
    void* colour[] = {&grey};
    // The calls are kept as functions so that they run inside EXPECT_DEATH. Made while the table
    // is being built, the first one would end the test itself.
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    const Case cases[] = {
        {[&] { Sim_runtime_invoke(method(imageClass(), "set_color", 1), nullptr, colour, nullptr); },
         "IL2CPP: fatal: il2cpp_runtime_invoke: null instance for the instance method "
         "UnityEngine.UI.Graphic::set_color"},
        {[&] { Sim_runtime_invoke(method(colourClass(), "get_grayscale", 0), nullptr, nullptr, nullptr); },
         "IL2CPP: fatal: il2cpp_runtime_invoke: null instance for the instance method "
         "UnityEngine.Color::get_grayscale"},
        {[&] {
             Il2CppException* exception = nullptr;
             Sim_runtime_invoke(nullptr, nullptr, nullptr, &exception);
         },
         "IL2CPP: fatal: il2cpp_runtime_invoke: null method"},
        {[&] {
             void* params[] = {listType, nullptr};
             Sim_runtime_invoke(make, nullptr, params, nullptr);
         },
         "IL2CPP: fatal: System.RuntimeType::MakeGenericType: null type array"},
        {[&] {
             // The array is valid though empty, so the null type is the one thing wrong with this
             // call.
             void* params[] = {nullptr, typeArray({})};
             Sim_runtime_invoke(make, nullptr, params, nullptr);
         },
         "IL2CPP: fatal: System.RuntimeType::MakeGenericType: null type:"},
        {[&] {
             void* params[] = {listType, withNull};
             Sim_runtime_invoke(make, nullptr, params, nullptr);
         },
         "IL2CPP: fatal: System.RuntimeType::MakeGenericType: null element 1 of the type array"},
    };
    // The expected text needs to match only a part of the output, so a row may give just the
    // beginning of a message, as the null type one does by ending at its colon.
    for (const Case& c : cases)
        EXPECT_DEATH(c.call(), literally(c.message)) << c.message;
}

// il2cpp_format_exception copies as strncpy does: the namespace, ".", the
// name and ": " with the message even when it is empty; the rest of the
// buffer zeroed, and no terminating zero when the text fills the buffer.
TEST_F(SimRuntimeInvoke, FormatExceptionCopiesAsStrncpyDoes) {
    // Invokes a static method that is known to throw and hands back its exception. The check
    // inside the lambda names the method if nothing was thrown.
    auto thrownBy = [&](const char* name) {
        Il2CppException* exception = nullptr;
        Sim_runtime_invoke(method(classNamed(game(), "", "ReplayLoader"), name, 0), nullptr, nullptr,
                           &exception);
        EXPECT_NE(exception, nullptr) << name;
        return exception;
    };
    Il2CppException* longReport = thrownBy("Load");
    Il2CppException* emptyMessage = thrownBy("Validate");
    Il2CppException* badState =
        Sim_exception_from_name_msg(corlib(), "System", "InvalidOperationException", "bad state");
    // A null message is different from an empty one: the first leaves out the ": " after the class
    // name, the second keeps it.
    Il2CppException* noMessage =
        Sim_exception_from_name_msg(corlib(), "System", "InvalidOperationException", nullptr);
    Il2CppException* globalWithMessage =
        Sim_exception_from_name_msg(game(), "", "ReplayFormatException", "bad header");
    const std::string badStateText = "System.InvalidOperationException: bad state";
    std::string report =
        "System.InvalidOperationException: The replay could not be read; frames that failed: 0, 1";
    // The whole report, from the exception's message.
    const std::string reportText =
        "System.InvalidOperationException: " + runtime::stringToUtf8(longReport->message);
    // The report has to be longer than 4096 bytes, or the case with that buffer size would not cut
    // anything off.
    ASSERT_GT(reportText.size(), 4096u);
    EXPECT_EQ(reportText.substr(0, report.size()), report);
    EXPECT_EQ(reportText.substr(reportText.size() - 5), "1199.");

    struct Case {
        const char* what;
        Il2CppException* exception;
        int size;
        std::string expected; // the bytes written, zeros included
    };
    // The sizes follow from the text lengths. The bad state text has 32 + 2 + 9 = 43 bytes, so a
    // buffer of 64 ends in 21 zeros, and 42, 43 and 44 lie around the point where the terminating
    // zero fits. With an empty message the text is 1 + 21 + 2 = 24 bytes, and "bad header" makes
    // it 34, leaving two zeros of 36.
    const Case cases[] = {
        {"a short text: zeros to the end", badState, 64,
         badStateText + std::string(64 - badStateText.size(), '\0')},
        {"one byte less than the text", badState, static_cast<int>(badStateText.size()) - 1,
         badStateText.substr(0, badStateText.size() - 1)},
        {"exactly the text: no terminating zero", badState, static_cast<int>(badStateText.size()),
         badStateText},
        {"room for the zero", badState, static_cast<int>(badStateText.size()) + 1, badStateText + '\0'},
        {"no room at all", badState, 0, ""},
        {"one byte", badState, 1, "S"},
        {"a text longer than 4096 bytes", longReport, 4096, reportText.substr(0, 4096)},
        {"an empty but present message", emptyMessage, 32,
         ".ReplayFormatException: " + std::string(32 - 24, '\0')},
        {"a class of the global namespace", globalWithMessage, 36,
         ".ReplayFormatException: bad header" + std::string(2, '\0')},
        {"no message", noMessage, 34, "System.InvalidOperationException" + std::string(2, '\0')},
    };
    for (const Case& c : cases) {
        // One byte more than the function is told about, filled with a mark: the last byte must
        // keep it, and zeros found before it must have been written. With size 0 the buffer is
        // that one byte alone.
        std::string buffer(static_cast<size_t>(c.size) + 1, '#');
        Sim_format_exception(c.exception, buffer.data(), c.size);
        EXPECT_EQ(buffer.substr(0, static_cast<size_t>(c.size)), c.expected) << c.what;
        EXPECT_EQ(buffer.back(), '#') << c.what << ": nothing past the buffer";
    }
    // The managed ToString has no buffer to fill, so the limit on length belongs to the formatting
    // function and not to the exception.
    EXPECT_EQ(text(Sim_runtime_invoke(method(longReport->object.klass, "ToString", 0), longReport, nullptr,
                                      nullptr)),
              reportText)
        << "ToString gives the whole text";
}

TEST_F(SimRuntimeInvoke, FormatExceptionGivenNothingToFormatEndsTheProcess) {
    prepareDeathTests();
    char buffer[16];
    Il2CppException* exception =
        Sim_exception_from_name_msg(corlib(), "System", "InvalidOperationException", "x");
    // The buffer and its size are valid here, so the null exception alone is what ends the
    // process.
    EXPECT_DEATH(Sim_format_exception(nullptr, buffer, sizeof buffer),
                 literally("IL2CPP: fatal: il2cpp_format_exception: null exception"));
    // The size is a signed int, so -1 arrives as it is and must be refused before it could be
    // taken for a huge unsigned length.
    EXPECT_DEATH(Sim_format_exception(exception, buffer, -1),
                 literally("IL2CPP: fatal: il2cpp_format_exception: negative buffer size -1"));
}

} // namespace
} // namespace emberline::sim::testing
