/* The class of a type through a table of 32-bit offsets from itself, after a
 * test of the type code for a generic instance whose flags a compare of the
 * second argument replaces before its B.EQ: that B.EQ is the argument's test,
 * not the generic instance's case. Step 6 must take GetClass from the table. */
    .text
    .globl il2cpp_class_from_il2cpp_type
    .type il2cpp_class_from_il2cpp_type, %function
il2cpp_class_from_il2cpp_type:
    b FromIl2CppType
    .size il2cpp_class_from_il2cpp_type, . - il2cpp_class_from_il2cpp_type

    .p2align 2
    .type FromIl2CppType, %function
FromIl2CppType:
    ldrb w8, [x0, #10]
    cmp w8, #0x15
    cset w10, eq
    cmp x1, #0
    b.eq .Lno_error_wanted
    sub w8, w8, #1
    cmp w8, #0x1f
    b.hi .Ldefault
    adrp x9, .Lcases
    add x9, x9, :lo12:.Lcases
    ldrsw x11, [x9, w8, uxtw #2]
    add x9, x9, x11
    br x9
.Lgeneric_instance:
    ldr x0, [x0]
    b GetClass
.Lno_error_wanted:
    mov w1, w10
    b Default
.Ldefault:
    b Default

    .p2align 2
.Lcases:
    .rept 0x15 - 1
    .word .Ldefault - .Lcases
    .endr
    .word .Lgeneric_instance - .Lcases
    .rept 0x20 - 0x15
    .word .Ldefault - .Lcases
    .endr
    .size FromIl2CppType, . - FromIl2CppType

    .p2align 2
    .globl GetClass
    .hidden GetClass
    .type GetClass, %function
GetClass:
    ldr x0, [x0]
    ret
    .size GetClass, . - GetClass

    .type Default, %function
Default:
    mov x0, #0
    ret
    .size Default, . - Default
