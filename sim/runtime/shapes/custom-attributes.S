/* bool CustomAttrs_HasAttr(Il2CppCustomAttrInfo* ainfo, Il2CppClass* attrClass)
 *
 * True when one of the attribute types of ainfo is attrClass or derives from
 * it. The binding takes the first call as MetadataCache_GetTypeInfoFromTypeIndex,
 * so the loop that resolves each type index comes first and the early exits
 * and the return are laid out after it. The inlined-lookup variant resolves
 * the index here itself (metadata-cache.S has the lookup). */
#include "shapes.h"

CORE_SYMBOL(MetadataCache_GetTypeInfoFromTypeIndex)
CORE_SYMBOL(Sim_class_is_assignable_from)
CORE_SYMBOL(s_Il2CppMetadataRegistration)

INTERNAL_FUNCTION(CustomAttrs_HasAttr)
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    stp x21, x22, [sp, #32]
    mov x19, x0 /* ainfo */
    mov x20, x1 /* attrClass */
    cbz x0, .Lhas_attr_false
    ldr w22, [x19, #IL2CPP_CUSTOM_ATTR_INFO_COUNT_OFFSET]
    cmp w22, #0
    b.le .Lhas_attr_false
    mov x21, xzr /* index of the next type */
.Lhas_attr_next:
    add x8, x19, #IL2CPP_CUSTOM_ATTR_INFO_TYPE_INDICES_OFFSET
#ifndef SIM_INLINED_LOOKUP
    ldr w0, [x8, x21, lsl #2]
    bl MetadataCache_GetTypeInfoFromTypeIndex
#else
    /* The lookup inlined, as compilers have it at -O2 and -O3: the index
     * compared with -1, the registration's type read, and its class, so that
     * the first call here is Class_FromIl2CppType. */
    ldrsw x9, [x8, x21, lsl #2]
    cmn w9, #1
    b.eq .Lhas_attr_skip
    adrp x10, s_Il2CppMetadataRegistration
    ldr x10, [x10, :lo12:s_Il2CppMetadataRegistration]
    cbz x10, .Lhas_attr_skip
    ldr w11, [x10, #IL2CPP_METADATA_REGISTRATION_TYPES_COUNT_OFFSET]
    cmp w9, w11 /* unsigned: every negative index is out of range */
    b.hs .Lhas_attr_skip
    ldr x10, [x10, #IL2CPP_METADATA_REGISTRATION_TYPES_OFFSET]
    ldr x0, [x10, x9, lsl #3]
    bl Class_FromIl2CppType
#endif
    cbz x0, .Lhas_attr_skip /* an index the registration does not know */
    mov x1, x0
    mov x0, x20
    bl Sim_class_is_assignable_from
    tbnz w0, #0, .Lhas_attr_true
.Lhas_attr_skip:
    add x21, x21, #1
    cmp x21, x22
    b.lt .Lhas_attr_next
.Lhas_attr_false:
    mov w0, wzr
    b .Lhas_attr_return
.Lhas_attr_true:
    mov w0, #1
.Lhas_attr_return:
    ldp x21, x22, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
END_FUNCTION(CustomAttrs_HasAttr)
