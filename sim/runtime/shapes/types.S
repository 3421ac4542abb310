/* The class of a type: Type_GetClassOrElementClass and Class_FromIl2CppType. */
#include "shapes.h"

CORE_SYMBOL(MetadataCache_GetTypeInfoFromTypeDefinitionIndex)
CORE_SYMBOL(GenericClass_GetClass)
CORE_SYMBOL(Sim_type_get_class_or_element_class)
CORE_SYMBOL(Sim_class_from_il2cpp_type)

/* Il2CppClass* Type_GetClassOrElementClass(const Il2CppType* type)
 *
 * Arrays and pointers give the class of their element; classes and value types
 * the class of their type definition; anything else is left to the core. The
 * binding takes the fifth direct branch (B or B.cond, counted from the start)
 * as MetadataCache_GetTypeInfoFromTypeDefinitionIndex, so the four tests come
 * first and no return comes before that branch. */
INTERNAL_FUNCTION(Type_GetClassOrElementClass)
    ldrb w8, [x0, #IL2CPP_TYPE_TYPE_OFFSET]
    cmp w8, #IL2CPP_TYPE_ENUM_ARRAY
    b.eq .Lclass_or_element_array
    cmp w8, #IL2CPP_TYPE_ENUM_SZARRAY
    b.eq .Lclass_or_element_element
    cmp w8, #IL2CPP_TYPE_ENUM_PTR
    b.eq .Lclass_or_element_element
    /* VALUETYPE and CLASS are adjacent codes: one unsigned range test. */
    sub w9, w8, #IL2CPP_TYPE_ENUM_VALUETYPE
    cmp w9, #(IL2CPP_TYPE_ENUM_CLASS - IL2CPP_TYPE_ENUM_VALUETYPE)
    b.hi .Lclass_or_element_other
    ldr w0, [x0, #IL2CPP_TYPE_DATA_OFFSET] /* klassIndex */
#ifndef SIM_BROKEN_TOO_FEW_BRANCHES
    b MetadataCache_GetTypeInfoFromTypeDefinitionIndex
#else
    /* A call and a return in place of the tail branch: only four direct
     * branches come before the return. */
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    bl MetadataCache_GetTypeInfoFromTypeDefinitionIndex
    ldp x29, x30, [sp], #16
    ret
#endif
.Lclass_or_element_array:
    ldr x8, [x0, #IL2CPP_TYPE_DATA_OFFSET] /* Il2CppArrayType* */
    ldr x0, [x8, #IL2CPP_ARRAY_TYPE_ETYPE_OFFSET]
    b Class_FromIl2CppType
.Lclass_or_element_element:
    ldr x0, [x0, #IL2CPP_TYPE_DATA_OFFSET] /* the element type */
    b Class_FromIl2CppType
.Lclass_or_element_other:
    b Sim_type_get_class_or_element_class
END_FUNCTION(Type_GetClassOrElementClass)

/* Il2CppClass* Class_FromIl2CppType(const Il2CppType* type)
 *
 * A switch on the type code through a table of signed 32-bit offsets, each
 * relative to the table's start; entry i is the case of code FIRST + i. The
 * binding locates the table by the first ADRP and the ADD that completes it,
 * reads the entry of GENERICINST and takes the first branch of that case as
 * GenericClass_GetClass. Every other code is left to the core. */
#define CLASS_FROM_TYPE_FIRST IL2CPP_CLASS_FROM_TYPE_JUMP_TABLE_FIRST
#define CLASS_FROM_TYPE_LAST IL2CPP_CLASS_FROM_TYPE_JUMP_TABLE_LAST

INTERNAL_FUNCTION(Class_FromIl2CppType)
#ifndef SIM_REAL_SHAPES
    ldrb w8, [x0, #IL2CPP_TYPE_TYPE_OFFSET]
    sub w8, w8, #CLASS_FROM_TYPE_FIRST
    cmp w8, #(CLASS_FROM_TYPE_LAST - CLASS_FROM_TYPE_FIRST)
    b.hi .Lclass_from_type_default
    adrp x9, .Lclass_from_type_cases
    add x9, x9, :lo12:.Lclass_from_type_cases
    ldrsw x10, [x9, w8, uxtw #2]
    add x9, x9, x10
    br x9
#else
    /* As compilers lay tables out: one byte a case, the distance in words
     * from an ADR anchor in the code. */
    ldrb w8, [x0, #IL2CPP_TYPE_TYPE_OFFSET]
    sub w8, w8, #CLASS_FROM_TYPE_FIRST
    cmp w8, #(CLASS_FROM_TYPE_LAST - CLASS_FROM_TYPE_FIRST)
    b.hi .Lclass_from_type_default
    adrp x9, .Lclass_from_type_bytes
    add x9, x9, :lo12:.Lclass_from_type_bytes
    adr x10, .Lclass_from_type_anchor
    ldrb w11, [x9, x8]
    add x10, x10, x11, lsl #2
    br x10
.Lclass_from_type_anchor:
#endif
.Lclass_from_type_generic_instance:
    ldr x0, [x0, #IL2CPP_TYPE_DATA_OFFSET] /* Il2CppGenericClass* */
    b GenericClass_GetClass
.Lclass_from_type_default:
    b Sim_class_from_il2cpp_type

#ifdef SIM_REAL_SHAPES
    .section .rodata
.Lclass_from_type_bytes:
    .rept (IL2CPP_TYPE_ENUM_GENERICINST - CLASS_FROM_TYPE_FIRST)
    .byte (.Lclass_from_type_default - .Lclass_from_type_anchor) / 4
    .endr
    .byte (.Lclass_from_type_generic_instance - .Lclass_from_type_anchor) / 4
    .rept (CLASS_FROM_TYPE_LAST - IL2CPP_TYPE_ENUM_GENERICINST)
    .byte (.Lclass_from_type_default - .Lclass_from_type_anchor) / 4
    .endr
    .text
#else
    .p2align 2
.Lclass_from_type_cases:
    .rept (IL2CPP_TYPE_ENUM_GENERICINST - CLASS_FROM_TYPE_FIRST)
    .word .Lclass_from_type_default - .Lclass_from_type_cases
    .endr
#ifndef SIM_BROKEN_TABLE_OUTSIDE
    .word .Lclass_from_type_generic_instance - .Lclass_from_type_cases
#else
    .word 0x7FFFFFF0 /* 2 GiB on: far outside the library */
#endif
    .rept (CLASS_FROM_TYPE_LAST - IL2CPP_TYPE_ENUM_GENERICINST)
    .word .Lclass_from_type_default - .Lclass_from_type_cases
    .endr
#endif
END_FUNCTION(Class_FromIl2CppType)
