/* Directives shared by the runtime's hand-written AArch64 code.
 *
 * The functions here are what the framework's binding follows instruction by
 * instruction, so their order of calls, branches, ADRPs and loads is fixed:
 * each file says which walk reads it. The real work is done by the C++ core.
 *
 * The library variants (il2cpp-<variant>) are built from the same files with
 * one of the SIM_BROKEN_* macros defined, each breaking one of these walks so
 * that the binding's orderly aborts can be shown. */
/* clang-format off */
#ifndef EMBERLINE_SIM_SHAPES_H
#define EMBERLINE_SIM_SHAPES_H

#include "il2cpp-record-offsets.h"

/* The inlined-lookup variants whose lookup opens as code built with branch
 * protection does: PACIASP (signed-lookup) or BTI c (landing-lookup) before
 * its frame. */
#if defined(SIM_SIGNED_LOOKUP) || defined(SIM_LANDING_LOOKUP)
#define SIM_INLINED_LOOKUP 1
#endif

/* An exported entry of the runtime's C interface. */
#define EXPORTED_FUNCTION(name) \
    .text; .p2align 2; .globl name; .type name, %function; name:

/* An internal function: hidden, so that calls and branches reach it directly
 * (no PLT) and it is not exported, yet it keeps its name in the symbol table. */
#define INTERNAL_FUNCTION(name) \
    .text; .p2align 2; .globl name; .hidden name; .type name, %function; name:

#define END_FUNCTION(name) .size name, . - name

/* A function or variable of the C++ core. Hidden like every symbol of the core,
 * so a BL lands on the function itself and an ADRP may address the variable. */
#define CORE_SYMBOL(name) .hidden name

/* The variants that behave differently rather than break a walk: the bits of
 * Sim_VariantTraits (SIM_TRAIT_* in sim-runtime.hpp). */
#ifdef SIM_STRING_ONE_POINTER
#define SIM_TRAIT_STRING 1
#else
#define SIM_TRAIT_STRING 0
#endif
#ifdef SIM_INTPTR_FIELD_GAP
#define SIM_TRAIT_GAP 2
#else
#define SIM_TRAIT_GAP 0
#endif
#define SIM_VARIANT_TRAITS (SIM_TRAIT_STRING | SIM_TRAIT_GAP)

#endif
