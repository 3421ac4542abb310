// Classes: lazy member tables, iteration, the parent chain, interfaces,
// fields and statics, boxing, arrays, attributes and reflection type objects.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "managed-structs.hpp"
#include "runtime-fixture.hpp"

namespace emberline::sim::testing {
namespace {

// Checks the class model of a simulated IL2CPP runtime: a test calls the Sim_ functions and then
// reads the runtime's own structs, so that both the answers and the tables behind them are
// compared. Classes come from il2cpp_defaults or by name from an image such as game() or corlib(),
// and their members are then reached through method() and field(). Order matters within a test,
// because initialising a class or running its static constructor changes it for the rest of that
// test; where the state beforehand is the subject, it is asserted first. Calls that must end the
// process run inside EXPECT_DEATH, after prepareDeathTests().
template <typename Next>
std::vector<std::string> namesOf(Next next) {
    // The last entry tells what became of the cursor, so one vector comparison covers the names,
    // their order and the end state. Two members give {"a", "b", "(cursor kept)"}; an empty table
    // whose iterator never touches the cursor gives {"(no cursor)"}.
    std::vector<std::string> names;
    void* iter = nullptr;
    // The cursor must start null, which means "from the beginning", and the same variable must be
    // passed on each call, since it holds the position.
    while (auto* item = next(&iter))
        names.push_back(item->name);
    names.push_back(iter ? "(cursor kept)" : "(no cursor)");
    return names;
}

using SimRuntimeClasses = StartedRuntime;

// The counts are filled in before the tables are, so a count of 2 does not mean that methods[0]
// can be read. Code that indexes a table directly must call Class_Init first.
TEST_F(SimRuntimeClasses, MemberTablesStayNullUntilTheClassIsInitialised) {
    Il2CppClass* panel = runtime::findClass(game(), "", "GameEnergyUIPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->method_count, 2);
    EXPECT_EQ(panel->field_count, 2);
    EXPECT_EQ(panel->methods, nullptr);
    EXPECT_EQ(panel->fields, nullptr);
    EXPECT_FALSE(panel->initialized);
    // The size is known before initialisation and must equal that of the C++ struct, because other
    // tests lay such structs over object pointers to read the fields.
    EXPECT_EQ(panel->instance_size, sizeof(runtime::GameEnergyUIPanelFields));

    ASSERT_TRUE(Class_Init(panel));
    // Kept to compare after the second Class_Init: the table must be the same one, or pointers
    // into it that a caller took earlier would no longer belong to the class.
    const MethodInfo** methods = panel->methods;
    ASSERT_NE(methods, nullptr);
    EXPECT_TRUE(panel->initialized);
    EXPECT_TRUE(panel->initialized_and_no_error);
    EXPECT_FALSE(panel->init_pending);
    ASSERT_TRUE(Class_Init(panel));
    EXPECT_EQ(panel->methods, methods);
    EXPECT_TRUE(panel->parent->initialized) << "the parent is initialised first";
}

// Each half takes a different class, since the first call initialises the one it is given and
// leaves no null table to observe. The assertion that methods is still null is what gives the
// later check its meaning.
TEST_F(SimRuntimeClasses, LookupsAndIteratorsInitialiseTheClassThemselves) {
    Il2CppClass* counter = runtime::findClass(game(), "", "GameEnergyCounter");
    ASSERT_EQ(counter->methods, nullptr);
    void* iter = nullptr;
    EXPECT_STREQ(Sim_class_get_methods(counter, &iter)->name, ".ctor");
    EXPECT_NE(counter->methods, nullptr);

    // The lookup by name has to build the table before it can search it; if it searched as it
    // found the class, set_fillAmount would be reported missing.
    Il2CppClass* image = runtime::findClass(ui(), "UnityEngine.UI", "Image");
    ASSERT_EQ(image->methods, nullptr);
    EXPECT_NE(Sim_class_get_method_from_name(image, "set_fillAmount", 1), nullptr);
    EXPECT_NE(image->methods, nullptr);
}

// The method table is filled before the initialiser fails, so the methods
// are listed and found; the other tables stay empty.
TEST_F(SimRuntimeClasses, AClassWhoseInitialisationFailsStillListsItsMethods) {
    Il2CppClass* broken = runtime::findClass(game(), "", "BrokenPlugin");
    EXPECT_EQ(broken->methods, nullptr) << "nothing is built before the first initialisation";
    // The device's Class::Init answers true whatever happened.
    EXPECT_TRUE(Class_Init(broken));
    // Kept so that the second attempt can be shown to leave the same table in place.
    const MethodInfo** methods = broken->methods;
    ASSERT_NE(methods, nullptr);
    EXPECT_TRUE(Class_Init(broken));
    EXPECT_EQ(broken->methods, methods) << "a second attempt builds nothing again";
    EXPECT_EQ(broken->method_count, 2);
    EXPECT_STREQ(methods[0]->name, "Awake");
    EXPECT_EQ(methods[0]->klass, broken);
    EXPECT_NE(methods[0]->methodPointer, nullptr);
    // Class_Init returned true, so the failure has to be read from the class: the error flag is
    // set, both initialized flags are clear and init_pending stays set. A caller that trusts the
    // return value would go on with a class whose other tables are empty.
    EXPECT_TRUE(broken->has_initialization_error);
    EXPECT_FALSE(broken->initialized);
    EXPECT_FALSE(broken->initialized_and_no_error);
    EXPECT_TRUE(broken->init_pending) << "a failed initialisation stays pending";
    EXPECT_EQ(namesOf([&](void** iter) { return Sim_class_get_methods(broken, iter); }),
              (std::vector<std::string>{"Awake", "OnEnable", "(cursor kept)"}));
    EXPECT_EQ(Sim_class_get_method_from_name(broken, "OnEnable", 0), methods[1]);
    // Found in the parent chain as well.
    EXPECT_EQ(Sim_class_get_method_from_name(broken, "GetHashCode", 0)->klass, il2cpp_defaults.object_class);
    // The class holds its exception through a GC handle, not a pointer, so the object is fetched
    // from the handle before it is formatted as type name, colon and message.
    auto* error =
        reinterpret_cast<Il2CppException*>(Sim_gchandle_get_target(broken->initializationExceptionGCHandle));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(formatted(error),
              "System.TypeLoadException: Could not load file or assembly 'Plugin.Native, "
              "Version=1.0.0.0, Culture=neutral, PublicKeyToken=null' or one of its dependencies.");
}

// The expected lists also fix the order, which is that of the table; code that indexes methods[]
// or events[] directly depends on it.
TEST_F(SimRuntimeClasses, IteratorsWalkEachTableFromANullCursorToNull) {
    Il2CppClass* counter = classNamed(game(), "", "GameEnergyCounter");
    EXPECT_EQ(namesOf([&](void** iter) { return Sim_class_get_methods(counter, iter); }),
              (std::vector<std::string>{".ctor", "Update", "get_energy", "add_onFrame", "remove_onFrame",
                                        "(cursor kept)"}));
    EXPECT_EQ(namesOf([&](void** iter) { return Sim_class_get_fields(counter, iter); }),
              (std::vector<std::string>{"energy", "frameCount", "onFrame", "(cursor kept)"}));
    EXPECT_EQ(namesOf([&](void** iter) { return Sim_class_get_properties(counter, iter); }),
              (std::vector<std::string>{"currentEnergy", "(cursor kept)"}));
    EXPECT_EQ(namesOf([&](void** iter) { return Sim_class_get_events(counter, iter); }),
              (std::vector<std::string>{"onFrame", "(cursor kept)"}));
    // Nested types are listed by their outer class, and the name is the short one, "Inner",
    // without the outer name in front.
    Il2CppClass* outer = classNamed(game(), "Levels", "Outer");
    EXPECT_EQ(namesOf([&](void** iter) { return Sim_class_get_nested_types(outer, iter); }),
              (std::vector<std::string>{"Inner", "(cursor kept)"}));
    // No members: null at once, the cursor left null.
    Il2CppClass* items = classNamed(game(), "Inventory", "Item9");
    EXPECT_EQ(namesOf([&](void** iter) { return Sim_class_get_events(items, iter); }),
              (std::vector<std::string>{"(no cursor)"}));
    void* iter = nullptr;
    // A null class and a null cursor pointer both give null, so a loop over a class that was not
    // found ends at once.
    EXPECT_EQ(Sim_class_get_methods(nullptr, &iter), nullptr);
    EXPECT_EQ(Sim_class_get_methods(counter, nullptr), nullptr);

    // An event links to the same accessors that the method table lists: add and remove point at
    // MethodInfo entries, and eventType leads to the delegate class. The table can be read
    // directly because the iterators above have already filled it.
    const EventInfo* event = counter->events;
    EXPECT_STREQ(event->add->name, "add_onFrame");
    EXPECT_STREQ(event->remove->name, "remove_onFrame");
    EXPECT_EQ(Sim_class_from_il2cpp_type(event->eventType), runtime::findClass(corlib(), "System", "Action"));
    EXPECT_STREQ(Sim_class_get_property_from_name(counter, "currentEnergy")->get->name, "get_energy");
}

TEST_F(SimRuntimeClasses, MethodAndFieldLookupsSearchTheParentChain) {
    Il2CppClass* boss = classNamed(game(), "", "BossEnergyCounter");
    Il2CppClass* counter = classNamed(game(), "", "GameEnergyCounter");
    // BossEnergyCounter does not declare Update, so the search goes on to its parent and returns
    // the parent's own MethodInfo. Its klass is therefore the declaring class and not the one that
    // was asked.
    const MethodInfo* update = method(boss, "Update", 0);
    EXPECT_EQ(update->klass, counter);
    EXPECT_EQ(update, method(counter, "Update", 0));
    // The argument count must match exactly, so asking for one argument misses the Update that
    // takes none. A count of -1 accepts whatever count the method has, but the name must still
    // match.
    EXPECT_EQ(Sim_class_get_method_from_name(boss, "Update", 1), nullptr);
    EXPECT_EQ(Sim_class_get_method_from_name(boss, "Update", -1), update);
    EXPECT_EQ(Sim_class_get_method_from_name(boss, "Missing", -1), nullptr);
    // A null name or a null class gives null, so the result of a failed class lookup can be passed
    // on and checked once at the end.
    EXPECT_EQ(Sim_class_get_method_from_name(boss, nullptr, 0), nullptr);
    EXPECT_EQ(Sim_class_get_method_from_name(nullptr, "Update", 0), nullptr);
    // Object's methods at the root of the chain.
    EXPECT_EQ(method(boss, "GetHashCode", 0)->klass, il2cpp_defaults.object_class);

    Il2CppClass* image = classNamed(ui(), "UnityEngine.UI", "Image");
    // The field is declared six levels above Image, in UnityEngine.Object. The FieldInfo's parent
    // is the declaring class, as klass is for a method.
    FieldInfo* cached = field(image, "m_CachedPtr");
    EXPECT_STREQ(cached->parent->name, "Object");
    EXPECT_STREQ(cached->parent->namespaze, "UnityEngine");
    // Offsets count from the start of the object, header included, which is why they equal
    // offsetof in structs that are laid directly over the object pointer.
    EXPECT_EQ(cached->offset, static_cast<int32_t>(offsetof(runtime::UnityObjectFields, m_CachedPtr)));
    FieldInfo* colour = field(image, "m_Color");
    EXPECT_STREQ(colour->parent->name, "Graphic");
    EXPECT_EQ(colour->offset, static_cast<int32_t>(offsetof(runtime::GraphicFields, m_Color)));
    EXPECT_EQ(Sim_class_from_il2cpp_type(colour->type), classNamed(coreModule(), "UnityEngine", "Color"));
    EXPECT_EQ(field(image, "material")->offset,
              static_cast<int32_t>(offsetof(runtime::ImageFields, material)));
    EXPECT_EQ(Sim_class_get_field_from_name(image, "m_Missing"), nullptr);

    // Two overloads of one name and count, in the order of the method table.
    Il2CppClass* overloads = classNamed(game(), "", "Overloads");
    // A lookup by name and count cannot tell the two Pick methods apart. Walking the table can:
    // index 0 is .ctor, and indices 1 and 2 are the overloads, told apart below by the type of
    // their first parameter, Int32 and Object.
    EXPECT_EQ(
        namesOf([&](void** iter) { return Sim_class_get_methods(overloads, iter); }),
        (std::vector<std::string>{".ctor", "Pick", "Pick", "PickNote", "Echo", "TryPick", "(cursor kept)"}));
    EXPECT_EQ(Sim_class_from_il2cpp_type(overloads->methods[1]->parameters[0].parameter_type),
              il2cpp_defaults.int32_class);
    EXPECT_EQ(Sim_class_from_il2cpp_type(overloads->methods[2]->parameters[0].parameter_type),
              il2cpp_defaults.object_class);
}

TEST_F(SimRuntimeClasses, TheGameClassesDeriveFromTheEngineClasses) {
    Il2CppClass* image = classNamed(ui(), "UnityEngine.UI", "Image");
    std::vector<std::string> chain;
    // The walk ends by itself, because System.Object has no parent and Sim_class_get_parent
    // returns null for it.
    for (Il2CppClass* klass = image; klass; klass = Sim_class_get_parent(klass))
        chain.push_back(runtime::classFullName(klass));
    EXPECT_EQ(chain, (std::vector<std::string>{"UnityEngine.UI.Image", "UnityEngine.UI.MaskableGraphic",
                                               "UnityEngine.UI.Graphic", "UnityEngine.MonoBehaviour",
                                               "UnityEngine.Behaviour", "UnityEngine.Component",
                                               "UnityEngine.Object", "System.Object"}));
    Il2CppClass* monoBehaviour = classNamed(coreModule(), "UnityEngine", "MonoBehaviour");
    EXPECT_EQ(classNamed(game(), "", "GameEnergyUIPanel")->parent, monoBehaviour);
    // The first argument is the class asked about and the second its supposed ancestor. The false
    // leaves interfaces out of the test.
    EXPECT_TRUE(Sim_class_is_subclass_of(image, monoBehaviour, false));
    EXPECT_FALSE(Sim_class_is_subclass_of(monoBehaviour, image, false));
    EXPECT_TRUE(Sim_class_has_parent(image, monoBehaviour));
    // The order is the reverse of is_subclass_of: the target comes first, then the class whose
    // objects would be assigned to it. Swapping them turns true into false, as the next check
    // shows.
    EXPECT_TRUE(Sim_class_is_assignable_from(monoBehaviour, image));
    EXPECT_FALSE(Sim_class_is_assignable_from(image, monoBehaviour));
    EXPECT_TRUE(Sim_class_is_assignable_from(il2cpp_defaults.object_class, image));
    // typeHierarchy is read directly below, so the class has to be initialised first.
    Class_Init(image);
    ASSERT_NE(image->typeHierarchy, nullptr);
    // The table runs from the root down: System.Object at index 0 and the class itself at depth -
    // 1. The chain above has eight classes, so Image is at index 7.
    EXPECT_EQ(image->typeHierarchyDepth, 8);
    EXPECT_EQ(image->typeHierarchy[0], il2cpp_defaults.object_class);
    EXPECT_EQ(image->typeHierarchy[7], image);
}

TEST_F(SimRuntimeClasses, GenericInstancesImplementTheirInflatedInterfaces) {
    Il2CppClass* list = builtListOfInt();
    ASSERT_NE(list, nullptr);
    // The full type names are collected instead of the short ones, because the type argument, here
    // System.Int32, is what shows that the interfaces were inflated.
    std::vector<std::string> interfaces;
    void* iter = nullptr;
    while (Il2CppClass* interface = Sim_class_get_interfaces(list, &iter))
        interfaces.push_back(Sim_type_get_name(&interface->byval_arg));
    EXPECT_EQ(interfaces, (std::vector<std::string>{"System.Collections.Generic.ICollection<System.Int32>",
                                                    "System.Collections.Generic.IEnumerable<System.Int32>"}));
    Il2CppClass* collection = list->implementedInterfaces[0];
    EXPECT_TRUE(collection->flags & TYPE_ATTRIBUTE_INTERFACE);
    EXPECT_TRUE(Sim_class_is_interface(collection));
    EXPECT_TRUE(Sim_class_is_assignable_from(collection, list));
    // The interface has an interface of its own, and asking for it must lead to the very class
    // that the list holds. Type checks compare class pointers, so a second class for the same
    // instance would make equal types look different.
    void* cursor = nullptr;
    Il2CppClass* enumerable = Sim_class_get_interfaces(collection, &cursor);
    ASSERT_NE(enumerable, nullptr);
    EXPECT_EQ(enumerable, list->implementedInterfaces[1]) << "one class per instance";
    EXPECT_TRUE(Sim_class_is_assignable_from(enumerable, collection));
    EXPECT_FALSE(Sim_class_is_assignable_from(collection, il2cpp_defaults.string_class));

    // Members of the instance carry the argument in place of T.
    FieldInfo* items = field(list, "_items");
    EXPECT_STREQ(Sim_type_get_name(items->type), "System.Int32[]");
    // The inflated method has Int32 where the definition has T, while genericMethod leads back to
    // the method of the open List`1. That class has a null generic_class, as it is a definition
    // and not an instance.
    const MethodInfo* add = method(list, "Add", 1);
    EXPECT_EQ(Sim_class_from_il2cpp_type(add->parameters[0].parameter_type), il2cpp_defaults.int32_class);
    EXPECT_TRUE(add->is_inflated);
    ASSERT_NE(add->genericMethod, nullptr);
    EXPECT_EQ(add->genericMethod->methodDefinition->klass->generic_class, nullptr);
    // A method that is found is not always one that can be called: Add on this list has no code,
    // though get_Count on the same list has. Callers must test methodPointer before they use it.
    EXPECT_EQ(add->methodPointer, nullptr) << "shared code serves reference types only";
    EXPECT_NE(method(list, "get_Count", 0)->methodPointer, nullptr);
}

TEST_F(SimRuntimeClasses, ValueTypesEnumsAndLayouts) {
    Il2CppClass* colour = classNamed(coreModule(), "UnityEngine", "Color");
    EXPECT_TRUE(Sim_class_is_valuetype(colour));
    EXPECT_EQ(colour->byval_arg.type, IL2CPP_TYPE_VALUETYPE);
    // A boxed size: 16 bytes of object header and four floats of 4 bytes make 32.
    // Sim_class_value_size leaves the header out and gives 16, which is the size to use for a
    // buffer or an array element.
    EXPECT_EQ(Sim_class_instance_size(colour), 32);
    uint32_t alignment = 0;
    EXPECT_EQ(Sim_class_value_size(colour, &alignment), 16);
    EXPECT_EQ(alignment, 4u);
    EXPECT_TRUE(Sim_class_is_blittable(colour));
    EXPECT_EQ(Sim_class_get_parent(colour), il2cpp_defaults.value_type_class);

    Il2CppClass* note = classNamed(game(), "", "NoteType");
    EXPECT_TRUE(Sim_class_is_enum(note));
    // The element class of an enum is the integer type under it, whereas a plain struct such as
    // Color is its own element class. The size follows from that: 16 for the header and 4 for the
    // Int32 make 20.
    EXPECT_EQ(Sim_class_get_element_class(note), il2cpp_defaults.int32_class);
    EXPECT_EQ(Sim_class_from_il2cpp_type(Sim_class_enum_basetype(note)), il2cpp_defaults.int32_class);
    EXPECT_EQ(Sim_class_instance_size(note), 20);
    // Starts at 0 so that reading 3 proves the constant was written. Bomb is a literal, yet the
    // ordinary static read works on it.
    int32_t bomb = 0;
    Sim_field_static_get_value(field(note, "Bomb"), &bomb);
    EXPECT_EQ(bomb, 3);
    EXPECT_TRUE(Sim_field_get_flags(field(note, "Bomb")) & FIELD_ATTRIBUTE_LITERAL);

    // The sizes are not rounded up to an alignment: a Boolean is 16 + 1 = 17 and an Int32 16 + 4 =
    // 20, while the native integer is 16 + 8 = 24.
    EXPECT_EQ(Sim_class_instance_size(il2cpp_defaults.int32_class), 20);
    EXPECT_EQ(Sim_class_instance_size(il2cpp_defaults.boolean_class), 17);
    EXPECT_EQ(Sim_class_instance_size(il2cpp_defaults.int_class), 24);
    EXPECT_EQ(Sim_class_get_element_class(colour), colour);
}

// The set operations store a reference-typed field's value argument itself,
// and copy every other value from where the argument points.
TEST_F(SimRuntimeClasses, SetValueStoresAReferenceItselfAndCopiesAValue) {
    Il2CppClass* panelClass = classNamed(game(), "", "GameEnergyUIPanel");
    Il2CppClass* imageClass = classNamed(ui(), "UnityEngine.UI", "Image");
    Il2CppClass* session = classNamed(game(), "", "GameSession");
    Sim_runtime_class_init(session); // its static constructor would overwrite what is stored below
    // The list classes are taken from the types of the fields, so the objects made from them are
    // exactly the generic instances that the fields declare.
    Il2CppClass* listOfString = Sim_class_from_il2cpp_type(field(session, "names")->type);
    Il2CppClass* listOfInt = Sim_class_from_il2cpp_type(field(session, "scores")->type);
    Il2CppObject* panel = Sim_object_new(panelClass);
    Il2CppObject* bar = Sim_object_new(imageClass);
    Il2CppObject* material = Sim_object_new(classNamed(coreModule(), "UnityEngine", "Material"));
    Il2CppObject* names = Sim_object_new(listOfString);
    Il2CppObject* scores = Sim_object_new(listOfInt);
    Il2CppObject* exception = Sim_object_new(il2cpp_defaults.exception_class);
    Il2CppArray* strings = Sim_array_new(il2cpp_defaults.string_class, 2);
    Il2CppString* title = Sim_string_new("Night Run");
    Il2CppObject* pointerBox = Sim_object_new(il2cpp_defaults.int_class);
    // Just a bit pattern to store and read back; nothing dereferences it.
    auto* address = reinterpret_cast<void*>(uintptr_t{0x1234});

    struct Case {
        const char* what;
        Il2CppObject* object; // null: the static form
        FieldInfo* field;
        // Handed to the setter as it is. For these fields it is the reference or pointer itself,
        // not the address of a variable that holds it.
        void* value;
    };
    // The order of the first two cases matters: _energyBar holds bar before null is stored, so
    // reading null back shows that the field was cleared. The pointer case belongs here because
    // m_value is stored like a reference, although the class around it is a value type.
    const Case references[] = {
        {"a class", panel, field(panelClass, "_energyBar"), bar},
        {"a class, cleared", panel, field(panelClass, "_energyBar"), nullptr},
        {"an engine class", bar, field(imageClass, "material"), material},
        {"an array", names, field(listOfString, "_items"), strings},
        {"an object", exception, field(il2cpp_defaults.exception_class, "_data"), title},
        {"a generic instance of a class over a class", nullptr, field(session, "names"), names},
        {"a generic instance of a class over a value type", nullptr, field(session, "scores"), scores},
        {"a static string", nullptr, field(session, "title"), title},
        {"a pointer", pointerBox, field(il2cpp_defaults.int_class, "m_value"), address},
    };
    for (const Case& c : references) {
        if (c.object)
            Sim_field_set_value(c.object, c.field, c.value);
        else
            Sim_field_static_set_value(c.field, c.value);
        // The getter takes the address of a variable even for references, unlike the setter. The
        // filler value makes a getter that writes nothing fail, above all in the case where null
        // is expected.
        void* stored = reinterpret_cast<void*>(uintptr_t{0x5A5A});
        if (c.object)
            Sim_field_get_value(c.object, c.field, &stored);
        else
            Sim_field_static_get_value(c.field, &stored);
        EXPECT_EQ(stored, c.value) << c.what;
    }
    // Read through the C++ struct, so that a setter and a getter agreeing on the same wrong offset
    // would still be noticed.
    EXPECT_EQ(reinterpret_cast<runtime::ImageFields*>(bar)->material, material);
    // For a reference field the boxed read returns the stored object itself, so the pointers must
    // be equal.
    EXPECT_EQ(Sim_field_get_value_object(field(session, "title"), nullptr), &title->object);

    // Values: copied from the argument, zeros for a null argument.
    Il2CppClass* counterClass = classNamed(game(), "", "GameEnergyCounter");
    Il2CppObject* counter = Sim_object_new(counterClass);
    float energy = 0.75f;
    runtime::ManagedColor colour = {0.25f, 0.5f, 0.75f, 1.0f};
    // This field is a native integer held as a value type, so its setter needs the address of the
    // number. That is the opposite of the pointer field above, whose argument was the value
    // itself.
    intptr_t engineObject = 0x77;
    int32_t count = 41;
    struct ValueCase {
        const char* what;
        Il2CppObject* object;
        FieldInfo* field;
        const void* value; // null: zeros expected
        size_t size;
    };
    // The three null cases come after cases that gave the same fields other values, such as 41 for
    // instanceCount. The zeros read back must therefore have been written by the call and cannot
    // be left from allocation.
    const ValueCase values[] = {
        {"a float", counter, field(counterClass, "energy"), &energy, sizeof energy},
        {"a struct", bar, field(imageClass, "m_Color"), &colour, sizeof colour},
        {"a native integer", bar, field(imageClass, "m_CachedPtr"), &engineObject, sizeof engineObject},
        {"a static integer", nullptr, field(session, "instanceCount"), &count, sizeof count},
        {"a float, from null", counter, field(counterClass, "energy"), nullptr, sizeof energy},
        {"a struct, from null", bar, field(imageClass, "m_Color"), nullptr, sizeof colour},
        {"a static integer, from null", nullptr, field(session, "instanceCount"), nullptr, sizeof count},
    };
    for (const ValueCase& c : values) {
        // Filled with zeros and overwritten when there is a value, so for a null argument it
        // already holds what the field should contain.
        std::vector<uint8_t> source(c.size, 0);
        if (c.value) std::memcpy(source.data(), c.value, c.size);
        if (c.object)
            Sim_field_set_value(c.object, c.field, const_cast<void*>(c.value));
        else
            Sim_field_static_set_value(c.field, const_cast<void*>(c.value));
        // Filled with 0xEE so that each byte the getter fails to write differs from the expected
        // bytes, zeros included.
        std::vector<uint8_t> stored(c.size, 0xEE);
        if (c.object)
            Sim_field_get_value(c.object, c.field, stored.data());
        else
            Sim_field_static_get_value(c.field, stored.data());
        EXPECT_EQ(stored, source) << c.what;
    }
    // Stored again, because the null case in the table left this field at zero.
    Sim_field_set_value(counter, field(counterClass, "energy"), &energy);
    EXPECT_EQ(reinterpret_cast<runtime::GameEnergyCounterFields*>(counter)->energy, 0.75f);
    // The field comes first and the object second here, the reverse of Sim_field_get_value. The
    // result is a new Single object, and unboxing gives the address of its float.
    Il2CppObject* boxed = Sim_field_get_value_object(field(counterClass, "energy"), counter);
    EXPECT_EQ(boxed->klass, il2cpp_defaults.single_class);
    EXPECT_EQ(*static_cast<float*>(Sim_object_unbox(boxed)), 0.75f);
    // This setter takes the field's value as an object, and for a reference field it stores that
    // object.
    Sim_field_set_value_object(panel, field(panelClass, "_energyBar"), bar);
    EXPECT_EQ(reinterpret_cast<runtime::GameEnergyUIPanelFields*>(panel)->_energyBar, bar);
}

// As on the device: a parameter without a name has "", never null.
TEST_F(SimRuntimeClasses, ParameterNamesAreNeverNull) {
    // Parameters are numbered from 0, so the nameless one, index 1, is the second.
    const MethodInfo* tryPick = method(classNamed(game(), "", "Overloads"), "TryPick", 2);
    ASSERT_NE(Sim_method_get_param_name(tryPick, 1), nullptr);
    EXPECT_STREQ(Sim_method_get_param_name(tryPick, 1), "");
    EXPECT_STREQ(Sim_method_get_param_name(tryPick, 0), "value");
}

// Static data starts zeroed (constants aside, which come from the metadata);
// the typed static forms do not run the static constructor, the boxed read
// and runtime_class_init do, once.
TEST_F(SimRuntimeClasses, StaticsGetTheirInitialValuesFromTheStaticConstructor) {
    Il2CppClass* session = classNamed(game(), "", "GameSession");
    // Starts at -1 so that the 0 read back is known to come from the static data.
    float multiplier = -1;
    Sim_field_static_get_value(field(session, "scoreMultiplier"), &multiplier);
    EXPECT_EQ(multiplier, 0.0f);
    int32_t maxPlayers = 0;
    Sim_field_static_get_value(field(session, "MaxPlayers"), &maxPlayers);
    EXPECT_EQ(maxPlayers, 4);
    // Neither read above started the constructor. Without this check, the values seen later could
    // not be put down to the boxed read.
    EXPECT_FALSE(session->cctor_started);
    // Written before the constructor has run, so it is lost later: the field goes from 0 to 2.5,
    // then to 1.5 when the constructor assigns its own value. After that a second 2.5 stays,
    // because the constructor does not run again.
    float written = 2.5f;
    Sim_field_static_set_value(field(session, "scoreMultiplier"), &written);

    // The boxed read runs the constructor, which assigns its values over what was written.
    EXPECT_EQ(text(Sim_field_get_value_object(field(session, "title"), nullptr)), "Emberline");
    EXPECT_TRUE(session->cctor_started && session->cctor_finished);
    Sim_field_static_get_value(field(session, "scoreMultiplier"), &multiplier);
    EXPECT_EQ(multiplier, 1.5f);
    // Once only.
    Sim_field_static_set_value(field(session, "scoreMultiplier"), &written);
    Sim_runtime_class_init(session);
    Sim_field_static_get_value(field(session, "scoreMultiplier"), &multiplier);
    EXPECT_EQ(multiplier, 2.5f);

    // A static field is read by the boxed form whatever the object.
    Il2CppObject* anObject = Sim_object_new(il2cpp_defaults.object_class);
    EXPECT_EQ(text(Sim_field_get_value_object(field(session, "title"), anObject)), "Emberline");
    EXPECT_TRUE(Sim_field_get_flags(field(session, "instanceCount")) & FIELD_ATTRIBUTE_STATIC);
    // A static reference that is still null comes back as null, even though the constructor has
    // finished, so the boxed result must be checked before use.
    EXPECT_EQ(Sim_field_get_value_object(field(session, "names"), nullptr), nullptr);

    // runtime_class_init and a new object run it too.
    Il2CppClass* buildInfo = classNamed(game(), "", "BuildInfo");
    int32_t origin = -1;
    Sim_field_static_get_value(field(buildInfo, "origin"), &origin);
    EXPECT_EQ(origin, 0);
    Sim_runtime_class_init(buildInfo);
    Sim_field_static_get_value(field(buildInfo, "origin"), &origin);
    EXPECT_EQ(origin, 2);
}

// The device takes these calls without a check and reads or writes at the
// wrong place; here each ends the process with a line naming the call.
TEST_F(SimRuntimeClasses, FieldCallsTheDeviceDoesNotGuardEndTheProcess) {
    prepareDeathTests();
    Il2CppClass* session = classNamed(game(), "", "GameSession");
    Il2CppClass* counterClass = classNamed(game(), "", "GameEnergyCounter");
    FieldInfo* staticField = field(session, "instanceCount");
    FieldInfo* instanceField = field(counterClass, "energy");
    // A real object of the class, so that the cases which pass it fail for the field or the buffer
    // and not for the object.
    Il2CppObject* counter = Sim_object_new(counterClass);
    int32_t value = 3;
    struct Case {
        // Wrapped in a function so that building the table runs nothing; the call is made inside
        // EXPECT_DEATH.
        std::function<void()> call;
        std::string message;
    };
    // Each message gives the il2cpp_ name of the call and, where there is a field, its class and
    // name. A null buffer is fatal for a read, whereas a null value given to a setter is allowed
    // and stores null or zeros. A null object is fatal for an instance field, but is the usual
    // argument when a static field is read boxed.
    const Case cases[] = {
        {[&] { Sim_field_set_value(counter, staticField, &value); },
         "IL2CPP: fatal: il2cpp_field_set_value: GameSession.instanceCount is a static field"},
        {[&] { Sim_field_get_value(counter, staticField, &value); },
         "IL2CPP: fatal: il2cpp_field_get_value: GameSession.instanceCount is a static field"},
        {[&] { Sim_field_static_set_value(instanceField, &value); },
         "IL2CPP: fatal: il2cpp_field_static_set_value: GameEnergyCounter.energy is an instance field"},
        {[&] { Sim_field_static_get_value(instanceField, &value); },
         "IL2CPP: fatal: il2cpp_field_static_get_value: GameEnergyCounter.energy is an instance field"},
        {[&] { Sim_field_set_value(nullptr, instanceField, &value); },
         "IL2CPP: fatal: il2cpp_field_set_value: null object for the instance field "
         "GameEnergyCounter.energy"},
        {[&] { Sim_field_get_value(nullptr, instanceField, &value); },
         "IL2CPP: fatal: il2cpp_field_get_value: null object for the instance field "
         "GameEnergyCounter.energy"},
        {[&] { Sim_field_get_value_object(instanceField, nullptr); },
         "IL2CPP: fatal: il2cpp_field_get_value_object: null object for the instance field "
         "GameEnergyCounter.energy"},
        {[&] { Sim_field_set_value_object(counter, staticField, nullptr); },
         "IL2CPP: fatal: il2cpp_field_set_value_object: GameSession.instanceCount is a static field"},
        {[&] { Sim_field_get_value(counter, instanceField, nullptr); },
         "IL2CPP: fatal: il2cpp_field_get_value: null value buffer for GameEnergyCounter.energy"},
        {[&] { Sim_field_set_value(counter, nullptr, &value); },
         "IL2CPP: fatal: il2cpp_field_set_value: null field"},
    };
    // EXPECT_DEATH matches a pattern, and these messages contain dots, so they go through
    // literally() to be taken as plain text.
    for (const Case& c : cases)
        EXPECT_DEATH(c.call(), literally(c.message)) << c.message;
    // Nothing was written in this process.
    int32_t count = -1;
    Sim_field_static_get_value(staticField, &count);
    EXPECT_EQ(count, 0);
}

TEST_F(SimRuntimeClasses, BoxingCopiesTheValueAfterTheHeader) {
    Il2CppClass* colour = classNamed(coreModule(), "UnityEngine", "Color");
    runtime::ManagedColor value = {0.25f, 0.5f, 0.75f, 1.0f};
    Il2CppObject* box = Sim_value_box(colour, &value);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->klass, colour);
    // The value starts right after the 16-byte header, so unboxing is pointer arithmetic and
    // copies nothing. The pointer is good for as long as the box lives.
    EXPECT_EQ(Sim_object_unbox(box), reinterpret_cast<char*>(box) + sizeof(Il2CppObject));
    auto* boxed = static_cast<runtime::ManagedColor*>(Sim_object_unbox(box));
    EXPECT_EQ(boxed->g, 0.5f);
    // Changing the source after boxing must leave the box as it was, because the box holds its own
    // copy.
    value.g = 0;
    EXPECT_EQ(boxed->g, 0.5f);
    EXPECT_EQ(Sim_object_get_size(box), 32u);
    // A reference "box" is the reference.
    Il2CppObject* string = &Sim_string_new("x")->object;
    // The argument is the address of the variable, as for a value type, and the reference found
    // there is returned. The field setters differ: they take the reference itself.
    EXPECT_EQ(Sim_value_box(il2cpp_defaults.string_class, &string), string);
}

TEST_F(SimRuntimeClasses, ArraysOfAnElementClass) {
    Il2CppClass* ints = Sim_array_class_get(il2cpp_defaults.int32_class, 1);
    ASSERT_NE(ints, nullptr);
    // Asking twice gives the same class, which code that compares klass pointers relies on.
    EXPECT_EQ(Sim_array_class_get(il2cpp_defaults.int32_class, 1), ints);
    EXPECT_STREQ(ints->name, "Int32[]");
    EXPECT_EQ(ints->rank, 1);
    EXPECT_EQ(ints->byval_arg.type, IL2CPP_TYPE_SZARRAY);
    EXPECT_EQ(Sim_class_get_element_class(ints), il2cpp_defaults.int32_class);
    EXPECT_EQ(Sim_class_get_parent(ints), il2cpp_defaults.array_class);
    EXPECT_EQ(Sim_array_element_size(ints), 4);
    EXPECT_EQ(Sim_class_from_il2cpp_type(&ints->byval_arg), ints);

    Il2CppClass* types = Sim_array_class_get(il2cpp_defaults.systemtype_class, 1);
    // Elements of a reference type are pointers of 8 bytes, however large the objects are.
    EXPECT_EQ(Sim_array_element_size(types), 8);
    // Sim_array_new takes the element class and finds the array class itself, while
    // Sim_array_new_specific takes the array class. Mixing them up gives the bare header described
    // below.
    EXPECT_EQ(Sim_array_new(il2cpp_defaults.systemtype_class, 2)->obj.klass, types);
    EXPECT_EQ(Sim_array_new_specific(nullptr, 2), nullptr);

    // Sized by the class's element size, which only array classes have: given
    // the element class itself, a bare header whose length says n.
    const long page = sysconf(_SC_PAGESIZE);
    struct Case {
        Il2CppClass* klass;
        il2cpp_array_size_t length;
        uint32_t byteLength;
    };
    // The byte length is the length times the element size: 5 * 4 = 20, 3 * 8 = 24 and, for Color,
    // 2 * 16 = 32, since elements have no header. The last two rows pass an element class, so they
    // keep their length but have no bytes.
    const Case cases[] = {
        {ints, 5, 20},
        {ints, 0, 0},
        {types, 3, 24},
        {Sim_array_class_get(classNamed(coreModule(), "UnityEngine", "Color"), 1), 2, 32},
        {il2cpp_defaults.systemtype_class, 3, 0},
        {il2cpp_defaults.int32_class, 4, 0},
    };
    for (const Case& c : cases) {
        Il2CppArray* array = Sim_array_new_specific(c.klass, c.length);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->obj.klass, c.klass) << c.klass->name;
        EXPECT_EQ(Sim_array_length(array), c.length) << c.klass->name;
        EXPECT_EQ(Sim_array_get_byte_length(array), c.byteLength) << c.klass->name;
        EXPECT_EQ(array->bounds, nullptr);
        // The object ends within eight bytes of a page end: the next page is
        // the guard.
        auto end = reinterpret_cast<uintptr_t>(array) + sizeof(Il2CppArray) + c.byteLength;
        EXPECT_LT((page - end % page) % page, 8) << c.klass->name;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % 8, 0u);
    }
    Il2CppArray* five = Sim_array_new_specific(ints, 5);
    // The elements begin after the 32-byte array header. Index 4 covers bytes 48 to 51, the last
    // of the 52.
    reinterpret_cast<int32_t*>(reinterpret_cast<char*>(five) + 32)[4] = 7;
    Sim_gc_collect(0); // the last element is in bounds: the check passes

    // Two dimensions make an array of the general kind, with its own type code and a bounds table.
    // The one-dimensional arrays above have null bounds.
    Il2CppClass* grid = Sim_bounded_array_class_get(il2cpp_defaults.single_class, 2, false);
    EXPECT_STREQ(grid->name, "Single[,]");
    EXPECT_EQ(grid->byval_arg.type, IL2CPP_TYPE_ARRAY);
    il2cpp_array_size_t lengths[] = {2, 3};
    Il2CppArray* matrix = Sim_array_new_full(grid, lengths, nullptr);
    // max_length is the number of elements over all dimensions, 2 * 3 = 6; the length of a single
    // dimension has to be taken from bounds.
    EXPECT_EQ(matrix->max_length, 6u);
    ASSERT_NE(matrix->bounds, nullptr);
    EXPECT_EQ(matrix->bounds[1].length, 3u);
}

// An access past an array's end is caught: at once by the guard page, or,
// within the few bytes before it, at the next check point.
TEST_F(SimRuntimeClasses, AnAccessPastAnArraysEndEndsTheProcess) {
    prepareDeathTests();
    Il2CppClass* ints = Sim_array_class_get(il2cpp_defaults.int32_class, 1);
    Il2CppClass* types = Sim_array_class_get(il2cpp_defaults.systemtype_class, 1);
    Il2CppObject* type = Sim_type_get_object(&il2cpp_defaults.int32_class->byval_arg);
    // The vector holds pointers, so an index counts 8 bytes. The Int32 cases cast it first, to
    // make an index count 4.
    auto elements = [](Il2CppArray* array) { return reinterpret_cast<Il2CppArraySize*>(array)->vector; };
    struct Case {
        std::function<void()> access;
        std::string message;
    };
    // The reported distance runs from the end of the data to the address used: in Int32[5] the
    // data ends at byte 20 and element 6 starts at 24, hence 4. A bare header ends right at the
    // guard page, so even element 0 faults. The line break at the end of some messages proves that
    // no further note follows. The name given is il2cpp_array_new_specific even for an array made
    // by Sim_array_new.
    const Case cases[] = {
        // The element class where the array class was meant: its first element
        // lies past the bare header.
        {[&] { elements(Sim_array_new_specific(il2cpp_defaults.systemtype_class, 1))[0] = type; },
         "IL2CPP: fatal: il2cpp_array_new_specific: an access 0 bytes past the end of an array of "
         "System.Type, length 1 (not an array class: its elements take no room, the array is a bare header)"},
        {[&] { elements(Sim_array_new_specific(types, 2))[2] = type; },
         "IL2CPP: fatal: il2cpp_array_new_specific: an access 0 bytes past the end of an array of "
         "System.Type[], length 2\n"},
        {[&] {
             // The volatile variable keeps the read, whose result is not used, from being
             // optimised away.
             void* volatile read = elements(Sim_array_new(il2cpp_defaults.string_class, 1))[1];
             (void)read;
         },
         "IL2CPP: fatal: il2cpp_array_new_specific: an access 0 bytes past the end of an array of "
         "System.String[], length 1\n"},
        // Int32[5] ends four bytes before its guard page: element 5 is found
        // by the check, element 6 by the page.
        {[&] {
             // This write lands in the four spare bytes before the guard page, so it does not
             // fault. It has to be followed by a call that is a check point, or the process would
             // go on.
             reinterpret_cast<int32_t*>(elements(Sim_array_new_specific(ints, 5)))[5] = 1;
             Sim_gc_collect(0);
         },
         "IL2CPP: fatal: il2cpp_array_new_specific: a write 0 bytes past the end of an array of "
         "System.Int32[], length 5, found at the check point of il2cpp_gc_collect"},
        {[&] {
             reinterpret_cast<int32_t*>(elements(Sim_array_new_specific(ints, 5)))[5] = 1;
             // Allocating another array checks the earlier ones too, so the damage is found
             // although the new array is fine.
             Sim_array_new_specific(ints, 1);
         },
         "found at the check point of il2cpp_array_new_specific"},
        {[&] {
             reinterpret_cast<int32_t*>(elements(Sim_array_new_specific(ints, 5)))[5] = 1;
             // A normal exit is the last chance to find such a write, so it is a check point as
             // well.
             std::exit(0);
         },
         "found at the check point of exit"},
        {[&] { reinterpret_cast<int32_t*>(elements(Sim_array_new_specific(ints, 5)))[6] = 1; },
         "IL2CPP: fatal: il2cpp_array_new_specific: an access 4 bytes past the end of an array of "
         "System.Int32[], length 5\n"},
        // A length past the largest index: the device raises OverflowException.
        {[&] { Sim_array_new_specific(ints, il2cpp_array_size_t{0x80000000}); },
         "IL2CPP: fatal: il2cpp_array_new_specific: length 2147483648 is more than the largest array index"},
        {[&] {
             // The product of the two lengths is 2 to the power 64, which wraps to 0 in 64 bits
             // and would pass as an empty array. The expected message shows the largest 64-bit
             // number instead, so an overflowing product is reported and not wrapped.
             il2cpp_array_size_t wrapping[] = {il2cpp_array_size_t{1} << 32, il2cpp_array_size_t{1} << 32};
             Sim_array_new_full(Sim_bounded_array_class_get(il2cpp_defaults.single_class, 2, false), wrapping,
                                nullptr);
         },
         "IL2CPP: fatal: il2cpp_array_new_full: length 18446744073709551615 is more than the largest array "
         "index"},
    };
    // The messages contain brackets and dots that a pattern would interpret, hence literally().
    for (const Case& c : cases)
        EXPECT_DEATH(c.access(), literally(c.message)) << c.message;
}

TEST_F(SimRuntimeClasses, CustomAttributesOfClassesMethodsAndFields) {
    Il2CppClass* colour = classNamed(coreModule(), "UnityEngine", "Color");
    Il2CppClass* serializable = runtime::findClass(corlib(), "System", "SerializableAttribute");
    Il2CppClass* obsolete = runtime::findClass(corlib(), "System", "ObsoleteAttribute");
    Il2CppClass* attribute = il2cpp_defaults.attribute_class;
    Il2CppCustomAttrInfo* info = Sim_custom_attrs_from_class(colour);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->count, 1);
    // The info holds type indices into the metadata, not class pointers, so an index has to be
    // resolved before it can be compared with a class.
    EXPECT_EQ(MetadataCache_GetTypeInfoFromTypeIndex(info->typeIndices[0]), serializable);
    EXPECT_TRUE(Sim_custom_attrs_has_attr(info, serializable));
    EXPECT_TRUE(Sim_custom_attrs_has_attr(info, attribute)) << "by a base class";
    EXPECT_FALSE(Sim_custom_attrs_has_attr(info, obsolete));
    EXPECT_EQ(Sim_custom_attrs_get_attr(info, serializable)->klass, serializable);
    // Creates the attribute objects and returns them in an array, which is still read after the
    // lookup itself has been made.
    Il2CppArray* constructed = Sim_custom_attrs_construct(info);
    ASSERT_EQ(Sim_array_length(constructed), 1u);
    EXPECT_EQ(static_cast<Il2CppObject*>(reinterpret_cast<Il2CppArraySize*>(constructed)->vector[0])->klass,
              serializable);
    // The caller owns the info and frees it after its last use.
    Sim_custom_attrs_free(info);
    // A class without attributes gives null and not an info with a count of 0, so the result must
    // be checked before count is read.
    EXPECT_EQ(Sim_custom_attrs_from_class(classNamed(game(), "", "GameEnergyCounter")), nullptr);

    Il2CppClass* legacy = classNamed(game(), "", "LegacyEnergyBar");
    EXPECT_TRUE(Sim_class_has_attribute(legacy, obsolete));
    // The attribute is looked for on the method itself. GetInstanceID, found through the same
    // obsolete class, has none, so the mark on the class does not spread to its methods.
    EXPECT_TRUE(Sim_method_has_attribute(method(legacy, "Refresh", 0), obsolete));
    EXPECT_FALSE(Sim_method_has_attribute(method(legacy, "GetInstanceID", 0), obsolete));
    Il2CppClass* serializeField = runtime::findClass(coreModule(), "UnityEngine", "SerializeField");
    Il2CppClass* panel = classNamed(game(), "", "GameEnergyUIPanel");
    // Two fields of one class with different answers show that the attributes are looked up per
    // field.
    EXPECT_TRUE(Sim_field_has_attribute(field(panel, "_energyBar"), serializeField));
    EXPECT_FALSE(Sim_field_has_attribute(field(panel, "_energy"), serializeField));
}

TEST_F(SimRuntimeClasses, OneReflectionTypeObjectPerType) {
    Il2CppClass* panel = classNamed(game(), "", "GameEnergyUIPanel");
    Il2CppObject* type = Sim_type_get_object(&panel->byval_arg);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->klass, il2cpp_defaults.runtimetype_class);
    // The class's own type leads to the same object, so reflection types can be compared by
    // pointer.
    EXPECT_EQ(Sim_type_get_object(Sim_class_get_type(panel)), type);
    // The same type reached through the registration, with other attributes.
    EXPECT_EQ(Sim_type_get_object(s_Il2CppMetadataRegistration->types[panel->typeDefinition->byvalTypeIndex]),
              type);
    // this_arg is the by-reference form of the type, which is a type of its own and so gets its
    // own object.
    EXPECT_NE(Sim_type_get_object(&panel->this_arg), type);
    auto* reflection = reinterpret_cast<Il2CppReflectionType*>(type);
    // The reflection object points back at the class's byval_arg, and Sim_class_from_system_type
    // uses it to return to the class. A null type gives null.
    EXPECT_EQ(reflection->type, &panel->byval_arg);
    EXPECT_EQ(Sim_class_from_system_type(reflection), panel);
    EXPECT_EQ(Sim_class_from_system_type(nullptr), nullptr);
}

TEST_F(SimRuntimeClasses, GenericParametersHaveClassesOfTheirOwn) {
    Il2CppClass* listDefinition = classNamed(corlib(), "System.Collections.Generic", "List`1");
    const MethodInfo* add = method(listDefinition, "Add", 1);
    const Il2CppType* parameter = add->parameters[0].parameter_type;
    // In the open definition the parameter is still T, a type parameter of the class. In the list
    // of Int32 the same position holds Int32.
    EXPECT_EQ(parameter->type, IL2CPP_TYPE_VAR);
    Il2CppClass* t = Sim_class_from_il2cpp_type(parameter);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "T");
    EXPECT_EQ(t->byval_arg.type, IL2CPP_TYPE_VAR);
    // Asking again returns the same class, so T can be compared by pointer like an ordinary class.
    EXPECT_EQ(Sim_class_from_il2cpp_type(parameter), t);
}

} // namespace
} // namespace emberline::sim::testing
