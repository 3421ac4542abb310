#pragma once
// The `.text` section of an AArch64 ELF file, read from the file's own section
// headers, as a buffer of instruction words for the decoder programs.
//
// The buffer starts at the same offset within a 4 KiB page as the section's
// address does, so page-relative results (ADRP) computed from the words'
// addresses in memory have the same low bits as in the loaded library.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace emberline::testing {

// The C library of the AArch64 cross sysroot: a large body of real compiled code.
inline constexpr const char kCrossLibcPath[] = "/usr/aarch64-linux-gnu/lib/libc.so.6";

class TextSection {
public:
    // Reads `path`; on failure `words()` is null and `error()` says why.
    static TextSection read(const std::string& path);

    const uint32_t* words() const { return words_; }
    size_t wordCount() const { return wordCount_; }
    // The section's address in the file's own address space (sh_addr).
    uint64_t sectionAddress() const { return sectionAddress_; }
    const std::string& error() const { return error_; }

    // A word as the decoder takes it.
    const int32_t* wordAt(size_t index) const { return reinterpret_cast<const int32_t*>(words_ + index); }

private:
    struct FreeDeleter {
        void operator()(void* memory) const;
    };
    std::unique_ptr<unsigned char, FreeDeleter> storage_;
    const uint32_t* words_ = nullptr;
    size_t wordCount_ = 0;
    uint64_t sectionAddress_ = 0;
    std::string error_;
};

} // namespace emberline::testing
