/* int Runtime_Init(const char* domainName)
 *
 * Starts the runtime in the core with the runtime's defaults record. The binding
 * finds il2cpp_defaults from here: the first load (the test of the name) must
 * come before any return, and the ADRP + ADD of il2cpp_defaults follow it. A
 * null or empty name starts nothing and gives 0. */
#include "shapes.h"

CORE_SYMBOL(il2cpp_defaults)
CORE_SYMBOL(Sim_Runtime_Init)

#ifdef SIM_REAL_SHAPES
CORE_SYMBOL(Sim_class_from_name)

/* A lock of the runtime's start-up. */
    .bss
    .p2align 3
    .globl s_RuntimeInitLock
    .hidden s_RuntimeInitLock
    .type s_RuntimeInitLock, %object
s_RuntimeInitLock:
    .zero 8
    .size s_RuntimeInitLock, 8

    .section .rodata.str1.1, "aMS", %progbits, 1
.Lsystem:
    .asciz "System"
.Lobject:
    .asciz "Object"
.Lbyte:
    .asciz "Byte"
.Lvoid:
    .asciz "Void"
    .text

/* As a compiler lays the real start-up out: the stack guard read through
 * TPIDR_EL0 first, a lock's ADRP next, and the defaults filled class by class
 * from their first field (the corlib) after the core has started. */
INTERNAL_FUNCTION(Runtime_Init)
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mrs x9, tpidr_el0
    ldr x10, [x9, #40] /* the stack guard */
    str x10, [sp, #40]
    adrp x19, s_RuntimeInitLock
    add x19, x19, :lo12:s_RuntimeInitLock
    add x10, x10, #1
    str x10, [x19] /* the lock taken */
    mov w20, wzr
    cbz x0, 1f
    ldrb w9, [x0]
    cbz w9, 1f
    adrp x1, il2cpp_defaults
    add x1, x1, :lo12:il2cpp_defaults
    bl Sim_Runtime_Init
    mov w20, w0
    cbz w20, 1f
    adrp x19, il2cpp_defaults
    add x19, x19, :lo12:il2cpp_defaults
    ldr x0, [x19]
    adrp x1, .Lsystem
    add x1, x1, :lo12:.Lsystem
    adrp x2, .Lobject
    add x2, x2, :lo12:.Lobject
    bl Sim_class_from_name
    str x0, [x19, #8] /* object_class */
    ldr x0, [x19]
    adrp x1, .Lsystem
    add x1, x1, :lo12:.Lsystem
    adrp x2, .Lbyte
    add x2, x2, :lo12:.Lbyte
    bl Sim_class_from_name
    str x0, [x19, #16] /* byte_class */
    ldr x0, [x19]
    adrp x1, .Lsystem
    add x1, x1, :lo12:.Lsystem
    adrp x2, .Lvoid
    add x2, x2, :lo12:.Lvoid
    bl Sim_class_from_name
    str x0, [x19, #24] /* void_class */
1:  mov w0, w20
    adrp x9, s_RuntimeInitLock
    str xzr, [x9, :lo12:s_RuntimeInitLock] /* the lock released */
    mrs x9, tpidr_el0
    ldr x9, [x9, #40]
    ldr x10, [sp, #40]
    cmp x9, x10 /* the stack guard checked, as compiled code does before it returns */
    b.ne 2f
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
2:  bl __stack_chk_fail
END_FUNCTION(Runtime_Init)
#else

INTERNAL_FUNCTION(Runtime_Init)
#ifdef SIM_BROKEN_RETURN_BEFORE_LOAD
    /* The null test returns before the first load. */
    cbnz x0, 1f
    mov w0, wzr
    ret
1:
#endif
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    cbz x0, 2f
    ldrb w9, [x0] /* the first character */
    adrp x1, il2cpp_defaults
    add x1, x1, :lo12:il2cpp_defaults
    cbz w9, 2f
    bl Sim_Runtime_Init
    ldp x29, x30, [sp], #16
    ret
2:  mov w0, wzr
    ldp x29, x30, [sp], #16
    ret
END_FUNCTION(Runtime_Init)
#endif
