#include "il2cpp-functions/file-image.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace emberline::binding {

namespace {

constexpr uint64_t kPageSize = 4096;
// RET, as a search meets it after the last segment.
constexpr uint32_t kReturnWord = 0xD65F03C0;
// No runtime library comes near this; a larger span is a broken header.
constexpr uint64_t kLargestImage = uint64_t{1} << 31;
// A library's zero-initialised data comes to megabytes; a claim of more is a
// broken header (and would have the code's walks read through it).
constexpr uint64_t kLargestZeroFill = uint64_t{256} << 20;

// The mask works because the page size is a power of two: 0x1234 goes down to 0x1000 and up to
// 0x2000, while 0x2000 stays put in both directions.
uint64_t pageDown(uint64_t value) { return value & ~(kPageSize - 1); }
uint64_t pageUp(uint64_t value) { return pageDown(value + kPageSize - 1); }

const char* machineName(uint16_t machine) {
    switch (machine) {
    case EM_386:
        return "x86";
    case EM_X86_64:
        return "x86-64";
    case EM_ARM:
        return "32-bit ARM";
    case EM_RISCV:
        return "RISC-V";
    default:
        // Null lets the caller print the number instead, as in "machine 21".
        return nullptr;
    }
}

// [offset, offset + size) lies inside a file of `fileSize` bytes.
bool inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
    // Compares by subtraction because `offset + size` could wrap: 0xFFFFFFFFFFFFFFF0 plus 0x20
    // gives 0x10, which would pass. The first test keeps the subtraction from going below zero.
    return offset <= fileSize && size <= fileSize - offset;
}

template <typename Record>
const Record* recordAt(const MappedFile& bytes, uint64_t offset) {
    return inside(offset, sizeof(Record), bytes.size())
               ? reinterpret_cast<const Record*>(bytes.data() + offset)
               : nullptr;
}

} // namespace

MappedFile MappedFile::map(const std::string& path) {
    MappedFile file;
    std::error_code status;
    if (!std::filesystem::is_regular_file(path, status)) {
        file.error_ = status ? status.message() : std::string("not a regular file");
        return file;
    }
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        file.error_ = std::strerror(errno);
        return file;
    }
    struct stat facts {};
    if (fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        file.error_ = "not a regular file";
    } else if (facts.st_size > 0) {
        void* mapped =
            mmap(nullptr, static_cast<size_t>(facts.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (mapped == MAP_FAILED) {
            file.error_ = std::strerror(errno);
        } else {
            file.data_ = static_cast<const unsigned char*>(mapped);
            file.size_ = static_cast<size_t>(facts.st_size);
        }
    }
    close(descriptor);
    return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this == &other) return *this;
    if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    error_ = std::move(other.error_);
    return *this;
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), size_);
}

FileImage::FileImage(FileImage&& other) noexcept { *this = std::move(other); }

FileImage& FileImage::operator=(FileImage&& other) noexcept {
    if (this == &other) return *this;
    if (memory_ != nullptr) munmap(memory_, mappedSize_);
    readError_ = other.readError_;
    error_ = std::move(other.error_);
    memory_ = std::exchange(other.memory_, nullptr);
    mappedSize_ = std::exchange(other.mappedSize_, 0);
    imageSize_ = std::exchange(other.imageSize_, 0);
    segments_ = std::move(other.segments_);
    exports_ = std::move(other.exports_);
    symbols_ = std::move(other.symbols_);
    names_ = std::move(other.names_);
    note_ = std::move(other.note_);
    needed_ = std::move(other.needed_);
    dynamicStrings_ = std::exchange(other.dynamicStrings_, 0);
    dynamicStringsSize_ = std::exchange(other.dynamicStringsSize_, 0);
    return *this;
}

FileImage::~FileImage() {
    if (memory_ != nullptr) munmap(memory_, mappedSize_);
}

FileImage FileImage::read(const std::string& path) {
    FileImage image;
    auto fail = [&image](ReadError error, std::string message) {
        image = FileImage();
        image.readError_ = error;
        image.error_ = std::move(message);
        return std::move(image);
    };

    MappedFile bytes = MappedFile::map(path);
    if (!bytes.ok()) return fail(ReadError::Unreadable, "cannot read " + path + ": " + bytes.error());

    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
        return fail(ReadError::NotElf, path + " is not an ELF file");
    if (bytes[EI_CLASS] != ELFCLASS64)
        return fail(ReadError::NotAarch64, path + " is a 32-bit ELF file, not an AArch64 library");
    if (bytes[EI_DATA] != ELFDATA2LSB)
        return fail(ReadError::NotAarch64, path + " is a big-endian ELF file, not an AArch64 library");
    const auto* header = recordAt<Elf64_Ehdr>(bytes, 0);
    if (header == nullptr) return fail(ReadError::Malformed, path + ": the ELF header is cut short");
    if (header->e_machine != EM_AARCH64) {
        const char* machine = machineName(header->e_machine);
        return fail(ReadError::NotAarch64,
                    path + " is an ELF file for " +
                        (machine ? std::string(machine) : "machine " + std::to_string(header->e_machine)) +
                        ", not AArch64");
    }
    if (header->e_type != ET_DYN)
        return fail(ReadError::NotLibrary, path + " is an AArch64 ELF file but not a shared library");

    // The load segments.
    if (header->e_phentsize < sizeof(Elf64_Phdr) ||
        !inside(header->e_phoff, uint64_t{header->e_phnum} * header->e_phentsize, bytes.size()))
        return fail(ReadError::Malformed, path + ": the program headers lie outside the file");
    std::vector<Elf64_Phdr> segments;
    for (uint16_t i = 0; i < header->e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header->e_phoff + uint64_t{i} * header->e_phentsize,
                    sizeof segment);
        if (segment.p_type != PT_LOAD) continue;
        if (!inside(segment.p_offset, segment.p_filesz, bytes.size()) || segment.p_filesz > segment.p_memsz)
            return fail(ReadError::Malformed, path + ": a load segment lies outside the file");
        if (segment.p_memsz - segment.p_filesz > kLargestZeroFill)
            return fail(ReadError::Malformed, path + ": a load segment claims " +
                                                  std::to_string(segment.p_memsz - segment.p_filesz) +
                                                  " bytes of zero fill, more than a runtime library has");
        if (segment.p_vaddr > kLargestImage || segment.p_memsz > kLargestImage)
            return fail(ReadError::Malformed, path + ": a load segment lies beyond 2 GiB");
        segments.push_back(segment);
    }
    if (segments.empty()) return fail(ReadError::Malformed, path + " has no load segments");
    uint64_t low = UINT64_MAX, high = 0;
    for (const Elf64_Phdr& segment : segments) {
        low = std::min(low, pageDown(segment.p_vaddr));
        high = std::max(high, segment.p_vaddr + segment.p_memsz);
    }
    if (high - low > kLargestImage)
        return fail(ReadError::Malformed, path + ": the load segments span too much");

    image.imageSize_ = high - low;
    for (const Elf64_Phdr& segment : segments)
        image.segments_.push_back(Segment{segment.p_vaddr - low, segment.p_memsz,
                                          (segment.p_flags & PF_X) != 0, (segment.p_flags & PF_W) != 0});
    image.mappedSize_ = pageUp(image.imageSize_) + kPageSize;
    void* memory =
        mmap(nullptr, image.mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return fail(ReadError::Unreadable, "cannot lay out " + path + " in memory");
    image.memory_ = static_cast<unsigned char*>(memory);
    for (const Elf64_Phdr& segment : segments)
        std::memcpy(image.memory_ + (segment.p_vaddr - low), bytes.data() + segment.p_offset,
                    segment.p_filesz);
    auto* returns = reinterpret_cast<uint32_t*>(image.memory_ + pageUp(image.imageSize_));
    std::fill(returns, returns + kPageSize / sizeof(uint32_t), kReturnWord);
    mprotect(image.memory_, image.mappedSize_, PROT_READ);

    // The exports as the dynamic loader finds them: the dynamic segment's
    // symbol table, its size from the hash table.
    std::vector<Elf64_Phdr> dynamic;
    for (uint16_t i = 0; i < header->e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header->e_phoff + uint64_t{i} * header->e_phentsize,
                    sizeof segment);
        if (segment.p_type == PT_DYNAMIC) dynamic.push_back(segment);
    }
    if (!dynamic.empty())
        image.readDynamicExports(dynamic.front().p_vaddr - low, dynamic.front().p_memsz, low);

    // The symbol tables, by the section headers (names for the report; a
    // library without them still has its exports).
    if (header->e_shoff == 0 || header->e_shnum == 0) return image;
    if (header->e_shentsize < sizeof(Elf64_Shdr) ||
        !inside(header->e_shoff, uint64_t{header->e_shnum} * header->e_shentsize, bytes.size()))
        return fail(ReadError::Malformed, path + ": the section headers lie outside the file");
    auto section = [&](uint32_t index) {
        Elf64_Shdr found;
        std::memcpy(&found, bytes.data() + header->e_shoff + uint64_t{index} * header->e_shentsize,
                    sizeof found);
        return found;
    };
    // The full table before .dynsym, so its names win over .dynsym's where both
    // name an address; an export the dynamic segment gave keeps its name.
    std::unordered_map<std::string, uint64_t> sectionExports;
    bool sawDynamicSymbols = false;
    for (uint32_t kind : {SHT_SYMTAB, SHT_DYNSYM}) {
        for (uint32_t i = 0; i < header->e_shnum; ++i) {
            Elf64_Shdr table = section(i);
            if (table.sh_type != kind) continue;
            sawDynamicSymbols = sawDynamicSymbols || kind == SHT_DYNSYM;
            if (table.sh_link >= header->e_shnum || !inside(table.sh_offset, table.sh_size, bytes.size()))
                return fail(ReadError::Malformed, path + ": a symbol table lies outside the file");
            Elf64_Shdr strings = section(table.sh_link);
            if (!inside(strings.sh_offset, strings.sh_size, bytes.size()))
                return fail(ReadError::Malformed, path + ": a string table lies outside the file");
            const char* text = reinterpret_cast<const char*>(bytes.data() + strings.sh_offset);
            for (uint64_t entry = 0; entry < table.sh_size / sizeof(Elf64_Sym); ++entry) {
                Elf64_Sym symbol;
                std::memcpy(&symbol, bytes.data() + table.sh_offset + entry * sizeof(Elf64_Sym),
                            sizeof symbol);
                unsigned type = ELF64_ST_TYPE(symbol.st_info);
                if (symbol.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT)) continue;
                if (symbol.st_name >= strings.sh_size || symbol.st_value < low ||
                    symbol.st_value - low > high - low)
                    continue;
                const char* nameEnd = static_cast<const char*>(
                    std::memchr(text + symbol.st_name, '\0', strings.sh_size - symbol.st_name));
                if (nameEnd == nullptr || nameEnd == text + symbol.st_name) continue;
                std::string name(text + symbol.st_name, nameEnd);
                uint64_t offset = symbol.st_value - low;
                unsigned binding = ELF64_ST_BIND(symbol.st_info);
                bool global = binding == STB_GLOBAL || binding == STB_WEAK;
                if (kind == SHT_DYNSYM && global && ELF64_ST_VISIBILITY(symbol.st_other) == STV_DEFAULT)
                    sectionExports.emplace(name, offset);
                image.symbols_.emplace(name, offset);
                // The first global name at an address, else its first local one.
                auto [named, added] = image.names_.try_emplace(offset, SymbolName{name, global});
                if (!added && global && !named->second.global) named->second = SymbolName{name, global};
            }
        }
    }
    if (image.exports_.empty()) {
        image.exports_ = sectionExports; // no dynamic segment: the sections are all there is
    } else if (sawDynamicSymbols && sectionExports != image.exports_) {
        image.note_ = "the section headers' .dynsym does not list the exports the dynamic segment gives: "
                      "the exports are the dynamic segment's, as the loader reads them";
    }
    return image;
}

bool FileImage::inImage(uint64_t offset, uint64_t size) const {
    return offset <= imageSize_ && size <= imageSize_ - offset;
}

void FileImage::readDynamicExports(uint64_t dynamicOffset, uint64_t dynamicSize, uint64_t low) {
    uint64_t symbolTable = 0, stringTable = 0, stringSize = 0, symbolSize = sizeof(Elf64_Sym), hash = 0,
             gnuHash = 0;
    std::vector<uint64_t> needed; // offsets into the string table
    auto place = [low](uint64_t address) { return address >= low ? address - low : UINT64_MAX; };
    for (uint64_t at = dynamicOffset; at + sizeof(Elf64_Dyn) <= dynamicOffset + dynamicSize;
         at += sizeof(Elf64_Dyn)) {
        if (!inImage(at, sizeof(Elf64_Dyn))) return;
        Elf64_Dyn entry;
        std::memcpy(&entry, memory_ + at, sizeof entry);
        if (entry.d_tag == DT_NULL) break;
        switch (entry.d_tag) {
        case DT_SYMTAB:
            symbolTable = place(entry.d_un.d_ptr);
            break;
        case DT_STRTAB:
            stringTable = place(entry.d_un.d_ptr);
            break;
        case DT_STRSZ:
            stringSize = entry.d_un.d_val;
            break;
        case DT_SYMENT:
            symbolSize = entry.d_un.d_val;
            break;
        case DT_HASH:
            hash = place(entry.d_un.d_ptr);
            break;
        case DT_GNU_HASH:
            gnuHash = place(entry.d_un.d_ptr);
            break;
        case DT_NEEDED:
            needed.push_back(entry.d_un.d_val);
            break;
        default:
            break;
        }
    }
    if (stringTable != 0 && stringSize != 0 && inImage(stringTable, stringSize)) {
        dynamicStrings_ = stringTable;
        dynamicStringsSize_ = stringSize;
        for (uint64_t at : needed)
            if (at < stringSize) {
                const char* name = reinterpret_cast<const char*>(memory_ + stringTable + at);
                needed_.emplace_back(name, strnlen(name, stringSize - at));
            }
    }
    if (symbolSize < sizeof(Elf64_Sym) || !inImage(symbolTable, 0) || !inImage(stringTable, stringSize))
        return;
    auto word = [this](uint64_t at, uint32_t& value) {
        if (!inImage(at, sizeof value)) return false;
        std::memcpy(&value, memory_ + at, sizeof value);
        return true;
    };
    // The number of symbols: the SysV hash's chain count, or past the GNU
    // hash's last chain.
    uint64_t count = 0;
    uint32_t value = 0;
    if (hash != 0 && word(hash + 4, value)) {
        count = value;
    } else if (gnuHash != 0) {
        uint32_t buckets = 0, first = 0, bloomWords = 0;
        if (!word(gnuHash, buckets) || !word(gnuHash + 4, first) || !word(gnuHash + 8, bloomWords)) return;
        uint64_t bucketsAt = gnuHash + 16 + uint64_t{bloomWords} * 8;
        uint32_t last = 0;
        for (uint32_t i = 0; i < buckets; ++i) {
            if (!word(bucketsAt + 4 * uint64_t{i}, value)) return;
            last = std::max(last, value);
        }
        count = first;
        if (last >= first) {
            uint64_t chainsAt = bucketsAt + 4 * uint64_t{buckets};
            for (uint64_t i = last;; ++i) {
                if (!word(chainsAt + 4 * (i - first), value)) return;
                if (value & 1) {
                    count = i + 1;
                    break;
                }
            }
        }
    }
    const char* text = reinterpret_cast<const char*>(memory_ + stringTable);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t at = symbolTable + i * symbolSize;
        if (!inImage(at, sizeof(Elf64_Sym))) break;
        Elf64_Sym symbol;
        std::memcpy(&symbol, memory_ + at, sizeof symbol);
        unsigned type = ELF64_ST_TYPE(symbol.st_info);
        unsigned binding = ELF64_ST_BIND(symbol.st_info);
        if (symbol.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT) ||
            (binding != STB_GLOBAL && binding != STB_WEAK) ||
            ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT || symbol.st_name >= stringSize ||
            symbol.st_value < low || symbol.st_value - low > imageSize_)
            continue;
        const char* nameEnd =
            static_cast<const char*>(std::memchr(text + symbol.st_name, '\0', stringSize - symbol.st_name));
        if (nameEnd == nullptr || nameEnd == text + symbol.st_name) continue;
        std::string name(text + symbol.st_name, nameEnd);
        uint64_t offset = symbol.st_value - low;
        exports_.emplace(name, offset);
        symbols_.emplace(name, offset);
        names_.try_emplace(offset, SymbolName{name, true});
    }
}

// With an image of 0x3500 bytes, four bytes at offset 0x34FC are inside and four at 0x34FE are
// not. An image without a mapping contains nothing.
bool FileImage::contains(uintptr_t address, size_t bytes) const {
    return memory_ != nullptr && address >= base() && address - base() <= imageSize_ &&
           bytes <= imageSize_ - (address - base());
}

std::string_view FileImage::dynamicStrings() const {
    return {reinterpret_cast<const char*>(memory_ + dynamicStrings_),
            static_cast<size_t>(dynamicStringsSize_)};
}

// The pointer goes into the mapping, so it dies with the image that owns it; a move carries the
// mapping along at the same address.
const void* FileImage::exportAddress(const std::string& name) const {
    auto found = exports_.find(name);
    return found == exports_.end() ? nullptr : memory_ + found->second;
}

// Finds local names too, unlike the export lookup. An empty optional keeps "not found" apart from
// a symbol at offset 0.
std::optional<uint64_t> FileImage::symbolOffset(const std::string& name) const {
    auto found = symbols_.find(name);
    if (found == symbols_.end()) return std::nullopt;
    return found->second;
}

// Matches only a symbol's exact start: an offset inside a function gives null. The image owns the
// characters.
const char* FileImage::symbolAt(uint64_t offset) const {
    auto found = names_.find(offset);
    return found == names_.end() ? nullptr : found->second.name.c_str();
}

} // namespace emberline::binding
