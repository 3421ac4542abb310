/* The assembly-qualified name whose first call is no formatter: a function
 * that reads through its first argument and calls on, the result slot x8 left
 * as it came, as nearly every function leaves it. Step 5 must not take it as
 * Type::GetName. */
    .text
    .globl il2cpp_type_get_assembly_qualified_name
    .type il2cpp_type_get_assembly_qualified_name, %function
il2cpp_type_get_assembly_qualified_name:
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    add x8, sp, #16
    mov w1, #2
    bl ReadsType
    add x0, sp, #16
    bl TakeString
    ldp x29, x30, [sp], #48
    ret
    .size il2cpp_type_get_assembly_qualified_name, . - il2cpp_type_get_assembly_qualified_name

    .p2align 2
    .globl ReadsType
    .hidden ReadsType
    .type ReadsType, %function
ReadsType:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    ldr x0, [x0]
    bl TakeString
    ldp x29, x30, [sp], #16
    ret
    .size ReadsType, . - ReadsType

    .type TakeString, %function
TakeString:
    mov x0, #0
    ret
    .size TakeString, . - TakeString
