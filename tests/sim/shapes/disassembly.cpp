#include "disassembly.hpp"

#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace emberline::sim::shapes {
namespace {

std::string trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::optional<uint64_t> parseHex(const std::string& text) {
    std::string digits = text.rfind("0x", 0) == 0 ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 16) return std::nullopt;
    for (char c : digits)
        if (!isHexDigit(c)) return std::nullopt;
    return std::strtoull(digits.c_str(), nullptr, 16);
}

// "#0x340", "#2816", "#-16": objdump prints add/sub immediates in hex and
// load/store offsets in decimal.
std::optional<int64_t> parseImmediate(const std::string& text) {
    if (text.empty() || text[0] != '#') return std::nullopt;
    const char* begin = text.c_str() + 1;
    char* end = nullptr;
    long long value = std::strtoll(begin, &end, 0);
    if (end == begin || *end != '\0') return std::nullopt;
    return value;
}

// x0..x30, w0..w30, and sp, wsp, xzr, wzr as register 31.
std::optional<int> generalRegister(const std::string& text) {
    if (text == "sp" || text == "wsp" || text == "xzr" || text == "wzr") return 31;
    if (text.size() < 2 || (text[0] != 'x' && text[0] != 'w')) return std::nullopt;
    for (size_t i = 1; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    int number = std::atoi(text.c_str() + 1);
    return number <= 30 ? std::optional<int>(number) : std::nullopt;
}

bool isStackPointer(const std::string& text) { return text == "sp" || text == "wsp"; }

// Splits at commas outside brackets: "x0, [x1, #8]" gives "x0" and "[x1, #8]".
std::vector<std::string> splitOperands(const std::string& text) {
    std::vector<std::string> operands;
    std::string current;
    int depth = 0;
    for (char c : text) {
        if (c == '[') ++depth;
        if (c == ']') --depth;
        if (c == ',' && depth == 0) {
            operands.push_back(trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!trim(current).empty()) operands.push_back(trim(current));
    return operands;
}

// Removes objdump's comments ("// b.none") and symbol hints ("<Class_Init+0x8>").
std::string stripAnnotations(std::string text) {
    size_t comment = text.find("//");
    if (comment != std::string::npos) text.erase(comment);
    for (size_t open = text.find('<'); open != std::string::npos; open = text.find('<')) {
        size_t close = text.find('>', open);
        text.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
    }
    return trim(text);
}

// "   12340:\t14000010 \tb\t12380 <Array_NewSpecific>"
std::optional<DisassembledWord> parseInstructionLine(const std::string& line) {
    std::string text = trim(line);
    size_t colon = text.find(":\t");
    if (colon == std::string::npos) return std::nullopt;
    std::optional<uint64_t> address = parseHex(text.substr(0, colon));
    if (!address) return std::nullopt;
    std::string rest = text.substr(colon + 2);
    if (rest.size() < 10 || rest.substr(8, 2) != " \t") return std::nullopt;
    std::optional<uint64_t> word = parseHex(rest.substr(0, 8));
    if (!word) return std::nullopt;
    rest = rest.substr(10);

    DisassembledWord result;
    result.address = *address;
    result.word = static_cast<uint32_t>(*word);
    size_t tab = rest.find('\t');
    result.mnemonic = trim(rest.substr(0, tab));
    if (tab != std::string::npos) result.operands = splitOperands(stripAnnotations(rest.substr(tab + 1)));
    return result;
}

// "0000000000012380 l     F .text\t0000000000000024 .hidden Array_NewSpecific"
void parseSymbolLine(const std::string& line, std::map<std::string, SymbolEntry>& symbols) {
    size_t tab = line.find('\t');
    if (line.size() < 17 || tab == std::string::npos) return;
    std::optional<uint64_t> address = parseHex(line.substr(0, 16));
    if (!address || line.find("*UND*") != std::string::npos) return;
    std::istringstream rest(line.substr(tab + 1));
    std::string size;
    std::string name;
    rest >> size;
    for (std::string token; rest >> token;)
        name = token; // after ".hidden", if present
    std::optional<uint64_t> symbolSize = parseHex(size);
    if (name.empty() || name[0] == '$' || !symbolSize) return;
    symbols.emplace(name, SymbolEntry{*address, *symbolSize});
}

bool isLoadMnemonic(const std::string& mnemonic) {
    return mnemonic == "ldr" || mnemonic == "ldrb" || mnemonic == "ldrh" || mnemonic == "ldrsb" ||
           mnemonic == "ldrsh" || mnemonic == "ldrsw";
}

bool isStoreMnemonic(const std::string& mnemonic) {
    return mnemonic == "str" || mnemonic == "strb" || mnemonic == "strh";
}

// The offset of a memory operand: "[x1, #8]" 8, "[x1]" 0, "[x1, x2, lsl #3]" 3
// (a register index counts with its shift), and a post-index "[x1], #8" 8.
std::optional<int64_t> memoryOffset(const std::vector<std::string>& operands, size_t memory) {
    std::string inside = operands[memory];
    inside = inside.substr(1, inside.find(']') - 1);
    std::vector<std::string> parts = splitOperands(inside);
    if (parts.size() == 1) {
        if (memory + 1 < operands.size()) return parseImmediate(operands[memory + 1]);
        return 0;
    }
    if (parts[1][0] == '#') return parseImmediate(parts[1]);
    if (parts.size() < 3) return 0;
    size_t amount = parts[2].find('#');
    return amount == std::string::npos ? 0 : parseImmediate(parts[2].substr(amount));
}

} // namespace

std::string DisassembledWord::text() const {
    std::string result = mnemonic;
    for (size_t i = 0; i < operands.size(); ++i)
        result += (i == 0 ? " " : ", ") + operands[i];
    return result;
}

bool DisassembledWord::isCall() const { return mnemonic == "bl" || mnemonic == "blr"; }

bool DisassembledWord::isDirectBranch() const { return mnemonic == "b" || mnemonic.rfind("b.", 0) == 0; }

bool DisassembledWord::isReturn() const { return mnemonic == "ret"; }

bool DisassembledWord::isPcRelAdr() const { return mnemonic == "adr" || mnemonic == "adrp"; }

bool DisassembledWord::isLoad() const {
    bool loadsRegisters = isLoadMnemonic(mnemonic) || mnemonic == "ldp" || mnemonic == "ldpsw";
    return loadsRegisters && operands.size() >= 2 && generalRegister(operands[0]) &&
           operands.back().find('[') != std::string::npos;
}

std::optional<uint64_t> DisassembledWord::target() const {
    if (mnemonic == "b" || mnemonic == "bl" || mnemonic.rfind("b.", 0) == 0)
        return operands.empty() ? std::nullopt : parseHex(operands[0]);
    if (isPcRelAdr()) return operands.size() < 2 ? std::nullopt : parseHex(operands[1]);
    return std::nullopt;
}

std::optional<int> DisassembledWord::destination() const {
    return operands.empty() ? std::nullopt : generalRegister(operands[0]);
}

std::optional<int64_t> DisassembledWord::immediateOffsetOn(int reg) const {
    const std::vector<std::string>& ops = operands;
    if (mnemonic == "add" || mnemonic == "adds" || mnemonic == "sub" || mnemonic == "subs") {
        if (ops.size() < 3 || generalRegister(ops[1]) != reg) return std::nullopt;
        std::optional<int64_t> value = parseImmediate(ops[2]);
        if (!value) return std::nullopt;
        if (ops.size() > 3 && ops[3] == "lsl #12") *value <<= 12;
        return mnemonic[0] == 's' ? -*value : *value;
    }
    if (mnemonic == "cmp" || mnemonic == "cmn") {
        if (ops.size() < 2 || generalRegister(ops[0]) != reg) return std::nullopt;
        std::optional<int64_t> value = parseImmediate(ops[1]);
        if (value && mnemonic == "cmp") *value = -*value;
        return value;
    }
    if (mnemonic == "mov") { // the add-immediate alias only: a move to or from SP
        if (ops.size() == 2 && (isStackPointer(ops[0]) || isStackPointer(ops[1])) &&
            generalRegister(ops[1]) == reg)
            return 0;
        return std::nullopt;
    }
    if (isLoadMnemonic(mnemonic) || isStoreMnemonic(mnemonic)) {
        if (ops.size() < 2 || !generalRegister(ops[0]) || ops[1].empty() || ops[1][0] != '[')
            return std::nullopt;
        std::string base = ops[1].substr(1, ops[1].find_first_of(",]") - 1);
        if (generalRegister(base) != reg) return std::nullopt;
        return memoryOffset(ops, 1);
    }
    return std::nullopt;
}

std::optional<Disassembly> Disassembly::read(const std::string& disassemblyPath,
                                             const std::string& symbolsPath) {
    std::ifstream disassembly(disassemblyPath);
    std::ifstream symbols(symbolsPath);
    if (!disassembly || !symbols) return std::nullopt;
    Disassembly result;
    for (std::string line; std::getline(disassembly, line);) {
        std::optional<DisassembledWord> word = parseInstructionLine(line);
        if (word) result.words_.emplace(word->address, *word);
    }
    for (std::string line; std::getline(symbols, line);)
        parseSymbolLine(line, result.symbols_);
    return result;
}

const DisassembledWord* Disassembly::at(uint64_t address) const {
    auto found = words_.find(address);
    return found == words_.end() ? nullptr : &found->second;
}

std::optional<SymbolEntry> Disassembly::symbol(const std::string& name) const {
    auto found = symbols_.find(name);
    return found == symbols_.end() ? std::nullopt : std::optional<SymbolEntry>(found->second);
}

std::string Disassembly::describe(uint64_t address) const {
    const std::pair<const std::string, SymbolEntry>* best = nullptr;
    for (const auto& entry : symbols_) {
        const SymbolEntry& symbol = entry.second;
        bool inside =
            address >= symbol.address && address < symbol.address + std::max<uint64_t>(symbol.size, 1);
        if (inside && (best == nullptr || symbol.address > best->second.address)) best = &entry;
    }
    std::ostringstream text;
    if (best == nullptr) {
        text << "0x" << std::hex << address;
    } else {
        text << best->first;
        if (address != best->second.address) text << "+0x" << std::hex << address - best->second.address;
    }
    return text.str();
}

template <typename Predicate>
Walk Disassembly::findNth(uint64_t start, int n, const char* what, Predicate matches) const {
    int found = 0;
    for (uint64_t address = start;; address += 4) {
        const DisassembledWord* word = at(address);
        if (word == nullptr)
            return {std::nullopt, "no instruction at " + describe(address) + " after " +
                                      std::to_string(found) + " of " + std::to_string(n) + " " + what};
        if (matches(*word)) {
            if (++found == n) return {*word, ""};
            continue;
        }
        if (word->isReturn())
            return {std::nullopt,
                    "return after " + std::to_string(found) + " of " + std::to_string(n) + " " + what};
    }
}

Walk Disassembly::findNthCall(uint64_t start, int n) const {
    return findNth(start, n, "calls", [](const DisassembledWord& word) { return word.isCall(); });
}

Walk Disassembly::findNthDirectBranch(uint64_t start, int n) const {
    return findNth(start, n, "direct branches",
                   [](const DisassembledWord& word) { return word.isDirectBranch(); });
}

Walk Disassembly::findFirstLoad(uint64_t start) const {
    return findNth(start, 1, "loads", [](const DisassembledWord& word) { return word.isLoad(); });
}

std::optional<uint64_t> Disassembly::extractAddress(uint64_t start, int n, int m,
                                                    std::string& failure) const {
    Walk adrp = findNth(start, n, "adr/adrp", [](const DisassembledWord& word) { return word.isPcRelAdr(); });
    if (!adrp.found) {
        failure = adrp.failure;
        return std::nullopt;
    }
    std::optional<int> reg = adrp.found->destination();
    std::optional<uint64_t> base = adrp.found->target();
    if (!reg || !base) {
        failure = "cannot read " + adrp.found->text();
        return std::nullopt;
    }
    Walk offset = findNth(adrp.found->address, m, "immediate offsets", [&](const DisassembledWord& word) {
        return word.immediateOffsetOn(*reg).has_value();
    });
    if (!offset.found) {
        failure = offset.failure;
        return std::nullopt;
    }
    return *base + *offset.found->immediateOffsetOn(*reg);
}

std::optional<int32_t> readInt32AtAddress(const std::string& libraryPath, uint64_t address) {
    std::ifstream file(libraryPath, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return std::nullopt;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
        if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) return std::nullopt;
        if (segment.p_type != PT_LOAD || address < segment.p_vaddr ||
            address + 4 > segment.p_vaddr + segment.p_filesz)
            continue;
        unsigned char bytes[4];
        file.seekg(static_cast<std::streamoff>(segment.p_offset + (address - segment.p_vaddr)));
        if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return std::nullopt;
        uint32_t value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        return static_cast<int32_t>(value);
    }
    return std::nullopt;
}

} // namespace emberline::sim::shapes
