/* Il2CppArray* Array_NewSpecific(Il2CppClass* arrayClass, il2cpp_array_size_t length)
 *
 * The binding takes its first call as Class_Init: no return may come before it.
 * Then the C++ core allocates the array. A null class gives a null array. */
#include "shapes.h"

CORE_SYMBOL(Class_Init)
CORE_SYMBOL(Sim_array_new_specific)

#ifndef SIM_BROKEN_MISSING_CALL

INTERNAL_FUNCTION(Array_NewSpecific)
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov x19, x0
    mov x20, x1
    cbz x0, 1f
    bl Class_Init /* the member tables before the first instance */
    mov x0, x19
    mov x1, x20
    bl Sim_array_new_specific
2:  ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
1:  mov x0, xzr
    b 2b
END_FUNCTION(Array_NewSpecific)

#else

/* The class is not initialised here, and a return comes before any call. */
INTERNAL_FUNCTION(Array_NewSpecific)
    cbnz x0, 1f
    mov x0, xzr
    ret
1:  b Sim_array_new_specific
END_FUNCTION(Array_NewSpecific)

#endif
