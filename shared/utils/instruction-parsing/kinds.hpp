#pragma once
// The decoder's kind texts and branch types. Every kind an `Instruction`
// stores is one of these arrays, so a kind can be compared by pointer: an
// inline variable is one object in the whole program. Internal to the
// instruction-analysis area.

#include <cstdint>

namespace emberline::a64 {

// Indexes into Instruction::branchTypeInfo.
enum BranchType : uint32_t {
    kNotABranch = 0,
    kDirectBranchWithLink = 1,
    kIndirectBranchWithLink = 2,
    kExceptionReturn = 3,
    kExitFromDebugState = 4,
    kIndirectBranchWithReturnHint = 5,
    kDirectBranch = 6,
    kIndirectBranch = 7,
    kExceptionEntry = 8,
    kReset = 9,
    kOtherBranch = 10,
};

namespace kinds {

// Any level.
inline constexpr char InvalidInstruction[] = "Invalid instruction";
inline constexpr char Unallocated[] = "UNALLOCATED";

// Top-level groups.
inline constexpr char ScalarFloatingPointAndSimd[] =
    "Data Processing -- Scalar Floating-Point and Advanced SIMD";
inline constexpr char DataProcessingRegister[] = "Data Processing -- Register";
inline constexpr char BranchesExceptionSystem[] = "Branches, Exception Generating and System instructions";
inline constexpr char DataProcessingImmediate[] = "Data Processing -- Immediate";
inline constexpr char LoadsAndStores[] = "Loads and Stores";

// Branches, Exception Generating and System instructions.
inline constexpr char UnconditionalBranchRegister[] = "Unconditional branch (register)";
inline constexpr char ConditionalBranchImmediate[] = "Conditional branch (immediate)";
inline constexpr char UnconditionalBranchImmediate[] = "Unconditional branch (immediate)";
inline constexpr char BCond[] = "B.cond";
inline constexpr char B[] = "B";
inline constexpr char BL[] = "BL";
inline constexpr char BR[] = "BR";
inline constexpr char BLR[] = "BLR";
inline constexpr char RET[] = "RET";

// Data Processing -- Immediate.
inline constexpr char PcRelAddressing[] = "PC-rel. addressing";
inline constexpr char AddSubtractImmediate[] = "Add/subtract (immediate)";
inline constexpr char AddSubtractImmediateWithTags[] = "Add/subtract (immediate, with tags)";
inline constexpr char LogicalImmediate[] = "Logical (immediate)";
inline constexpr char ADR[] = "ADR";
inline constexpr char ADRP[] = "ADRP";
inline constexpr char MovToFromSp[] = "MOV (to/from SP)";
inline constexpr char AddImmediate64[] = "ADD (immediate) — 64-bit";
inline constexpr char AddImmediate32[] = "ADD (immediate) — 32-bit";
inline constexpr char CmnImmediate[] = "CMN (immediate)";
inline constexpr char AddsImmediate64[] = "ADDS (immediate) — 64-bit";
inline constexpr char AddsImmediate32[] = "ADDS (immediate) — 32-bit";
inline constexpr char SubImmediate64[] = "SUB (immediate) — 64-bit";
inline constexpr char SubImmediate32[] = "SUB (immediate) — 32-bit";
inline constexpr char CmpImmediate[] = "CMP (immediate)";
inline constexpr char SubsImmediate64[] = "SUBS (immediate) — 64-bit";
inline constexpr char SubsImmediate32[] = "SUBS (immediate) — 32-bit";
inline constexpr char AndImmediate64[] = "AND (immediate) — 64-bit";
inline constexpr char AndImmediate32[] = "AND (immediate) — 32-bit";
inline constexpr char OrrImmediate64[] = "ORR (immediate) — 64-bit";
inline constexpr char OrrImmediate32[] = "ORR (immediate) — 32-bit";
inline constexpr char EorImmediate64[] = "EOR (immediate) — 64-bit";
inline constexpr char EorImmediate32[] = "EOR (immediate) — 32-bit";
inline constexpr char AndsImmediate64[] = "ANDS (immediate) — 64-bit";
inline constexpr char AndsImmediate32[] = "ANDS (immediate) — 32-bit";

// Data Processing -- Register.
inline constexpr char LogicalShiftedRegister[] = "Logical (shifted register)";
inline constexpr char AddSubtractShiftedRegister[] = "Add/subtract (shifted register)";
inline constexpr char AddSubtractExtendedRegister[] = "Add/subtract (extended register)";
inline constexpr char ConditionalSelect[] = "Conditional select";
inline constexpr char DataProcessing3Source[] = "Data-processing (3 source)";
inline constexpr char MovRegister[] = "MOV (register)";
inline constexpr char OrrShiftedRegister64[] = "ORR (shifted register) — 64-bit";
inline constexpr char OrrShiftedRegister32[] = "ORR (shifted register) — 32-bit";
inline constexpr char AddShiftedRegister64[] = "ADD (shifted register) — 64-bit";
inline constexpr char AddShiftedRegister32[] = "ADD (shifted register) — 32-bit";
inline constexpr char CmnShiftedRegister[] = "CMN (shifted register)";
inline constexpr char AddsShiftedRegister64[] = "ADDS (shifted register) — 64-bit";
inline constexpr char AddsShiftedRegister32[] = "ADDS (shifted register) — 32-bit";
inline constexpr char NegShiftedRegister[] = "NEG (shifted register)";
inline constexpr char SubShiftedRegister64[] = "SUB (shifted register) — 64-bit";
inline constexpr char SubShiftedRegister32[] = "SUB (shifted register) — 32-bit";
inline constexpr char CmpShiftedRegister[] = "CMP (shifted register)";
inline constexpr char NEGS[] = "NEGS";
inline constexpr char SubsShiftedRegister64[] = "SUBS (shifted register) — 64-bit";
inline constexpr char SubsShiftedRegister32[] = "SUBS (shifted register) — 32-bit";
inline constexpr char CSEL64[] = "CSEL — 64-bit";
inline constexpr char CSEL32[] = "CSEL — 32-bit";
inline constexpr char CSINC64[] = "CSINC — 64-bit";
inline constexpr char CSINC32[] = "CSINC — 32-bit";
inline constexpr char CSINV64[] = "CSINV — 64-bit";
inline constexpr char CSINV32[] = "CSINV — 32-bit";
inline constexpr char CSNEG64[] = "CSNEG — 64-bit";
inline constexpr char CSNEG32[] = "CSNEG — 32-bit";
inline constexpr char MUL[] = "MUL";
inline constexpr char MADD64[] = "MADD — 64-bit";
inline constexpr char MADD32[] = "MADD — 32-bit";
inline constexpr char MNEG[] = "MNEG";
inline constexpr char MSUB64[] = "MSUB — 64-bit";
inline constexpr char MSUB32[] = "MSUB — 32-bit";
inline constexpr char SMULL[] = "SMULL";
inline constexpr char SMADDL[] = "SMADDL";
inline constexpr char SMNEGL[] = "SMNEGL";
inline constexpr char SMSUBL[] = "SMSUBL";
inline constexpr char UMULL[] = "UMULL";
inline constexpr char UMADDL[] = "UMADDL";
inline constexpr char UMNEGL[] = "UMNEGL";
inline constexpr char UMSUBL[] = "UMSUBL";
inline constexpr char SMULH[] = "SMULH";
inline constexpr char UMULH[] = "UMULH";

// Loads and Stores.
inline constexpr char LoadStoreNoAllocatePairOffset[] = "Load/store no-allocate pair (offset)";
inline constexpr char LoadStorePairPostIndexed[] = "Load/store register pair (post-indexed)";
inline constexpr char LoadStorePairOffset[] = "Load/store register pair (offset)";
inline constexpr char LoadStorePairPreIndexed[] = "Load/store register pair (pre-indexed)";
inline constexpr char LoadStoreUnsignedImmediate[] = "Load/store register (unsigned immediate)";
inline constexpr char LoadStoreImmediatePostIndexed[] = "Load/store register (immediate post-indexed)";
inline constexpr char LoadStoreImmediatePreIndexed[] = "Load/store register (immediate pre-indexed)";
inline constexpr char LoadStoreRegisterOffset[] = "Load/store register (register offset)";
inline constexpr char LDP32[] = "LDP — 32-bit";
inline constexpr char LDPSW[] = "LDPSW";
inline constexpr char LDP64[] = "LDP — 64-bit";
inline constexpr char STP32[] = "STP — 32-bit";
inline constexpr char STGP[] = "STGP";
inline constexpr char STP64[] = "STP — 64-bit";
inline constexpr char StrbImmediate[] = "STRB (immediate)";
inline constexpr char LdrbImmediate[] = "LDRB (immediate)";
inline constexpr char LdrsbImmediate64[] = "LDRSB (immediate) — 64-bit";
inline constexpr char LdrsbImmediate32[] = "LDRSB (immediate) — 32-bit";
inline constexpr char StrhImmediate[] = "STRH (immediate)";
inline constexpr char LdrhImmediate[] = "LDRH (immediate)";
inline constexpr char LdrshImmediate64[] = "LDRSH (immediate) — 64-bit";
inline constexpr char LdrshImmediate32[] = "LDRSH (immediate) — 32-bit";
inline constexpr char StrImmediate32[] = "STR (immediate) — 32-bit";
inline constexpr char LdrImmediate32[] = "LDR (immediate) — 32-bit";
inline constexpr char LdrswImmediate[] = "LDRSW (immediate)";
inline constexpr char StrImmediate64[] = "STR (immediate) — 64-bit";
inline constexpr char LdrImmediate64[] = "LDR (immediate) — 64-bit";
inline constexpr char PrfmImmediate[] = "PRFM (immediate)";
inline constexpr char StrbRegisterShifted[] = "STRB (register) — shifted register";
inline constexpr char StrbRegisterExtended[] = "STRB (register) — extended register";
inline constexpr char LdrbRegisterShifted[] = "LDRB (register) — shifted register";
inline constexpr char LdrbRegisterExtended[] = "LDRB (register) — extended register";
inline constexpr char LdrsbRegister64Shifted[] = "LDRSB (register) — 64-bit with shifted register offset";
inline constexpr char LdrsbRegister64Extended[] = "LDRSB (register) — 64-bit with extended register offset";
inline constexpr char LdrsbRegister32Shifted[] = "LDRSB (register) — 32-bit with shifted register offset";
inline constexpr char LdrsbRegister32Extended[] = "LDRSB (register) — 32-bit with extended register offset";
inline constexpr char StrhRegister[] = "STRH (register)";
inline constexpr char LdrhRegister[] = "LDRH (register)";
inline constexpr char LdrshRegister64[] = "LDRSH (register) — 64-bit";
inline constexpr char LdrshRegister32[] = "LDRSH (register) — 32-bit";
inline constexpr char StrRegister32[] = "STR (register) — 32-bit";
inline constexpr char LdrRegister32[] = "LDR (register) — 32-bit";
inline constexpr char LdrswRegister[] = "LDRSW (register)";
inline constexpr char StrRegister64[] = "STR (register) — 64-bit";
inline constexpr char LdrRegister64[] = "LDR (register) — 64-bit";
inline constexpr char PrfmRegister[] = "PRFM (register)";

} // namespace kinds
} // namespace emberline::a64
