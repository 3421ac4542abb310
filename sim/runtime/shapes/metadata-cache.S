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

#ifdef SIM_HEADER_DECOY
/* A variable where the code reads the header's: it points at a record that is
 * no header (no sanity word) and counts more type definitions than the
 * registration lists types, so that the game refuses it as the header, stores
 * none, and has no header to check the registration's counts against. */
    .data
    .p2align 3
    .globl s_MetadataDecoy
    .hidden s_MetadataDecoy
    .type s_MetadataDecoy, %object
s_MetadataDecoy:
    .quad .Lmetadata_decoy_record
    .size s_MetadataDecoy, 8
.Lmetadata_decoy_record:
    .zero IL2CPP_GLOBAL_METADATA_TYPE_DEFINITIONS_COUNT_OFFSET
    .word 0x7FFFFF00
    .zero 272 - IL2CPP_GLOBAL_METADATA_TYPE_DEFINITIONS_COUNT_OFFSET - 4 /* the header's 272 bytes */
    .text
#endif

#ifdef SIM_REAL_SHAPES
    .bss
    .p2align 3
    .globl s_MetadataCacheLock
    .hidden s_MetadataCacheLock
    .type s_MetadataCacheLock, %object
s_MetadataCacheLock:
    .zero 8
    .size s_MetadataCacheLock, 8
    .text
#endif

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
#if defined(SIM_HEADER_DECOY)
    adrp x1, s_MetadataDecoy
    ldr x1, [x1, :lo12:s_MetadataDecoy]
    adrp x2, s_Il2CppMetadataRegistration
    ldr x2, [x2, :lo12:s_Il2CppMetadataRegistration]
    adrp x3, s_GlobalMetadata
    ldr x3, [x3, :lo12:s_GlobalMetadata]
#elif !defined(SIM_REAL_SHAPES)
    adrp x1, s_GlobalMetadataHeader
    ldr x1, [x1, :lo12:s_GlobalMetadataHeader]
    adrp x2, s_Il2CppMetadataRegistration
    ldr x2, [x2, :lo12:s_Il2CppMetadataRegistration]
    adrp x3, s_GlobalMetadata
    ldr x3, [x3, :lo12:s_GlobalMetadata]
#else
    /* As a compiler orders them: a lock's ADRP among the reads, the three
     * variables in another order, and each used as the real code uses it (the
     * header at its type definitions' offset, added to the metadata; the
     * registration at its table of definition sizes). */
    adrp x4, s_MetadataCacheLock
    add x4, x4, :lo12:s_MetadataCacheLock
    adrp x3, s_GlobalMetadata
    ldr x3, [x3, :lo12:s_GlobalMetadata]
    adrp x2, s_Il2CppMetadataRegistration
    ldr x2, [x2, :lo12:s_Il2CppMetadataRegistration]
    adrp x1, s_GlobalMetadataHeader
    ldr x1, [x1, :lo12:s_GlobalMetadataHeader]
    cbz x1, 3f
    cbz x2, 3f
    ldrsw x5, [x1, #IL2CPP_GLOBAL_METADATA_TYPE_DEFINITIONS_OFFSET_OFFSET]
    add x5, x3, x5 /* the type definitions */
    ldr x6, [x2, #IL2CPP_METADATA_REGISTRATION_TYPE_DEFINITIONS_SIZES_OFFSET]
    str x5, [x4] /* kept beside the lock */
3:
#endif
    mov w0, w19
    bl Sim_MetadataCache_BuildTypeInfo
    b 2f
1:  mov x0, xzr
2:  ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
END_FUNCTION(MetadataCache_GetTypeInfoFromTypeDefinitionIndex)

#ifdef SIM_INLINED_LOOKUP
/* Il2CppClass* MetadataCache_GetTypeInfoFromTypeIndex(int32_t index)
 *
 * The class of entry `index` of the registration's types; null for -1 and any
 * index out of range. The variant's own in place of the core's, in the shape
 * compiled code has it: where the custom attribute test has it inlined, the
 * binding looks for the function that compares its index with -1 and calls
 * Class_FromIl2CppType. */
INTERNAL_FUNCTION(MetadataCache_GetTypeInfoFromTypeIndex)
#if defined(SIM_SIGNED_LOOKUP)
    paciasp /* the return address signed: a call that skips it faults at AUTIASP */
#elif defined(SIM_LANDING_LOOKUP)
    bti c
#endif
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    cmn w0, #1
    b.eq 1f
    adrp x8, s_Il2CppMetadataRegistration
    ldr x8, [x8, :lo12:s_Il2CppMetadataRegistration]
    cbz x8, 1f
    ldr w9, [x8, #IL2CPP_METADATA_REGISTRATION_TYPES_COUNT_OFFSET]
    cmp w0, w9 /* unsigned: every negative index is out of range */
    b.hs 1f
    ldr x8, [x8, #IL2CPP_METADATA_REGISTRATION_TYPES_OFFSET]
    ldr x0, [x8, w0, sxtw #3]
    bl Class_FromIl2CppType
    b 2f
1:  mov x0, xzr
2:  ldp x29, x30, [sp], #16
#ifdef SIM_SIGNED_LOOKUP
    autiasp
#endif
    ret
END_FUNCTION(MetadataCache_GetTypeInfoFromTypeIndex)
#endif
