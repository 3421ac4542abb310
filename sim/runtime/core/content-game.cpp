// Assembly-CSharp: the game's energy panel and counter, and the rest of a
// game's assembly that tools meet: overloads, an enum, nested and generic
// types, statics, a type that cannot be loaded.

#include <string>

#include "managed-structs.hpp"
#include "runtime-internal.hpp"

using namespace emberline::sim::runtime;

extern "C" {
// These three are defined elsewhere. C linkage leaves parameter types out of the symbol, so a
// signature here that drifts from its definition still links and goes wrong only when called;
// change both together.
void Object__ctor_m1(Il2CppObject*, const MethodInfo*);
void Action_Invoke_m43(ManagedDelegateFields* self, const MethodInfo*);
void Exception__ctor_m61(Il2CppException* self, Il2CppString* message, const MethodInfo*);
}

extern "C" {

// The game's own methods. The mod intercepts these two, and an inline hook
// moves their first four instructions elsewhere; they are built without
// optimisation so that those are a plain frame set-up (stack adjustment and
// argument spills): no branch, no return, nothing PC-relative.
#define GAME_HOOKED_METHOD __attribute__((noinline, optnone))

// Stores the new value before looking at the bar, so _energy is up to date even for a panel whose
// bar is unset or already destroyed. Like the other compiled methods here, it takes the MethodInfo
// pointer as its last parameter, after the managed ones.
GAME_HOOKED_METHOD void GameEnergyUIPanel_HandleGameEnergyDidChange_m3000(GameEnergyUIPanelFields* self,
                                                                          float energy, const MethodInfo*) {
    self->_energy = energy;
    auto* bar = reinterpret_cast<GraphicFields*>(self->_energyBar);
    // Two tests are needed because a Unity object can outlive its native half: the managed
    // reference is then still non-null while m_CachedPtr is zero. Only a bar that passes both is
    // set to opaque white, whatever the energy value is.
    if (bar && bar->base.m_CachedPtr != 0) bar->m_Color = {1.0f, 1.0f, 1.0f, 1.0f};
}
// Counts the frame first and notifies second, so a handler that reads frameCount sees the current
// frame included: with the count at 0, the first call shows it 1. With no handler the frame is
// still counted.
GAME_HOOKED_METHOD void GameEnergyCounter_Update_m3001(GameEnergyCounterFields* self, const MethodInfo*) {
    ++self->frameCount;
    // The cast relies on onFrame holding a delegate. add_onFrame stores whatever object it is
    // given without checking its class, so that is up to its callers.
    if (self->onFrame) Action_Invoke_m43(reinterpret_cast<ManagedDelegateFields*>(self->onFrame), nullptr);
}
// Reached in metadata through the property currentEnergy, whose name differs from this getter's.
// It reads the same field that is also declared public, so both routes give one value.
float GameEnergyCounter_get_energy_m3002(GameEnergyCounterFields* self, const MethodInfo*) {
    return self->energy;
}
// The field holds one delegate at a time. Adding A and then B leaves only B to be invoked by
// Update, and adding null empties it.
void GameEnergyCounter_add_onFrame_m3003(GameEnergyCounterFields* self, Il2CppObject* value,
                                         const MethodInfo*) {
    self->onFrame = value;
}
// Compares object identity, not target and method. After adding A and then B, removing A changes
// nothing because the field holds B; removing B clears it, and Update then skips the call.
void GameEnergyCounter_remove_onFrame_m3004(GameEnergyCounterFields* self, Il2CppObject* value,
                                            const MethodInfo*) {
    if (self->onFrame == value) self->onFrame = nullptr;
}
// Never touches the instance, so the answer depends only on which class declares the getter.
// GameEnergyCounter has no isBoss, so a lookup there finds nothing.
bool BossEnergyCounter_get_isBoss_m3010(BossEnergyCounterFields*, const MethodInfo*) { return true; }

// The two Pick bodies return different constants so that a caller can tell which overload was
// chosen: 1 means the System.Int32 one, 2 the System.Object one. Name and parameter count are
// equal, so only the parameter type separates them.
int32_t Overloads_Pick_m3020(Il2CppObject*, int32_t, const MethodInfo*) { return 1; }
int32_t Overloads_Pick_m3021(Il2CppObject*, Il2CppObject*, const MethodInfo*) { return 2; }
// The metadata declares this parameter as NoteType, whose base is System.Int32, so the enum
// arrives as a plain 32-bit integer. Passing Blue returns 2.
int32_t Overloads_PickNote_m3022(Il2CppObject*, int32_t note, const MethodInfo*) { return note; }

// A static method: there is no instance parameter, and the MethodInfo comes first. It is therefore
// registered with staticCode, where the methods that take an instance use instanceCode.
int32_t Deeper_Depth_m3030(const MethodInfo*) { return 3; }

// Bumps the static counter through the runtime's field functions, not through a native variable,
// so tools that read the field see the same number. It starts at 0, so the first call returns 1
// and the second 2. Unlike its neighbours it uses the MethodInfo, which must not be null.
int32_t GameSession_NextInstance_m3040(const MethodInfo* method) {
    // The name must match the field declared for GameSession in addGameTypes; renaming it there
    // means changing this string too.
    FieldInfo* counter = Sim_class_get_field_from_name(method->klass, "instanceCount");
    // The local has the width of the field's declared System.Int32. The accessors get only its
    // address, so the compiler will not notice if the two types stop agreeing.
    int32_t value = 0;
    Sim_field_static_get_value(counter, &value);
    ++value;
    Sim_field_static_set_value(counter, &value);
    return value;
}

// ObjectPool`1 over reference types.
struct ObjectPoolFields {
    // The object header has to come first, because managed references point at it and the field
    // offsets are counted from there. addGameTypes takes its offsets and the instance size from
    // this struct, so reordering members here carries over to the metadata.
    Il2CppObject object;
    Il2CppObject* _items;
    // Holds the single item that Release parks and Get hands out. Its declared type is the generic
    // parameter; a plain object pointer fits every reference type, which is what lets one set of
    // methods serve them all.
    Il2CppObject* _last;
    int32_t _created;
};
// Empties the slot as it takes the item, so the same object is not handed out twice. A second Get
// without a Release in between returns null, and callers must expect that.
Il2CppObject* ObjectPool_1_Get_m3050(ObjectPoolFields* self, const MethodInfo*) {
    Il2CppObject* item = self->_last;
    self->_last = nullptr;
    return item;
}
// Overwrites the slot without looking at what it held. Releasing A and then B makes the next Get
// return B and the one after it null.
void ObjectPool_1_Release_m3051(ObjectPoolFields* self, Il2CppObject* item, const MethodInfo*) {
    self->_last = item;
}
int32_t ObjectPool_1_get_countCreated_m3052(ObjectPoolFields* self, const MethodInfo*) {
    return self->_created;
}

// Registered for three methods: Awake and OnEnable of BrokenPlugin and Refresh of LegacyEnergyBar.
// A tool cannot assume that a code address belongs to just one method, and a change to this body
// reaches all three.
void BrokenPlugin_Awake_m3060(UnityObjectFields*, const MethodInfo*) {}

// A replay that cannot be read: the report lists every frame, which makes a
// text longer than the 4096 bytes callers usually give il2cpp_format_exception.
void ReplayLoader_Load_m3070(const MethodInfo*) {
    std::string report = "The replay could not be read; frames that failed:";
    // The opening text ends in a colon, so the first number gets a space and later ones a comma
    // and space: "failed: 0, 1, 2". Numbers 0 to 1199 take 3690 digits and 2399 separator
    // characters; with the 49 of the opening and the full stop that is 6139 characters. Cutting
    // the frame count can bring the text under the limit.
    for (int frame = 0; frame < 1200; ++frame)
        report += (frame ? ", " : " ") + std::to_string(frame);
    report += ".";
    // The pointer leads into the local string, so it is good only until report is destroyed.
    throwNew(ImageId::Corlib, "System", "InvalidOperationException", report.c_str());
}
// The game's own exception, of the global namespace, with an empty message.
void ReplayLoader_Validate_m3071(const MethodInfo*) {
    // Image and class name must agree with the ReplayFormatException entry in addGameTypes; the
    // compiler checks neither string.
    throwNew(ImageId::Game, "", "ReplayFormatException", "");
}

} // extern "C"

namespace emberline::sim::runtime {

using namespace attributes;

namespace {

MethodDeclaration defaultConstructor() {
    // Designated initialisers must follow the order in which the struct declares its members, here
    // and in the tables below, so a new entry cannot be put just anywhere.
    return {.name = ".ctor",
            .returnType = "System.Void",
            .flags = kConstructor,
            .compiled = instanceCode(&Object__ctor_m1)};
}

// Builds the item classes, which differ in name alone, so any difference a tool shows between them
// comes from the name. No offset or instance size is given, as no native struct in this file
// mirrors an item.
TypeDeclaration item(const char* name) {
    return {.image = ImageId::Game,
            .namespaze = "Inventory",
            .name = name,
            .parent = "System.Object",
            .flags = kClass,
            .fields = {{.name = "count", .type = "System.Int32", .attrs = kPublicField}},
            .methods = {defaultConstructor()}};
}

} // namespace

// Appends to the list and leaves existing entries alone. Types refer to each other by name,
// sometimes ahead of their own entry: GameSession has a field of ObjectPool`1, which is added
// after it. Such names can be resolved only once the list is complete.
void addGameTypes(std::vector<TypeDeclaration>& types) {
    const ImageId image = ImageId::Game;
    // .NET assemblies begin their type table with this pseudo-class, which has no parent. Code
    // that walks the classes of an image must cope with a null parent here.
    types.push_back({.image = image, .namespaze = "", .name = "<Module>", .flags = 0});
    // Offsets and size come from the struct that the hooked handler itself writes through, so
    // metadata and native code cannot drift apart. The bar is declared as Image while the handler
    // sees it as GraphicFields, which works because Unity's Image derives from Graphic.
    types.push_back(
        {.image = image,
         .namespaze = "",
         .name = "GameEnergyUIPanel",
         .parent = "UnityEngine.MonoBehaviour",
         .flags = kClass,
         .fields = {{.name = "_energyBar",
                     .type = "UnityEngine.UI.Image",
                     .offset = offsetof(GameEnergyUIPanelFields, _energyBar),
                     .attributes = {"UnityEngine.SerializeField"}},
                    {.name = "_energy",
                     .type = "System.Single",
                     .offset = offsetof(GameEnergyUIPanelFields, _energy)}},
         .methods = {defaultConstructor(),
                     {.name = "HandleGameEnergyDidChange",
                      .returnType = "System.Void",
                      .params = {{"energy", "System.Single"}},
                      .flags = kPrivateMethod,
                      .compiled = instanceCode(&GameEnergyUIPanel_HandleGameEnergyDidChange_m3000)}},
         .instanceSize = sizeof(GameEnergyUIPanelFields)});
    // Properties and events name their accessors as strings, which must match entries in the
    // methods list. The property is currentEnergy but its getter is get_energy, so a tool that
    // builds the getter's name from the property's looks for get_currentEnergy and misses it.
    types.push_back({.image = image,
                     .namespaze = "",
                     .name = "GameEnergyCounter",
                     .parent = "UnityEngine.MonoBehaviour",
                     .flags = kClass,
                     .fields = {{.name = "energy",
                                 .type = "System.Single",
                                 .attrs = kPublicField,
                                 .offset = offsetof(GameEnergyCounterFields, energy)},
                                {.name = "frameCount",
                                 .type = "System.Int32",
                                 .offset = offsetof(GameEnergyCounterFields, frameCount)},
                                {.name = "onFrame",
                                 .type = "System.Action",
                                 .offset = offsetof(GameEnergyCounterFields, onFrame)}},
                     .methods = {defaultConstructor(),
                                 {.name = "Update",
                                  .returnType = "System.Void",
                                  .flags = kPrivateMethod,
                                  .compiled = instanceCode(&GameEnergyCounter_Update_m3001)},
                                 {.name = "get_energy",
                                  .returnType = "System.Single",
                                  .flags = kAccessor,
                                  .compiled = instanceCode(&GameEnergyCounter_get_energy_m3002)},
                                 {.name = "add_onFrame",
                                  .returnType = "System.Void",
                                  .params = {{"value", "System.Action"}},
                                  .flags = kAccessor,
                                  .compiled = instanceCode(&GameEnergyCounter_add_onFrame_m3003)},
                                 {.name = "remove_onFrame",
                                  .returnType = "System.Void",
                                  .params = {{"value", "System.Action"}},
                                  .flags = kAccessor,
                                  .compiled = instanceCode(&GameEnergyCounter_remove_onFrame_m3004)}},
                     .properties = {{.name = "currentEnergy", .getter = "get_energy"}},
                     .events = {{.name = "onFrame",
                                 .type = "System.Action",
                                 .adder = "add_onFrame",
                                 .remover = "remove_onFrame"}},
                     .instanceSize = sizeof(GameEnergyCounterFields)});
    // Declares no Update of its own: the counter's is found through the parent.
    types.push_back({.image = image,
                     .namespaze = "",
                     .name = "BossEnergyCounter",
                     .parent = "GameEnergyCounter",
                     .flags = kClass,
                     .fields = {{.name = "bossHealth",
                                 .type = "System.Int32",
                                 .attrs = kPublicField,
                                 .offset = offsetof(BossEnergyCounterFields, bossHealth)}},
                     .methods = {{.name = "get_isBoss",
                                  .returnType = "System.Boolean",
                                  .flags = kAccessor,
                                  .compiled = instanceCode(&BossEnergyCounter_get_isBoss_m3010)}},
                     .properties = {{.name = "isBoss", .getter = "get_isBoss"}},
                     .instanceSize = sizeof(BossEnergyCounterFields)});
    // An enum keeps its value in the instance field value__; the named members are constants of
    // the enum's own type. Code that lists the members has to skip value__, or it reports five
    // entries for four values.
    types.push_back(
        {.image = image,
         .namespaze = "",
         .name = "NoteType",
         .kind = TypeKind::Enum,
         .parent = "System.Enum",
         .flags = kEnum,
         .enumBase = "System.Int32",
         .fields = {
             {.name = "value__", .type = "System.Int32", .attrs = kEnumValue},
             {.name = "None", .type = "NoteType", .attrs = kConstant, .initial = integerConstant(0)},
             {.name = "Red", .type = "NoteType", .attrs = kConstant, .initial = integerConstant(1)},
             {.name = "Blue", .type = "NoteType", .attrs = kConstant, .initial = integerConstant(2)},
             {.name = "Bomb", .type = "NoteType", .attrs = kConstant, .initial = integerConstant(3)}}});
    // Two overloads with one name and one parameter count, and a generic method.
    types.push_back(
        {.image = image,
         .namespaze = "",
         .name = "Overloads",
         .parent = "System.Object",
         .flags = kClass,
         .methods = {defaultConstructor(),
                     {.name = "Pick",
                      .returnType = "System.Int32",
                      .params = {{"value", "System.Int32"}},
                      .compiled = instanceCode(&Overloads_Pick_m3020)},
                     {.name = "Pick",
                      .returnType = "System.Int32",
                      .params = {{"value", "System.Object"}},
                      .compiled = instanceCode(&Overloads_Pick_m3021)},
                     {.name = "PickNote",
                      .returnType = "System.Int32",
                      .params = {{"note", "NoteType"}},
                      .compiled = instanceCode(&Overloads_PickNote_m3022)},
                     {.name = "Echo",
                      .returnType = "!!0",
                      .params = {{"value", "!!0"}},
                      .flags = kStaticMethod,
                      .genericParams = {"T"}},
                     {.name = "TryPick",
                      .returnType = "System.Boolean",
                      .params = {{"value", "System.Int32&", PARAM_ATTRIBUTE_OUT}, {"", "System.String"}},
                      .flags = kStaticMethod}}});
    // The outermost of three nested classes and the only one that carries the namespace. The two
    // below name it by its full name, so renaming it or its namespace means changing their
    // declaringType strings.
    types.push_back({.image = image,
                     .namespaze = "Levels",
                     .name = "Outer",
                     .parent = "System.Object",
                     .flags = kClass,
                     .fields = {{.name = "level", .type = "System.Int32", .attrs = kPublicField}},
                     .methods = {defaultConstructor()}});
    // A nested class has an empty namespace of its own, as in .NET metadata. Looking for Inner in
    // the namespace Levels therefore fails; it has to be reached through Outer.
    types.push_back({.image = image,
                     .namespaze = "",
                     .name = "Inner",
                     .parent = "System.Object",
                     .declaringType = "Levels.Outer",
                     .flags = kNestedClass,
                     .methods = {defaultConstructor()}});
    // Two levels down, the declaring type is written as a path with a slash between the nested
    // parts, while the dot still separates namespace and class.
    types.push_back({.image = image,
                     .namespaze = "",
                     .name = "Deeper",
                     .parent = "System.Object",
                     .declaringType = "Levels.Outer/Inner",
                     .flags = kNestedClass,
                     .methods = {{.name = "Depth",
                                  .returnType = "System.Int32",
                                  .flags = kStaticMethod,
                                  .compiled = staticCode(&Deeper_Depth_m3030)}}});
    // Together with Item10 this separates two sort orders: by character, Item10 comes first
    // because 1 is less than 9; in natural order 9 comes before 10.
    types.push_back(item("Item9"));
    types.push_back(item("Item10"));
    // Two names that natural order ranks equal, for tools that sort by it.
    types.push_back(item("Item07"));
    // Compared as numbers, 07 and 7 are the same, so a natural sort needs a tie-break to give a
    // stable result. By character they differ at once, 0 against 7.
    types.push_back(item("Item7"));
    // Native handles and a pointer, as plugins keep them, under a base class
    // with a static field that its static constructor sets.
    types.push_back({.image = image,
                     .namespaze = "",
                     .name = "PluginBase",
                     .parent = "System.Object",
                     .flags = kClass,
                     .fields = {{.name = "protocolVersion",
                                 .type = "System.Int32",
                                 .attrs = kPublicStaticField,
                                 .initial = integerConstant(3)}}});
    // The static protocolVersion is not repeated here, so a lookup that starts at this class must
    // go on to PluginBase to find it. sharedHandle is static as well and takes no room in an
    // instance, unlike the three fields before it.
    types.push_back(
        {.image = image,
         .namespaze = "",
         .name = "NativeBridge",
         .parent = "PluginBase",
         .flags = kSealedClass,
         .fields = {{.name = "handle", .type = "System.IntPtr", .attrs = kPublicField},
                    {.name = "length", .type = "System.UIntPtr", .attrs = kPublicField},
                    {.name = "handlePointer", .type = "System.Int32*", .attrs = kPublicField},
                    {.name = "sharedHandle", .type = "System.IntPtr", .attrs = kPublicStaticField}}});
    // Statics of many kinds in one class. instanceCount is the field that NextInstance looks up by
    // name. MaxPlayers differs from the rest: it is a constant, whose value lives in metadata and
    // not in static storage. The pool is closed over Image, a reference type, as the shared
    // ObjectPool code requires.
    types.push_back(
        {.image = image,
         .namespaze = "",
         .name = "GameSession",
         .parent = "System.Object",
         .flags = kStaticClass,
         .fields = {{.name = "instanceCount",
                     .type = "System.Int32",
                     .attrs = kPublicStaticField,
                     .initial = integerConstant(0)},
                    {.name = "scoreMultiplier",
                     .type = "System.Single",
                     .attrs = kPublicStaticField,
                     .initial = realConstant(1.5)},
                    {.name = "title",
                     .type = "System.String",
                     .attrs = kPublicStaticField,
                     .initial = textConstant("Emberline")},
                    {.name = "scores",
                     .type = "System.Collections.Generic.List`1<System.Int32>",
                     .attrs = kStaticField},
                    {.name = "names",
                     .type = "System.Collections.Generic.List`1<System.String>",
                     .attrs = kStaticField},
                    {.name = "lookup",
                     .type = "System.Collections.Generic.Dictionary`2<System.String, System.Int32>",
                     .attrs = kStaticField},
                    {.name = "pool", .type = "ObjectPool`1<UnityEngine.UI.Image>", .attrs = kStaticField},
                    {.name = "MaxPlayers",
                     .type = "System.Int32",
                     .attrs = kConstant,
                     .initial = integerConstant(4)}},
         .methods = {{.name = "NextInstance",
                      .returnType = "System.Int32",
                      .flags = kStaticMethod,
                      .compiled = staticCode(&GameSession_NextInstance_m3040)}}});
    // The `1 in the name has to agree with the one generic parameter. !0 means the class's first
    // parameter, where the !!0 of Overloads.Echo means the method's own. The offsets hold only
    // while T is a reference: a 16-byte value type in _last would push _created further back.
    types.push_back(
        {.image = image,
         .namespaze = "",
         .name = "ObjectPool`1",
         .parent = "System.Object",
         .flags = kClass,
         .genericParams = {"T"},
         .fields = {{.name = "_items",
                     .type = "System.Collections.Generic.List`1<!0>",
                     .offset = offsetof(ObjectPoolFields, _items)},
                    {.name = "_last", .type = "!0", .offset = offsetof(ObjectPoolFields, _last)},
                    {.name = "_created",
                     .type = "System.Int32",
                     .offset = offsetof(ObjectPoolFields, _created)}},
         .methods = {defaultConstructor(),
                     {.name = "Get", .returnType = "!0", .compiled = instanceCode(&ObjectPool_1_Get_m3050)},
                     {.name = "Release",
                      .returnType = "System.Void",
                      .params = {{"item", "!0"}},
                      .compiled = instanceCode(&ObjectPool_1_Release_m3051)},
                     {.name = "get_countCreated",
                      .returnType = "System.Int32",
                      .flags = kAccessor,
                      .compiled = instanceCode(&ObjectPool_1_get_countCreated_m3052)}},
         .properties = {{.name = "countCreated", .getter = "get_countCreated"}},
         .instanceSize = sizeof(ObjectPoolFields)});
    // Its native plugin is missing on this device, so the class cannot be
    // initialised; its method table is filled all the same.
    types.push_back({.image = image,
                     .namespaze = "",
                     .name = "BrokenPlugin",
                     .parent = "UnityEngine.MonoBehaviour",
                     .flags = kClass,
                     .methods = {{.name = "Awake",
                                  .returnType = "System.Void",
                                  .flags = kPrivateMethod,
                                  .compiled = instanceCode(&BrokenPlugin_Awake_m3060)},
                                 {.name = "OnEnable",
                                  .returnType = "System.Void",
                                  .flags = kPrivateMethod,
                                  .compiled = instanceCode(&BrokenPlugin_Awake_m3060)}},
                     .initialisationError =
                         "Could not load file or assembly 'Plugin.Native, Version=1.0.0.0, "
                         "Culture=neutral, PublicKeyToken=null' or one of its dependencies."});
    // Marked obsolete both on the class and on its method, so a tool can meet the attribute at
    // either level. It adds no fields, which is why its size is that of the plain Unity object.
    types.push_back({.image = image,
                     .namespaze = "",
                     .name = "LegacyEnergyBar",
                     .parent = "UnityEngine.MonoBehaviour",
                     .flags = kClass,
                     .methods = {{.name = "Refresh",
                                  .returnType = "System.Void",
                                  .compiled = instanceCode(&BrokenPlugin_Awake_m3060),
                                  .attributes = {"System.ObsoleteAttribute"}}},
                     .attributes = {"System.ObsoleteAttribute"},
                     .instanceSize = sizeof(UnityObjectFields)});
    // Its only constructor takes a message and is bound straight to the Exception constructor,
    // which suffices because the class adds no fields. There is no parameterless one, so code that
    // creates it by looking for that finds nothing.
    types.push_back({.image = image,
                     .namespaze = "",
                     .name = "ReplayFormatException",
                     .parent = "System.Exception",
                     .flags = kSerializableClass,
                     .methods = {{.name = ".ctor",
                                  .returnType = "System.Void",
                                  .params = {{"message", "System.String"}},
                                  .flags = kConstructor,
                                  .compiled = instanceCode(&Exception__ctor_m61)}}});
    // The two methods cover two origins of an exception: Load raises a class of the core library,
    // Validate one declared in this image. Both are static and take no arguments, so they can be
    // invoked without an instance.
    types.push_back({.image = image,
                     .namespaze = "",
                     .name = "ReplayLoader",
                     .parent = "System.Object",
                     .flags = kStaticClass,
                     .methods = {{.name = "Load",
                                  .returnType = "System.Void",
                                  .flags = kStaticMethod,
                                  .compiled = staticCode(&ReplayLoader_Load_m3070)},
                                 {.name = "Validate",
                                  .returnType = "System.Void",
                                  .flags = kStaticMethod,
                                  .compiled = staticCode(&ReplayLoader_Validate_m3071)}}});
    // A class with a static field and no methods at all, not even a constructor, so code that
    // walks methods must accept an empty list.
    types.push_back({.image = image,
                     .namespaze = "",
                     .name = "BuildInfo",
                     .parent = "System.Object",
                     .flags = kStaticClass,
                     .fields = {{.name = "origin",
                                 .type = "System.Int32",
                                 .attrs = kPublicStaticField,
                                 .initial = integerConstant(2)}}});
}

} // namespace emberline::sim::runtime
