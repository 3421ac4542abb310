#pragma once
// Capstone, the reference AArch64 disassembler of the decoder programs (host
// builds only), and its general registers in the decoder's numbering.

#include <capstone/capstone.h>

#include <cstdint>

namespace emberline::testing {

// An open AArch64 Capstone handle, with or without operand details.
class CapstoneHandle {
public:
    explicit CapstoneHandle(bool detail);
    ~CapstoneHandle();
    CapstoneHandle(const CapstoneHandle&) = delete;
    CapstoneHandle& operator=(const CapstoneHandle&) = delete;

    bool ok() const { return ok_; }
    csh get() const { return handle_; }

private:
    csh handle_ = 0;
    bool ok_ = false;
};

// A general-purpose register operand: number 0..31, with 31 being SP (or WSP)
// or XZR (or WZR). `valid` is false for any other register (SIMD, FP, system).
struct GeneralRegister {
    bool valid = false;
    int8_t num = -1;
    bool isSP = false;
    bool is64 = false;
};
GeneralRegister generalRegister(arm64_reg reg);

// The linked Capstone's version, as "major.minor".
const char* capstoneVersionText();

} // namespace emberline::testing
