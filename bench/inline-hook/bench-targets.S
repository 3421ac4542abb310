// Three copies of one small function: one is called directly, the others are
// hooked (one by a replacement that works after the original, one by a
// replacement that only passes the call on). A function of a few instructions is the worst case for the hook's
// relative cost. (Four instructions before the return, so that the 16-byte
// patch takes them without the function's size.)

#define FUNCTION(name) .globl name; .type name, %function; .p2align 4; name:
#define END(name) .size name, . - name

    .text
FUNCTION(benchDirect)
    add x0, x0, #1
    eor x0, x0, #0x10
    add x0, x0, #2
    eor x0, x0, #0x20
    ret
END(benchDirect)

FUNCTION(benchHooked)
    add x0, x0, #1
    eor x0, x0, #0x10
    add x0, x0, #2
    eor x0, x0, #0x20
    ret
END(benchHooked)

FUNCTION(benchPassedOn)
    add x0, x0, #1
    eor x0, x0, #0x10
    add x0, x0, #2
    eor x0, x0, #0x20
    ret
END(benchPassedOn)
