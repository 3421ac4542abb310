/* int Runtime_Init(const char* domainName)
 *
 * Starts the runtime in the core with the runtime's defaults record. The binding
 * finds il2cpp_defaults from here: the first load (the test of the name) must
 * come before any return, and the ADRP + ADD of il2cpp_defaults follow it. A
 * null or empty name starts nothing and gives 0. */
#include "shapes.h"

CORE_SYMBOL(il2cpp_defaults)
CORE_SYMBOL(Sim_Runtime_Init)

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
