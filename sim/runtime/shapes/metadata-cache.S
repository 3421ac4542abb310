/* Il2CppClass* MetadataCache_GetTypeInfoFromTypeDefinitionIndex(int32_t index)
 *
 * The class of a type definition, built by the core on first use and kept in
 * s_TypeInfoDefinitionTable; null for -1 and any index out of range. The
 * binding reads the variables of the global metadata from this code: its 3rd,
 * 4th and 5th ADRP, each with the load that completes it, address
 * s_GlobalMetadataHeader, s_Il2CppMetadataRegistration and s_GlobalMetadata.
 * So the five ADRPs keep this order, each register is loaded from right after
 * its ADRP (the table's is completed by the second load, before any other
 * offset on x20), and the returns come last. */
#include "shapes.h"

CORE_SYMBOL(s_TypeInfoDefinitionTable)
CORE_SYMBOL(s_TypeInfoDefinitionCount)
CORE_SYMBOL(s_GlobalMetadataHeader)
CORE_SYMBOL(s_Il2CppMetadataRegistration)
CORE_SYMBOL(s_GlobalMetadata)
CORE_SYMBOL(Sim_MetadataCache_BuildTypeInfo)

INTERNAL_FUNCTION(MetadataCache_GetTypeInfoFromTypeDefinitionIndex)
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov w19, w0
    adrp x20, s_TypeInfoDefinitionTable
    adrp x9, s_TypeInfoDefinitionCount
    ldr w9, [x9, :lo12:s_TypeInfoDefinitionCount]
    ldr x20, [x20, :lo12:s_TypeInfoDefinitionTable]
    cmp w19, w9 /* unsigned: -1 and every negative index are out of range */
    b.hs 1f
    ldr x0, [x20, w19, sxtw #3]
    cbnz x0, 2f
    adrp x1, s_GlobalMetadataHeader
    ldr x1, [x1, :lo12:s_GlobalMetadataHeader]
    adrp x2, s_Il2CppMetadataRegistration
    ldr x2, [x2, :lo12:s_Il2CppMetadataRegistration]
    adrp x3, s_GlobalMetadata
    ldr x3, [x3, :lo12:s_GlobalMetadata]
    mov w0, w19
    bl Sim_MetadataCache_BuildTypeInfo
    b 2f
1:  mov x0, xzr
2:  ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
END_FUNCTION(MetadataCache_GetTypeInfoFromTypeDefinitionIndex)
