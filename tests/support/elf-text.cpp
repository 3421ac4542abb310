#include "elf-text.hpp"

#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace emberline::testing {

namespace {

constexpr size_t kPageSize = 4096;

template <typename T>
bool readAt(const std::vector<char>& file, uint64_t offset, T& out) {
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

} // namespace

void TextSection::FreeDeleter::operator()(void* memory) const { std::free(memory); }

TextSection TextSection::read(const std::string& path) {
    TextSection section;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        section.error_ = "cannot open " + path;
        return section;
    }
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    Elf64_Ehdr header;
    if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != EM_AARCH64) {
        section.error_ = path + " is not a little-endian 64-bit AArch64 ELF file";
        return section;
    }
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
        section.error_ = path + " has no usable section header table";
        return section;
    }
    auto sectionHeader = [&](unsigned index, Elf64_Shdr& out) {
        return readAt(file, header.e_shoff + uint64_t{index} * sizeof(Elf64_Shdr), out);
    };
    Elf64_Shdr names;
    if (!sectionHeader(header.e_shstrndx, names)) {
        section.error_ = path + ": section name table out of range";
        return section;
    }
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr candidate;
        if (!sectionHeader(i, candidate)) break;
        uint64_t nameOffset = names.sh_offset + candidate.sh_name;
        if (candidate.sh_name >= names.sh_size || nameOffset >= file.size()) continue;
        const char* name = file.data() + nameOffset;
        if (strnlen(name, file.size() - nameOffset) == file.size() - nameOffset ||
            std::strcmp(name, ".text") != 0)
            continue;
        if (candidate.sh_type != SHT_PROGBITS || candidate.sh_offset > file.size() ||
            file.size() - candidate.sh_offset < candidate.sh_size) {
            section.error_ = path + ": .text lies outside the file";
            return section;
        }
        if (candidate.sh_addr % 4 != 0) {
            section.error_ = path + ": .text is not word-aligned";
            return section;
        }
        size_t pageOffset = candidate.sh_addr % kPageSize;
        size_t bytes = candidate.sh_size & ~size_t{3};
        size_t allocation = (pageOffset + bytes + kPageSize - 1) / kPageSize * kPageSize;
        section.storage_.reset(static_cast<unsigned char*>(std::aligned_alloc(kPageSize, allocation)));
        if (!section.storage_) {
            section.error_ = "out of memory";
            return section;
        }
        std::memcpy(section.storage_.get() + pageOffset, file.data() + candidate.sh_offset, bytes);
        section.words_ = reinterpret_cast<const uint32_t*>(section.storage_.get() + pageOffset);
        section.wordCount_ = bytes / 4;
        section.sectionAddress_ = candidate.sh_addr;
        return section;
    }
    section.error_ = path + " has no .text section";
    return section;
}

} // namespace emberline::testing
