#pragma once

// The runtime library as the cross binutils see it: the text of
// `aarch64-linux-gnu-objdump -d` and `-t`, read back into instructions and
// symbols, and the searches of the framework's binding written over that text.
// This is a second view of the same machine code, independent of the
// framework's own decoder: it classifies instructions by objdump's mnemonics.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace emberline::sim::shapes {

// One disassembled word. Operands are split at top-level commas; symbol hints
// ("<name+0x10>") and objdump's comments are removed.
struct DisassembledWord {
    uint64_t address = 0;
    uint32_t word = 0;
    std::string mnemonic;
    std::vector<std::string> operands;

    std::string text() const;

    bool isCall() const;         // bl, blr
    bool isDirectBranch() const; // b and every b.<cond>
    bool isReturn() const;       // ret
    bool isPcRelAdr() const;     // adr, adrp
    bool isLoad() const;         // an integer load of the classes the binding names
    // The branch target of b, b.<cond> and bl, or the address formed by adr/adrp.
    std::optional<uint64_t> target() const;
    // The register an adr/adrp writes.
    std::optional<int> destination() const;
    // The immediate this instruction applies to register `reg` (an add/sub
    // immediate with it as the source, a load or store with it as the base), if any.
    std::optional<int64_t> immediateOffsetOn(int reg) const;
};

struct SymbolEntry {
    uint64_t address = 0;
    uint64_t size = 0;
};

// Where a walk stopped, for the messages of failed searches.
struct Walk {
    std::optional<DisassembledWord> found;
    std::string failure; // empty when found
};

class Disassembly {
public:
    // Reads objdump's -d and -t texts; an empty result when either is unreadable.
    static std::optional<Disassembly> read(const std::string& disassemblyPath,
                                           const std::string& symbolsPath);

    const DisassembledWord* at(uint64_t address) const;
    std::optional<SymbolEntry> symbol(const std::string& name) const;
    std::string describe(uint64_t address) const; // "name+0x10" for messages

    // The searches, walking one word at a time in address order from `start`
    // (itself the first candidate) and giving up at the first return that is
    // not itself a match.
    Walk findNthCall(uint64_t start, int n) const;
    Walk findNthDirectBranch(uint64_t start, int n) const;
    Walk findFirstLoad(uint64_t start) const;
    // The address formed by the n-th adr/adrp from `start` and the m-th later
    // immediate offset on its destination register.
    std::optional<uint64_t> extractAddress(uint64_t start, int n, int m, std::string& failure) const;

private:
    template <typename Predicate>
    Walk findNth(uint64_t start, int n, const char* what, Predicate matches) const;

    std::map<uint64_t, DisassembledWord> words_;
    std::map<std::string, SymbolEntry> symbols_;
};

// The signed 32-bit word at a virtual address of an ELF shared library, found
// through its program headers as the loader maps them.
std::optional<int32_t> readInt32AtAddress(const std::string& libraryPath, uint64_t address);

} // namespace emberline::sim::shapes
