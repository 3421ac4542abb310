#pragma once
// A runtime library's symbols as `llvm-nm -S --defined-only` lists them from
// the built file ("<address> [<size>] <type> <name>" a line): the oracle for
// what discovery must find, independent of the framework's own ELF reading.

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace emberline::testing {

struct RuntimeSymbol {
    uint64_t address = 0;
    uint64_t size = 0;
};

class RuntimeSymbols {
public:
    static RuntimeSymbols read(const std::string& path) {
        RuntimeSymbols symbols;
        std::ifstream listing(path);
        std::string line;
        while (std::getline(listing, line)) {
            std::istringstream columns(line);
            std::string address, second, third, fourth;
            columns >> address >> second >> third >> fourth;
            RuntimeSymbol symbol{std::stoull(address, nullptr, 16), 0};
            std::string name = third;
            if (!fourth.empty()) { // with a size
                symbol.size = std::stoull(second, nullptr, 16);
                name = fourth;
            }
            symbols.symbols_.emplace(name, symbol);
        }
        return symbols;
    }

    bool empty() const { return symbols_.empty(); }
    std::optional<RuntimeSymbol> find(const std::string& name) const {
        auto found = symbols_.find(name);
        if (found == symbols_.end()) return std::nullopt;
        return found->second;
    }

private:
    std::map<std::string, RuntimeSymbol> symbols_;
};

} // namespace emberline::testing
