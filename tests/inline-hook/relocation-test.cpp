// Trampolines, without a hook: the displaced instructions of each target
// relocated to code near them (every short form reaches), farther away (B and
// BL still reach, the rest takes its longer form) and beyond 4 GiB (every
// form takes its longest), run there, and compared with the function itself.
// Then the exact code of chosen cases, as assembler words.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "relocation.hpp"
#include "targets.hpp"

namespace emberline::testing {
namespace {

using inline_hook::DisplacedCode;
using inline_hook::kInstructionBytes;
using inline_hook::kMaxTrampolineBytes;
using inline_hook::kSnapshotAfter;
using inline_hook::kSnapshotBefore;
using inline_hook::relocate;
using inline_hook::Relocation;
using inline_hook::Trampoline;

// Typed as uintptr_t so that products such as 1024 * kGiB (2^40) are computed in 64 bits and do
// not overflow an int.
constexpr uintptr_t kMiB = uintptr_t{1} << 20;
constexpr uintptr_t kGiB = uintptr_t{1} << 30;
// One area has to hold a slot of kMaxTrampolineBytes for each case of a run. It is also the
// granularity to which mappedArea rounds its hints.
constexpr size_t kAreaBytes = 64 * 1024;

// The span of the target functions, which every distance is measured from.
uintptr_t targetsBegin() { return address(kindBForward); }
// The 8 added bytes take in the start of straddleNeighbour's own code, so an area that begins at
// this address does not overlap it.
uintptr_t targetsEnd() { return address(straddleNeighbour) + 8; }

// Writable code for trampolines, with the distance it keeps from the targets.
struct CodeArea {
    // The test hands out slots by advancing next towards end. An end of 0 means that no area was
    // found, and the test checks for that before it writes anything.
    uintptr_t next = 0;
    uintptr_t end = 0;
};

// Uses the space reserved between hookNearCode and hookNearCodeEnd, which is linked with the
// targets and therefore needs no search. Each run starts again at its beginning and overwrites the
// trampolines of the run before.
CodeArea nearArea() {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = address(hookNearCode);
    const uintptr_t end = address(hookNearCodeEnd);
    // mprotect needs a page-aligned start, so begin is rounded down and the length grows by the
    // same amount; the kernel rounds the end up. PROT_EXEC has to stay, because other code on
    // these pages may still run.
    mprotect(reinterpret_cast<void*>(begin / page * page), end - begin / page * page,
             PROT_READ | PROT_WRITE | PROT_EXEC);
    return CodeArea{begin, end};
}

// An area mapped at one of `distances` above or below the targets, whose
// every byte lies between `least` and `most` bytes from every target.
CodeArea mappedArea(std::initializer_list<uintptr_t> distances, uintptr_t least, uintptr_t most) {
    // Distances are tried from the shortest, first above and then below the targets, and the first
    // mapping that passes the check below is taken. Several candidates are needed because another
    // mapping may already occupy a place.
    for (uintptr_t distance : distances) {
        for (const bool above : {true, false}) {
            // Below the targets the area's own size is subtracted too, so that its end, not its
            // start, keeps the distance. Rounding down to 64 KiB can move the hint by almost that
            // much, which the gap between the distances and the accepted bounds absorbs.
            const uintptr_t hint = above ? targetsEnd() + distance : targetsBegin() - distance - kAreaBytes;
            // Without MAP_FIXED the address is only a hint: nothing already mapped is replaced,
            // but the kernel may put the area elsewhere. That is why the real position is measured
            // afterwards.
            void* area = mmap(reinterpret_cast<void*>(hint & ~uintptr_t{0xFFFF}), kAreaBytes,
                              PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (area == MAP_FAILED) continue;
            const uintptr_t begin = reinterpret_cast<uintptr_t>(area);
            const uintptr_t end = begin + kAreaBytes;
            // The nearest distance runs between the facing edges and the farthest between the
            // outer ones, so the two bound the distance between any byte of the area and any byte
            // of the targets. If the area overlapped the targets this subtraction could wrap, but
            // the overlap test below then rejects it first.
            const uintptr_t nearest = begin >= targetsEnd() ? begin - targetsEnd() : targetsBegin() - end;
            const uintptr_t farthest = begin >= targetsEnd() ? end - targetsBegin() : targetsEnd() - begin;
            if ((begin >= targetsEnd() || end <= targetsBegin()) && nearest >= least && farthest <= most)
                return CodeArea{begin, end};
            // A misplaced mapping is released before the next attempt, so it does not occupy
            // address space that a later hint asks for.
            munmap(area, kAreaBytes);
        }
    }
    return CodeArea{};
}

struct Distance {
    const char* name;
    // A function and not a ready area, so that memory is mapped when a test runs and not while the
    // tests are being registered.
    CodeArea (*area)();
};

const Distance kDistances[] = {
    {"Near", [] { return nearArea(); }},
    {"Within128MiB",
     [] {
         // The bounds follow from the reach of the instructions. At 2 MiB or more, conditional
         // branches, ADR and literal loads (1 MiB either way) no longer reach the targets, while
         // at 120 MiB or less B and BL (128 MiB) still do.
         return mappedArea({8 * kMiB, 16 * kMiB, 32 * kMiB, 64 * kMiB, 96 * kMiB}, 2 * kMiB, 120 * kMiB);
     }},
    {"Beyond4GiB",
     [] {
         // ADRP reaches 4 GiB either way, so with 16 MiB more than that even a page address in the
         // targets' span has to come from a literal. There is no upper bound, since an absolute
         // address works at any distance.
         return mappedArea({16 * kGiB, 64 * kGiB, 256 * kGiB, 1024 * kGiB}, 4 * kGiB + 16 * kMiB,
                           UINTPTR_MAX);
     }},
};

// Takes the snapshot that relocate works from: the displaced instructions together with the bytes
// around them. The whole window from kSnapshotBefore bytes before the address to kSnapshotAfter
// bytes after it must be readable, and the first displaced instruction lies at offset
// kSnapshotBefore in the copy.
DisplacedCode displacedAt(uintptr_t address, size_t count) {
    DisplacedCode code;
    code.address = address;
    code.count = count;
    code.readableBegin = address - kSnapshotBefore;
    code.readableEnd = address + kSnapshotAfter;
    std::memcpy(code.bytes, reinterpret_cast<const void*>(code.readableBegin), sizeof code.bytes);
    return code;
}

struct RelocationRun {
    const Distance* distance;
    size_t count;
};

// Pairs every distance with one displaced instruction and with the four that a 16-byte patch
// covers, six runs in all. The runs keep pointers into kDistances, which lives as long as the
// program.
std::vector<RelocationRun> relocationRuns() {
    std::vector<RelocationRun> runs;
    for (const Distance& distance : kDistances)
        for (size_t count : {size_t{1}, size_t{4}})
            runs.push_back(RelocationRun{&distance, count});
    return runs;
}

void PrintTo(const RelocationRun& run, std::ostream* out) {
    *out << run.distance->name << ", " << run.count << " displaced";
}

class Trampolines : public ::testing::TestWithParam<RelocationRun> {};

TEST_P(Trampolines, RunAsTheDisplacedInstructionsRanInPlace) {
    const RelocationRun& run = GetParam();
    CodeArea area = run.distance->area();
    ASSERT_NE(area.end, 0u) << "no code area at this distance";
    std::vector<KindCase> kinds = kKindCases;
    kinds.push_back(
        KindCase{"JumpLoopToEntry", jumpLoopToEntry, {{0xff, 0}, {3, 0}}, inline_hook::HookRefusal::None});

    for (const KindCase& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_LE(area.next + kMaxTrampolineBytes, area.end);
        const uintptr_t target = address(kind.function);
        const uintptr_t destination = area.next;
        area.next += kMaxTrampolineBytes;
        Trampoline trampoline;
        ASSERT_EQ(relocate(displacedAt(target, run.count), destination, trampoline), Relocation::Done);
        ASSERT_LE(trampoline.size, kMaxTrampolineBytes);
        std::memcpy(reinterpret_cast<void*>(destination), trampoline.bytes, trampoline.size);
        __builtin___clear_cache(reinterpret_cast<char*>(destination),
                                reinterpret_cast<char*>(destination + trampoline.size));
        for (const Call& c : kind.calls) {
            SCOPED_TRACE(format("argument 0x%llx, flags 0x%llx", static_cast<unsigned long long>(c.argument),
                                static_cast<unsigned long long>(c.nzcv)));
            EXPECT_EQ(call(destination, c.argument, c.nzcv), call(target, c.argument, c.nzcv));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Relocations, Trampolines, ::testing::ValuesIn(relocationRuns()),
                         [](const auto& info) {
                             // Gives names such as NearDisplacing4. Test names may not hold spaces
                             // or commas, so the text from PrintTo cannot be used.
                             return std::string(info.param.distance->name) + "Displacing" +
                                    std::to_string(info.param.count);
                         });

// ---- Exact code: the displaced words at kPc, relocated to kPc + an offset.

constexpr uintptr_t kPc = 0x0000555500001000;

// A case is pure data: relocate sees a copy of the words and two addresses, so neither address has
// to be mapped and nothing is executed. Where there are literals, NOPs fill the code to a multiple
// of 16 bytes and the pool follows; without literals there is no padding.
struct ShapeCase {
    const char* name;
    std::vector<uint32_t> displaced; // the displaced words (a jump's address as two words)
    uint64_t destinationOffset;
    Relocation result;
    std::vector<uint32_t> code;     // the trampoline's words, padding included
    std::vector<uint64_t> literals; // its pool
};

// Take b.ne #0x40000 moved by 0x1000000. The inverse b.eq #8 skips the next word, a B at
// destination + 4, whose offset is 0x40000 - 0x1000004 = -0xfc0004. The jump back sits at
// destination + 8 and goes to kPc + 4, so its offset is 4 - 0x1000008 = -0x1000004. Literal loads
// are counted the same way: an LDR at byte 4 with #28 reads byte 32, the first pool entry after
// eight words.
const ShapeCase kShapeCases[] = {
    // Nothing follows a B: no jump back.
    {"BOutOfReachGoesThroughX17",
     {assembled("b #0x4000000", 0x15000000)},
     0x10000000,
     Relocation::Done,
     {assembled("ldr x17, #16", 0x58000091), assembled("br x17", 0xD61F0220), assembled("nop", 0xD503201F),
      assembled("nop", 0xD503201F)},
     {kPc + 0x4000000}},
    {"BCondOutOfItsReachSkipsABranchWithTheInverse",
     {assembled("b.ne #0x40000", 0x54200001)},
     0x1000000,
     Relocation::Done,
     {assembled("b.eq #8", 0x54000040), assembled("b #-0xfc0004", 0x17C0FFFF),
      assembled("b #-0x1000004", 0x17BFFFFF)},
     {}},
    {"TbzBeyondBSkipsAJumpWithTheInverse",
     {assembled("tbz w3, #5, #0x4000", 0x362A0003)},
     0x100000000,
     Relocation::Done,
     {assembled("tbnz w3, #5, #12", 0x37280063), assembled("ldr x17, #28", 0x580000F1),
      assembled("br x17", 0xD61F0220), assembled("ldr x17, #28", 0x580000F1), assembled("br x17", 0xD61F0220),
      assembled("nop", 0xD503201F), assembled("nop", 0xD503201F), assembled("nop", 0xD503201F)},
     {kPc + 0x4000, kPc + 4}},
    {"CbzWithinReachKeepsItsForm",
     {assembled("cbz x0, #0x1000", 0xB4008000)},
     0x80000,
     Relocation::Done,
     {assembled("cbz x0, #-0x7f000", 0xB4C08000), assembled("b #-0x80000", 0x17FE0000)},
     {}},
    {"AdrOutOfReachBecomesAdrpAndAdd",
     {assembled("adr x3, #0x1234", 0x100091A3)},
     0x2000000,
     Relocation::Done,
     {assembled("adrp x3, #-0x1fff000", 0xB0FF0003), assembled("add x3, x3, #0x234", 0x9108D063),
      assembled("b #-0x2000004", 0x177FFFFF)},
     {}},
    {"AdrpBeyond4GiBBecomesALiteral",
     {assembled("adrp x5, #0x3000", 0xF0000005)},
     0x200000000,
     Relocation::Done,
     {assembled("ldr x5, #16", 0x58000085), assembled("ldr x17, #20", 0x580000B1),
      assembled("br x17", 0xD61F0220), assembled("nop", 0xD503201F)},
     {kPc + 0x3000, kPc + 4}},
    {"LdrQOutOfReachLoadsThroughX17",
     {assembled("ldr q2, #0x100", 0x9C000802)},
     0x200000000,
     Relocation::Done,
     {assembled("ldr x17, #16", 0x58000091), assembled("ldr q2, [x17]", 0x3DC00222),
      assembled("ldr x17, #16", 0x58000091), assembled("br x17", 0xD61F0220)},
     {kPc + 0x100, kPc + 4}},
    {"LdrswOutOfReachLoadsThroughItsRegister",
     {assembled("ldrsw x3, #-0x100", 0x98FFF803)},
     0x200000000,
     Relocation::Done,
     {assembled("ldr x3, #16", 0x58000083), assembled("ldrsw x3, [x3]", 0xB9800063),
      assembled("ldr x17, #16", 0x58000091), assembled("br x17", 0xD61F0220)},
     {kPc - 0x100, kPc + 4}},
    {"PrfmOutOfReachIsDropped",
     {assembled("prfm pldl1keep, #0x100", 0xD8000800)},
     0x200000000,
     Relocation::Done,
     {assembled("nop", 0xD503201F), assembled("ldr x17, #12", 0x58000071), assembled("br x17", 0xD61F0220),
      assembled("nop", 0xD503201F)},
     {kPc + 4}},
    {"AnInstructionThatWritesX17LeavesX16ToJumpWith",
     {assembled("mov x17, x0", 0xAA0003F1)},
     0x200000000,
     Relocation::Done,
     {assembled("mov x17, x0", 0xAA0003F1), assembled("ldr x16, #12", 0x58000070),
      assembled("br x16", 0xD61F0200), assembled("nop", 0xD503201F)},
     {kPc + 4}},
    {"InstructionsThatWriteX16AndX17LeaveNoRegister",
     {assembled("mov x16, x0", 0xAA0003F0), assembled("mov x17, x1", 0xAA0103F1)},
     0x200000000,
     Relocation::NoScratchRegister,
     {},
     {}},
    // Another library's 16-byte jump: its address is copied, since the patch
    // overwrites it; what follows the BR is not reached and not copied.
    {"AJumpPatchKeepsItsAddress",
     {assembled("ldr x17, #8", 0x58000051), assembled("br x17", 0xD61F0220), 0x76543210, 0x00005555},
     0x200000000,
     Relocation::Done,
     {assembled("ldr x17, #16", 0x58000091), assembled("br x17", 0xD61F0220), assembled("nop", 0xD503201F),
      assembled("nop", 0xD503201F)},
     {0x0000555576543210}},
    // Branches to displaced instructions go to their copies, wherever the
    // longer forms before them put them; a loop to the entry stays inside.
    {"BranchesToDisplacedInstructionsGoToTheirCopies",
     {assembled("cbz x0, #12", 0xB4000060), assembled("b.ne #0x80000", 0x54400001),
      assembled("add x0, x0, #1", 0x91000400), assembled("b #-12", 0x17FFFFFD)},
     0x200000000,
     Relocation::Done,
     {assembled("cbz x0, #20", 0xB40000A0), assembled("b.eq #12", 0x54000060),
      assembled("ldr x17, #24", 0x580000D1), assembled("br x17", 0xD61F0220),
      assembled("add x0, x0, #1", 0x91000400), assembled("b #-20", 0x17FFFFFB), assembled("nop", 0xD503201F),
      assembled("nop", 0xD503201F)},
     {kPc + 4 + 0x80000}},
};

void PrintTo(const ShapeCase& shape, std::ostream* out) { *out << shape.name; }

class TrampolineCode : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(TrampolineCode, IsTheExpectedWords) {
    const ShapeCase& shape = GetParam();
    DisplacedCode code;
    code.address = kPc;
    code.count = shape.displaced.size();
    // The window is declared readable although only the displaced words are filled in below.
    code.readableBegin = kPc - kSnapshotBefore;
    code.readableEnd = kPc + kSnapshotAfter;
    // Offset kSnapshotBefore of the snapshot stands for kPc, because its first byte stands for
    // readableBegin.
    std::memcpy(code.bytes + kSnapshotBefore, shape.displaced.data(),
                shape.displaced.size() * kInstructionBytes);
    Trampoline trampoline;
    ASSERT_EQ(relocate(code, kPc + shape.destinationOffset, trampoline), shape.result);
    // A refusal yields no trampoline, so its code and literals stay empty in the table and there
    // is nothing to compare.
    if (shape.result != Relocation::Done) return;

    const size_t codeBytes = shape.code.size() * kInstructionBytes;
    // The size has to match before the copies below, which read as many bytes as the expectation
    // has. Four words and one literal, for example, make 16 + 8 = 24 bytes.
    ASSERT_EQ(trampoline.size, codeBytes + shape.literals.size() * sizeof(uint64_t));
    std::vector<uint32_t> words(shape.code.size());
    // Copied out into vectors so that a failure prints whole words, and so that the byte buffer is
    // not read through a pointer of another type.
    std::memcpy(words.data(), trampoline.bytes, codeBytes);
    std::vector<uint64_t> literals(shape.literals.size());
    std::memcpy(literals.data(), trampoline.bytes + codeBytes, literals.size() * sizeof(uint64_t));
    EXPECT_EQ(words, shape.code);
    EXPECT_EQ(literals, shape.literals);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TrampolineCode, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace emberline::testing
