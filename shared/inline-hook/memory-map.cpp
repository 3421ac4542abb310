/*
 * Reads /proc/self/maps to learn which mappings lie under an address range and with what
 * protection. A read loop cuts the text into lines and hands the parsed ones to a builder, whose
 * cursor climbs from the start of the range to its end. Reading stops early once the range is
 * filled, a gap shows or the mapping limit is hit. The answer is a snapshot, which later mapping
 * or protection changes make stale.
 */
#include "memory-map.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace emberline::inline_hook {
namespace {

// A map line begins "start-end perms ...": the fields needed fit in this many
// characters; the rest of a line (offset, device, inode, path) is skipped.
constexpr size_t kLinePrefixBytes = 80;

struct MapLine {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    int protection = 0;
};

// Parses a hexadecimal number at `text`, advancing it; false when there is none.
bool parseHex(const char*& text, const char* end, uintptr_t& value) {
    value = 0;
    const char* start = text;
    for (; text < end; ++text) {
        const char c = *text;
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value << 4 | digit;
    }
    return text != start;
}

bool parseLine(const char* text, size_t length, MapLine& line) {
    const char* end = text + length;
    // The order of the tests matters: the end is checked before the separator is read, and reading
    // it also steps past it.
    if (!parseHex(text, end, line.begin) || text == end || *text++ != '-') return false;
    if (!parseHex(text, end, line.end) || text == end || *text++ != ' ') return false;
    if (end - text < 3) return false;
    line.protection = (text[0] == 'r' ? PROT_READ : 0) | (text[1] == 'w' ? PROT_WRITE : 0) |
                      (text[2] == 'x' ? PROT_EXEC : 0);
    return line.begin < line.end;
}

// Folds map lines, in address order, into the coverage of [begin, end).
class CoverageBuilder {
public:
    CoverageBuilder(uintptr_t begin, uintptr_t end, Coverage& coverage)
        : cursor(begin), end(end), coverage(coverage) {
        coverage = Coverage{};
    }

    // False once the answer is known (complete, or broken by a gap).
    bool add(const MapLine& line) {
        // Ends are exclusive, so a mapping that ends exactly at the cursor does not hold it.
        if (line.end <= cursor) return true;
        // Lines rise in address, so once one starts past the cursor no later line can fill the
        // hole.
        if (line.begin > cursor || coverage.count == kMaxCoveringMappings) return finish(false);
        if (coverage.count == 0) coverage.mappedBegin = line.begin;
        const uintptr_t cutEnd = line.end < end ? line.end : end;
        // Pieces are cut to the range: 0x1FF0 to 0x2010 over two mappings that meet at 0x2000
        // gives 0x1FF0-0x2000 and 0x2000-0x2010. mappedBegin and mappedEnd keep the uncut bounds.
        coverage.mappings[coverage.count++] = Mapping{cursor, cutEnd, line.protection};
        coverage.mappedEnd = line.end;
        cursor = cutEnd;
        return cursor < end || finish(true);
    }
    // If the text runs out before the range is filled, finish was not called and this stays false.
    bool complete() const { return done && covered; }

private:
    uintptr_t cursor;
    const uintptr_t end;
    Coverage& coverage;
    bool done = false;
    bool covered = false;

    bool finish(bool wholeRange) {
        done = true;
        covered = wholeRange;
        return false;
    }
};

} // namespace

int Coverage::commonProtection() const {
    int protection = PROT_READ | PROT_WRITE | PROT_EXEC;
    for (size_t i = 0; i < count; ++i)
        protection &= mappings[i].protection;
    // With no mappings the loop clears nothing, so an empty coverage must be reported as having no
    // rights.
    return count == 0 ? 0 : protection;
}

bool findCoverage(uintptr_t begin, uintptr_t end, Coverage& coverage) {
    CoverageBuilder builder(begin, end, coverage);
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    char line[kLinePrefixBytes];
    size_t lineLength = 0;
    bool going = true;
    while (going) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got && going; ++i) {
            if (buffer[i] != '\n') {
                // The line buffer outlives each read, so a line split between two reads is joined;
                // characters past the prefix are dropped.
                if (lineLength < sizeof line) line[lineLength++] = buffer[i];
                continue;
            }
            MapLine parsed;
            // A line that does not parse is skipped; if it covered part of the range, the next one
            // shows up as a gap.
            if (parseLine(line, lineLength, parsed)) going = builder.add(parsed);
            lineLength = 0;
        }
    }
    close(fd);
    return builder.complete();
}

} // namespace emberline::inline_hook
