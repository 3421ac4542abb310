#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "code-blob.hpp"
#include "instruction-parsing.hpp"
#include "log-capture.hpp"
#include "logging.hpp"

using namespace emberline::testing;
namespace labels = emberline::testing::following_functions::labels;

namespace {

constexpr const char kIdentityText[] = "{self deps: [OOOOOOOO|OOOOOOOO|OOOOOOOO|OOOOOOOO]; }";

DepMap identity() {
    DepMap map;
    for (int i = 0; i < 32; ++i)
        map[i] = 1u << i;
    return map;
}

uint32_t setOf(std::initializer_list<int> registers) {
    uint32_t set = 0;
    for (int reg : registers)
        set |= 1u << reg;
    return set;
}

// The full log of an analysis, built line by line before it runs (building
// it decodes words, which writes the decoder's lines).
class ExpectedLog {
public:
    ExpectedLog() { lines_.push_back(std::string("Starting dependency map: ") + kIdentityText); }

    // A tree created for `word` and processed: the decoder's lines, then the tree's line.
    ExpectedLog& visit(const int32_t* word) {
        decode(word);
        return processed(word);
    }
    ExpectedLog& decode(const int32_t* word) {
        for (auto& line : decoderLines(word))
            lines_.push_back(line);
        return *this;
    }
    ExpectedLog& processed(const int32_t* word) {
        std::string text = Instruction(word).toString();
        lines_.push_back(format("InstructionTree: %p, %s", static_cast<const void*>(word), text.c_str()));
        return *this;
    }
    ExpectedLog& next(const int32_t* word) { return recursing("next instruction", word); }
    ExpectedLog& branch(const int32_t* word) { return recursing("branch location", word); }
    ExpectedLog& notRecursing(const int32_t* word) {
        lines_.push_back(format("not recursing: InstructionTree for %p (offset %llX) already exists",
                                static_cast<const void*>(word), offset(word)));
        return *this;
    }
    ExpectedLog& candidates() {
        lines_.push_back("Function candidates: ");
        return *this;
    }
    ExpectedLog& candidate(const int32_t* target, const std::string& depMapText) {
        lines_.push_back(format("%p (offset %llX): depMap %s", static_cast<const void*>(target),
                                offset(target), depMapText.c_str()));
        return *this;
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    static unsigned long long offset(const int32_t* word) {
        return reinterpret_cast<uintptr_t>(word) - CodeBlob::followingFunctions().base();
    }
    ExpectedLog& recursing(const char* what, const int32_t* word) {
        lines_.push_back(format("InstructionTree: recursing to %s (pc %p, offset %llX)", what,
                                static_cast<const void*>(word), offset(word)));
        return *this;
    }
    std::vector<std::string> lines_;
};

class DependencyAnalysis : public FollowingFunctionsTest {
protected:
    // The index of the processing line of the tree at `word` in `texts`.
    static long treeLineIndex(const std::vector<std::string>& texts, const int32_t* word) {
        std::string head = format("InstructionTree: %p, ", static_cast<const void*>(word));
        auto found = std::find_if(texts.begin(), texts.end(),
                                  [&](const std::string& t) { return t.rfind(head, 0) == 0; });
        return found == texts.end() ? -1 : found - texts.begin();
    }
};

TEST_F(DependencyAnalysis, SingleReturnIsOneTreeWithoutCandidates) {
    const int32_t* entry = code(labels::singleReturn);
    ExpectedLog expected;
    expected.visit(entry).candidates();
    clearLog();
    auto begin = std::chrono::steady_clock::now();
    AssemblyFunction function(entry);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(10))
        << "the pause before the report";
    EXPECT_EQ(logTexts(), expected.lines());
    EXPECT_EQ(logLines().back().priority, ANDROID_LOG_INFO);
    ASSERT_NE(function.root, nullptr);
    EXPECT_EQ(function.root->addr, entry);
    EXPECT_TRUE(function.state.trees.empty());
    EXPECT_TRUE(function.state.candidates.empty());
    EXPECT_TRUE(function.state.worklist.empty());
    EXPECT_EQ(function.toString(), "");
}

TEST_F(DependencyAnalysis, CallRecordsTheMapInForceAtTheCall) {
    const int32_t* entry = code(labels::moveThenCall);
    const int32_t* callee = code(labels::leaf);
    const std::string calleeMap = "{self deps: [O>OOOOOO|OOOOOOOO|OOOOOOOO|OOOOOO O]; R1 deps: R0}";
    ExpectedLog expected;
    expected.visit(entry).next(entry + 1).visit(entry + 1).branch(callee).visit(callee);
    expected.candidates().candidate(callee, calleeMap);
    clearLog();
    AssemblyFunction function(entry);
    EXPECT_EQ(logTexts(), expected.lines());
    EXPECT_EQ(logLines().back().priority, ANDROID_LOG_INFO);

    auto& state = function.state;
    ASSERT_EQ(state.candidates.size(), 1u);
    ASSERT_EQ(state.candidates.count(callee), 1u);
    DepMap map = identity();
    map[1] = setOf({0});
    map[30] = 0;
    EXPECT_EQ(state.candidates.at(callee), map);
    // The links: the move is followed by the call, the call by its callee only.
    ASSERT_EQ(state.trees.size(), 2u);
    InstructionTree* call = state.trees.at(entry + 1).get();
    EXPECT_EQ(function.root->nextTree, call);
    EXPECT_EQ(function.root->branchTree, nullptr);
    EXPECT_EQ(call->branchTree, state.trees.at(callee).get());
    EXPECT_EQ(call->nextTree, nullptr);
}

TEST_F(DependencyAnalysis, SecondCallOnAnotherPathKeepsTheFirstMap) {
    // The fall-through (x1 from x0) is processed before the branch target (x2 from x0).
    const int32_t* entry = code(labels::callsOnTwoPaths);
    const int32_t* callee = code(labels::leaf);
    auto notRecursing = ExpectedLog().notRecursing(callee).lines().back();
    clearLog();
    AssemblyFunction function(entry);
    auto texts = logTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), notRecursing), 1);
    EXPECT_LT(treeLineIndex(texts, entry + 1), treeLineIndex(texts, entry + 3));
    ASSERT_EQ(function.state.candidates.size(), 1u);
    EXPECT_EQ(DepMapToString(function.state.candidates.at(callee)),
              "{self deps: [O>OOOOOO|OOOOOOOO|OOOOOOOO|OOOOOO O]; R1 deps: R0}");
}

TEST_F(DependencyAnalysis, LoopBackEdgeQueuesNothing) {
    const int32_t* entry = code(labels::countingLoop);
    ExpectedLog expected;
    expected.visit(entry).next(entry + 1).visit(entry + 1).next(entry + 2).visit(entry + 2).next(entry + 3);
    expected.visit(entry + 3).notRecursing(entry + 1).next(entry + 4).visit(entry + 4).candidates();
    clearLog();
    AssemblyFunction function(entry);
    EXPECT_EQ(logTexts(), expected.lines());
    EXPECT_EQ(function.state.trees.size(), 4u);
    EXPECT_EQ(function.state.trees.at(entry + 3)->branchTree, function.state.trees.at(entry + 1).get());
}

TEST_F(DependencyAnalysis, BranchBackToTheEntryMakesOneFurtherTree) {
    // The root is not among the trees, so the back edge creates (and decodes) a
    // tree for the entry; it is processed after the return, then meets the
    // existing tree of the word after it.
    const int32_t* entry = code(labels::loopToEntry);
    ExpectedLog expected;
    expected.visit(entry).next(entry + 1).visit(entry + 1).next(entry + 2).visit(entry + 2);
    expected.branch(entry).decode(entry).next(entry + 3).visit(entry + 3);
    expected.processed(entry).notRecursing(entry + 1).candidates();
    clearLog();
    AssemblyFunction function(entry);
    EXPECT_EQ(logTexts(), expected.lines());
    ASSERT_EQ(function.state.trees.count(entry), 1u);
    EXPECT_NE(function.state.trees.at(entry).get(), function.root.get());
    EXPECT_EQ(function.state.trees.size(), 4u);
}

TEST_F(DependencyAnalysis, ConditionalBranchFollowsBothPathsWithTheMapAtTheBranch) {
    const int32_t* entry = code(labels::conditionalPaths);
    clearLog();
    AssemblyFunction function(entry);
    auto texts = logTexts();
    // Fall-through first: the worklist is a stack and the target is pushed first.
    EXPECT_LT(treeLineIndex(texts, entry + 2), treeLineIndex(texts, entry + 4));
    auto& candidates = function.state.candidates;
    ASSERT_EQ(candidates.size(), 2u);
    const std::string fallThroughMap =
        "{self deps: [O>>OOOOO|OOOOOOOO|OOOOOOOO|OOOOOO O]; R1 deps: R0; R2 deps: R0}";
    const std::string targetMap =
        "{self deps: [O>O>OOOO|OOOOOOOO|OOOOOOOO|OOOOOO O]; R1 deps: R0; R3 deps: R0}";
    EXPECT_EQ(DepMapToString(candidates.at(code(labels::calleeOnFallThrough))), fallThroughMap);
    EXPECT_EQ(DepMapToString(candidates.at(code(labels::calleeOnTarget))), targetMap);
    ExpectedLog report;
    report.candidate(code(labels::calleeOnFallThrough), fallThroughMap)
        .candidate(code(labels::calleeOnTarget), targetMap);
    auto reportLines = report.lines();
    // Both candidate lines follow the header, in the table's order.
    auto header = std::find(texts.begin(), texts.end(), "Function candidates: ");
    ASSERT_EQ(texts.end() - header, 3);
    EXPECT_TRUE(std::is_permutation(header + 1, texts.end(), reportLines.begin() + 1));
}

TEST_F(DependencyAnalysis, StoreBaseTakesTheStoredRegisterAndAdrpClearsItsDestination) {
    AssemblyFunction function(code(labels::storeAndPage));
    ASSERT_EQ(function.state.candidates.size(), 1u);
    const DepMap& map = function.state.candidates.at(code(labels::leaf));
    EXPECT_EQ(map[8], 0u);
    EXPECT_EQ(map[31], setOf({0}));
    EXPECT_EQ(DepMapToString(map), "{self deps: [OOOOOOOO| OOOOOOO|OOOOOOOO|OOOOOO >]; SP deps: R0}");
}

TEST_F(DependencyAnalysis, PathsEndAtReturnsIndirectBranchesAndUndecodedWords) {
    struct Case {
        size_t function;
        const char* text;
    };
    const Case cases[] = {
        {labels::singleReturn, "ret"},
        {labels::stopsAtMovz, "movz: not decoded past its group"},
        {labels::stopsAtCbz, "cbz: not decoded past its group"},
        {labels::indirectCallEnds, "blr"},
    };
    for (const auto& c : cases) {
        AssemblyFunction function(code(c.function));
        EXPECT_TRUE(function.state.trees.empty()) << c.text;
        EXPECT_TRUE(function.state.candidates.empty()) << c.text;
    }
}

TEST_F(DependencyAnalysis, RecordsTheDecoderCannotProduceAreReported) {
    ParseState state;
    state.depMap = identity();

    // A call without its target: reported, nothing followed or recorded, and the path ends.
    InstructionTree call(code(labels::moveThenCall, 1));
    call.imm.reset();
    clearLog();
    call.PopulateChildren(state);
    ASSERT_EQ(logLines().size(), 2u);
    EXPECT_EQ(logLines()[1], (LogLine{ANDROID_LOG_ERROR, emberline::log::kTag,
                                      "Direct branch instruction had no immediate!"}));
    EXPECT_EQ(call.branchTree, nullptr);
    EXPECT_EQ(call.nextTree, nullptr);
    EXPECT_TRUE(state.candidates.empty());
    EXPECT_TRUE(state.worklist.empty());
    EXPECT_EQ(state.depMap[30], 0u) << "the link register is still written";

    // Source registers left unknown: reported, and the path goes on.
    InstructionTree add(code(labels::immOffsetCases, 2)); // add x9, x8, #16
    add.numSourceRegisters = -1;
    clearLog();
    add.PopulateChildren(state);
    auto texts = logTexts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0],
              format("InstructionTree: %p, %s", static_cast<const void*>(add.addr), add.toString().c_str()));
    EXPECT_EQ(logLines()[1], (LogLine{ANDROID_LOG_ERROR, emberline::log::kTag,
                                      "The Instruction constructor did not properly parse this instruction's "
                                      "source registers! Please fix!"}));
    EXPECT_EQ(texts[2], format("InstructionTree: recursing to next instruction (pc %p, offset %llX)",
                               static_cast<const void*>(add.addr + 1), offsetOf(add.addr + 1)));
    ASSERT_NE(add.nextTree, nullptr);
    EXPECT_EQ(state.worklist.size(), 1u);
    EXPECT_EQ(state.depMap[9], 0u);
}

// 100,000 words on a thread with a small stack: the analysis must neither
// recurse along the code nor take more than linear work to finish.
struct LongRun {
    const int32_t* entry = nullptr;
    size_t trees = 0;
    std::vector<std::pair<const int32_t*, std::string>> candidates;
};

void* analyseLongFunction(void* argument) {
    auto* run = static_cast<LongRun*>(argument);
    AssemblyFunction function(run->entry);
    run->trees = function.state.trees.size();
    for (const auto& [target, map] : function.state.candidates)
        run->candidates.emplace_back(target, DepMapToString(map));
    return nullptr;
}

TEST_F(DependencyAnalysis, LongFunctionOnASmallStack) {
    constexpr size_t kStackBytes = 512 * 1024;
    LongRun run;
    run.entry = code(labels::longFunction);
    ASSERT_EQ((labels::longFunctionCallee - labels::longFunction) / 4, 100000u);
    setLogDiscard(true);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackBytes);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, analyseLongFunction, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    setLogDiscard(false);
    // Every word but the entry (the root) and the unreachable final return, and the callee.
    EXPECT_EQ(run.trees, 99999u);
    ASSERT_EQ(run.candidates.size(), 1u);
    EXPECT_EQ(run.candidates[0].first, code(labels::longFunctionCallee));
    // Each join is reached first by its branch, so the move into x2 never reaches the call.
    EXPECT_EQ(run.candidates[0].second, "{self deps: [OOOOO>OO|OOOOOOOO|OOOOOOOO|OOOOOO O]; R5 deps: R2}");
}

TEST_F(DependencyAnalysis, RegisterDependenciesOfSingleInstructions) {
    struct Case {
        const int32_t* word;
        const char* text;
        std::vector<std::pair<int, uint32_t>> changed; // register, its new set
    };
    const Case cases[] = {
        {code(labels::immOffsetCases, 0), "ldr x0, [x8, #0x120]", {{0, setOf({8})}}},
        {code(labels::immOffsetCases, 1),
         "str x1, [x8, #8]: the base takes the stored register",
         {{8, setOf({1})}}},
        {code(labels::immOffsetCases, 5), "ldr x0, [x8, x2, lsl #3]", {{0, setOf({2, 8})}}},
        {code(labels::immOffsetCases, 8),
         "ldp x0, x1, [x8]: both destinations",
         {{0, setOf({8})}, {1, setOf({8})}}},
        {code(labels::immOffsetCases, 9), "stp x8, x1, [x2, #16]", {{2, setOf({1, 8})}}},
        {code(labels::immOffsetCases, 10), "mov x8, x0", {{8, setOf({0})}}},
        {code(labels::immOffsetCases, 15), "adrp x8", {{8, 0}}},
        {code(labels::immOffsetCases, 3), "cmp x8, #1: writes no register", {}},
        {code(labels::spSourceCases, 0), "sub x0, sp, x1: SP is a source", {{0, setOf({31, 1})}}},
        {code(labels::spSourceCases, 1), "subs x2, sp, x3", {{2, setOf({31, 3})}}},
        {code(labels::callSequence), "bl: the link register depends on nothing", {{30, 0}}},
        {code(labels::callSequence, 2),
         "blr x8: the link register takes the target register's set",
         {{30, setOf({8})}}},
    };
    for (const auto& c : cases) {
        Instruction inst(c.word);
        DepMap map = identity();
        ProcessRegisterDependencies(inst, map);
        DepMap expected = identity();
        for (auto [reg, set] : c.changed)
            expected[reg] = set;
        EXPECT_EQ(map, expected) << c.text << ": " << DepMapToString(map);
    }

    // Sources contribute their current sets, not themselves.
    DepMap map = identity();
    map[1] = setOf({0, 3});
    ProcessRegisterDependencies(Instruction(code(labels::immOffsetCases, 1)), 8, map);
    EXPECT_EQ(map[8], setOf({0, 3}));
}

TEST_F(DependencyAnalysis, DepMapTexts) {
    DepMap empty{};
    DepMap moved = identity();
    moved[1] = setOf({0});
    DepMap mixed = identity();
    mixed[2] = setOf({0, 1, 31});
    mixed[29] = setOf({30});
    mixed[30] = 0;
    DepMap fromStackPointer = identity();
    fromStackPointer[0] = setOf({31});
    fromStackPointer[31] = setOf({0, 31});
    const std::pair<DepMap, std::string> cases[] = {
        {identity(), kIdentityText},
        {empty, "{self deps: [        |        |        |        ]; }"},
        {moved, "{self deps: [O>OOOOOO|OOOOOOOO|OOOOOOOO|OOOOOOOO]; R1 deps: R0}"},
        {mixed,
         "{self deps: [OO>OOOOO|OOOOOOOO|OOOOOOOO|OOOOO> O]; R2 deps: R0, R1, SP; R29 (frame ptr) deps: R30 "
         "(link register)}"},
        {fromStackPointer,
         "{self deps: [>OOOOOOO|OOOOOOOO|OOOOOOOO|OOOOOOO>]; R0 deps: SP; SP deps: R0, SP}"},
    };
    for (const auto& [map, text] : cases)
        EXPECT_EQ(DepMapToString(map), text);
}

TEST_F(DependencyAnalysis, OnlySelfDeps) {
    DepMap map = identity();
    for (uint8_t reg = 0; reg < 32; ++reg)
        EXPECT_TRUE(OnlySelfDeps(reg, map)) << int(reg);
    map[3] = 0;
    map[4] = setOf({4, 5});
    map[5] = setOf({6});
    EXPECT_FALSE(OnlySelfDeps(3, map));
    EXPECT_FALSE(OnlySelfDeps(4, map));
    EXPECT_FALSE(OnlySelfDeps(5, map));
}

// What the terminate handler of the death test below compares the log with.
std::vector<std::string> expectedFatalLines;

TEST_F(DependencyAnalysis, InconsistentSourceRegistersAbort) {
    Instruction inst(code(labels::singleReturn));
    inst.numSourceRegisters = 2;
    inst.Rs[1] = -1;
    expectedFatalLines = {"Instruction is wrong! numSourceRegisters = 2 but Rs[1] = -1\n" + inst.toString()};
    clearLog();
    auto abortWithCheckedLog = [&] {
        std::set_terminate([] {
            // Exit 3 when the log holds the fatal line and safeAbort's two lines, else 4.
            auto lines = logLines();
            const std::string abortHead =
                "Aborting at shared/utils/instruction-parsing/dependency-analysis.cpp:";
            bool ok = lines.size() == 3 && lines[0].priority == ANDROID_LOG_FATAL &&
                      lines[0].text == expectedFatalLines[0] && lines[1] == lines[2] &&
                      lines[1].priority == ANDROID_LOG_FATAL && lines[1].text.rfind(abortHead, 0) == 0;
            _exit(ok ? 3 : 4);
        });
        DepMap map = identity();
        ProcessRegisterDependencies(inst, 0, map);
    };
    EXPECT_EXIT(abortWithCheckedLog(), ::testing::ExitedWithCode(3), "");
}

} // namespace
