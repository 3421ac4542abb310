#pragma once
// A runtime library read from its file: an AArch64 ELF shared library with its
// load segments laid out at their addresses in memory of its own, its exports
// from the dynamic segment's symbol table (as the dynamic loader finds them)
// and the names of its symbols, so that the binding's discovery can follow its
// code without loading it. The file is mapped, not read whole.
//
// The layout starts on a 4 KiB page boundary at the lowest segment's page, as
// the loader maps the library, so that ADRP's page arithmetic and every offset
// come out as in the game. A page of return instructions follows the last
// segment: a forward search that runs off the end stops there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace emberline::binding {

// A regular file mapped read-only, so that a file of any size is looked at
// without being read whole.
class MappedFile {
public:
    // Maps the file at `path`; on failure `error()` says why ("No such file or
    // directory", "not a regular file").
    static MappedFile map(const std::string& path);

    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    unsigned char operator[](size_t i) const { return data_[i]; }

private:
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    std::string error_;
};

class FileImage {
public:
    enum class ReadError {
        None,
        Unreadable, // the file cannot be read
        NotElf,     // no ELF header
        NotAarch64, // an ELF file of another class, byte order or machine
        NotLibrary, // an AArch64 ELF file but not a shared library
        Malformed,  // headers or segments that point outside the file
    };

    // Reads the library at `path`. On failure the image is empty and
    // `readError()` and `error()` say why.
    static FileImage read(const std::string& path);

    FileImage() = default;
    FileImage(FileImage&& other) noexcept;
    FileImage& operator=(FileImage&& other) noexcept;
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;
    ~FileImage();

    bool ok() const { return readError_ == ReadError::None; }
    ReadError readError() const { return readError_; }
    const std::string& error() const { return error_; }

    // Where the lowest segment's page lies in memory: what offsets count from.
    uintptr_t base() const { return reinterpret_cast<uintptr_t>(memory_); }
    // The bytes from the base to the end of the last segment (the page of
    // returns after it not included).
    size_t size() const { return imageSize_; }
    bool contains(uintptr_t address, size_t bytes) const;

    // A load segment: its place from the base, its size in memory and whether
    // it is mapped executable or writable.
    struct Segment {
        uint64_t offset;
        uint64_t size;
        bool executable;
        bool writable;
    };
    const std::vector<Segment>& segments() const { return segments_; }

    // The address of a function or object the library exports, or null.
    const void* exportAddress(const std::string& name) const;
    // The offset from the base of a symbol of the library's symbol tables
    // (the full one when present, else the dynamic one), or nothing.
    std::optional<uint64_t> symbolOffset(const std::string& name) const;
    // The name of a function or object symbol at that offset, or null.
    const char* symbolAt(uint64_t offset) const;

    // The libraries the dynamic section names as needed (DT_NEEDED), and its
    // string table: those names, the dynamic symbols' and the versions'.
    const std::vector<std::string>& neededLibraries() const { return needed_; }
    std::string_view dynamicStrings() const;

    // What the doctor should say about the file besides its findings (the
    // section headers disagree with the dynamic segment), or empty.
    const std::string& note() const { return note_; }

private:
    bool inImage(uint64_t offset, uint64_t size) const;
    void readDynamicExports(uint64_t dynamicOffset, uint64_t dynamicSize, uint64_t low);

    ReadError readError_ = ReadError::None;
    std::string error_;
    unsigned char* memory_ = nullptr;
    size_t mappedSize_ = 0;
    size_t imageSize_ = 0;
    std::vector<Segment> segments_;
    std::unordered_map<std::string, uint64_t> exports_; // name to offset
    std::string note_;
    std::vector<std::string> needed_;
    uint64_t dynamicStrings_ = 0, dynamicStringsSize_ = 0; // from the base
    std::unordered_map<std::string, uint64_t> symbols_;    // name to offset
    struct SymbolName {
        std::string name;
        bool global;
    };
    std::unordered_map<uint64_t, SymbolName> names_; // offset to the name shown for it
};

} // namespace emberline::binding
