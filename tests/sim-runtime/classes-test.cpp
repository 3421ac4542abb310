// Classes: lazy member tables, iteration, the parent chain, interfaces,
// fields and statics, boxing, arrays, attributes and reflection type objects.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "managed-structs.hpp"
#include "runtime-fixture.hpp"

namespace emberline::sim::testing {
namespace {

// Checks the class side of the runtime against the small game, engine and corlib images that the
// fixture starts. Tests on lazy building look a class up with findClass and inspect its raw fields
// before anything initialises it; the others fetch classes, methods and fields through the
// fixture's helpers and then compare what the Sim_ calls return with the structures behind them.
// Many comparisons are of pointer identity, because the runtime keeps one class per type and
// callers rely on that. The walks over member tables share one helper, which collects names until
// the iterator returns null and then adds a marker for the state of its cursor.
template <typename Next>
std::vector<std::string> namesOf(Next next) {
    std::vector<std::string> names;
    void* iter = nullptr;
    // The cursor starts null and belongs to the iterator, which advances it on each call and
    // signals the end with a null item.
    while (auto* item = next(&iter))
        names.push_back(item->name);
    // The last entry records whether the cursor was ever moved, so one vector comparison covers
    // both the names and the cursor. A table with the single event onFrame gives {"onFrame",
    // "(cursor kept)"}, while an empty table gives just {"(no cursor)"}.
    names.push_back(iter ? "(cursor kept)" : "(no cursor)");
    return names;
}

using SimRuntimeClasses = StartedRuntime;

TEST_F(SimRuntimeClasses, MemberTablesStayNullUntilTheClassIsInitialised) {
    Il2CppClass* panel = runtime::findClass(game(), "", "GameEnergyUIPanel");
    ASSERT_NE(panel, nullptr);
    // The counts and the instance size are known before initialisation, while the tables they
    // describe are still null. Code that loops up to method_count must therefore initialise the
    // class first.
    EXPECT_EQ(panel->method_count, 2);
    EXPECT_EQ(panel->field_count, 2);
    EXPECT_EQ(panel->methods, nullptr);
    EXPECT_EQ(panel->fields, nullptr);
    EXPECT_FALSE(panel->initialized);
    EXPECT_EQ(panel->instance_size, sizeof(runtime::GameEnergyUIPanelFields));

    ASSERT_TRUE(Class_Init(panel));
    // Kept so that the second Class_Init can be shown to leave the table in place. If it rebuilt
    // the table, method pointers that callers already hold would go stale.
    const MethodInfo** methods = panel->methods;
    ASSERT_NE(methods, nullptr);
    EXPECT_TRUE(panel->initialized);
    EXPECT_TRUE(panel->initialized_and_no_error);
    EXPECT_FALSE(panel->init_pending);
    ASSERT_TRUE(Class_Init(panel));
    EXPECT_EQ(panel->methods, methods);
    EXPECT_TRUE(panel->parent->initialized) << "the parent is initialised first";
}

TEST_F(SimRuntimeClasses, LookupsAndIteratorsInitialiseTheClassThemselves) {
    Il2CppClass* counter = runtime::findClass(game(), "", "GameEnergyCounter");
    // This has to be checked before the first lookup, since the calls below build the table as a
    // side effect.
    ASSERT_EQ(counter->methods, nullptr);
    void* iter = nullptr;
    EXPECT_STREQ(Sim_class_get_methods(counter, &iter)->name, ".ctor");
    EXPECT_NE(counter->methods, nullptr);

    // A second class that nothing in this test has touched is needed here, because the iterator
    // has already initialised the first one.
    Il2CppClass* image = runtime::findClass(ui(), "UnityEngine.UI", "Image");
    ASSERT_EQ(image->methods, nullptr);
    EXPECT_NE(Sim_class_get_method_from_name(image, "set_fillAmount", 1), nullptr);
    EXPECT_NE(image->methods, nullptr);
}

TEST_F(SimRuntimeClasses, AClassThatCannotBeInitialisedReportsMethodsItNeverBuilds) {
    Il2CppClass* broken = runtime::findClass(game(), "", "BrokenPlugin");
    EXPECT_FALSE(Class_Init(broken));
    // The failure is remembered: a second attempt fails again instead of succeeding or leaving the
    // class pending.
    EXPECT_FALSE(Class_Init(broken));
    // The count still says 2 although no table exists, so a non-zero method_count doesn't prove
    // that methods can be dereferenced. The iterator and the name lookup below cope by returning
    // null.
    EXPECT_EQ(broken->method_count, 2);
    EXPECT_EQ(broken->methods, nullptr);
    EXPECT_TRUE(broken->has_initialization_error);
    EXPECT_FALSE(broken->initialized_and_no_error);
    EXPECT_FALSE(broken->init_pending);
    void* iter = nullptr;
    EXPECT_EQ(Sim_class_get_methods(broken, &iter), nullptr);
    EXPECT_EQ(Sim_class_get_method_from_name(broken, "Awake", 0), nullptr);
    // The class stores its load error as a GC handle, not a direct pointer, so the exception
    // object has to be fetched through the handle.
    auto* error =
        reinterpret_cast<Il2CppException*>(Sim_gchandle_get_target(broken->initializationExceptionGCHandle));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(formatted(error),
              "System.TypeLoadException: Could not load file or assembly 'Plugin.Native, "
              "Version=1.0.0.0, Culture=neutral, PublicKeyToken=null' or one of its dependencies.");
}

TEST_F(SimRuntimeClasses, IteratorsWalkEachTableFromANullCursorToNull) {
    Il2CppClass* counter = classNamed(game(), "", "GameEnergyCounter");
    // Names come out in table order, and the accessors of properties and events appear among the
    // methods as well: get_energy, add_onFrame and remove_onFrame.
    EXPECT_EQ(namesOf([&](void** iter) { return Sim_class_get_methods(counter, iter); }),
              (std::vector<std::string>{".ctor", "Update", "get_energy", "add_onFrame", "remove_onFrame",
                                        "(cursor kept)"}));
    EXPECT_EQ(namesOf([&](void** iter) { return Sim_class_get_fields(counter, iter); }),
              (std::vector<std::string>{"energy", "frameCount", "onFrame", "(cursor kept)"}));
    EXPECT_EQ(namesOf([&](void** iter) { return Sim_class_get_properties(counter, iter); }),
              (std::vector<std::string>{"currentEnergy", "(cursor kept)"}));
    EXPECT_EQ(namesOf([&](void** iter) { return Sim_class_get_events(counter, iter); }),
              (std::vector<std::string>{"onFrame", "(cursor kept)"}));
    Il2CppClass* outer = classNamed(game(), "Levels", "Outer");
    EXPECT_EQ(namesOf([&](void** iter) { return Sim_class_get_nested_types(outer, iter); }),
              (std::vector<std::string>{"Inner", "(cursor kept)"}));
    // No members: null at once, the cursor left null.
    Il2CppClass* items = classNamed(game(), "Inventory", "Item9");
    EXPECT_EQ(namesOf([&](void** iter) { return Sim_class_get_events(items, iter); }),
              (std::vector<std::string>{"(no cursor)"}));
    void* iter = nullptr;
    // A null class or a null cursor ends the walk at once with null, so callers need no check of
    // their own.
    EXPECT_EQ(Sim_class_get_methods(nullptr, &iter), nullptr);
    EXPECT_EQ(Sim_class_get_methods(counter, nullptr), nullptr);

    // The walks above have already initialised the class, so its event table can be read directly
    // here. The accessors are the add and remove methods listed among the class's own methods.
    const EventInfo* event = counter->events;
    EXPECT_STREQ(event->add->name, "add_onFrame");
    EXPECT_STREQ(event->remove->name, "remove_onFrame");
    EXPECT_EQ(Sim_class_from_il2cpp_type(event->eventType), runtime::findClass(corlib(), "System", "Action"));
    EXPECT_STREQ(Sim_class_get_property_from_name(counter, "currentEnergy")->get->name, "get_energy");
}

TEST_F(SimRuntimeClasses, MethodAndFieldLookupsSearchTheParentChain) {
    Il2CppClass* boss = classNamed(game(), "", "BossEnergyCounter");
    Il2CppClass* counter = classNamed(game(), "", "GameEnergyCounter");
    const MethodInfo* update = method(boss, "Update", 0);
    // An inherited method is not copied into the subclass. The lookup returns the MethodInfo of
    // the declaring class, so klass names GameEnergyCounter even though the search began at
    // BossEnergyCounter.
    EXPECT_EQ(update->klass, counter);
    EXPECT_EQ(update, method(counter, "Update", 0));
    // The parameter count is part of the match: 1 finds nothing because Update takes none, while
    // -1 on the next line accepts any count.
    EXPECT_EQ(Sim_class_get_method_from_name(boss, "Update", 1), nullptr);
    EXPECT_EQ(Sim_class_get_method_from_name(boss, "Update", -1), update);
    EXPECT_EQ(Sim_class_get_method_from_name(boss, "Missing", -1), nullptr);
    EXPECT_EQ(Sim_class_get_method_from_name(boss, nullptr, 0), nullptr);
    EXPECT_EQ(Sim_class_get_method_from_name(nullptr, "Update", 0), nullptr);
    // Object's methods at the root of the chain.
    EXPECT_EQ(method(boss, "GetHashCode", 0)->klass, il2cpp_defaults.object_class);

    Il2CppClass* image = classNamed(ui(), "UnityEngine.UI", "Image");
    // The field is declared by UnityEngine.Object, several parents above Image. Its offset is the
    // one in the base layout, since a derived instance begins with the fields of its parents.
    FieldInfo* cached = field(image, "m_CachedPtr");
    EXPECT_STREQ(cached->parent->name, "Object");
    EXPECT_STREQ(cached->parent->namespaze, "UnityEngine");
    EXPECT_EQ(cached->offset, static_cast<int32_t>(offsetof(runtime::UnityObjectFields, m_CachedPtr)));
    FieldInfo* colour = field(image, "m_Color");
    EXPECT_STREQ(colour->parent->name, "Graphic");
    EXPECT_EQ(colour->offset, static_cast<int32_t>(offsetof(runtime::GraphicFields, m_Color)));
    EXPECT_EQ(Sim_class_from_il2cpp_type(colour->type), classNamed(coreModule(), "UnityEngine", "Color"));
    EXPECT_EQ(field(image, "material")->offset,
              static_cast<int32_t>(offsetof(runtime::ImageFields, material)));
    // A name that no class in the chain declares gives null, after the search has passed the root.
    EXPECT_EQ(Sim_class_get_field_from_name(image, "m_Missing"), nullptr);

    // Two overloads of one name and count, in the order of the method table.
    Il2CppClass* overloads = classNamed(game(), "", "Overloads");
    // Lookup by name and count can't tell the two Pick methods apart, so the table positions
    // matter. Index 0 is the constructor, index 1 takes an Int32 and index 2 takes an Object.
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
    // The loop ends because System.Object has no parent.
    for (Il2CppClass* klass = image; klass; klass = Sim_class_get_parent(klass))
        chain.push_back(runtime::classFullName(klass));
    EXPECT_EQ(chain, (std::vector<std::string>{"UnityEngine.UI.Image", "UnityEngine.UI.MaskableGraphic",
                                               "UnityEngine.UI.Graphic", "UnityEngine.MonoBehaviour",
                                               "UnityEngine.Behaviour", "UnityEngine.Component",
                                               "UnityEngine.Object", "System.Object"}));
    Il2CppClass* monoBehaviour = classNamed(coreModule(), "UnityEngine", "MonoBehaviour");
    EXPECT_EQ(classNamed(game(), "", "GameEnergyUIPanel")->parent, monoBehaviour);
    // Mind the argument order: is_subclass_of and has_parent take the derived class first, while
    // is_assignable_from takes the target class first and the source second.
    EXPECT_TRUE(Sim_class_is_subclass_of(image, monoBehaviour, false));
    EXPECT_FALSE(Sim_class_is_subclass_of(monoBehaviour, image, false));
    EXPECT_TRUE(Sim_class_has_parent(image, monoBehaviour));
    EXPECT_TRUE(Sim_class_is_assignable_from(monoBehaviour, image));
    EXPECT_FALSE(Sim_class_is_assignable_from(image, monoBehaviour));
    EXPECT_TRUE(Sim_class_is_assignable_from(il2cpp_defaults.object_class, image));
    // The hierarchy array is read directly below, so the class is initialised first.
    Class_Init(image);
    ASSERT_NE(image->typeHierarchy, nullptr);
    // The depth counts the class itself, matching the eight names collected above. Entry 0 is the
    // root and entry depth - 1, here 7, is the class, so a subclass test can index the array
    // instead of walking parents.
    EXPECT_EQ(image->typeHierarchyDepth, 8);
    EXPECT_EQ(image->typeHierarchy[0], il2cpp_defaults.object_class);
    EXPECT_EQ(image->typeHierarchy[7], image);
}

TEST_F(SimRuntimeClasses, GenericInstancesImplementTheirInflatedInterfaces) {
    Il2CppClass* list = builtListOfInt();
    ASSERT_NE(list, nullptr);
    std::vector<std::string> interfaces;
    void* iter = nullptr;
    // The type name is taken from byval_arg because it includes the generic argument, as in
    // ICollection`1<System.Int32>, which tells one instance of an interface from another.
    while (Il2CppClass* interface = Sim_class_get_interfaces(list, &iter))
        interfaces.push_back(Sim_type_get_name(&interface->byval_arg));
    EXPECT_EQ(interfaces,
              (std::vector<std::string>{"System.Collections.Generic.ICollection`1<System.Int32>",
                                        "System.Collections.Generic.IEnumerable`1<System.Int32>"}));
    // Safe to index after the walk above, which has shown two entries with ICollection first.
    Il2CppClass* collection = list->implementedInterfaces[0];
    EXPECT_TRUE(collection->flags & TYPE_ATTRIBUTE_INTERFACE);
    EXPECT_TRUE(Sim_class_is_interface(collection));
    EXPECT_TRUE(Sim_class_is_assignable_from(collection, list));
    // A cursor belongs to one walk over one class, so the collection's own interfaces need a fresh
    // null one.
    void* cursor = nullptr;
    Il2CppClass* enumerable = Sim_class_get_interfaces(collection, &cursor);
    ASSERT_NE(enumerable, nullptr);
    // The same IEnumerable<int> class is reached from the list and from the collection. Code that
    // compares classes by pointer depends on this.
    EXPECT_EQ(enumerable, list->implementedInterfaces[1]) << "one class per instance";
    EXPECT_TRUE(Sim_class_is_assignable_from(enumerable, collection));
    EXPECT_FALSE(Sim_class_is_assignable_from(collection, il2cpp_defaults.string_class));

    // Members of the instance carry the argument in place of T.
    FieldInfo* items = field(list, "_items");
    EXPECT_STREQ(Sim_type_get_name(items->type), "System.Int32[]");
    const MethodInfo* add = method(list, "Add", 1);
    EXPECT_EQ(Sim_class_from_il2cpp_type(add->parameters[0].parameter_type), il2cpp_defaults.int32_class);
    EXPECT_TRUE(add->is_inflated);
    ASSERT_NE(add->genericMethod, nullptr);
    // An inflated method leads back to the method of the open definition, whose class is no
    // generic instance and so has a null generic_class.
    EXPECT_EQ(add->genericMethod->methodDefinition->klass->generic_class, nullptr);
    EXPECT_EQ(add->methodPointer, nullptr) << "shared code serves reference types only";
    // A missing pointer concerns one method and not the whole instance: Add has none for Int32,
    // yet get_Count has one. Callers must test each method before calling it.
    EXPECT_NE(method(list, "get_Count", 0)->methodPointer, nullptr);
}

TEST_F(SimRuntimeClasses, ValueTypesEnumsAndLayouts) {
    Il2CppClass* colour = classNamed(coreModule(), "UnityEngine", "Color");
    EXPECT_TRUE(Sim_class_is_valuetype(colour));
    EXPECT_EQ(colour->byval_arg.type, IL2CPP_TYPE_VALUETYPE);
    // The instance size includes the 16-byte object header: 16 plus four floats of 4 bytes gives
    // 32. The value size below leaves the header out and gives 16.
    EXPECT_EQ(Sim_class_instance_size(colour), 32);
    uint32_t alignment = 0;
    EXPECT_EQ(Sim_class_value_size(colour, &alignment), 16);
    EXPECT_EQ(alignment, 4u);
    EXPECT_TRUE(Sim_class_is_blittable(colour));
    EXPECT_EQ(Sim_class_get_parent(colour), il2cpp_defaults.value_type_class);

    Il2CppClass* note = classNamed(game(), "", "NoteType");
    EXPECT_TRUE(Sim_class_is_enum(note));
    // The element class of an enum is its underlying integer type, whereas an ordinary class such
    // as Color, at the end of this test, is its own element class.
    EXPECT_EQ(Sim_class_get_element_class(note), il2cpp_defaults.int32_class);
    EXPECT_EQ(Sim_class_from_il2cpp_type(Sim_class_enum_basetype(note)), il2cpp_defaults.int32_class);
    // An enum is as large as its underlying type: 16 bytes of header plus 4 for the Int32.
    EXPECT_EQ(Sim_class_instance_size(note), 20);
    int32_t bomb = 0;
    // Bomb is a literal, as the flag check below shows, and its constant can still be read through
    // the static getter.
    Sim_field_static_get_value(field(note, "Bomb"), &bomb);
    EXPECT_EQ(bomb, 3);
    EXPECT_TRUE(Sim_field_get_flags(field(note, "Bomb")) & FIELD_ATTRIBUTE_LITERAL);

    EXPECT_EQ(Sim_class_instance_size(il2cpp_defaults.int32_class), 20);
    // No padding is added to the size after a small value: 16 + 1 gives 17 for Boolean, just as 16
    // + 8 gives 24 for the pointer-sized integer.
    EXPECT_EQ(Sim_class_instance_size(il2cpp_defaults.boolean_class), 17);
    EXPECT_EQ(Sim_class_instance_size(il2cpp_defaults.int_class), 24);
    EXPECT_EQ(Sim_class_get_element_class(colour), colour);
}

TEST_F(SimRuntimeClasses, InstanceAndStaticFieldsReadAndWrite) {
    Il2CppClass* counter = classNamed(game(), "", "GameEnergyCounter");
    Il2CppObject* object = Sim_object_new(counter);
    FieldInfo* energy = field(counter, "energy");
    float value = 0.75f;
    // The setter takes the address of the value and copies from it. For a reference field that
    // means the address of the variable holding the reference, as with &bar further down.
    Sim_field_set_value(object, energy, &value);
    float read = 0;
    Sim_field_get_value(object, energy, &read);
    EXPECT_EQ(read, 0.75f);
    // Reading through the C++ struct proves that the metadata offset and the compiled layout
    // agree, which a get after a set through the same offset would not.
    EXPECT_EQ(reinterpret_cast<runtime::GameEnergyCounterFields*>(object)->energy, 0.75f);
    // The object form returns a value-type field boxed in its own class. Note that the field comes
    // first here and the object second, the reverse of Sim_field_get_value.
    Il2CppObject* boxed = Sim_field_get_value_object(energy, object);
    EXPECT_EQ(boxed->klass, il2cpp_defaults.single_class);
    EXPECT_EQ(*static_cast<float*>(Sim_object_unbox(boxed)), 0.75f);

    // A reference field comes back as the object itself.
    Il2CppClass* panelClass = classNamed(game(), "", "GameEnergyUIPanel");
    Il2CppObject* panel = Sim_object_new(panelClass);
    Il2CppObject* bar = Sim_object_new(classNamed(ui(), "UnityEngine.UI", "Image"));
    FieldInfo* energyBar = field(panelClass, "_energyBar");
    EXPECT_EQ(Sim_field_get_value_object(energyBar, panel), nullptr);
    Sim_field_set_value(panel, energyBar, &bar);
    EXPECT_EQ(Sim_field_get_value_object(energyBar, panel), bar);
    // The object form of the setter takes the reference itself, not its address, so nullptr clears
    // the field.
    Sim_field_set_value_object(panel, energyBar, nullptr);
    EXPECT_EQ(reinterpret_cast<runtime::GameEnergyUIPanelFields*>(panel)->_energyBar, nullptr);
    // The static forms read and write no instance field: its offset is not one
    // into the static data.
    auto* untouched = reinterpret_cast<Il2CppObject*>(uintptr_t{0x5A5A5A5A5A5A5A5A});
    Il2CppObject* staticRead = untouched;
    Sim_field_static_get_value(energyBar, &staticRead);
    EXPECT_EQ(staticRead, untouched);

    // Statics start at their initial values.
    Il2CppClass* session = classNamed(game(), "", "GameSession");
    float multiplier = 0;
    Sim_field_static_get_value(field(session, "scoreMultiplier"), &multiplier);
    EXPECT_EQ(multiplier, 1.5f);
    // A static field needs no instance, so the object argument is null.
    EXPECT_EQ(text(Sim_field_get_value_object(field(session, "title"), nullptr)), "Emberline");
    int32_t count = 41;
    Sim_field_static_set_value(field(session, "instanceCount"), &count);
    int32_t next = 0;
    Sim_field_static_get_value(field(session, "instanceCount"), &next);
    EXPECT_EQ(next, 41);
    EXPECT_TRUE(Sim_field_get_flags(field(session, "instanceCount")) & FIELD_ATTRIBUTE_STATIC);
    // A static reference field with no initial value reads as null.
    EXPECT_EQ(Sim_field_get_value_object(field(session, "names"), nullptr), nullptr);
}

TEST_F(SimRuntimeClasses, BoxingCopiesTheValueAfterTheHeader) {
    Il2CppClass* colour = classNamed(coreModule(), "UnityEngine", "Color");
    runtime::ManagedColor value = {0.25f, 0.5f, 0.75f, 1.0f};
    Il2CppObject* box = Sim_value_box(colour, &value);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->klass, colour);
    // Unboxing allocates nothing: it returns a pointer into the box just past the header, so that
    // pointer is only good while the box lives.
    EXPECT_EQ(Sim_object_unbox(box), reinterpret_cast<char*>(box) + sizeof(Il2CppObject));
    auto* boxed = static_cast<runtime::ManagedColor*>(Sim_object_unbox(box));
    EXPECT_EQ(boxed->g, 0.5f);
    // Changing the source after boxing shows that the box holds its own copy; g stays 0.5 there.
    value.g = 0;
    EXPECT_EQ(boxed->g, 0.5f);
    EXPECT_EQ(Sim_object_get_size(box), 32u);
    // A reference "box" is the reference.
    Il2CppObject* string = &Sim_string_new("x")->object;
    // The value argument is the address of the data even for reference types, hence &string. What
    // comes back is the string itself, with no new object.
    EXPECT_EQ(Sim_value_box(il2cpp_defaults.string_class, &string), string);
}

TEST_F(SimRuntimeClasses, ArraysOfAnElementClass) {
    Il2CppClass* ints = Sim_array_class_get(il2cpp_defaults.int32_class, 1);
    ASSERT_NE(ints, nullptr);
    // Asking again gives the same class, so array types can be compared by pointer.
    EXPECT_EQ(Sim_array_class_get(il2cpp_defaults.int32_class, 1), ints);
    EXPECT_STREQ(ints->name, "Int32[]");
    EXPECT_EQ(ints->rank, 1);
    EXPECT_EQ(ints->byval_arg.type, IL2CPP_TYPE_SZARRAY);
    EXPECT_EQ(Sim_class_get_element_class(ints), il2cpp_defaults.int32_class);
    EXPECT_EQ(Sim_class_get_parent(ints), il2cpp_defaults.array_class);
    EXPECT_EQ(Sim_array_element_size(ints), 4);
    EXPECT_EQ(Sim_class_from_il2cpp_type(&ints->byval_arg), ints);

    Il2CppArray* array = Sim_array_new_specific(ints, 5);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->obj.klass, ints);
    EXPECT_EQ(Sim_array_length(array), 5u);
    EXPECT_EQ(Sim_array_get_byte_length(array), 20u);
    // A one-dimensional, zero-based array stores its length directly and has no bounds block,
    // unlike the matrix at the end of this test.
    EXPECT_EQ(array->bounds, nullptr);
    // The elements start 32 bytes in, after the 16-byte header, the bounds pointer and the length.
    // Index 4 is the last of the five, so the write covers bytes 48 to 51.
    reinterpret_cast<int32_t*>(reinterpret_cast<char*>(array) + 32)[4] = 7;

    Il2CppClass* types = Sim_array_class_get(il2cpp_defaults.systemtype_class, 1);
    // Elements of a reference type are pointers, so each takes 8 bytes whatever the size of the
    // object.
    EXPECT_EQ(Sim_array_element_size(types), 8);
    EXPECT_EQ(Sim_array_new(il2cpp_defaults.systemtype_class, 2)->obj.klass, types);
    // Given the element class itself, an array of that class.
    Il2CppArray* reflectionTypes = Sim_array_new_specific(il2cpp_defaults.systemtype_class, 3);
    ASSERT_NE(reflectionTypes, nullptr);
    EXPECT_EQ(reflectionTypes->obj.klass, types);
    EXPECT_EQ(Sim_array_length(reflectionTypes), 3u);
    EXPECT_EQ(Sim_array_new_specific(nullptr, 2), nullptr);
    // A length whose bytes wrap around gives no array, not a short one.
    EXPECT_EQ(Sim_array_new_specific(ints, ~il2cpp_array_size_t{0} / 4 + 1), nullptr);

    Il2CppClass* grid = Sim_bounded_array_class_get(il2cpp_defaults.single_class, 2, false);
    EXPECT_STREQ(grid->name, "Single[,]");
    EXPECT_EQ(grid->byval_arg.type, IL2CPP_TYPE_ARRAY);
    il2cpp_array_size_t lengths[] = {2, 3};
    Il2CppArray* matrix = Sim_array_new_full(grid, lengths, nullptr);
    // The total is the product of the dimensions, 2 * 3 = 6, while each dimension keeps its own
    // length in bounds.
    EXPECT_EQ(matrix->max_length, 6u);
    ASSERT_NE(matrix->bounds, nullptr);
    EXPECT_EQ(matrix->bounds[1].length, 3u);
    // Here the element count itself overflows, before any element size is applied: 2^32 * 2^32 is
    // 2^64, which wraps to 0. The product of the lengths needs its own check.
    il2cpp_array_size_t wrapping[] = {il2cpp_array_size_t{1} << 32, il2cpp_array_size_t{1} << 32};
    EXPECT_EQ(Sim_array_new_full(grid, wrapping, nullptr), nullptr);
}

TEST_F(SimRuntimeClasses, CustomAttributesOfClassesMethodsAndFields) {
    Il2CppClass* colour = classNamed(coreModule(), "UnityEngine", "Color");
    Il2CppClass* serializable = runtime::findClass(corlib(), "System", "SerializableAttribute");
    Il2CppClass* obsolete = runtime::findClass(corlib(), "System", "ObsoleteAttribute");
    Il2CppClass* attribute = il2cpp_defaults.attribute_class;
    Il2CppCustomAttrInfo* info = Sim_custom_attrs_from_class(colour);
    // Null means that there are no attributes at all, as the GameEnergyCounter check below shows,
    // so the result has to be tested before count is read.
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->count, 1);
    EXPECT_EQ(MetadataCache_GetTypeInfoFromTypeIndex(info->typeIndices[0]), serializable);
    EXPECT_TRUE(Sim_custom_attrs_has_attr(info, serializable));
    // Matching follows the parent chain of the attribute class, so asking for System.Attribute
    // finds SerializableAttribute too.
    EXPECT_TRUE(Sim_custom_attrs_has_attr(info, attribute)) << "by a base class";
    EXPECT_FALSE(Sim_custom_attrs_has_attr(info, obsolete));
    EXPECT_EQ(Sim_custom_attrs_get_attr(info, serializable)->klass, serializable);
    // This builds real attribute objects, one for each entry of info, and returns them in a
    // managed array.
    Il2CppArray* constructed = Sim_custom_attrs_construct(info);
    ASSERT_EQ(Sim_array_length(constructed), 1u);
    EXPECT_EQ(static_cast<Il2CppObject*>(reinterpret_cast<Il2CppArraySize*>(constructed)->vector[0])->klass,
              serializable);
    // The info block belongs to the caller and is released only after its last use.
    Sim_custom_attrs_free(info);
    EXPECT_EQ(Sim_custom_attrs_from_class(classNamed(game(), "", "GameEnergyCounter")), nullptr);

    Il2CppClass* legacy = classNamed(game(), "", "LegacyEnergyBar");
    EXPECT_TRUE(Sim_class_has_attribute(legacy, obsolete));
    EXPECT_TRUE(Sim_method_has_attribute(method(legacy, "Refresh", 0), obsolete));
    // An attribute on the class does not spread to its methods: the class and Refresh carry
    // ObsoleteAttribute, but GetInstanceID does not.
    EXPECT_FALSE(Sim_method_has_attribute(method(legacy, "GetInstanceID", 0), obsolete));
    Il2CppClass* serializeField = runtime::findClass(coreModule(), "UnityEngine", "SerializeField");
    Il2CppClass* panel = classNamed(game(), "", "GameEnergyUIPanel");
    EXPECT_TRUE(Sim_field_has_attribute(field(panel, "_energyBar"), serializeField));
    EXPECT_FALSE(Sim_field_has_attribute(field(panel, "_energy"), serializeField));
}

TEST_F(SimRuntimeClasses, OneReflectionTypeObjectPerType) {
    Il2CppClass* panel = classNamed(game(), "", "GameEnergyUIPanel");
    Il2CppObject* type = Sim_type_get_object(&panel->byval_arg);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->klass, il2cpp_defaults.runtimetype_class);
    // Both calls reach the same type, so managed code can compare type objects by reference.
    EXPECT_EQ(Sim_type_get_object(Sim_class_get_type(panel)), type);
    // The same type reached through the registration, with other attributes.
    EXPECT_EQ(Sim_type_get_object(s_Il2CppMetadataRegistration->types[panel->typeDefinition->byvalTypeIndex]),
              type);
    // this_arg is the by-reference form of the same class, a type of its own, and so it gets its
    // own object.
    EXPECT_NE(Sim_type_get_object(&panel->this_arg), type);
    auto* reflection = reinterpret_cast<Il2CppReflectionType*>(type);
    EXPECT_EQ(reflection->type, &panel->byval_arg);
    EXPECT_EQ(Sim_class_from_system_type(reflection), panel);
    EXPECT_EQ(Sim_class_from_system_type(nullptr), nullptr);
}

TEST_F(SimRuntimeClasses, GenericParametersHaveClassesOfTheirOwn) {
    Il2CppClass* listDefinition = classNamed(corlib(), "System.Collections.Generic", "List`1");
    const MethodInfo* add = method(listDefinition, "Add", 1);
    const Il2CppType* parameter = add->parameters[0].parameter_type;
    // IL2CPP_TYPE_VAR marks a parameter of the generic class. It appears here because Add is taken
    // from the open List`1; on List<int> the same parameter is Int32.
    EXPECT_EQ(parameter->type, IL2CPP_TYPE_VAR);
    Il2CppClass* t = Sim_class_from_il2cpp_type(parameter);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "T");
    EXPECT_EQ(t->byval_arg.type, IL2CPP_TYPE_VAR);
    // The class made for a parameter is kept, so a second request returns the same pointer.
    EXPECT_EQ(Sim_class_from_il2cpp_type(parameter), t);
}

} // namespace
} // namespace emberline::sim::testing
