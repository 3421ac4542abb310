// Functions for the code-following and dependency-analysis tests. They are
// only read, never run: each sequence is shaped for what a test counts.
// Word indices in the comments are counted from the function's label.

    .text
    .p2align 12

// Calls at 0, 2 (BLR), 3, 5, 7 and 9; returns at 4, 6, 8 and 10.
callSequence:
    bl leaf
    add x0, x0, #1
    blr x8
    bl leaf
    ret
    bl leaf
    ret
    bl leaf
    ret
    bl leaf
    ret

leaf:
    ret

// B.cond at 0, BL at 1, CBZ at 2, B at 3, RET at 4.
branchSequence:
    b.eq 1f
1:  bl leaf
    cbz x0, 2f
2:  b 3f
3:  ret

// One instruction per case of the hasImmOffsetOnReg table, in its order.
immOffsetCases:
    ldr x0, [x8, #0x120]
    str x1, [x8, #8]
    add x9, x8, #16
    cmp x8, #1
    sub x0, x8, #16
    ldr x0, [x8, x2, lsl #3]
    ldr x0, [x2, x8, lsl #3]
    str x0, [sp, #8]
    ldp x0, x1, [x8]
    stp x8, x1, [x2, #16]
    mov x8, x0
    ldr x8, [x1, #8]
    str x8, [x1, #8]
    add x8, x1, #16
    ldur x0, [x8, #-8]
    adrp x8, dataPage
    blr x8

// ADRP x8 at 0; x8 read without an offset at 1; offsets on x8 at 2 and 3.
adrpThenOffsets:
    adrp x8, dataPage
    mov x1, x8
    ldr x0, [x8, #0x120]
    add x3, x8, #0x40
    ret

// ADR at 0 with its offset at 1; ADRP at 2 with its offset at 3.
adrThenAdrp:
    adr x10, leaf
    add x0, x10, #4
    adrp x11, dataPage
    add x1, x11, :lo12:dataWord
    ret

// The load that completes the ADRP lies after a return.
adrpThenReturn:
    adrp x8, dataPage
    ret
    ldr x0, [x8, #0x120]

noAddressComputation:
    add x0, x0, #1
    ret

// A switch over a table of signed 32-bit offsets from the table's start.
switchDispatch:
    cmp w0, #2
    b.hi switchDefault
    adrp x9, switchTable
    add x9, x9, :lo12:switchTable
    ldrsw x8, [x9, w0, uxtw #2]
    add x8, x9, x8
    br x8
caseBeforeTable:
    add x0, x0, #1
    ret
switchDefault:
    ret
switchTable:
    .word caseBeforeTable - switchTable
    .word caseAfterTable - switchTable
    .word switchDefault - switchTable
caseAfterTable:
    sub x0, x0, #2
    ret

// Dependency analysis.

singleReturn:
    ret

moveThenCall:
    mov x1, x0
    bl leaf

// The fall-through calls leaf with x1 from x0; the branch target calls it
// again with x2 from x0.
callsOnTwoPaths:
    b.eq 1f
    mov x1, x0
    bl leaf
1:  mov x2, x0
    bl leaf

countingLoop:
    mov x1, x0
1:  add x1, x1, #1
    cmp x1, #10
    b.ne 1b
    ret

loopToEntry:
    add x0, x0, #1
    cmp x0, #10
    b.ne loopToEntry
    ret

conditionalPaths:
    mov x1, x0
    b.eq 1f
    mov x2, x1
    bl calleeOnFallThrough
1:  mov x3, x1
    bl calleeOnTarget

calleeOnFallThrough:
    ret

calleeOnTarget:
    ret

storeAndPage:
    adrp x8, dataPage
    str x0, [sp, #8]
    bl leaf

stopsAtMovz:
    mov x0, #1
    bl leaf

stopsAtCbz:
    cbz x0, 1f
1:  bl leaf

indirectCallEnds:
    blr x8
    bl leaf

// 100,000 words: 24,999 blocks of four, each with a B.cond whose fall-through
// joins its target, then the call and a return that no path reaches.
    .p2align 4
longFunction:
    .rept 24999
    add x1, x1, #1
    b.ne 1f
    mov x2, x0
1:  add x3, x3, #2
    .endr
    add x1, x1, #1
    mov x5, x2
    bl longFunctionCallee
    ret
longFunctionCallee:
    ret

// SUB and SUBS of the extended-register class from SP (not negations).
spSourceCases:
    sub x0, sp, x1
    subs x2, sp, x3

// What the ADRP instructions above address.
    .p2align 12
dataPage:
    .space 0x100
dataWord:
    .space 0x100
