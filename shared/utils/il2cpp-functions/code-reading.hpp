#pragma once
// What discovery's routes read in the runtime's machine code: the few A64
// instruction classes that address data, load, branch and call, decoded from a
// word, and what each general register holds while a walk goes forward through
// a function (an argument, an address, a value loaded from an address, a field
// of such a value, the type code of the argument's type).
//
// A walk follows no control flow: it reads the words in address order, as the
// compiler laid them out, and keeps what each register held on the way, so a
// route asks questions of the straight-line code ("is the first argument used
// as a pointer?", "which variable's value is read at offset 160?") that hold
// whatever the compiler's register choice, scheduling or block order.

#include <array>
#include <cstdint>

namespace emberline::binding::code {

enum class Op : uint8_t {
    Other,
    Adrp,          // target: the page address
    Adr,           // target: the address
    AddImm,        // ADD or SUB (immediate), imm signed by the operation
    CompareImm,    // CMP or CMN (immediate): rn compared with imm (CMN's negated)
    CompareReg,    // CMP or CMN (register)
    AddReg,        // ADD (shifted or extended register) with its shift
    Load,          // LDR* with an immediate offset (scaled, unscaled, pre or post index)
    LoadRegOffset, // LDR* [rn, rm{, extend/shift}]
    LoadPair,      // LDP, LDPSW
    Store,         // STR* with an immediate offset
    StorePair,     // STP
    MovReg,        // MOV (register): ORR rd, zr, rm
    MovWide,       // MOVZ or MOVN: imm is the value
    Branch,        // B: target
    Call,          // BL: target
    CondBranch,    // B.cond: target
    CompareBranch, // CBZ, CBNZ on rd
    TestBranch,    // TBZ, TBNZ on rd
    Return,        // RET, RETAA, RETAB
    BranchReg,     // BR rn
    CallReg,       // BLR rn
    Padding,       // UDF, a zero word
    Hint,          // NOP, BTI, PACIASP and the other hints
};

struct Decoded {
    Op op = Op::Other;
    uint8_t rd = 0;    // destination (31 for none), loaded or stored register, or the register tested
    uint8_t rn = 0;    // base or first source
    uint8_t rm = 0;    // index or second source
    uint8_t rt2 = 0;   // second register of a pair
    uint8_t rd2 = 31;  // a second register an unclassified instruction writes (31: none)
    uint8_t size = 0;  // bytes accessed by a load or store
    uint8_t shift = 0; // left shift of rm (register offset, add register)
    bool signedLoad = false;
    // A data-processing instruction on 64-bit registers (sf); a register-offset
    // load or store with a 64-bit index (option<0>).
    bool wide = false;
    // An add of an extended register: rm's low `extendBits` bits, sign- or zero-extended.
    uint8_t extendBits = 64;
    uint8_t cond = 0xF; // B.cond: the condition (0 EQ, 1 NE, ...)
    bool extendSigned = false;
    bool writeback = false; // pre or post index: rn changes (an Other too: a SIMD&FP load or store)
    bool setsFlags = false; // writes the condition flags (a compare, ADDS, ANDS, CCMP, FCMP, ...)
    int64_t imm = 0;        // offset, immediate or value
    uint64_t target = 0;    // branch, call and address targets
};

// The word at `pc` decoded as far as routes read it.
Decoded decode(uint32_t word, uint64_t pc);
// Whether the word is a return (RET, RETAA, RETAB), without decoding the rest.
bool isReturn(uint32_t word);

// What a general register holds during a walk.
struct Value {
    enum class Kind : uint8_t {
        Unknown,
        Argument, // argument register `index` as the function was entered (x8 the result slot)
        Address,  // the absolute address `address`
        Loaded,   // the 64-bit value of the variable at `address`
        Field,    // the word at `offset` in the record the variable at `address` points to
        ArgField, // the `size`-byte field at `offset` of the record argument `index` points to, minus `bias`
        TableEntry, // an entry of the table at `address` read with a register index
        CallResult, // what the call to `address` returned; `offset`: the variable whose value it was given,
                    // or 0
    };
    Kind kind = Kind::Unknown;
    uint8_t index = 0;
    uint8_t size = 0;
    uint64_t address = 0;
    int64_t offset = 0;
    int64_t bias = 0;

    bool is(Kind k) const { return kind == k; }
    bool isArgument(unsigned i) const { return kind == Kind::Argument && index == i; }
    bool operator==(const Value&) const = default;
};

// The registers through a walk; x31 (SP or ZR) is never tracked.
class Registers {
public:
    // Entering a function: x0 to x8 hold the arguments, the others nothing known.
    Registers();
    const Value& operator[](unsigned reg) const { return values_[reg & 31]; }
    // Takes the effect of the instruction.
    void apply(const Decoded& inst);
    // Code after a return or an unconditional branch is reached by a branch
    // from earlier on: the caller-saved registers are taken up again from
    // `entry`, the callee-saved ones (which the compiler sets early, in the
    // prologue) are kept.
    void resume(const Registers& entry);

private:
    std::array<Value, 32> values_;
};

} // namespace emberline::binding::code
