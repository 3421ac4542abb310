#include <android/log.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "inline-hook.hpp"
#include "log-capture.hpp"
#include "targets.hpp"

namespace emberline::testing {

using emberline::inline_hook::HookRefusal;

const std::vector<KindCase> kKindCases = {
    {"BForward", kindBForward, {{5, 0}}, HookRefusal::StartsWithBranch},
    {"BBackward", kindBBackward, {{5, 0}}, HookRefusal::StartsWithBranch},
    {"Bl", kindBl, {{5, 0}}, HookRefusal::CallInsidePatch},
    {"BCond", kindBCond, {{5, 0}, {5, kFlagZ}}, HookRefusal::None},
    {"BNever", kindBNever, {{5, 0}}, HookRefusal::StartsWithBranch},
    {"CbzX", kindCbzX, {{0, 0}, {5, 0}}, HookRefusal::None},
    {"CbnzW", kindCbnzW, {{uint64_t{1} << 32, 0}, {1, 0}}, HookRefusal::None},
    {"TbzHigh", kindTbzHigh, {{uint64_t{1} << 40, 0}, {0, 0}}, HookRefusal::None},
    {"TbnzW", kindTbnzW, {{8, 0}, {0, 0}, {uint64_t{8} << 32, 0}}, HookRefusal::None},
    {"AdrForward", kindAdrForward, {{5, 0}}, HookRefusal::None},
    {"AdrBackward", kindAdrBackward, {{5, 0}}, HookRefusal::None},
    {"AdrDiscarded", kindAdrDiscarded, {{5, 0}}, HookRefusal::None},
    {"AdrpData", kindAdrpData, {{5, 0}}, HookRefusal::None},
    {"AdrpPage", kindAdrpPage, {{5, 0}}, HookRefusal::None},
    {"LdrW", kindLdrW, {{5, 0}}, HookRefusal::None},
    {"LdrX", kindLdrX, {{5, 0}}, HookRefusal::None},
    {"Ldrsw", kindLdrsw, {{5, 0}}, HookRefusal::None},
    {"LdrS", kindLdrS, {{5, 0}}, HookRefusal::None},
    {"LdrD", kindLdrD, {{5, 0}}, HookRefusal::None},
    {"LdrQ", kindLdrQ, {{5, 0}}, HookRefusal::None},
    {"LdrDiscarded", kindLdrDiscarded, {{5, 0}}, HookRefusal::None},
    {"LdrSelf", kindLdrSelf, {{5, 0}}, HookRefusal::None},
    {"LdrStraddlingPatch", kindLdrStraddlingPatch, {{5, 0}}, HookRefusal::None},
    {"Prfm", kindPrfm, {{5, 0}}, HookRefusal::None},
    {"Plain", kindPlain, {{5, 0}}, HookRefusal::None},
    {"Prologue", kindPrologue, {{5, 0}}, HookRefusal::None},
    {"JumpAllForms", jumpAllForms, {{5, 0}, {0, 0}, {5, kFlagZ}}, HookRefusal::None},
    {"JumpBranchesAndLoads", jumpBranchesAndLoads, {{3, 0}, {4, 0}}, HookRefusal::None},
    {"JumpForwardInside", jumpForwardInside, {{1, 0}, {9, 0}}, HookRefusal::None},
};

std::vector<uint8_t> bytesAt(uintptr_t address, size_t count) {
    const auto* first = reinterpret_cast<const uint8_t*>(address);
    return std::vector<uint8_t>(first, first + count);
}

// Parses lines that start like "7000-8000 r-xp": the hexadecimal read stops at the dash, which the
// char then takes. The end address is exclusive, so 0x8000 does not belong to this mapping.
std::string mappedProtection(uintptr_t address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::string protection;
        fields >> std::hex >> begin >> dash >> end >> protection;
        if (address >= begin && address < end) return protection;
    }
    return "";
}

std::vector<std::string> hookLog() {
    std::vector<std::string> lines;
    for (const LogLine& line : logLines())
        lines.push_back(format("%d %s: %s", line.priority, line.tag.c_str(), line.text.c_str()));
    return lines;
}

// Must keep the format that hookLog uses, since tests can compare the two as whole strings.
std::string refusalLine(const std::string& text) {
    return format("%d %s: %s", ANDROID_LOG_ERROR, inline_hook::kLogTag, text.c_str());
}

// Returns 0 when memory cannot be mapped or unprotected, and in that case leaves the target
// unchanged. No thread may run the target during the call, because the patch is written in two
// separate copies.
uintptr_t installForeignJumpPatch(uintptr_t target, uintptr_t replacement) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* entry = mmap(nullptr, page, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (entry == MAP_FAILED) return 0;
    const uint32_t jump[2] = {kLdrX17Literal8, kBrX17};
    auto* code = static_cast<uint8_t*>(entry);
    const uint64_t resume = target + 16;
    std::memcpy(code, reinterpret_cast<const void*>(target), 16);
    // The entry is 32 bytes long: the displaced code at 0, LDR at 16, BR at 20 and the resume
    // address at 24, which is the LDR's own address plus 8.
    std::memcpy(code + 16, jump, sizeof jump);
    std::memcpy(code + 24, &resume, sizeof resume);
    __builtin___clear_cache(reinterpret_cast<char*>(code), reinterpret_cast<char*>(code + 32));

    const uintptr_t first = target / page * page;
    // Sixteen bytes can cross a page boundary. With 4 KiB pages and a target at 0x1ff8, first is
    // 0x1000 and the end rounds up to 0x3000, so both pages become writable.
    const size_t length = (target + 16 + page - 1) / page * page - first;
    if (mprotect(reinterpret_cast<void*>(first), length, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) return 0;
    auto* patch = reinterpret_cast<uint8_t*>(target);
    const uint64_t destination = replacement;
    std::memcpy(patch, jump, sizeof jump);
    std::memcpy(patch + 8, &destination, sizeof destination);
    __builtin___clear_cache(reinterpret_cast<char*>(patch), reinterpret_cast<char*>(patch + 16));
    mprotect(reinterpret_cast<void*>(first), length, PROT_READ | PROT_EXEC);
    return reinterpret_cast<uintptr_t>(entry);
}

} // namespace emberline::testing
