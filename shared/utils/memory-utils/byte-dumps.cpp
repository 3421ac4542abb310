// Byte analysis dumps: a block of memory described in the log, its words
// guessed as numbers, text or pointers into libraries, pointers followed.
//
// The words looked at are often garbage, so nothing here loads from the
// described memory itself: the kernel copies it through a pipe, and an unmapped
// or protected page gives an error instead of a fault.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iomanip>
#include <unordered_set>

#include "logging.hpp"
#include "memory-utils.hpp"

namespace {

using emberline::memory::copyReadable;
using emberline::memory::kLibraryRegion;
using emberline::memory::kMaxAnalysisDepth;
using emberline::memory::kMaxShownCharacters;

constexpr size_t kBlockSize = 32;
constexpr uint64_t kTextThreshold = uint64_t{1} << 48;

// Addresses described since the last top-level description. Made on first
// use, so that a description from another library's static initialiser works.
std::unordered_set<uintptr_t>& analyzedPointers() {
    static std::unordered_set<uintptr_t> addresses;
    return addresses;
}

size_t pageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Writes the text at `address` up to its NUL, the end of what can be read, or
// kMaxShownCharacters characters, whichever comes first.
void writeText(std::ostream& stream, uintptr_t address) {
    char text[kMaxShownCharacters];
    size_t readable = copyReadable(address, text, sizeof text);
    stream.write(text, static_cast<std::streamsize>(strnlen(text, readable)));
}

void writeHex(std::ostream& stream, uint64_t value, int width) {
    stream << std::hex << std::setw(width) << value;
}

// " (dli_fname: ...)" when the dynamic linker knows the address, else nothing.
void writeLibraryPlace(std::ostream& stream, uint64_t word) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(word), &info) == 0) return;
    auto base = reinterpret_cast<uint64_t>(info.dli_fbase);
    stream << " (dli_fname: " << (info.dli_fname != nullptr ? info.dli_fname : "") << ", dli_fbase: ";
    writeHex(stream, base, 16);
    stream << ", offset = 0x";
    writeHex(stream, word - base, 8);
    if (info.dli_sname != nullptr) {
        stream << ", dli_sname: " << info.dli_sname << ", dli_saddr: ";
        writeHex(stream, reinterpret_cast<uint64_t>(info.dli_saddr), 16);
    }
    stream << ")";
}

} // namespace

// Pages are written into a pipe one at a time (protection is per page) and
// read back; the write is the raw system call, so that no sanitizer looks at
// the source bytes. A pipe left with bytes in it (a short read) is replaced.
emberline::memory::ReadableCopy::ReadableCopy() { open(); }

emberline::memory::ReadableCopy::~ReadableCopy() { shut(); }

void emberline::memory::ReadableCopy::open() {
    if (pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
}

void emberline::memory::ReadableCopy::shut() {
    if (ends_[0] >= 0) close(ends_[0]);
    if (ends_[1] >= 0) close(ends_[1]);
    ends_[0] = ends_[1] = -1;
}

size_t emberline::memory::ReadableCopy::operator()(uintptr_t from, void* to, size_t size) {
    if (ends_[0] < 0) return 0;
    auto* target = static_cast<char*>(to);
    size_t copied = 0;
    while (copied < size) {
        uintptr_t at = from + copied;
        size_t piece = std::min(size - copied, pageSize() - at % pageSize());
        long written;
        do {
            written = syscall(SYS_write, ends_[1], at, piece);
        } while (written < 0 && errno == EINTR);
        if (written <= 0) break;
        size_t taken = 0;
        while (taken < static_cast<size_t>(written)) {
            ssize_t got = read(ends_[0], target + copied + taken, static_cast<size_t>(written) - taken);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            taken += static_cast<size_t>(got);
        }
        copied += taken;
        if (taken < static_cast<size_t>(written)) {
            shut();
            open();
            break;
        }
        if (taken < piece) break;
    }
    return copied;
}

size_t emberline::memory::copyReadable(uintptr_t from, void* to, size_t size) {
    return ReadableCopy()(from, to, size);
}

void resetSS(std::stringstream& stream) {
    stream.str("");
    stream.clear();
}

std::ostream& tabs(std::ostream& stream, int count, int width) {
    long long blanks = static_cast<long long>(count) * width;
    for (long long i = 0; i < blanks; ++i)
        stream << ' ';
    return stream;
}

void print(std::stringstream& stream, int priority) {
    stream << std::endl;
    LOG_AT(priority, "%s", stream.str().c_str());
    resetSS(stream);
}

void analyzeBytes(const void* address) {
    analyzedPointers().clear();
    std::stringstream stream;
    stream.fill('0');
    stream << "ptr: ";
    writeHex(stream, reinterpret_cast<uintptr_t>(address), 16);
    print(stream, ANDROID_LOG_INFO);
    analyzeBytes(stream, address, 0);
}

void analyzeBytes(std::stringstream& stream, const void* address, int level) {
    const auto p = reinterpret_cast<uintptr_t>(address);
    if (p == 0 || p >= kLibraryRegion.end) return;
    tabs(stream, level, 2);
    // Not marked as seen: a shorter path may still reach it and describe it.
    if (level >= kMaxAnalysisDepth) {
        stream << "! not following 0x" << std::hex << p << " deeper than " << std::dec << kMaxAnalysisDepth
               << " levels!";
        print(stream, ANDROID_LOG_INFO);
        return;
    }
    if (!analyzedPointers().insert(p).second) {
        stream << "! loop at 0x" << std::hex << p << "!";
        print(stream, ANDROID_LOG_INFO);
        return;
    }
    uint64_t words[kBlockSize / 8];
    if (copyReadable(p, words, kBlockSize) < kBlockSize) {
        stream << "! cannot read " << std::dec << kBlockSize << " bytes at 0x" << std::hex << p << "!";
        print(stream, ANDROID_LOG_INFO);
        return;
    }

    const uint64_t first = words[0];
    if (first >= kTextThreshold && std::isprint(static_cast<unsigned char>(first & 0xff))) {
        stream << "chars: \"";
        writeText(stream, p);
        stream << "\" (first 8 bytes in hex = 0x";
        writeHex(stream, first, 16);
        stream << ")";
        print(stream, ANDROID_LOG_INFO);
        return;
    }

    for (int i = 0; i < 4; ++i) {
        const uint64_t word = words[i];
        if (i > 0) tabs(stream, level, 2);
        stream << "pos " << std::dec << i << ": 0x";
        writeHex(stream, word, 16);
        if (word >= kLibraryRegion.end) {
            stream << " (as chars = \"";
            writeText(stream, p + 8 * i);
            stream << "\")";
            stream << " (as int = " << std::dec << static_cast<int64_t>(word) << ")";
        } else if (word <= kLibraryRegion.floor) {
            stream << " (as int = " << std::dec << word << ")";
        } else {
            writeLibraryPlace(stream, word);
        }
        print(stream, ANDROID_LOG_INFO);
        if (word > kLibraryRegion.floor) analyzeBytes(stream, reinterpret_cast<const void*>(word), level + 1);
    }
}
