// Generic construction through the runtime's reflection layer: instances made
// and named, the argument array made from the array class of System.Type, a
// wrong argument count refused before the runtime sees it, a managed exception
// logged, failures of each step, and the method lookup answered from the cache.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bound-runtime.hpp"
#include "il2cpp-utils.hpp"
#include "il2cpp-utils/generics.hpp"

namespace emberline::testing {
namespace {

using il2cpp_utils::GetSystemType;
using il2cpp_utils::MakeGeneric;

// With position 0, rfind can match only at the start of the text, so the rest is not searched.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// What the runtime's invoke was given, and how often its method lookup ran.
struct Observed {
    // Counts the calls that reach the hook, rejected ones included; a test that expects 0 shows
    // that MakeGeneric gave up before it invoked anything.
    int invokes = 0;
    // The second invoke parameter of the latest call that had parameters: the System.Type array
    // with the type arguments.
    Il2CppArray* typeArray = nullptr;
    int methodLookups = 0;
    // Set: the invoke throws this exception instead of calling the method, as
    // a runtime that rejects its arguments does.
    const char* rejection = nullptr;
};
// A global, because the hooks are installed as plain function pointers and have no fixture to
// reach. SetUp resets it, and a test that needs some preparation through MakeGeneric resets it
// again before it counts.
Observed observed;
// The pointers that were in place before the hooks; the hooks forward to them and TearDown puts
// them back.
decltype(il2cpp_functions::runtime_invoke) realInvoke = nullptr;
decltype(il2cpp_functions::class_get_method_from_name) realMethodLookup = nullptr;

// Stands in for runtime_invoke: it records the call, then either reports a managed exception or
// passes the call on unchanged.
Il2CppObject* observingInvoke(const MethodInfo* method, void* obj, void** params, Il2CppException** exc) {
    ++observed.invokes;
    // Reads the second parameter, so a method invoked with parameters while this hook is installed
    // must have at least two.
    if (params) observed.typeArray = static_cast<Il2CppArray*>(params[1]);
    // A managed exception is reported as the runtime does it: through the exc slot, with a null
    // return value and no C++ throw.
    if (observed.rejection) {
        *exc = il2cpp_functions::exception_from_name_msg(il2cpp_functions::get_corlib(), "System",
                                                         "ArgumentException", observed.rejection);
        return nullptr;
    }
    return realInvoke(method, obj, params, exc);
}
// Counts a lookup by name and forwards it, so the caller still gets the real method and only the
// count reveals whether a cache answered instead.
const MethodInfo* observingMethodLookup(Il2CppClass* klass, const char* name, int argsCount) {
    ++observed.methodLookups;
    return realMethodLookup(klass, name, argsCount);
}

class Generics : public BoundRuntime {
protected:
    // The base runs first, so that the pointers saved here are the ones it leaves in place. Saving
    // comes before replacing; the other way round each hook would forward to itself without end.
    void SetUp() override {
        BoundRuntime::SetUp();
        observed = {};
        realInvoke = il2cpp_functions::runtime_invoke;
        realMethodLookup = il2cpp_functions::class_get_method_from_name;
        il2cpp_functions::runtime_invoke = observingInvoke;
        il2cpp_functions::class_get_method_from_name = observingMethodLookup;
    }
    // Puts the saved pointers back, so that a later test does not take a hook for the real
    // function.
    void TearDown() override {
        il2cpp_functions::runtime_invoke = realInvoke;
        il2cpp_functions::class_get_method_from_name = realMethodLookup;
    }
    // The open definition with one generic parameter; the number after the backquote is the
    // parameter count.
    static Il2CppClass* list() { return classNamed(corlib(), "System.Collections.Generic", "List`1"); }
    static Il2CppClass* dictionary() {
        return classNamed(corlib(), "System.Collections.Generic", "Dictionary`2");
    }
    // A reference to the runtime's own table, not a copy, so a change made through it is seen by
    // the code under test.
    static const Il2CppDefaults& defaults() { return *il2cpp_functions::defaults; }
};

TEST_F(Generics, MakesAnInstanceAndNamesIt) {
    Il2CppClass* listOfString = MakeGeneric(list(), {defaults().string_class});
    ASSERT_NE(listOfString, nullptr);
    // Only a constructed instance has generic_class set; its context holds the arguments, here
    // one, which must lead back to the string class.
    ASSERT_NE(listOfString->generic_class, nullptr);
    EXPECT_EQ(listOfString->generic_class->context.class_inst->type_argc, 1u);
    EXPECT_EQ(il2cpp_functions::class_from_il2cpp_type(
                  listOfString->generic_class->context.class_inst->type_argv[0]),
              defaults().string_class);
    // The definition keeps its full name and the backquote count, while arguments appear under
    // their C# names, so System.String is printed as string.
    EXPECT_EQ(logTexts().back(),
              "il2cpp_utils: MakeGeneric: returning 'System.Collections.Generic::List`1<string>'");
    EXPECT_EQ(logLines().back().priority, ANDROID_LOG_DEBUG);

    Il2CppClass* lookup = MakeGeneric(dictionary(), {defaults().string_class, defaults().int32_class});
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(logTexts().back(),
              "il2cpp_utils: MakeGeneric: returning 'System.Collections.Generic::Dictionary`2<string, int>'");
    // The same instance again is the same class.
    EXPECT_EQ(MakeGeneric(list(), {defaults().string_class}), listOfString);
}

TEST_F(Generics, TheTypeArrayIsAnArrayOfSystemType) {
    // One successful construction costs exactly one invoke, so the array recorded below belongs to
    // this call.
    ASSERT_NE(MakeGeneric(list(), {defaults().int32_class}), nullptr);
    ASSERT_EQ(observed.invokes, 1);
    Il2CppArray* types = observed.typeArray;
    ASSERT_NE(types, nullptr);
    Il2CppClass* arrayClass = types->obj.klass;
    // The array must have the class Type[] of rank 1. An array made with another class could hold
    // the same pointers and still have the wrong element type.
    EXPECT_EQ(arrayClass, il2cpp_functions::array_class_get(defaults().systemtype_class, 1));
    EXPECT_EQ(arrayClass->rank, 1);
    EXPECT_EQ(arrayClass->element_class, defaults().systemtype_class);
    EXPECT_EQ(types->max_length, 1u);
    // Compared by address: the element is the same reflection object that GetSystemType returns
    // for the class, not an equal one.
    EXPECT_EQ(reinterpret_cast<Il2CppArraySize*>(types)->vector[0], GetSystemType(defaults().int32_class));
}

TEST_F(Generics, AWrongArgumentCountIsRefusedBeforeTheRuntimeSeesIt) {
    Il2CppClass* item = classNamed(game(), "Inventory", "Item9");
    Il2CppClass* listOfInt = MakeGeneric(list(), {defaults().int32_class});
    ASSERT_NE(listOfInt, nullptr);
    // The construction of List<int> above went through the invoke hook, so the counter starts
    // again at 0 and the final check covers the refused cases alone.
    observed = {};
    struct Case {
        Il2CppClass* definition;
        std::vector<const Il2CppClass*> arguments;
        std::string line;
    };
    const Case cases[] = {
        {list(),
         {defaults().int32_class, defaults().string_class},
         "il2cpp_utils: MakeGeneric: System.Collections.Generic::List`1 has 1 generic parameters, not 2"},
        {list(),
         {},
         "il2cpp_utils: MakeGeneric: System.Collections.Generic::List`1 has 1 generic parameters, not 0"},
        {dictionary(),
         {defaults().string_class},
         "il2cpp_utils: MakeGeneric: System.Collections.Generic::Dictionary`2 has 2 generic parameters, not "
         "1"},
        // No generic definition has no generic parameters.
        {item,
         {defaults().int32_class},
         "il2cpp_utils: MakeGeneric: Inventory::Item9 has 0 generic parameters, not 1"},
    };
    // Each case must give null and exactly one error line. For List`1 with int and string, the
    // line names 1 parameter against the 2 arguments given.
    for (const Case& c : cases) {
        clearLog();
        EXPECT_EQ(MakeGeneric(c.definition, c.arguments), nullptr);
        ASSERT_EQ(logLines().size(), 1u) << c.line;
        EXPECT_EQ(logLines()[0].text, c.line);
        EXPECT_EQ(logLines()[0].priority, ANDROID_LOG_ERROR);
    }
    EXPECT_EQ(observed.invokes, 0);
}

// The runtime's MakeGenericType reads a wild definition index for these (the
// stand-in ends the process there): they are refused before any invoke.
TEST_F(Generics, AClassWithoutADefinitionOfItsOwnIsRefusedBeforeAnyInvoke) {
    // The classes in this test are an array, a constructed generic, a pointer and a generic
    // parameter. Each is derived from another type.
    Il2CppClass* integers = il2cpp_functions::array_class_get(defaults().int32_class, 1);
    Il2CppClass* listOfInt = MakeGeneric(list(), {defaults().int32_class});
    ASSERT_NE(listOfInt, nullptr);
    // A pointer class is reached through a field declared with a pointer type, here the int* of
    // NativeBridge.
    const Il2CppType* pointerType = il2cpp_functions::field_get_type(
        il2cpp_functions::class_get_field_from_name(classNamed(game(), "", "NativeBridge"), "handlePointer"));
    Il2CppClass* pointer = il2cpp_functions::class_from_type(pointerType);
    // The field _items of List`1 is declared as T[], so the element class of its type is the
    // parameter T itself. T has no namespace, which is why its name is printed as ::T.
    const Il2CppType* parameterType =
        il2cpp_functions::field_get_type(il2cpp_functions::class_get_field_from_name(list(), "_items"));
    Il2CppClass* parameter =
        il2cpp_functions::class_get_element_class(il2cpp_functions::class_from_type(parameterType));
    // List<int> was built with a real invoke, which must not count against the cases below.
    observed = {};
    struct Case {
        Il2CppClass* klass;
        std::vector<const Il2CppClass*> arguments;
        std::string name;
    };
    // The array appears with no argument and with one, and both give the same line: the refusal
    // does not depend on the argument count.
    const Case cases[] = {
        {integers, {}, "System::Int32[]"},
        {integers, {defaults().int32_class}, "System::Int32[]"},
        {listOfInt, {defaults().string_class}, "System.Collections.Generic::List`1<int>"},
        {pointer, {}, "System::Int32*"},
        {parameter, {defaults().int32_class}, "::T"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.klass, nullptr) << c.name;
        clearLog();
        EXPECT_EQ(MakeGeneric(c.klass, c.arguments), nullptr);
        ASSERT_EQ(logLines().size(), 1u) << c.name;
        EXPECT_EQ(logLines()[0].text, "il2cpp_utils: MakeGeneric: " + c.name +
                                          " is no generic definition (it has no type definition of its own)");
        EXPECT_EQ(logLines()[0].priority, ANDROID_LOG_ERROR);
    }
    // Zero invokes matters more than the null results here, because a call that reached the
    // runtime with one of these would end the process.
    EXPECT_EQ(observed.invokes, 0);
}

TEST_F(Generics, AManagedExceptionIsLoggedAndGivesNull) {
    // Makes the hook reject the next invoke, while the arguments themselves are valid, so that
    // only the handling of the exception is tested.
    observed.rejection = "The type arguments do not fit.";
    EXPECT_EQ(MakeGeneric(list(), {defaults().int32_class}), nullptr);
    EXPECT_EQ(observed.invokes, 1);
    std::vector<LogLine> lines = logLines();
    // MakeGenericType logs the exception text and gives null; the check around that call in its
    // caller then logs the failed expression with its source position. The line number after the
    // colon is left out of the comparison.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(startsWith(lines[0].text, "il2cpp_utils: MakeGenericType: Failed with exception: "
                                          "System.ArgumentException: The type arguments do not fit."))
        << lines[0].text;
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
    EXPECT_TRUE(startsWith(lines[1].text,
                           "MakeGenericType(reinterpret_cast<Il2CppReflectionType*>(klassType), arr) "
                           "(at shared/utils/il2cpp-utils/generics.cpp:"))
        << lines[1].text;
}

TEST_F(Generics, TheMethodLookupIsMadeOnce) {
    ASSERT_NE(MakeGeneric(list(), {defaults().int32_class}), nullptr);
    // The exact number of lookups behind the first call is left open; it only has to be at least
    // one, which needs a cache that holds nothing yet when the test starts.
    int lookups = observed.methodLookups;
    EXPECT_GE(lookups, 1);
    ASSERT_NE(MakeGeneric(dictionary(), {defaults().int32_class, defaults().int32_class}), nullptr);
    // The second call uses another definition and another argument count, yet adds no lookup: what
    // is cached is the method, not the result. Both calls still invoke it.
    EXPECT_EQ(observed.methodLookups, lookups);
    EXPECT_EQ(observed.invokes, 2);
}

// Each case lists the start of every expected line in order, so an additional line fails as well
// as a different one.
TEST_F(Generics, EachFailingStepGivesNullAfterOneLine) {
    struct Case {
        const char* what;
        std::vector<std::string> prefixes;
        // A plain function pointer, so the lambdas below cannot capture anything and take their
        // classes from globals and static functions.
        Il2CppClass* (*run)();
    };
    const Case cases[] = {
        {"null definition",
         {"klass (at shared/utils/il2cpp-utils/generics.cpp:",
          "GetSystemType(klass) (at shared/utils/il2cpp-utils/generics.cpp:"},
         [] { return MakeGeneric(nullptr, {il2cpp_functions::defaults->int32_class}); }},
        {"null argument",
         {"klass (at shared/utils/il2cpp-utils/generics.cpp:"},
         [] {
             return MakeGeneric(
                 il2cpp_functions::class_from_name(corlib(), "System.Collections.Generic", "List`1"),
                 {nullptr});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearLog();
        EXPECT_EQ(c.run(), nullptr);
        std::vector<std::string> lines = logTexts();
        // A null definition leaves two lines, the check inside GetSystemType and then the one on
        // its result, while a null argument stops at a single check.
        ASSERT_EQ(lines.size(), c.prefixes.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(startsWith(lines[i], c.prefixes[i])) << lines[i];
    }
    EXPECT_EQ(observed.invokes, 0);
}

TEST_F(Generics, MissingDefaultClassesAreCheckFailures) {
    // The table is writable memory seen through a const reference, so the cast lets the test blank
    // one entry at a time.
    auto& writable = const_cast<Il2CppDefaults&>(defaults());
    Il2CppClass* systemType = writable.systemtype_class;
    Il2CppClass* runtimeType = writable.runtimetype_class;
    writable.systemtype_class = nullptr;
    EXPECT_EQ(MakeGeneric(list(), {defaults().int32_class}), nullptr);
    // Put back before the next entry is blanked, so that the second failure can come only from
    // runtimetype_class; both entries are whole again when the test ends.
    writable.systemtype_class = systemType;
    writable.runtimetype_class = nullptr;
    EXPECT_EQ(MakeGeneric(list(), {defaults().int32_class}), nullptr);
    writable.runtimetype_class = runtimeType;
    std::vector<std::string> lines = logTexts();
    // The first call stops at its own check and logs one line. The second gets as far as
    // MakeGenericType, which logs the check that failed, and the caller adds a line for the null
    // result: three in all.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(startsWith(lines[0], "il2cpp_functions::defaults->systemtype_class (at "
                                     "shared/utils/il2cpp-utils/generics.cpp:"))
        << lines[0];
    EXPECT_TRUE(startsWith(lines[1], "il2cpp_functions::defaults->runtimetype_class (at "
                                     "shared/utils/il2cpp-utils/generics.cpp:"))
        << lines[1];
    EXPECT_TRUE(startsWith(lines[2],
                           "MakeGenericType(reinterpret_cast<Il2CppReflectionType*>(klassType), arr) "
                           "(at shared/utils/il2cpp-utils/generics.cpp:"))
        << lines[2];
    EXPECT_EQ(observed.invokes, 0);
}

TEST_F(Generics, GetSystemTypeGivesTheClasssReflectionType) {
    // GetSystemType returns a plain object pointer; the object is a reflection type, whose type
    // member leads back to the class it stands for.
    auto* type = reinterpret_cast<Il2CppReflectionType*>(GetSystemType(defaults().int32_class));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->type, il2cpp_functions::class_get_type(defaults().int32_class));
    EXPECT_EQ(il2cpp_functions::class_from_system_type(type), defaults().int32_class);
    // The overload by namespace and name ends at the same object, so both forms can be mixed and
    // compared by address.
    EXPECT_EQ(GetSystemType("System", "Int32"), &type->object);

    clearLog();
    EXPECT_EQ(GetSystemType("Nope", "Missing"), nullptr);
    std::vector<std::string> lines = logTexts();
    // The failed class lookup logs the names it was given, then the null check on the class logs
    // its own line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "il2cpp_utils: GetClassFromName: Could not find class with namepace: Nope and name: Missing");
    EXPECT_TRUE(startsWith(lines[1], "klass (at shared/utils/il2cpp-utils/generics.cpp:")) << lines[1];
}

} // namespace
} // namespace emberline::testing
