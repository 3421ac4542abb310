/* Type::GetName as a build that takes a lock first has it: the result slot x8
 * kept in a callee-saved register across that call, then handed to the
 * formatter that fills it as its first argument, or (SLOT_MOVED_BACK) as its
 * own result slot, moved back into x8. Step 5 must take it. */
    .text
    .globl il2cpp_type_get_assembly_qualified_name
    .type il2cpp_type_get_assembly_qualified_name, %function
il2cpp_type_get_assembly_qualified_name:
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    add x8, sp, #16
    mov w1, #2
    bl GetName
    add x0, sp, #16
    bl TakeString
    ldp x29, x30, [sp], #48
    ret
    .size il2cpp_type_get_assembly_qualified_name, . - il2cpp_type_get_assembly_qualified_name

    .p2align 2
    .globl GetName
    .hidden GetName
    .type GetName, %function
GetName:
    stp x29, x30, [sp, #-32]!
    stp x20, x19, [sp, #16]
    mov x29, sp
    mov x19, x8
    mov x20, x0
    bl TakeString
#ifndef SLOT_MOVED_BACK
    mov x0, x19
    mov x1, x20
#else
    mov x8, x19
    mov x0, x20
#endif
    bl TakeString
    ldp x20, x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size GetName, . - GetName

    .type TakeString, %function
TakeString:
    mov x0, #0
    ret
    .size TakeString, . - TakeString
