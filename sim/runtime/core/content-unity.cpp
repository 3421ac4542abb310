// UnityEngine.CoreModule and UnityEngine.UI: the engine's object model, the
// colour value type and the UI graphics the game's energy bar is made of.

#include <algorithm>
#include <cstdio>
#include <string>

#include "managed-structs.hpp"
#include "runtime-internal.hpp"

using namespace emberline::sim::runtime;

extern "C" {
// Compiled code for a small set of Unity engine methods, together with the declarations that
// describe their types to the runtime. The functions work on plain structs such as GraphicFields,
// and the two add functions take their fixed field offsets and sizes from those same structs, so
// description and code agree on the layout. Function addresses pass through instanceCode or
// staticCode, which derive an invoker from the C++ signature and insist on a trailing MethodInfo
// pointer, though no function here reads it. Engine objects share one rule: a zero m_CachedPtr
// means destroyed, which some members report through throwDestroyed.
void Exception__ctor_m61(Il2CppException* self, Il2CppString* message, const MethodInfo*);
// Declared here only so that its address can serve as the constructor of SerializeField. With C
// linkage the parameter types are not part of the symbol, so a signature that drifts from the
// definition still links, and instanceCode would then build an invoker for the wrong arguments.
void Attribute__ctor_m40(Il2CppObject*, const MethodInfo*);
}

namespace {

// What the engine throws when managed code touches a destroyed object.
[[noreturn]] void throwDestroyed(const UnityObjectFields* self) {
    // The managed object outlives its engine side: klass is still readable when m_CachedPtr is
    // zero, so the message can name the object's actual class. That needs a non-null self, so
    // callers pass an object they have already read from.
    std::string message =
        std::string("The object of type '") + self->object.klass->name +
        "' has been destroyed but you are still trying to access it.\n"
        "Your script should either check if it is null or you should not destroy the object.";
    // The namespace and name must match the MissingReferenceException entry in addCoreModuleTypes;
    // rename both together. The call must not return, because this function is declared noreturn
    // and the callers go straight on to use the object.
    throwNew(ImageId::CoreModule, "UnityEngine", "MissingReferenceException", message.c_str());
}

} // namespace

extern "C" {

// UnityEngine.Object
void Object__ctor_m1000(UnityObjectFields*, const MethodInfo*) {}
// The id is not stored anywhere but derived from m_CachedPtr, narrowed to 32 bits. There is no
// destroyed check, so a destroyed object answers 0 instead of throwing.
int32_t Object_GetInstanceID_m1001(UnityObjectFields* self, const MethodInfo*) {
    return static_cast<int32_t>(self->m_CachedPtr);
}
// Works on destroyed objects too, so that logging one does not throw.
Il2CppString* Object_ToString_m1002(UnityObjectFields* self, const MethodInfo*) {
    // A destroyed object prints as the text "null", in line with op_Implicit, which treats it as
    // absent. A null self is not handled, since the field is read at once.
    if (!self->m_CachedPtr) return literalString("null");
    // The class comes from the object itself, so a derived type that inherits this method prints
    // its own name. The form is the short name, a space, then the result of classFullName in round
    // brackets.
    return newStringUtf8(std::string(self->object.klass->name) + " (" + classFullName(self->object.klass) +
                         ")");
}
// This is how managed code can ask whether an object is alive without risking an exception. It is
// declared static, so the object arrives as an ordinary argument and may be null.
bool Object_op_Implicit_m1003(UnityObjectFields* exists, const MethodInfo*) {
    // The null test has to come first, because the second half reads through the pointer. Null and
    // destroyed both give false.
    return exists && exists->m_CachedPtr != 0;
}

// UnityEngine.Behaviour
bool Behaviour_get_enabled_m1010(UnityObjectFields* self, const MethodInfo*) {
    // A destroyed object throws here rather than reporting false, so code that may hold one should
    // test it through op_Implicit first.
    if (!self->m_CachedPtr) throwDestroyed(self);
    // No enabled flag is kept and the property has no setter, so a live behaviour answers true
    // every time.
    return true;
}

// UnityEngine.Color: value-type methods receive the colour's address.
void Color__ctor_m1020(ManagedColor* self, float r, float g, float b, float a, const MethodInfo*) {
    *self = {r, g, b, a};
}
// A weighted sum in which green counts most and blue least; alpha plays no part. Pure green (0, 1,
// 0) gives 0.587, and pure red gives 0.299. The weights add up to 1, so white comes out at about
// 1. Components are not clamped, so values above 1 can give a result above 1.
float Color_get_grayscale_m1021(ManagedColor* self, const MethodInfo*) {
    return 0.299f * self->r + 0.587f * self->g + 0.114f * self->b;
}
Il2CppString* Color_ToString_m1022(ManagedColor* self, const MethodInfo*) {
    // Ordinary colours fit easily: white takes 32 characters. Very large components could need
    // more than the buffer holds, in which case snprintf cuts the text at 95 characters and still
    // ends it with a zero.
    char text[96];
    // The casts spell out the promotion to double that a variadic call makes for a float anyway.
    std::snprintf(text, sizeof text, "RGBA(%.3f, %.3f, %.3f, %.3f)", static_cast<double>(self->r),
                  static_cast<double>(self->g), static_cast<double>(self->b), static_cast<double>(self->a));
    return newStringUtf8(text);
}
// Returned by value, so a caller can change its copy freely. When called through the invoker, the
// result is boxed by boxResult.
ManagedColor Color_get_white_m1023(const MethodInfo*) { return {1.0f, 1.0f, 1.0f, 1.0f}; }
// Blends each component, alpha included, on its own. From 0.2 to 0.8 with t = 0.25 the result is
// 0.2 + 0.6 * 0.25 = 0.35.
ManagedColor Color_Lerp_m1024(ManagedColor a, ManagedColor b, float t, const MethodInfo*) {
    // Clamping keeps the blend between the two colours: t = 1.5 is treated as 1 and t = -1 as 0,
    // which returns a unchanged.
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// UnityEngine.UI.Graphic
ManagedColor Graphic_get_color_m2000(GraphicFields* self, const MethodInfo*) { return self->m_Color; }
// The colour arrives by value; the invoker reads it from the address in its argument array. Only
// the stored field changes, and nothing is redrawn from here.
void Graphic_set_color_m2001(GraphicFields* self, ManagedColor value, const MethodInfo*) {
    // Checked before the write, so a destroyed graphic keeps its last colour. The getter has no
    // such check and goes on returning that colour.
    if (!self->base.m_CachedPtr) throwDestroyed(&self->base);
    self->m_Color = value;
}
// Returns the reference as stored, which may be null. The invoker passes reference results through
// without boxing, unlike the colour above.
Il2CppObject* Graphic_get_material_m2002(GraphicFields* self, const MethodInfo*) { return self->m_Material; }
// Takes any object pointer, null included: the C++ type is just Il2CppObject, and the Material
// type appears only in the declaration in addUiTypes. m_CachedPtr is not consulted.
void Graphic_set_material_m2003(GraphicFields* self, Il2CppObject* value, const MethodInfo*) {
    self->m_Material = value;
}

// UnityEngine.UI.MaskableGraphic
bool MaskableGraphic_get_maskable_m2010(MaskableGraphicFields* self, const MethodInfo*) {
    return self->m_Maskable;
}
// Stores the flag and does nothing else; no other function here depends on it.
void MaskableGraphic_set_maskable_m2011(MaskableGraphicFields* self, bool value, const MethodInfo*) {
    self->m_Maskable = value;
}

// UnityEngine.UI.Image
float Image_get_fillAmount_m2020(ImageFields* self, const MethodInfo*) { return self->m_FillAmount; }
void Image_set_fillAmount_m2021(ImageFields* self, float value, const MethodInfo*) {
    // The stored fraction stays within 0 to 1 for writes made through this setter: 1.25 is kept as
    // 1 and -0.5 as 0, so a caller reading the property back may not get the number it passed. A
    // direct write to the field skips this.
    self->m_FillAmount = std::clamp(value, 0.0f, 1.0f);
}

} // extern "C"

namespace emberline::sim::runtime {

using namespace attributes;

// Appends to the shared list, so the caller decides the image order by the order in which it calls
// the add functions. Entries refer to each other by text, and the compiler cannot check those
// names.
void addCoreModuleTypes(std::vector<TypeDeclaration>& types) {
    const ImageId image = ImageId::CoreModule;
    // The pseudo-type that .NET metadata places first in a module; it has no parent, members or
    // flags.
    types.push_back({.image = image, .namespaze = "", .name = "<Module>", .flags = 0});
    // The offset of m_CachedPtr is taken from UnityObjectFields because the functions above read
    // it through that struct; a laid-out offset could disagree with them. op_Implicit goes through
    // staticCode, whose invoker ignores the target object and takes "exists" from the argument
    // array. Using instanceCode there would make the object the target instead.
    types.push_back({.image = image,
                     .namespaze = "UnityEngine",
                     .name = "Object",
                     .parent = "System.Object",
                     .flags = kClass,
                     .fields = {{.name = "m_CachedPtr",
                                 .type = "System.IntPtr",
                                 .offset = offsetof(UnityObjectFields, m_CachedPtr)}},
                     .methods = {{.name = ".ctor",
                                  .returnType = "System.Void",
                                  .flags = kConstructor,
                                  .compiled = instanceCode(&Object__ctor_m1000)},
                                 {.name = "GetInstanceID",
                                  .returnType = "System.Int32",
                                  .compiled = instanceCode(&Object_GetInstanceID_m1001)},
                                 {.name = "ToString",
                                  .returnType = "System.String",
                                  .flags = kVirtualMethod,
                                  .compiled = instanceCode(&Object_ToString_m1002)},
                                 {.name = "op_Implicit",
                                  .returnType = "System.Boolean",
                                  .params = {{"exists", "UnityEngine.Object"}},
                                  .flags = kStaticMethod | METHOD_ATTRIBUTE_SPECIAL_NAME,
                                  .compiled = staticCode(&Object_op_Implicit_m1003)}},
                     .instanceSize = sizeof(UnityObjectFields)});
    // Adds no fields, so it keeps the size of UnityObjectFields. Material, Behaviour and
    // MonoBehaviour do the same; a field added to one of them needs a struct of its own, and the
    // types derived from it must grow as well.
    types.push_back({.image = image,
                     .namespaze = "UnityEngine",
                     .name = "Component",
                     .parent = "UnityEngine.Object",
                     .flags = kClass,
                     .instanceSize = sizeof(UnityObjectFields)});
    // A property names its accessors by text, and they must be methods of the same type. With no
    // setter given, "enabled" is read-only.
    types.push_back({.image = image,
                     .namespaze = "UnityEngine",
                     .name = "Behaviour",
                     .parent = "UnityEngine.Component",
                     .flags = kClass,
                     .methods = {{.name = "get_enabled",
                                  .returnType = "System.Boolean",
                                  .flags = kAccessor,
                                  .compiled = instanceCode(&Behaviour_get_enabled_m1010)}},
                     .properties = {{.name = "enabled", .getter = "get_enabled"}},
                     .instanceSize = sizeof(UnityObjectFields)});
    types.push_back({.image = image,
                     .namespaze = "UnityEngine",
                     .name = "MonoBehaviour",
                     .parent = "UnityEngine.Behaviour",
                     .flags = kClass,
                     .instanceSize = sizeof(UnityObjectFields)});
    // Offsets are measured in ManagedColorBox, the boxed form, so they count the object header
    // before the value. With a 16-byte header and packed floats, r, g, b and a lie at 16, 20, 24
    // and 28. The methods, however, receive the address of the bare value, where r is at 0;
    // passing the box itself as the target would make them read the header as colour data.
    types.push_back({.image = image,
                     .namespaze = "UnityEngine",
                     .name = "Color",
                     .kind = TypeKind::ValueType,
                     .parent = "System.ValueType",
                     .flags = kStruct,
                     .fields = {{.name = "r",
                                 .type = "System.Single",
                                 .attrs = kPublicField,
                                 .offset = offsetof(ManagedColorBox, value.r)},
                                {.name = "g",
                                 .type = "System.Single",
                                 .attrs = kPublicField,
                                 .offset = offsetof(ManagedColorBox, value.g)},
                                {.name = "b",
                                 .type = "System.Single",
                                 .attrs = kPublicField,
                                 .offset = offsetof(ManagedColorBox, value.b)},
                                {.name = "a",
                                 .type = "System.Single",
                                 .attrs = kPublicField,
                                 .offset = offsetof(ManagedColorBox, value.a)}},
                     .methods = {{.name = ".ctor",
                                  .returnType = "System.Void",
                                  .params = {{"r", "System.Single"},
                                             {"g", "System.Single"},
                                             {"b", "System.Single"},
                                             {"a", "System.Single"}},
                                  .flags = kConstructor,
                                  .compiled = instanceCode(&Color__ctor_m1020)},
                                 {.name = "get_grayscale",
                                  .returnType = "System.Single",
                                  .flags = kAccessor,
                                  .compiled = instanceCode(&Color_get_grayscale_m1021)},
                                 {.name = "ToString",
                                  .returnType = "System.String",
                                  .flags = kVirtualMethod,
                                  .compiled = instanceCode(&Color_ToString_m1022)},
                                 {.name = "get_white",
                                  .returnType = "UnityEngine.Color",
                                  .flags = kStaticAccessor,
                                  .compiled = staticCode(&Color_get_white_m1023)},
                                 {.name = "Lerp",
                                  .returnType = "UnityEngine.Color",
                                  .params = {{"a", "UnityEngine.Color"},
                                             {"b", "UnityEngine.Color"},
                                             {"t", "System.Single"}},
                                  .flags = kStaticMethod,
                                  .compiled = staticCode(&Color_Lerp_m1024)}},
                     .properties = {{.name = "grayscale", .getter = "get_grayscale"},
                                    {.name = "white", .getter = "get_white"}},
                     .attributes = {"System.SerializableAttribute"},
                     .instanceSize = sizeof(ManagedColorBox)});
    types.push_back({.image = image,
                     .namespaze = "UnityEngine",
                     .name = "Material",
                     .parent = "UnityEngine.Object",
                     .flags = kClass,
                     .instanceSize = sizeof(UnityObjectFields)});
    // The type throwDestroyed raises. It adds no fields, so it can share the base exception's
    // constructor code and the size of Il2CppException.
    types.push_back({.image = image,
                     .namespaze = "UnityEngine",
                     .name = "MissingReferenceException",
                     .parent = "System.Exception",
                     .flags = kSerializableClass,
                     .methods = {{.name = ".ctor",
                                  .returnType = "System.Void",
                                  .params = {{"message", "System.String"}},
                                  .flags = kConstructor,
                                  .compiled = instanceCode(&Exception__ctor_m61)}},
                     .instanceSize = sizeof(Il2CppException)});
    // The UI fields below name this type in their attribute lists, so a rename has to reach those
    // texts too. No instance size is given, which leaves it to be laid out from the parent, as no
    // struct here describes it.
    types.push_back({.image = image,
                     .namespaze = "UnityEngine",
                     .name = "SerializeField",
                     .parent = "System.Attribute",
                     .flags = kSealedClass,
                     .methods = {{.name = ".ctor",
                                  .returnType = "System.Void",
                                  .flags = kConstructor,
                                  .compiled = instanceCode(&Attribute__ctor_m40)}}});
}

// These types build on MonoBehaviour, Material, Color and SerializeField from the core module, all
// by name. Each level of Graphic, MaskableGraphic and Image has its own struct, and its offsets
// and size must come from that struct and not from its parent's.
void addUiTypes(std::vector<TypeDeclaration>& types) {
    const ImageId image = ImageId::UI;
    types.push_back({.image = image, .namespaze = "", .name = "<Module>", .flags = 0});
    // The accessors are virtual and open new slots, so a derived type can override them, while
    // those of MaskableGraphic and Image are not virtual. m_Color is held inline as a value,
    // whereas m_Material is a reference. m_RaycastTarget has no accessor here, but its offset is
    // still fixed so that it matches GraphicFields.
    types.push_back({.image = image,
                     .namespaze = "UnityEngine.UI",
                     .name = "Graphic",
                     .parent = "UnityEngine.MonoBehaviour",
                     .flags = kAbstractClass,
                     .fields = {{.name = "m_Material",
                                 .type = "UnityEngine.Material",
                                 .attrs = 0x0004 /* family */,
                                 .offset = offsetof(GraphicFields, m_Material),
                                 .attributes = {"UnityEngine.SerializeField"}},
                                {.name = "m_Color",
                                 .type = "UnityEngine.Color",
                                 .offset = offsetof(GraphicFields, m_Color),
                                 .attributes = {"UnityEngine.SerializeField"}},
                                {.name = "m_RaycastTarget",
                                 .type = "System.Boolean",
                                 .offset = offsetof(GraphicFields, m_RaycastTarget)}},
                     .methods = {{.name = "get_color",
                                  .returnType = "UnityEngine.Color",
                                  .flags = kVirtualAccessor | kNewSlot,
                                  .compiled = instanceCode(&Graphic_get_color_m2000)},
                                 {.name = "set_color",
                                  .returnType = "System.Void",
                                  .params = {{"value", "UnityEngine.Color"}},
                                  .flags = kVirtualAccessor | kNewSlot,
                                  .compiled = instanceCode(&Graphic_set_color_m2001)},
                                 {.name = "get_material",
                                  .returnType = "UnityEngine.Material",
                                  .flags = kVirtualAccessor | kNewSlot,
                                  .compiled = instanceCode(&Graphic_get_material_m2002)},
                                 {.name = "set_material",
                                  .returnType = "System.Void",
                                  .params = {{"value", "UnityEngine.Material"}},
                                  .flags = kVirtualAccessor | kNewSlot,
                                  .compiled = instanceCode(&Graphic_set_material_m2003)}},
                     .properties = {{.name = "color", .getter = "get_color", .setter = "set_color"},
                                    {.name = "material", .getter = "get_material", .setter = "set_material"}},
                     .instanceSize = sizeof(GraphicFields)});
    // Adds a single flag after the Graphic part. The private m_Maskable carries SerializeField,
    // and managed code reaches it through the "maskable" property.
    types.push_back({.image = image,
                     .namespaze = "UnityEngine.UI",
                     .name = "MaskableGraphic",
                     .parent = "UnityEngine.UI.Graphic",
                     .flags = kAbstractClass,
                     .fields = {{.name = "m_Maskable",
                                 .type = "System.Boolean",
                                 .offset = offsetof(MaskableGraphicFields, m_Maskable),
                                 .attributes = {"UnityEngine.SerializeField"}}},
                     .methods = {{.name = "get_maskable",
                                  .returnType = "System.Boolean",
                                  .flags = kAccessor,
                                  .compiled = instanceCode(&MaskableGraphic_get_maskable_m2010)},
                                 {.name = "set_maskable",
                                  .returnType = "System.Void",
                                  .params = {{"value", "System.Boolean"}},
                                  .flags = kAccessor,
                                  .compiled = instanceCode(&MaskableGraphic_set_maskable_m2011)}},
                     .properties = {{.name = "maskable", .getter = "get_maskable", .setter = "set_maskable"}},
                     .instanceSize = sizeof(MaskableGraphicFields)});
    // The public field "material" has the same name as the property inherited from Graphic but is
    // separate storage: get_material and set_material use m_Material and never touch this field. A
    // lookup by name must therefore be clear about whether it wants the field or the property.
    types.push_back(
        {.image = image,
         .namespaze = "UnityEngine.UI",
         .name = "Image",
         .parent = "UnityEngine.UI.MaskableGraphic",
         .flags = kClass,
         .fields = {{.name = "material",
                     .type = "UnityEngine.Material",
                     .attrs = kPublicField,
                     .offset = offsetof(ImageFields, material)},
                    {.name = "m_FillAmount",
                     .type = "System.Single",
                     .offset = offsetof(ImageFields, m_FillAmount),
                     .attributes = {"UnityEngine.SerializeField"}}},
         .methods = {{.name = "get_fillAmount",
                      .returnType = "System.Single",
                      .flags = kAccessor,
                      .compiled = instanceCode(&Image_get_fillAmount_m2020)},
                     {.name = "set_fillAmount",
                      .returnType = "System.Void",
                      .params = {{"value", "System.Single"}},
                      .flags = kAccessor,
                      .compiled = instanceCode(&Image_set_fillAmount_m2021)}},
         .properties = {{.name = "fillAmount", .getter = "get_fillAmount", .setter = "set_fillAmount"}},
         .instanceSize = sizeof(ImageFields)});
    // The same name as the game's own BuildInfo: a lookup over the domain finds
    // this one, the earlier image's.
    types.push_back({.image = image,
                     .namespaze = "",
                     .name = "BuildInfo",
                     .parent = "System.Object",
                     .flags = kStaticClass,
                     .fields = {{.name = "origin",
                                 .type = "System.Int32",
                                 .attrs = kPublicStaticField,
                                 .initial = integerConstant(1)}}});
}

} // namespace emberline::sim::runtime
