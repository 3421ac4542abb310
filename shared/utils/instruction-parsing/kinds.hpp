/*
 * Turns two macro lists into an enum of branch type indexes and a set of named character arrays
 * that hold the kind texts. Each list takes a macro X and applies it to its rows, so an expansion
 * picks the columns it needs: the enum uses the names and drops the texts, the arrays use name and
 * text and drop the levels. Both list macros stay defined after the header ends, so an including
 * file can expand the same rows with its own X, while the two helper macros are undefined after
 * use. Row order sets the values in the branch list but only the order of definition in the kind
 * list.
 */
#pragma once
// The decoder's kind texts and branch types, each in one list that the decoder
// and its tests expand. Every kind an `Instruction` stores is one of the kind
// arrays defined here, so a kind can be compared by pointer: an inline
// variable is one object in the whole program. Internal to the
// instruction-analysis area.

#include <cstdint>

namespace emberline::a64 {

// The branch types, in the order of Instruction::branchTypeInfo (enumerator,
// text).
#define EMBERLINE_A64_BRANCH_TYPES(X)                                                                        \
    X(kNotABranch, "")                                                                                       \
    X(kDirectBranchWithLink, "Direct Branch with link")                                                      \
    X(kIndirectBranchWithLink, "Indirect Branch with link")                                                  \
    X(kExceptionReturn, "Exception return (indirect)")                                                       \
    X(kExitFromDebugState, "Exit from Debug state")                                                          \
    X(kIndirectBranchWithReturnHint, "Indirect branch with function return hint")                            \
    X(kDirectBranch, "Direct branch")                                                                        \
    X(kIndirectBranch, "Indirect branch")                                                                    \
    X(kExceptionEntry, "Exception entry")                                                                    \
    X(kReset, "Reset")                                                                                       \
    X(kOtherBranch, "Other")

// Indexes into Instruction::branchTypeInfo.
#define EMBERLINE_A64_BRANCH_TYPE_ENUMERATOR(name, text) name,
// The values come from row position, counted from 0: kNotABranch is 0, kDirectBranchWithLink is 1,
// kDirectBranch is 6 and kOtherBranch is 10. Inserting, removing or moving a row renumbers the
// rows after it, so anything indexed by these values has to follow the same order; a table
// expanded from the same list does so by itself. Since kNotABranch is first, a zeroed index means
// no branch. The enum is unscoped, so its names land directly in emberline::a64 and convert to
// integers without a cast, which lets them serve as array indexes.
enum BranchType : uint32_t {
    // Each row expands to a name with its own trailing comma, which is why kBranchTypeCount can
    // follow the list with no comma between them. It has no row and no text: it takes the value
    // after the last row, 11 for the present rows 0 to 10, and grows by itself when a row is
    // added. It has to stay behind the expansion to remain a count, and it is a bound for indexes
    // rather than a branch type, so an index is in range when it is less than kBranchTypeCount.
    EMBERLINE_A64_BRANCH_TYPES(EMBERLINE_A64_BRANCH_TYPE_ENUMERATOR) kBranchTypeCount
};
#undef EMBERLINE_A64_BRANCH_TYPE_ENUMERATOR

// The levels of an instruction's classification a kind may stand at: the
// top-level group (kind 0), the encoding class (kind 1), the instruction
// (kind 2).
enum KindLevel : unsigned { kGroup = 1u << 0, kClass = 1u << 1, kInstruction = 1u << 2 };

// The kinds (constant name, levels, text), by the group that holds them.
#define EMBERLINE_A64_KINDS(X)                                                                               \
    /* Any level */                                                                                          \
    X(InvalidInstruction, kGroup | kClass | kInstruction, "Invalid instruction")                             \
    X(Unallocated, kClass | kInstruction, "UNALLOCATED")                                                     \
    /* Top-level groups */                                                                                   \
    X(ScalarFloatingPointAndSimd, kGroup, "Data Processing -- Scalar Floating-Point and Advanced SIMD")      \
    X(DataProcessingRegister, kGroup, "Data Processing -- Register")                                         \
    X(BranchesExceptionSystem, kGroup, "Branches, Exception Generating and System instructions")             \
    X(DataProcessingImmediate, kGroup, "Data Processing -- Immediate")                                       \
    X(LoadsAndStores, kGroup, "Loads and Stores")                                                            \
    /* Branches, Exception Generating and System instructions */                                             \
    X(UnconditionalBranchRegister, kClass, "Unconditional branch (register)")                                \
    X(ConditionalBranchImmediate, kClass, "Conditional branch (immediate)")                                  \
    X(UnconditionalBranchImmediate, kClass, "Unconditional branch (immediate)")                              \
    X(BCond, kInstruction, "B.cond")                                                                         \
    X(B, kInstruction, "B")                                                                                  \
    X(BL, kInstruction, "BL")                                                                                \
    X(BR, kInstruction, "BR")                                                                                \
    X(BLR, kInstruction, "BLR")                                                                              \
    X(RET, kInstruction, "RET")                                                                              \
    /* Data Processing -- Immediate */                                                                       \
    X(PcRelAddressing, kClass, "PC-rel. addressing")                                                         \
    X(AddSubtractImmediate, kClass, "Add/subtract (immediate)")                                              \
    X(AddSubtractImmediateWithTags, kClass, "Add/subtract (immediate, with tags)")                           \
    X(LogicalImmediate, kClass, "Logical (immediate)")                                                       \
    X(ADR, kInstruction, "ADR")                                                                              \
    X(ADRP, kInstruction, "ADRP")                                                                            \
    X(MovToFromSp, kInstruction, "MOV (to/from SP)")                                                         \
    X(AddImmediate64, kInstruction, "ADD (immediate) — 64-bit")                                              \
    X(AddImmediate32, kInstruction, "ADD (immediate) — 32-bit")                                              \
    X(CmnImmediate, kInstruction, "CMN (immediate)")                                                         \
    X(AddsImmediate64, kInstruction, "ADDS (immediate) — 64-bit")                                            \
    X(AddsImmediate32, kInstruction, "ADDS (immediate) — 32-bit")                                            \
    X(SubImmediate64, kInstruction, "SUB (immediate) — 64-bit")                                              \
    X(SubImmediate32, kInstruction, "SUB (immediate) — 32-bit")                                              \
    X(CmpImmediate, kInstruction, "CMP (immediate)")                                                         \
    X(SubsImmediate64, kInstruction, "SUBS (immediate) — 64-bit")                                            \
    X(SubsImmediate32, kInstruction, "SUBS (immediate) — 32-bit")                                            \
    X(AndImmediate64, kInstruction, "AND (immediate) — 64-bit")                                              \
    X(AndImmediate32, kInstruction, "AND (immediate) — 32-bit")                                              \
    X(OrrImmediate64, kInstruction, "ORR (immediate) — 64-bit")                                              \
    X(OrrImmediate32, kInstruction, "ORR (immediate) — 32-bit")                                              \
    X(EorImmediate64, kInstruction, "EOR (immediate) — 64-bit")                                              \
    X(EorImmediate32, kInstruction, "EOR (immediate) — 32-bit")                                              \
    X(AndsImmediate64, kInstruction, "ANDS (immediate) — 64-bit")                                            \
    X(AndsImmediate32, kInstruction, "ANDS (immediate) — 32-bit")                                            \
    /* Data Processing -- Register */                                                                        \
    X(LogicalShiftedRegister, kClass, "Logical (shifted register)")                                          \
    X(AddSubtractShiftedRegister, kClass, "Add/subtract (shifted register)")                                 \
    X(AddSubtractExtendedRegister, kClass, "Add/subtract (extended register)")                               \
    X(ConditionalSelect, kClass, "Conditional select")                                                       \
    X(DataProcessing3Source, kClass, "Data-processing (3 source)")                                           \
    X(MovRegister, kInstruction, "MOV (register)")                                                           \
    X(OrrShiftedRegister64, kInstruction, "ORR (shifted register) — 64-bit")                                 \
    X(OrrShiftedRegister32, kInstruction, "ORR (shifted register) — 32-bit")                                 \
    X(AddShiftedRegister64, kInstruction, "ADD (shifted register) — 64-bit")                                 \
    X(AddShiftedRegister32, kInstruction, "ADD (shifted register) — 32-bit")                                 \
    X(CmnShiftedRegister, kInstruction, "CMN (shifted register)")                                            \
    X(AddsShiftedRegister64, kInstruction, "ADDS (shifted register) — 64-bit")                               \
    X(AddsShiftedRegister32, kInstruction, "ADDS (shifted register) — 32-bit")                               \
    X(NegShiftedRegister, kInstruction, "NEG (shifted register)")                                            \
    X(SubShiftedRegister64, kInstruction, "SUB (shifted register) — 64-bit")                                 \
    X(SubShiftedRegister32, kInstruction, "SUB (shifted register) — 32-bit")                                 \
    X(CmpShiftedRegister, kInstruction, "CMP (shifted register)")                                            \
    X(NEGS, kInstruction, "NEGS")                                                                            \
    X(SubsShiftedRegister64, kInstruction, "SUBS (shifted register) — 64-bit")                               \
    X(SubsShiftedRegister32, kInstruction, "SUBS (shifted register) — 32-bit")                               \
    X(CSEL64, kInstruction, "CSEL — 64-bit")                                                                 \
    X(CSEL32, kInstruction, "CSEL — 32-bit")                                                                 \
    X(CSINC64, kInstruction, "CSINC — 64-bit")                                                               \
    X(CSINC32, kInstruction, "CSINC — 32-bit")                                                               \
    X(CSINV64, kInstruction, "CSINV — 64-bit")                                                               \
    X(CSINV32, kInstruction, "CSINV — 32-bit")                                                               \
    X(CSNEG64, kInstruction, "CSNEG — 64-bit")                                                               \
    X(CSNEG32, kInstruction, "CSNEG — 32-bit")                                                               \
    X(MUL, kInstruction, "MUL")                                                                              \
    X(MADD64, kInstruction, "MADD — 64-bit")                                                                 \
    X(MADD32, kInstruction, "MADD — 32-bit")                                                                 \
    X(MNEG, kInstruction, "MNEG")                                                                            \
    X(MSUB64, kInstruction, "MSUB — 64-bit")                                                                 \
    X(MSUB32, kInstruction, "MSUB — 32-bit")                                                                 \
    X(SMULL, kInstruction, "SMULL")                                                                          \
    X(SMADDL, kInstruction, "SMADDL")                                                                        \
    X(SMNEGL, kInstruction, "SMNEGL")                                                                        \
    X(SMSUBL, kInstruction, "SMSUBL")                                                                        \
    X(UMULL, kInstruction, "UMULL")                                                                          \
    X(UMADDL, kInstruction, "UMADDL")                                                                        \
    X(UMNEGL, kInstruction, "UMNEGL")                                                                        \
    X(UMSUBL, kInstruction, "UMSUBL")                                                                        \
    X(SMULH, kInstruction, "SMULH")                                                                          \
    X(UMULH, kInstruction, "UMULH")                                                                          \
    /* Loads and Stores */                                                                                   \
    X(LoadStoreNoAllocatePairOffset, kClass, "Load/store no-allocate pair (offset)")                         \
    X(LoadStorePairPostIndexed, kClass, "Load/store register pair (post-indexed)")                           \
    X(LoadStorePairOffset, kClass, "Load/store register pair (offset)")                                      \
    X(LoadStorePairPreIndexed, kClass, "Load/store register pair (pre-indexed)")                             \
    X(LoadStoreUnsignedImmediate, kClass, "Load/store register (unsigned immediate)")                        \
    X(LoadStoreImmediatePostIndexed, kClass, "Load/store register (immediate post-indexed)")                 \
    X(LoadStoreImmediatePreIndexed, kClass, "Load/store register (immediate pre-indexed)")                   \
    X(LoadStoreRegisterOffset, kClass, "Load/store register (register offset)")                              \
    X(LDP32, kInstruction, "LDP — 32-bit")                                                                   \
    X(LDPSW, kInstruction, "LDPSW")                                                                          \
    X(LDP64, kInstruction, "LDP — 64-bit")                                                                   \
    X(STP32, kInstruction, "STP — 32-bit")                                                                   \
    X(STGP, kInstruction, "STGP")                                                                            \
    X(STP64, kInstruction, "STP — 64-bit")                                                                   \
    X(StrbImmediate, kInstruction, "STRB (immediate)")                                                       \
    X(LdrbImmediate, kInstruction, "LDRB (immediate)")                                                       \
    X(LdrsbImmediate64, kInstruction, "LDRSB (immediate) — 64-bit")                                          \
    X(LdrsbImmediate32, kInstruction, "LDRSB (immediate) — 32-bit")                                          \
    X(StrhImmediate, kInstruction, "STRH (immediate)")                                                       \
    X(LdrhImmediate, kInstruction, "LDRH (immediate)")                                                       \
    X(LdrshImmediate64, kInstruction, "LDRSH (immediate) — 64-bit")                                          \
    X(LdrshImmediate32, kInstruction, "LDRSH (immediate) — 32-bit")                                          \
    X(StrImmediate32, kInstruction, "STR (immediate) — 32-bit")                                              \
    X(LdrImmediate32, kInstruction, "LDR (immediate) — 32-bit")                                              \
    X(LdrswImmediate, kInstruction, "LDRSW (immediate)")                                                     \
    X(StrImmediate64, kInstruction, "STR (immediate) — 64-bit")                                              \
    X(LdrImmediate64, kInstruction, "LDR (immediate) — 64-bit")                                              \
    X(PrfmImmediate, kInstruction, "PRFM (immediate)")                                                       \
    X(StrbRegisterShifted, kInstruction, "STRB (register) — shifted register")                               \
    X(StrbRegisterExtended, kInstruction, "STRB (register) — extended register")                             \
    X(LdrbRegisterShifted, kInstruction, "LDRB (register) — shifted register")                               \
    X(LdrbRegisterExtended, kInstruction, "LDRB (register) — extended register")                             \
    X(LdrsbRegister64Shifted, kInstruction, "LDRSB (register) — 64-bit with shifted register offset")        \
    X(LdrsbRegister64Extended, kInstruction, "LDRSB (register) — 64-bit with extended register offset")      \
    X(LdrsbRegister32Shifted, kInstruction, "LDRSB (register) — 32-bit with shifted register offset")        \
    X(LdrsbRegister32Extended, kInstruction, "LDRSB (register) — 32-bit with extended register offset")      \
    X(StrhRegister, kInstruction, "STRH (register)")                                                         \
    X(LdrhRegister, kInstruction, "LDRH (register)")                                                         \
    X(LdrshRegister64, kInstruction, "LDRSH (register) — 64-bit")                                            \
    X(LdrshRegister32, kInstruction, "LDRSH (register) — 32-bit")                                            \
    X(StrRegister32, kInstruction, "STR (register) — 32-bit")                                                \
    X(LdrRegister32, kInstruction, "LDR (register) — 32-bit")                                                \
    X(LdrswRegister, kInstruction, "LDRSW (register)")                                                       \
    X(StrRegister64, kInstruction, "STR (register) — 64-bit")                                                \
    X(LdrRegister64, kInstruction, "LDR (register) — 64-bit")                                                \
    X(PrfmRegister, kInstruction, "PRFM (register)")

namespace kinds {
// An array, not a pointer to a literal, gives each kind storage and an address of its own; a
// literal with the same text elsewhere need not share that address, so a kind must be named
// through its constant for a pointer comparison to match. Without inline, a constexpr variable at
// namespace scope has internal linkage, and every source file would get its own copy with a
// different address. The levels argument is dropped here; it is a set of bits for other
// expansions, such as 1 | 2 | 4 = 7 for InvalidInstruction and 2 | 4 = 6 for Unallocated.
#define EMBERLINE_A64_DEFINE_KIND(name, levels, text) inline constexpr char name[] = text;
// One definition comes out per row, each with its own semicolon, so nothing follows the call: the
// BL row becomes an array of three chars, two letters and the terminating null. A name used twice
// fails to compile as a redefinition, but two rows with the same text would compile and give two
// kinds that compare unequal by pointer. The nested namespace keeps short names such as B and BL
// out of emberline::a64. Headings between rows must stay in block comment form, because the
// backslashes join the rows into one line and a line comment would swallow all rows after it.
EMBERLINE_A64_KINDS(EMBERLINE_A64_DEFINE_KIND)
#undef EMBERLINE_A64_DEFINE_KIND
} // namespace kinds

} // namespace emberline::a64
