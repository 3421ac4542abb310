// Field access by name and method invocation.

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <utility>

#include "game-runtime.hpp"
#include "il2cpp-utils.hpp"
#include "il2cpp-utils/caches.hpp"
#include "test-colour.hpp"

namespace emberline::testing {
namespace {

using il2cpp_utils::GetFieldValue;
using il2cpp_utils::RunMethod;
using il2cpp_utils::SetFieldValue;

// Runs each test on a bound runtime with one live UI Image as the usual target. The image inherits
// m_Color from Graphic, so many tests also go through a parent's field or method. The log is
// cleared last, which leaves a test with only the lines it causes itself.
class FieldsAndInvocation : public GameRuntime {
protected:
    void SetUp() override {
        GameRuntime::SetUp();
        bind();
        imageClass = classNamed("UnityEngine.UI", "Image");
        bar = liveObject(imageClass);
        clearLog();
    }
    // Reads the colour through the runtime directly, so that what a method wrote is not checked
    // with the GetFieldValue under test.
    TestColour barColour() {
        TestColour colour{};
        il2cpp_functions::field_get_value(
            bar, il2cpp_functions::class_get_field_from_name(imageClass, "m_Color"), &colour);
        return colour;
    }
    Il2CppClass* imageClass = nullptr;
    Il2CppObject* bar = nullptr;
};

TEST_F(FieldsAndInvocation, AMissingFieldIsLoggedOnceAndLeavesTheCallersValue) {
    // A marker that is never dereferenced; it shows whether a failed read touched the caller's
    // variable.
    Il2CppObject* value = reinterpret_cast<Il2CppObject*>(0x5);
    EXPECT_FALSE(GetFieldValue(&value, bar, "materials"));
    EXPECT_EQ(value, reinterpret_cast<Il2CppObject*>(0x5));
    std::vector<std::string> failures = errorTexts(ANDROID_LOG_ERROR);
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures[0], "could not find field materials in class 'UnityEngine.UI::Image'!");
    // The search climbs from class to parent, and beyond the root it is given a null class, whose
    // check writes the last line.
    EXPECT_EQ(failures.back().substr(0, 7), "klass (") << "the chain ends at the root's null parent";
    clearLog();
    // The failure itself is remembered: the second search for the same class and name answers
    // without a line, in the typed and in the boxed form.
    EXPECT_FALSE(GetFieldValue(&value, bar, "materials"));
    EXPECT_EQ(GetFieldValue(bar, "materials"), nullptr);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(FieldsAndInvocation, FieldsOfAParentAreCachedUnderTheClassAsked) {
    // The field found belongs to Graphic, but the cache entry is under Image, the class that was
    // asked. The next search from Image therefore needs no climb through the parents.
    FieldInfo* colour = il2cpp_utils::FindField(imageClass, "m_Color");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->parent, classNamed("UnityEngine.UI", "Graphic"));
    EXPECT_NE(
        il2cpp_utils::caches::fieldCache().find(il2cpp_utils::caches::FieldKeyView{imageClass, "m_Color"}),
        nullptr);
}

TEST_F(FieldsAndInvocation, ReferenceFieldsTakeAndGiveTheObject) {
    Il2CppObject* material = liveObject(classNamed("UnityEngine", "Material"));
    // Takes the address of the pointer, for a reference field as for a value field: what is copied
    // is the pointer's 8 bytes, not the object behind it.
    ASSERT_TRUE(SetFieldValue(bar, "material", &material));
    Il2CppObject* read = nullptr;
    ASSERT_TRUE(GetFieldValue(&read, bar, "material"));
    EXPECT_EQ(read, material);
    EXPECT_EQ(GetFieldValue(bar, "material"), material);
    // Null is a valid content for a reference field, so it is passed as the address of a null
    // pointer. A null address is refused, as a later test shows.
    Il2CppObject* none = nullptr;
    ASSERT_TRUE(SetFieldValue(bar, "material", &none));
    EXPECT_EQ(GetFieldValue(bar, "material"), nullptr);
}

TEST_F(FieldsAndInvocation, StaticAndInstanceFieldsAreRoutedByTheirFlag) {
    Il2CppClass* session = classNamed("", "GameSession");
    FieldInfo* instanceCount = il2cpp_utils::FindField(session, "instanceCount");
    int32_t seven = 7;
    // The field is static, so a null instance is accepted and the write goes to the class.
    EXPECT_TRUE(SetFieldValue(static_cast<Il2CppObject*>(nullptr), instanceCount, &seven));
    EXPECT_EQ(*static_cast<int32_t*>(il2cpp_functions::object_unbox(GetFieldValue(session, "instanceCount"))),
              7);
    // With an instance, a static field is still the class's.
    int32_t eight = 8;
    // The image has nothing to do with GameSession; for a static field the instance given is
    // ignored, not checked.
    EXPECT_TRUE(SetFieldValue(bar, instanceCount, &eight));
    EXPECT_EQ(*static_cast<int32_t*>(il2cpp_functions::object_unbox(GetFieldValue(bar, instanceCount))), 8);

    // An instance field without an instance fails the instance check.
    FieldInfo* fill = il2cpp_utils::FindField(imageClass, "m_FillAmount");
    float half = 0.5f;
    clearLog();
    // Three ways to leave out the instance of an instance field: a null object in a write, a null
    // object in a read, and a class as the target. Each gives one line from the same check, which
    // makes the three lines below.
    EXPECT_FALSE(SetFieldValue(static_cast<Il2CppObject*>(nullptr), fill, &half));
    EXPECT_EQ(GetFieldValue(static_cast<Il2CppObject*>(nullptr), fill), nullptr);
    EXPECT_FALSE(SetFieldValue(imageClass, "m_FillAmount", &half));
    std::vector<std::string> texts = logTexts();
    ASSERT_EQ(texts.size(), 3u);
    for (const std::string& text : texts)
        EXPECT_TRUE(text.starts_with("instance (at shared/utils/il2cpp-utils/fields-invocation.cpp:"))
            << text;
    // The casts choose the overload, because a bare nullptr would not say which of the pointer
    // forms is meant. A null field is reported before the null instance matters.
    EXPECT_FALSE(SetFieldValue(static_cast<Il2CppObject*>(nullptr), static_cast<FieldInfo*>(nullptr), &half));
    EXPECT_EQ(logTexts().back(), "il2cpp_utils: SetFieldValue: Null field parameter!");
    EXPECT_FALSE(SetFieldValue(bar, "material", nullptr));
    EXPECT_EQ(logTexts().back(), "il2cpp_utils: SetFieldValue: Null value parameter!");
}

// The runtime's typed static forms do not run the static constructor: the
// framework runs it first, so a read sees what C# code would see and a
// constructor run later does not overwrite a write.
TEST_F(FieldsAndInvocation, StaticFieldsAreReadAndWrittenAfterTheStaticConstructor) {
    Il2CppClass* base = classNamed("", "PluginBase");
    Il2CppObject* bridge = newObject(classNamed("", "NativeBridge")); // runs the derived class's only
    // Differs from both values expected below, so a read that copies nothing would show.
    int32_t version = -1;
    // The search starts at the bridge's class and finds the field in PluginBase, whose static
    // constructor has not run yet. The 3 it must read is the value that constructor assigns.
    ASSERT_TRUE(GetFieldValue(&version, bridge, "protocolVersion"));
    EXPECT_EQ(version, 3);
    int32_t five = 5;
    ASSERT_TRUE(SetFieldValue(base, "protocolVersion", &five));
    ASSERT_TRUE(GetFieldValue(&version, bridge, "protocolVersion"));
    EXPECT_EQ(version, 5);

    // A write before anything ran the constructor stays when C# code runs it.
    Il2CppClass* session = classNamed("", "GameSession");
    float multiplier = 2.5f;
    // The write runs the static constructor first and then stores 2.5. When NextInstance runs
    // afterwards the constructor is already done, so it cannot put its own value over the 2.5.
    ASSERT_TRUE(SetFieldValue(session, "scoreMultiplier", &multiplier));
    Il2CppObject* result = nullptr;
    ASSERT_TRUE(RunMethod(&result, session, "NextInstance"));
    EXPECT_FLOAT_EQ(
        *static_cast<float*>(il2cpp_functions::object_unbox(GetFieldValue(session, "scoreMultiplier"))),
        2.5f);
}

// A pointer field holds a pointer (its class's value size is -8, its
// instance size less an object header), written and read as one.
TEST_F(FieldsAndInvocation, APointerFieldIsReadAndWrittenAsAPointer) {
    Il2CppObject* bridge = newObject(classNamed("", "NativeBridge"));
    static int32_t target = 42;
    int32_t* pointer = &target;
    // Again the address of the value: the value is an int32_t*, so the argument is an int32_t**
    // and its 8 bytes match the field.
    ASSERT_TRUE(SetFieldValue(bridge, "handlePointer", &pointer));
    int32_t* read = nullptr;
    ASSERT_TRUE(GetFieldValue(&read, bridge, "handlePointer"));
    // The address itself comes back; the 42 behind it is not read by either call.
    EXPECT_EQ(read, &target);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(FieldsAndInvocation, TypedReadsAndWritesRefuseASizeNotTheFields) {
    FieldInfo* fill = il2cpp_utils::FindField(imageClass, "m_FillAmount");
    // Each variable has a size or a value that makes a wrong copy visible: 2 bytes where 4 or 8
    // are needed, or 8 where the field holds 4.
    uint16_t small = 0xBEEF;
    double large = 2.5;
    int64_t wide = 0x1122334455667788;
    Il2CppObject* object = nullptr;
    struct Case {
        const char* what;
        std::function<bool()> call;
        std::string line;
    };
    // The size comes from the type of the pointer given. A uint16_t* for the float field means 2
    // bytes against 4: a read would write 2 bytes past the variable, and a write would take 2
    // bytes from beyond it.
    const Case cases[] = {
        {"a float read into 2 bytes", [&] { return GetFieldValue(&small, bar, "m_FillAmount"); },
         "il2cpp_utils: GetFieldValue: field m_FillAmount holds 4 bytes, not the 2 of the place given!"},
        {"a float read into a double", [&] { return GetFieldValue(&large, bar, "m_FillAmount"); },
         "il2cpp_utils: GetFieldValue: field m_FillAmount holds 4 bytes, not the 8 of the place given!"},
        {"an object read into 2 bytes", [&] { return GetFieldValue(&small, bar, "material"); },
         "il2cpp_utils: GetFieldValue: field material holds 8 bytes, not the 2 of the place given!"},
        {"a double written to a float", [&] { return SetFieldValue(bar, "m_FillAmount", &large); },
         "il2cpp_utils: SetFieldValue: field m_FillAmount holds 4 bytes, not the 8 of the value given!"},
        {"8 bytes written to a float by field", [&] { return SetFieldValue(bar, fill, &wide); },
         "il2cpp_utils: SetFieldValue: field m_FillAmount holds 4 bytes, not the 8 of the value given!"},
        {"2 bytes written to a static int",
         [&] { return SetFieldValue(classNamed("", "GameSession"), "instanceCount", &small); },
         "il2cpp_utils: SetFieldValue: field instanceCount holds 4 bytes, not the 2 of the value given!"},
        {"2 bytes written to an object", [&] { return SetFieldValue(bar, "material", &small); },
         "il2cpp_utils: SetFieldValue: field material holds 8 bytes, not the 2 of the value given!"},
    };
    // A quarter is exact in binary floating point, so the later comparison can demand equality.
    float before = 0.25f;
    ASSERT_TRUE(SetFieldValue(bar, "m_FillAmount", &before));
    ASSERT_TRUE(GetFieldValue(&object, bar, "material"));
    for (const Case& c : cases) {
        clearLog();
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(logTexts(), std::vector<std::string>{c.line}) << c.what;
    }
    // The refused reads left their destinations as they were, which the markers show.
    EXPECT_EQ(small, 0xBEEF);
    EXPECT_EQ(large, 2.5);
    float after = 0.0f;
    ASSERT_TRUE(GetFieldValue(&after, bar, "m_FillAmount"));
    EXPECT_EQ(after, 0.25f) << "nothing was written";
    // The reference field still holds what it held before the refused 2-byte write.
    EXPECT_EQ(GetFieldValue(bar, "material"), object);
    // A reference field reads into any pointer type.
    Il2CppString* asString = nullptr;
    EXPECT_TRUE(GetFieldValue(&asString, bar, "material"));
    EXPECT_EQ(static_cast<void*>(asString), static_cast<void*>(object));

    // All four components start at 9, so the zeros expected below can only have come from the
    // field.
    TestColour colour{9, 9, 9, 9};
    EXPECT_TRUE(GetFieldValue(&colour, bar, "m_Color"));
    EXPECT_EQ(colour, (TestColour{0, 0, 0, 0}));
    clearLog();
    EXPECT_FALSE(GetFieldValue(&colour, static_cast<Il2CppObject*>(nullptr), "m_Color"));
    EXPECT_EQ(logTexts(), std::vector<std::string>{"il2cpp_utils: GetFieldValue: Null instance parameter!"});
}

TEST_F(FieldsAndInvocation, RunMethodByNameFindsByTheArgumentsTypes) {
    // A void method returns null, and that null is stored in the slot; starting from 0x1 shows
    // that it was written.
    void* result = reinterpret_cast<void*>(0x1);
    TestColour teal{0.0f, 0.5f, 0.5f, 1.0f};
    // The parameter types for the lookup come from the C++ types of the arguments, so TestColour
    // has to map to the runtime's Color class for set_color to be found.
    ASSERT_TRUE(RunMethod(&result, bar, "set_color", teal));
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(barColour(), teal);
    EXPECT_TRUE(errorTexts().empty());

    Il2CppObject* grey = nullptr;
    ASSERT_TRUE(RunMethod(&grey, bar, "get_color"));
    // A value result read into an object slot arrives boxed and has to be unboxed before it is
    // compared.
    EXPECT_EQ(*static_cast<TestColour*>(il2cpp_functions::object_unbox(grey)), teal);

    clearLog();
    EXPECT_FALSE(RunMethod(&result, static_cast<Il2CppObject*>(nullptr), "set_color", teal));
    EXPECT_EQ(logTexts(),
              std::vector<std::string>{"il2cpp_utils: RunMethod: Null classOrInstance parameter!"});
}

TEST_F(FieldsAndInvocation, AThrowingMethodGivesFalseAndOneLine) {
    // A zero m_CachedPtr is how a destroyed object looks to managed code, so the otherwise valid
    // call to set_color throws.
    intptr_t gone = 0;
    il2cpp_functions::field_set_value(
        bar, il2cpp_functions::class_get_field_from_name(imageClass, "m_CachedPtr"), &gone);
    void* result = reinterpret_cast<void*>(0x1);
    EXPECT_FALSE(RunMethod(&result, bar, "set_color", TestColour{1, 0, 0, 1}));
    // Unlike a call refused before the invoke, a call that throws does overwrite the slot, with
    // null.
    EXPECT_EQ(result, nullptr) << "the slot receives what the invoke returned";
    EXPECT_EQ(errorTexts(),
              std::vector<std::string>{
                  "il2cpp_utils: RunMethod: set_color: Failed with exception: "
                  "UnityEngine.MissingReferenceException: "
                  "The object of type 'Image' has been destroyed but you are still trying to access it.\n"
                  "Your script should either check if it is null or you should not destroy the object."});
}

TEST_F(FieldsAndInvocation, AValueTypesMethodGetsTheUnboxedValue) {
    Il2CppClass* colourClass = classNamed("UnityEngine", "Color");
    TestColour red{1.0f, 0.0f, 0.0f, 1.0f};
    // The box holds its own copy of the colour, so later changes have to be read from the box and
    // not from red.
    Il2CppObject* box = il2cpp_functions::value_box(colourClass, &red);
    Il2CppObject* grayscale = nullptr;
    // Methods of a value type work on the value itself, so the target passed on has to be the
    // address inside the box, after the object header. Only red is set, at 1, so the result is the
    // red weight alone, 0.299.
    ASSERT_TRUE(RunMethod(&grayscale, box, methodNamed(colourClass, "get_grayscale", 0)));
    EXPECT_FLOAT_EQ(*static_cast<float*>(il2cpp_functions::object_unbox(grayscale)), 0.299f);
    float one = 1.0f, half = 0.5f;
    // The result type is spelled out because it cannot be deduced from nullptr, and a null slot
    // means that the result is not wanted. The constructor writes into the box: 0.5, 1, 0.5, 1.
    ASSERT_TRUE(RunMethod<void*>(nullptr, box, methodNamed(colourClass, ".ctor", 4), half, one, half, one));
    EXPECT_EQ(*static_cast<TestColour*>(il2cpp_functions::object_unbox(box)),
              (TestColour{0.5f, 1.0f, 0.5f, 1.0f}));
}

TEST_F(FieldsAndInvocation, ABoxedValueArgumentPassesTheValueInItsBox) {
    Il2CppClass* colourClass = classNamed("UnityEngine", "Color");
    TestColour olive{0.5f, 0.5f, 0.0f, 1.0f};
    Il2CppObject* box = il2cpp_functions::value_box(colourClass, &olive);
    void* result = nullptr;
    // The C++ type of the argument is only an object pointer, so the lookup relies on the class of
    // the object. The method then gets the address of the colour in the box, not the box.
    ASSERT_TRUE(RunMethod(&result, bar, "set_color", box));
    EXPECT_EQ(barColour(), olive);
    TestColour white{1.0f, 1.0f, 1.0f, 1.0f};
    Il2CppObject* whiteBox = il2cpp_functions::value_box(colourClass, &white);
    // The same unboxing happens when the method is given directly and there is no lookup by name.
    ASSERT_TRUE(RunMethod(&result, bar, methodNamed(imageClass, "set_color", 1), whiteBox));
    EXPECT_EQ(barColour(), white);
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(FieldsAndInvocation, RunMethodByMethodRefusesWhatTheRuntimeWouldMisread) {
    Il2CppClass* overloads = classNamed("", "Overloads");
    Il2CppObject* picker = newObject(overloads);
    // A string finds the overload that takes object, because no overload takes a string itself.
    // That one returns 2 and the int overload returns 1, so the results below tell which one ran.
    const MethodInfo* pickObject = il2cpp_utils::FindMethod(
        overloads, "Pick", std::vector<const Il2CppClass*>{classNamed("System", "String")});
    // The runtime's lookup by name and count gives the int overload here; the check below makes
    // sure the two methods differ, or the cases would prove nothing.
    const MethodInfo* pickInt = methodNamed(overloads, "Pick", 1);
    ASSERT_NE(pickObject, nullptr);
    ASSERT_NE(pickObject, pickInt);
    // A refused call must leave this marker alone, which the check after the loop uses as proof
    // that no invoke took place.
    Il2CppObject* result = reinterpret_cast<Il2CppObject*>(0x1);
    int32_t five = 5;
    float half = 0.5f;
    Il2CppObject* text = reinterpret_cast<Il2CppObject*>(il2cpp_functions::string_new("five"));
    Il2CppObject* boxedHalf = il2cpp_functions::value_box(classNamed("System", "Single"), &half);
    Il2CppObject* none = nullptr;
    struct Case {
        const char* what;
        std::function<bool()> call;
        std::string line;
    };
    // Each case gives a real method something its code would misread. Passed on, the int 5 for an
    // object parameter would be taken as a pointer, and the string for an int parameter would be
    // read as if a number stood there.
    const Case cases[] = {
        {"a value for an object parameter", [&] { return RunMethod(&result, picker, pickObject, five); },
         "il2cpp_utils: RunMethod: Pick: argument 0 is a value but its parameter takes an object (object)!"},
        {"too few arguments", [&] { return RunMethod(&result, picker, pickInt); },
         "il2cpp_utils: RunMethod: Pick takes 1 parameters but was given 0 arguments!"},
        {"a class for an instance method", [&] { return RunMethod(&result, overloads, pickInt, five); },
         "il2cpp_utils: RunMethod: Pick is an instance method but was given a class, not an instance!"},
        {"a target of another class", [&] { return RunMethod(&result, bar, pickInt, five); },
         "il2cpp_utils: RunMethod: Pick: the target's class 'UnityEngine.UI::Image' is not '::Overloads' or "
         "derived from it!"},
        {"a string for an int", [&] { return RunMethod(&result, picker, pickInt, text); },
         "il2cpp_utils: RunMethod: Pick: argument 0 is an object of class 'System::String' but its parameter "
         "takes a value (int)!"},
        {"a boxed float for an int", [&] { return RunMethod(&result, picker, pickInt, boxedHalf); },
         "il2cpp_utils: RunMethod: Pick: argument 0 is an object of class 'System::Single' but its parameter "
         "takes a value (int)!"},
        {"a null object for an int", [&] { return RunMethod(&result, picker, pickInt, none); },
         "il2cpp_utils: RunMethod: Pick: argument 0 is a null object but its parameter takes a value (int)!"},
    };
    for (const Case& c : cases) {
        clearLog();
        EXPECT_FALSE(c.call()) << c.what;
        // Exactly one error line per case, so one reason is given even where others might apply.
        EXPECT_EQ(errorTexts(ANDROID_LOG_ERROR), std::vector<std::string>{c.line}) << c.what;
    }
    EXPECT_EQ(result, reinterpret_cast<Il2CppObject*>(0x1)) << "nothing was invoked";
    // A box of the parameter's own value type passes the value inside it.
    Il2CppObject* boxedFive = il2cpp_functions::value_box(classNamed("System", "Int32"), &five);
    ASSERT_TRUE(RunMethod(&result, picker, pickInt, boxedFive));
    EXPECT_EQ(*static_cast<int32_t*>(il2cpp_functions::object_unbox(result)), 1);
    // By name, an int finds Pick(int), which takes it exactly.
    ASSERT_TRUE(RunMethod(&result, picker, "Pick", five));
    EXPECT_EQ(*static_cast<int32_t*>(il2cpp_functions::object_unbox(result)), 1);
    // An object argument goes as the object itself.
    ASSERT_TRUE(RunMethod(&result, picker, pickObject, text));
    EXPECT_EQ(*static_cast<int32_t*>(il2cpp_functions::object_unbox(result)), 2);
    ASSERT_TRUE(RunMethod(&result, picker, methodNamed(overloads, "Pick", 1), five));
    EXPECT_EQ(*static_cast<int32_t*>(il2cpp_functions::object_unbox(result)), 1);
    // A class target calls a static method with no instance.
    Il2CppClass* session = classNamed("", "GameSession");
    ASSERT_TRUE(RunMethod(&result, session, "NextInstance"));
    EXPECT_EQ(*static_cast<int32_t*>(il2cpp_functions::object_unbox(result)), 1);
    // The method counts its calls, so 1 and then 2 also shows that each RunMethod invokes it
    // exactly once.
    ASSERT_TRUE(RunMethod(&result, session, methodNamed(session, "NextInstance", 0)));
    EXPECT_EQ(*static_cast<int32_t*>(il2cpp_functions::object_unbox(result)), 2);
    clearLog();
    EXPECT_FALSE(RunMethod(&result, picker, static_cast<const MethodInfo*>(nullptr)));
    EXPECT_EQ(logTexts(), std::vector<std::string>{"il2cpp_utils: RunMethod: Null MethodInfo!"});
}

// One call site with a literal name meets targets of other classes and object
// arguments of other classes in turn: each call finds its own method, as a
// call site seeing the same class and types each time would.
TEST_F(FieldsAndInvocation, ACallSiteFollowsTheClassesItIsGiven) {
    Il2CppObject* picker = newObject(classNamed("", "Overloads"));
    int32_t five = 5;
    Il2CppObject* text = reinterpret_cast<Il2CppObject*>(il2cpp_functions::string_new("five"));
    Il2CppObject* boxedFive = il2cpp_functions::value_box(classNamed("System", "Int32"), &five);
    Il2CppObject* counter = newObject(classNamed("", "GameEnergyCounter"));
    Il2CppObject* boss = newObject(classNamed("", "BossEnergyCounter"));
    // Three turns, so that every class and argument type comes back after others were used at the
    // same call site. Anything remembered from the call before would then pick the wrong method.
    for (int turn = 0; turn < 3; ++turn) {
        // Both arguments have the C++ type Il2CppObject*, so only the class of the object tells
        // the overloads apart: the string must reach Pick(object) and give 2, the boxed int
        // Pick(int) and give 1.
        for (auto [argument, picked] : {std::pair{text, 2}, std::pair{boxedFive, 1}}) {
            Il2CppObject* result = nullptr;
            ASSERT_TRUE(RunMethod(&result, picker, "Pick", argument));
            EXPECT_EQ(*static_cast<int32_t*>(il2cpp_functions::object_unbox(result)), picked) << turn;
        }
        // Both counters have an Update method and the image has none, so the third call must fail
        // in each turn, although the same call site has just succeeded twice.
        for (Il2CppObject* target : {counter, boss, bar}) {
            Il2CppObject* result = nullptr;
            EXPECT_EQ(RunMethod(&result, target, "Update"), target != bar) << turn;
        }
    }
    // A name in an array that changes is read anew at every call.
    char name[16] = "get_color";
    Il2CppObject* colour = nullptr;
    EXPECT_TRUE(RunMethod(&colour, bar, name));
    // The same array at the same address now holds a name that does not exist. A method remembered
    // by address would make the call succeed.
    std::snprintf(name, sizeof name, "get_colour");
    clearLog();
    EXPECT_FALSE(RunMethod(&colour, bar, name));
    // The first 40 characters end just after the method's name and empty argument list, in the
    // word class.
    EXPECT_EQ(errorTexts(ANDROID_LOG_ERROR).front().substr(0, 40),
              "could not find method get_colour() in cl");
}

// A name in a constant array is known by its text, not by where the array is:
// a buffer filled with one name and then another, read through a const
// reference or into a typed result, runs each name's method in turn, as does
// a constant local at one address with other text; an array with no NUL ends
// where the array does.
TEST_F(FieldsAndInvocation, ANameInAnArrayRunsTheMethodItNamesNow) {
    // An array of three ints, because Length is 3 and Rank is 1: the number returned tells which
    // getter ran.
    Il2CppObject* numbers =
        reinterpret_cast<Il2CppObject*>(il2cpp_functions::array_new(classNamed("System", "Int32"), 3));
    const std::pair<const char*, int32_t> turns[] = {{"get_Length", 3}, {"get_Rank", 1}, {"get_Length", 3}};
    struct Case {
        const char* what;
        // The buffer is passed as a reference to an array of 16, so that its size stays part of
        // the type; as a plain pointer it would be another kind of name.
        std::function<bool(char (&)[16], int32_t&)> call;
    };
    const Case cases[] = {
        {"a boxed result, the buffer read through a const reference",
         [&](char(&buffer)[16], int32_t& value) {
             const char(&name)[16] = buffer;
             Il2CppObject* boxed = nullptr;
             if (!RunMethod(&boxed, numbers, name)) return false;
             value = *static_cast<int32_t*>(il2cpp_functions::object_unbox(boxed));
             return true;
         }},
        {"a typed result, the buffer",
         [&](char(&buffer)[16], int32_t& value) { return RunMethod(&value, numbers, buffer); }},
        {"a typed result, the buffer read through a const reference",
         [&](char(&buffer)[16], int32_t& value) {
             const char(&name)[16] = buffer;
             return RunMethod(&value, numbers, name);
         }},
    };
    for (const Case& c : cases) {
        char buffer[16] = {};
        // The first name returns after the second, so an answer kept from either earlier turn
        // would be wrong in one of them.
        for (auto [name, expected] : turns) {
            std::snprintf(buffer, sizeof buffer, "%s", name);
            // Neither getter returns -1, so a result that was not written would show.
            int32_t value = -1;
            ASSERT_TRUE(c.call(buffer, value)) << c.what << ": " << name;
            EXPECT_EQ(value, expected) << c.what << ": " << name;
        }
    }

    // The same local in one frame each time, its text the caller's.
    const void* addresses[std::size(turns)] = {};
    // A const array cannot be filled after its definition, so the text is written to a scratch
    // array and copied character by character through the index pack. With get_Length there are 11
    // characters with the NUL; get_Rank takes 8 and leaves three zeros.
    auto runLocal = [&]<size_t... I>(size_t turn, std::index_sequence<I...>) {
        char text[sizeof...(I)] = {};
        std::snprintf(text, sizeof text, "%s", turns[turn].first);
        const char name[] = {text[I]...};
        // Records where the array was in this turn, for the check after the loop.
        addresses[turn] = name;
        int32_t value = -1;
        return RunMethod(&value, numbers, name) ? value : -1;
    };
    for (size_t turn = 0; turn < std::size(turns); ++turn)
        EXPECT_EQ(runLocal(turn, std::make_index_sequence<sizeof "get_Length">{}), turns[turn].second)
            << turns[turn].first;
    // If the two arrays were at different places, a lookup by address would pass as well and the
    // loop would show nothing about the text.
    ASSERT_EQ(addresses[0], addresses[1]) << "the fixture needs one address for both names";

    // The whole array is the name; what follows it is not read.
    struct {
        char name[10];
        char after[6];
    } unterminated = {{'g', 'e', 't', '_', 'L', 'e', 'n', 'g', 't', 'h'}, "Rank!"};
    int32_t length = -1;
    // The const and the plain array are both tried, since they can select different overloads;
    // each has to stop after 10 characters.
    ASSERT_TRUE(RunMethod(&length, numbers, std::as_const(unterminated.name)));
    EXPECT_EQ(length, 3);
    ASSERT_TRUE(RunMethod(&length, numbers, unterminated.name));
    EXPECT_EQ(length, 3);
}

TEST_F(FieldsAndInvocation, AnArgumentWithoutATypeStopsBeforeTheLookup) {
    void* result = nullptr;
    // A bare nullptr carries no class, so its parameter type cannot be worked out. The two lines
    // expected contain no failed method search, so the call stopped before it.
    EXPECT_FALSE(RunMethod(&result, bar, "set_material", nullptr));
    EXPECT_EQ(logTexts(), (std::vector<std::string>{
                              "ExtractTypes: failed to determine type! Tips: instead of nullptr, pass the "
                              "Il2CppType* or Il2CppClass* of the argument instead!",
                              "RunMethod: ExtractTypes for method set_material failed!"}));
}

TEST_F(FieldsAndInvocation, ExceptionTextIsAtMost4096Bytes) {
    // The runtime fills the whole buffer, without a terminating NUL, for a text
    // this long.
    Il2CppClass* loader = classNamed("", "ReplayLoader");
    void* result = nullptr;
    // Load is static, so the class alone is the target; its exception has a text longer than the
    // buffer.
    EXPECT_FALSE(RunMethod(&result, loader, "Load"));
    std::vector<std::string> failures = errorTexts(ANDROID_LOG_ERROR);
    // However long the text is, it is one log line with the usual prefix.
    ASSERT_EQ(failures.size(), 1u);
    const std::string prefix = "il2cpp_utils: RunMethod: Load: Failed with exception: ";
    ASSERT_TRUE(
        failures[0].starts_with(prefix + "System.InvalidOperationException: The replay could not be read"))
        << failures[0].substr(0, 200);

    Il2CppException* exception = nullptr;
    // Invokes the method directly to get hold of the exception object, which RunMethod only turns
    // into text. There is no instance because the method is static.
    il2cpp_functions::runtime_invoke(methodNamed(loader, "Load", 0), nullptr, nullptr, &exception);
    ASSERT_NE(exception, nullptr);
    std::string text = il2cpp_utils::ExceptionToString(exception);
    // The text is cut at exactly 4096 bytes. The length has to be limited by the buffer's size,
    // because the runtime leaves no NUL there to stop at.
    EXPECT_EQ(text.size(), 4096u);
    EXPECT_EQ(text.find('\0'), std::string::npos);

    Il2CppException* shortOne = il2cpp_functions::exception_from_name_msg(
        imageNamed("mscorlib.dll"), "System", "InvalidOperationException", "short");
    // A short text ends at its own end and is not padded to the size of the buffer.
    EXPECT_EQ(il2cpp_utils::ExceptionToString(shortOne), "System.InvalidOperationException: short");
}

TEST_F(FieldsAndInvocation, MatchIsExactAndAssertMatchEndsTheProcess) {
    Il2CppClass* graphic = classNamed("UnityEngine.UI", "Graphic");
    EXPECT_TRUE(il2cpp_utils::Match(bar, imageClass));
    // Graphic is a base class of Image, yet the result is false: the object's own class is
    // compared and its parents are not considered. A null object matches nothing.
    EXPECT_FALSE(il2cpp_utils::Match(bar, graphic));
    EXPECT_FALSE(il2cpp_utils::Match(nullptr, imageClass));
    EXPECT_TRUE(il2cpp_utils::AssertMatch(bar, imageClass));
    // The abort ends in std::terminate; the child shows its log lines there.
    EXPECT_DEATH(
        {
            clearLog();
            std::set_terminate([] {
                for (const std::string& text : logTexts())
                    std::fprintf(stderr, "%s\n", text.c_str());
                std::abort();
            });
            il2cpp_utils::AssertMatch(bar, graphic);
        },
        "il2cpp_utils: AssertMatch: source with class 'UnityEngine.UI::Image' does not match class "
        "'UnityEngine.UI::Graphic'!(.|\n)*Aborting at shared/utils/il2cpp-utils/fields-invocation.cpp:");
}

} // namespace
} // namespace emberline::testing

namespace emberline::testing {
namespace {

// IntPtr and UIntPtr fields over the runtime, and over the variant whose typed
// field forms copy nothing for them (Unity 2017.4.0 to 2018.4.28 and 2019.1.0
// to 2019.4.11): written and read at their offset, they read back in both,
// and the runtime's boxed reads agree.
class NativeIntegerFields : public GameRuntime, public ::testing::WithParamInterface<const char*> {
protected:
    // The parameter is already available in the constructor, and the base needs the runtime's name
    // before SetUp runs.
    NativeIntegerFields() : GameRuntime(GetParam()) {}
};

TEST_P(NativeIntegerFields, AreReadAndWrittenOverEitherRuntime) {
    bind();
    Il2CppClass* bridgeClass = classNamed("", "NativeBridge");
    Il2CppObject* bridge = newObject(bridgeClass);
    // The values make a partial copy visible: the handle needs more than 32 bits, the length has
    // its upper bits set, and -2 fills all 8 bytes through its sign.
    intptr_t handle = static_cast<intptr_t>(0x7FAB12345678);
    uintptr_t length = 0xFFFFFFFFFFFFFFF0u;
    intptr_t shared = -2;
    ASSERT_TRUE(SetFieldValue(bridge, "handle", &handle));
    ASSERT_TRUE(SetFieldValue(bridge, "length", &length));
    // The static field is written through the class and read below through an instance, so both
    // routes have to reach the same storage.
    ASSERT_TRUE(SetFieldValue(bridgeClass, "sharedHandle", &shared));
    // Zero differs from all three values, so a field form that copies nothing would fail the
    // comparisons.
    intptr_t readHandle = 0, readShared = 0;
    uintptr_t readLength = 0;
    ASSERT_TRUE(GetFieldValue(&readHandle, bridge, "handle"));
    ASSERT_TRUE(GetFieldValue(&readLength, bridge, "length"));
    ASSERT_TRUE(GetFieldValue(&readShared, bridge, "sharedHandle"));
    EXPECT_EQ(readHandle, handle);
    EXPECT_EQ(readLength, length);
    EXPECT_EQ(readShared, shared);
    // The boxed read is a second route to the same bytes: if the typed write and the typed read
    // shared a wrong offset, this comparison would differ.
    EXPECT_EQ(*static_cast<intptr_t*>(il2cpp_functions::object_unbox(GetFieldValue(bridge, "handle"))),
              handle);
    EXPECT_EQ(
        *static_cast<intptr_t*>(il2cpp_functions::object_unbox(GetFieldValue(bridgeClass, "sharedHandle"))),
        shared);
}

// Runs the test once for each runtime. The names come from the index because test names may hold
// only letters, digits and underscores, and the parameters contain hyphens.
INSTANTIATE_TEST_SUITE_P(Runtimes, NativeIntegerFields,
                         ::testing::Values("il2cpp", "il2cpp-intptr-field-gap"),
                         [](const auto& info) { return info.index == 0 ? "runtime" : "intPtrGap"; });

} // namespace
} // namespace emberline::testing
