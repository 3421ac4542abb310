// Functions for the inline-hook tests, each shaped for what one test hooks:
// the relocated kinds with their PC-relative instruction first, functions
// with PC-relative forms in all four of the 16-byte patch's instructions,
// the refused shapes (each followed by a neighbour that must keep working),
// functions that straddle a page boundary, and the targets of chains.
// Built as a shared library, so that the dynamic symbol table gives the
// sizes of the functions that have one. Word indices in the comments count
// from the function's label; x0 is the argument and the result.

#define FUNCTION(name) .globl name; .type name, %function; .p2align 2; name:
#define END(name) .size name, . - name
#define UNSIZED_FUNCTION(name) .globl name; .type name, %function; .p2align 2; name:

    .text

// uint64_t hookCall(const void* entry, uint64_t argument, uint64_t nzcv):
// calls `entry` with x0 = argument and the condition flags set from nzcv;
// x9 holds the return address as well as x30, since a function that begins
// with BL has lost x30 and returns through x9.
FUNCTION(hookCall)
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    mov x16, x0
    mov x0, x1
    msr nzcv, x2
    adr x9, 1f
    blr x16
1:  ldp x29, x30, [sp], #16
    ret
END(hookCall)

// Literals before the functions, so that some loads reach back.
    .p2align 4
literal32:  .word 0x89abcdef, 0x01234567
literal64:  .quad 0x0123456789abcdef
literal128: .quad 0x1111222233334444, 0x5555666677778888

// ---- One function per relocated kind, the PC-relative instruction first.
// Each is at least 16 bytes long, so that the 16-byte patch fits too.

FUNCTION(kindBForward)
    b 1f
    mov x0, #0xdead
    ret
1:  add x0, x0, #100
    ret
END(kindBForward)

FUNCTION(kindBBackwardTarget)
    add x0, x0, #200
    ret
END(kindBBackwardTarget)

FUNCTION(kindBBackward)
    b kindBBackwardTarget
    nop
    nop
    nop
END(kindBBackward)

FUNCTION(kindBlHelper)
    add x0, x0, x0, lsl #1
    ret
END(kindBlHelper)

// Returns through x9 (see hookCall).
FUNCTION(kindBl)
    bl kindBlHelper
    add x0, x0, #1
    ret x9
    nop
END(kindBl)

FUNCTION(kindBCond)
    b.eq 1f
    add x0, x0, #1
    ret
1:  add x0, x0, #2
    ret
END(kindBCond)

// NV is "always", like AL: it has no inverse.
FUNCTION(kindBNever)
    b.nv 1f
    mov x0, #1
    ret
1:  add x0, x0, #3
    ret
END(kindBNever)

FUNCTION(kindCbzX)
    cbz x0, 1f
    add x0, x0, #1
    ret
1:  mov x0, #77
    ret
END(kindCbzX)

FUNCTION(kindCbnzW)
    cbnz w0, 1f
    mov x0, #10
    ret
1:  mov x0, #20
    ret
END(kindCbnzW)

FUNCTION(kindTbzHigh)
    tbz x0, #40, 1f
    mov x0, #30
    ret
1:  mov x0, #31
    ret
END(kindTbzHigh)

FUNCTION(kindTbnzW)
    tbnz w0, #3, 1f
    mov x0, #40
    ret
1:  mov x0, #41
    ret
END(kindTbnzW)

FUNCTION(kindAdrForward)
    adr x0, literal64After
    ret
    nop
    nop
END(kindAdrForward)

FUNCTION(kindAdrBackward)
    adr x0, literal32
    ldr x0, [x0]
    ret
    nop
END(kindAdrBackward)

// The result goes to the zero register: nothing to relocate.
FUNCTION(kindAdrDiscarded)
    adr xzr, literal64
    add x0, x0, #4
    ret
    nop
END(kindAdrDiscarded)

FUNCTION(kindAdrpData)
    adrp x0, hookData
    add x0, x0, :lo12:hookData
    ret
    nop
END(kindAdrpData)

FUNCTION(kindAdrpPage)
    adrp x0, literal64After
    ret
    nop
    nop
END(kindAdrpPage)

FUNCTION(kindLdrW)
    ldr w0, literal32
    ret
    nop
    nop
END(kindLdrW)

FUNCTION(kindLdrX)
    ldr x0, literal64After
    ret
    nop
    nop
END(kindLdrX)

FUNCTION(kindLdrsw)
    ldrsw x0, literal32
    ret
    nop
    nop
END(kindLdrsw)

FUNCTION(kindLdrS)
    ldr s0, literal32After
    fmov w0, s0
    ret
    nop
END(kindLdrS)

FUNCTION(kindLdrD)
    ldr d0, literal64
    fmov x0, d0
    ret
    nop
END(kindLdrD)

FUNCTION(kindLdrQ)
    ldr q0, literal128After
    fmov x0, d0
    mov x1, v0.d[1]
    eor x0, x0, x1, ror #7
    ret
END(kindLdrQ)

// The loaded register is the zero register: the load happens, the value goes nowhere.
FUNCTION(kindLdrDiscarded)
    ldr xzr, literal64
    add x0, x0, #5
    ret
    nop
END(kindLdrDiscarded)

// Reads a variable of the data segment, which the test changes after hooking.
FUNCTION(kindLdrMutable)
    ldr x0, hookMutableLiteral
    ret
    nop
    nop
END(kindLdrMutable)

// Reads its own first word, which the patch overwrites.
FUNCTION(kindLdrSelf)
    ldr w0, kindLdrSelf
    ret
    nop
    nop
END(kindLdrSelf)

// Reads 8 bytes at word 3: inside the 16-byte patch's bytes and past them.
FUNCTION(kindLdrStraddlingPatch)
    ldr x0, 1f
    ret
    nop
1:  .word 0x11223344
    .word 0x55667788
END(kindLdrStraddlingPatch)

FUNCTION(kindPrfm)
    prfm pldl1keep, literal64After
    add x0, x0, #9
    ret
    nop
END(kindPrfm)

FUNCTION(kindPlain)
    add x0, x0, #13
    ret
    nop
    nop
END(kindPlain)

FUNCTION(kindPrologue)
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    add x0, x0, #21
    ldp x29, x30, [sp], #16
    ret
END(kindPrologue)

// ---- PC-relative forms in all four instructions that the 16-byte patch displaces.

FUNCTION(jumpAllForms)
    adr x1, literal64        // 0
    ldr x2, literal64After   // 1
    cbz x0, 1f               // 2
    b.eq 2f                  // 3
    ldr x1, [x1]
    eor x0, x0, x1
    add x0, x0, x2
    ret
1:  mov x0, #0x51
    ret
2:  mov x0, #0x52
    ret
END(jumpAllForms)

FUNCTION(jumpBranchesAndLoads)
    tbnz x0, #2, 1f          // 0
    adrp x3, hookData        // 1
    ldrsw x4, literal32      // 2
    bl kindBlHelper          // 3: x0 * 3; returns through x9
    add x3, x3, :lo12:hookData
    ldr x3, [x3]
    add x0, x0, x3
    add x0, x0, x4
    ret x9
1:  mov x0, #0x61
    ret x9
END(jumpBranchesAndLoads)

// A branch inside the displaced instructions to a later one.
FUNCTION(jumpForwardInside)
    lsr x0, x0, #1           // 0
    cbz x0, 1f               // 1: to word 3
    add x0, x0, #100         // 2
1:  add x0, x0, #7           // 3
    ret
END(jumpForwardInside)

// A loop back to the entry from inside the displaced instructions: with the
// 16-byte patch it loops in the trampoline; with the one-instruction patch it
// is a branch back into the patch and the hook is refused.
FUNCTION(jumpLoopToEntry)
    lsr x0, x0, #1           // 0
    tbnz x0, #4, jumpLoopToEntry // 1
    add x0, x0, #7           // 2
    ret                      // 3
END(jumpLoopToEntry)

// ---- Refused shapes, each followed by its neighbour.

// A loop back to the entry from past the displaced instructions: refused by both patches.
FUNCTION(refuseLoopToEntry)
    add x0, x0, #1           // 0
    nop
    nop
    nop
    cmp x0, #50              // 4
    b.lt refuseLoopToEntry   // 5
    ret
END(refuseLoopToEntry)
FUNCTION(refuseLoopToEntryNeighbour)
    mov x0, #0x4e1
    ret
END(refuseLoopToEntryNeighbour)

// A loop back to word 1: refused by the 16-byte patch only.
FUNCTION(refuseLoopIntoPatch)
    mov x1, #0               // 0
1:  add x1, x1, #1           // 1
    add x0, x0, #2           // 2
    nop                      // 3
    cmp x1, #3               // 4
    b.lt 1b                  // 5
    ret
END(refuseLoopIntoPatch)
FUNCTION(refuseLoopIntoPatchNeighbour)
    mov x0, #0x4e2
    ret
END(refuseLoopIntoPatchNeighbour)

// A literal load of the function's own first word, from past the patch.
FUNCTION(refuseLiteralOfPatch)
    add x0, x0, #1           // 0
    nop
    nop
    nop
    ldr w1, refuseLiteralOfPatch // 4
    add x0, x0, x1
    ret
END(refuseLiteralOfPatch)
FUNCTION(refuseLiteralOfPatchNeighbour)
    mov x0, #0x4e3
    ret
END(refuseLiteralOfPatchNeighbour)

// Eight bytes long: shorter than the 16-byte patch.
FUNCTION(refuseShort)
    add x0, x0, #1
    ret
END(refuseShort)
FUNCTION(refuseShortNeighbour)
    mov x0, #0x4e4
    ret
END(refuseShortNeighbour)

// Without a size; its return is followed by its neighbour.
UNSIZED_FUNCTION(refuseUnsized)
    add x0, x0, #1
    ret
FUNCTION(refuseUnsizedNeighbour)
    mov x0, #0x4e5
    ret
END(refuseUnsizedNeighbour)

// A tail call without a size, directly followed by its neighbour: the
// 16-byte patch would overwrite the neighbour.
UNSIZED_FUNCTION(refuseTailCall)
    b kindBBackwardTarget
FUNCTION(refuseTailCallNeighbour)
    mov x0, #0x4e6
    ret
END(refuseTailCallNeighbour)

// A call through a register at the third word: a thread inside the callee
// would return to the fourth, which the 16-byte patch overwrites. Returns
// x0 * 3 (through kindBlHelper).
FUNCTION(refuseCallInsidePatch)
    stp x29, x30, [sp, #-16]!    // 0
    adr x16, kindBlHelper        // 1
    blr x16                      // 2
    ldp x29, x30, [sp], #16      // 3
    ret
END(refuseCallInsidePatch)
FUNCTION(refuseCallInsidePatchNeighbour)
    mov x0, #0x4e7
    ret
END(refuseCallInsidePatchNeighbour)

// A recursive call of the entry is a call of the function, not a loop back
// into the patch: both patches take it. Returns x0 + (x0 - 1) + ... + 1.
FUNCTION(callsItself)
    stp x29, x30, [sp, #-16]!    // 0
    mov x29, sp                  // 1
    cbz x0, 1f                   // 2
    nop                          // 3
    str x0, [sp, #-16]!
    sub x0, x0, #1
    bl callsItself
    ldr x1, [sp], #16
    add x0, x0, x1
1:  ldp x29, x30, [sp], #16
    ret
END(callsItself)

// ---- Targets of chains and of the concurrent hook: four plain instructions
// first, so that a hand-made 16-byte patch can move them anywhere.

// One body for the three chain targets, each a function of its own.
.macro CHAIN_TARGET name
FUNCTION(\name)
    mov x9, x0
    add x9, x9, #0
    nop
    nop
    mov x0, x9
    ret
END(\name)
.endm

    CHAIN_TARGET chainTargetOurs
    CHAIN_TARGET chainTargetForeign
    CHAIN_TARGET chainTargetCopies

// For the 16-byte patch refused while a thread cannot be stopped.
FUNCTION(jumpWhileUnstoppable)
    add x0, x0, #1
    add x0, x0, #2
    add x0, x0, #3
    add x0, x0, #4
    ret
END(jumpWhileUnstoppable)

// Two targets whose islands and trampolines share the hook's pages.
FUNCTION(sharedPageFirst)
    add x0, x0, #2
    ret
    nop
    nop
END(sharedPageFirst)
FUNCTION(sharedPageSecond)
    add x0, x0, #3
    ret
    nop
    nop
END(sharedPageSecond)

// Literals after the functions, so that some loads reach forward.
    .p2align 4
literal32After:  .word 0x76543210, 0xfedcba98
literal64After:  .quad 0x0fedcba987654321
literal128After: .quad 0x9999aaaabbbbcccc, 0xddddeeeeffff0000

// Room for trampolines written by the relocation tests, within reach of
// every short form (TBZ's 32 KiB included) from the functions above.
    .p2align 12
    .globl hookNearCode
hookNearCode:
    .space 16384
    .globl hookNearCodeEnd
hookNearCodeEnd:

// ---- Functions that begin 4, 8 and 12 bytes before a page boundary.
    .p2align 12
    .space 4096 - 4
FUNCTION(straddleBy4)
    add x0, x0, #1
    add x0, x0, #2
    add x0, x0, #3
    add x0, x0, #4
    ret
END(straddleBy4)

    .p2align 12
    .space 4096 - 8
FUNCTION(straddleBy8)
    adr x1, straddleBy8
    add x0, x0, #2
    add x0, x0, #3
    add x0, x0, #4
    ret
END(straddleBy8)

    .p2align 12
    .space 4096 - 12
FUNCTION(straddleBy12)
    add x0, x0, #1
    add x0, x0, #2
    add x0, x0, #3
    add x0, x0, #4
    ret
END(straddleBy12)
FUNCTION(straddleNeighbour)
    mov x0, #0x5e
    ret
END(straddleNeighbour)

    .data
    .p2align 4
    .globl hookData
    .type hookData, %object
hookData:
    .quad 0x0000000000a5a5a5
    .size hookData, 8
    .globl hookMutableLiteral
    .type hookMutableLiteral, %object
hookMutableLiteral:
    .quad 0x00000000c0ffee00
    .size hookMutableLiteral, 8
