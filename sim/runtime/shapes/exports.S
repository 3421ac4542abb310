/* The runtime's exports.
 *
 * The first ones are written by hand because the framework's binding follows
 * them: four are a single branch to the internal function that does the work
 * (the binding takes the branch's target), two are written out because the
 * binding counts the calls in their own bodies. Every other export of the
 * interface list is expanded below from the list itself as a single branch to
 * its C++ implementation Sim_<entry>; an export defined by hand above is
 * skipped there, so each name is defined exactly once. */
#include "shapes.h"

CORE_SYMBOL(Type_GetName)
CORE_SYMBOL(Sim_TakeRuntimeString)
CORE_SYMBOL(Sim_RuntimeString_Destroy)
CORE_SYMBOL(Sim_Utf16ToUtf8)
CORE_SYMBOL(Sim_LoadGlobalMetadata)
CORE_SYMBOL(Sim_free)

EXPORTED_FUNCTION(il2cpp_array_new_specific)
#ifdef SIM_BROKEN_LEADING_BRANCH
    nop /* the first instruction names no target */
#endif
#ifdef SIM_BROKEN_LEADING_IMMEDIATE
    sub sp, sp, #0x30 /* an immediate that is no branch target */
    add sp, sp, #0x30
#endif
    b Array_NewSpecific
END_FUNCTION(il2cpp_array_new_specific)

EXPORTED_FUNCTION(il2cpp_custom_attrs_has_attr)
    b CustomAttrs_HasAttr
END_FUNCTION(il2cpp_custom_attrs_has_attr)

EXPORTED_FUNCTION(il2cpp_type_get_class_or_element_class)
    b Type_GetClassOrElementClass
END_FUNCTION(il2cpp_type_get_class_or_element_class)

EXPORTED_FUNCTION(il2cpp_class_from_il2cpp_type)
#ifdef SIM_REAL_SHAPES
    mov w1, #1 /* a default argument set first, as later runtimes do (throwOnError) */
#endif
    b Class_FromIl2CppType
END_FUNCTION(il2cpp_class_from_il2cpp_type)

/* char* il2cpp_type_get_assembly_qualified_name(const Il2CppType* type)
 * Its first call is Type_GetName, which returns its std::string by value, so
 * the result comes back through x8 into a slot of this frame. */
EXPORTED_FUNCTION(il2cpp_type_get_assembly_qualified_name)
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    add x8, sp, #16 /* the name: sp+16 .. sp+48 */
    mov w1, #IL2CPP_TYPE_NAME_FORMAT_ASSEMBLY_QUALIFIED
    bl Type_GetName
    add x0, sp, #16
    bl Sim_TakeRuntimeString
    ldp x29, x30, [sp], #48
    ret
END_FUNCTION(il2cpp_type_get_assembly_qualified_name)

/* int il2cpp_init_utf16(const Il2CppChar* domain_name)
 * Three calls in this order: the name to UTF-8, the global metadata, then
 * Runtime_Init with the UTF-8 name. A failed metadata load skips the third
 * call by a forward branch, so no return comes before it. */
EXPORTED_FUNCTION(il2cpp_init_utf16)
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    bl Sim_Utf16ToUtf8
    mov x19, x0 /* the UTF-8 name, freed below */
    bl Sim_LoadGlobalMetadata
    mov w20, w0
    cbz w20, 1f
    mov x0, x19
    bl Runtime_Init
    mov w20, w0
1:  mov x0, x19
    bl Sim_free
    mov w0, w20
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
END_FUNCTION(il2cpp_init_utf16)

/* Every other export: b Sim_<entry>, one per entry of the interface list,
 * which the preprocessor expands here. */
.macro export_thunk entry
.ifndef il2cpp_\entry
    .hidden Sim_\entry
    .text
    .p2align 2
    .globl il2cpp_\entry
    .type il2cpp_\entry, %function
il2cpp_\entry:
    b Sim_\entry
    .size il2cpp_\entry, . - il2cpp_\entry
.endif
.endm

#define IL2CPP_API(result, entry, parameters) export_thunk entry;
#include "il2cpp-api-list.hpp"
#undef IL2CPP_API

/* The runtime's std::string destructor, exported under the name its C++
 * library gives it: how a game's runtime shows which library it was built
 * with (the stand-in's own is linked in and hidden). The hidden-library
 * variant shows none, as a runtime with its C++ library linked in hidden. */
#if defined(SIM_HIDDEN_CXX_LIBRARY)
#elif defined(SIM_STRING_ONE_POINTER)
#define SIM_STRING_DESTRUCTOR _ZNSsD1Ev /* the GNU library's reference-counted std::string */
#else
#define SIM_STRING_DESTRUCTOR _ZNSt6__ndk112basic_stringIcNS_11char_traitsIcEENS_9allocatorIcEEED1Ev
#endif
#ifdef SIM_STRING_DESTRUCTOR
EXPORTED_FUNCTION(SIM_STRING_DESTRUCTOR)
    b Sim_RuntimeString_Destroy
END_FUNCTION(SIM_STRING_DESTRUCTOR)
#endif

/* The variant's traits (sim-runtime.hpp). */
    .section .rodata
    .p2align 2
    .globl Sim_VariantTraits
    .hidden Sim_VariantTraits
    .type Sim_VariantTraits, %object
Sim_VariantTraits:
    .word SIM_VARIANT_TRAITS
    .size Sim_VariantTraits, 4
