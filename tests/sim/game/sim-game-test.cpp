// The game's own pieces: its script, its command line, the device it prepares
// and what it prints and draws.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "bar-samples.hpp"
#include "device-paths.hpp"
#include "device-root.hpp"
#include "options.hpp"
#include "script.hpp"
#include "swatch.hpp"

using namespace emberline::sim;
namespace fs = std::filesystem;

namespace {

// The members not named here keep ScriptStep's own initial values. The line counts from 1 over the
// whole text, blank and comment lines included, so an expected step carries the place of its line
// and not its rank among the steps.
ScriptStep energyStep(float energy, uint64_t frames, int line) {
    return ScriptStep{.kind = StepKind::EnergyChange, .energy = energy, .frames = frames, .lineNumber = line};
}
ScriptStep wordStep(StepKind kind, int line) { return ScriptStep{.kind = kind, .lineNumber = line}; }

} // namespace

TEST(GameScript, ReadsEveryKindOfLineAndSkipsBlanksAndComments) {
    ParsedScript script = parseScript("# warm-up\n"
                                      "0.5 3\n"
                                      "\n"
                                      "   # indented comment\r\n"
                                      "material none\r\n"
                                      "\t1   0 \n"
                                      "material set\n"
                                      "destroy\n"
                                      "1e-1 10\n"
                                      "level\n"
                                      "frames 4\n"
                                      "frames 0\n"
                                      "-0.25 1\n"
                                      "fps 30");
    ASSERT_FALSE(script.error);
    EXPECT_EQ(script.steps,
              (std::vector<ScriptStep>{
                  energyStep(0.5f, 3, 2),
                  wordStep(StepKind::MaterialNone, 5),
                  energyStep(1.0f, 0, 6),
                  wordStep(StepKind::MaterialSet, 7),
                  wordStep(StepKind::Destroy, 8),
                  energyStep(0.1f, 10, 9),
                  wordStep(StepKind::Level, 10),
                  ScriptStep{.kind = StepKind::Frames, .frames = 4, .lineNumber = 11},
                  ScriptStep{.kind = StepKind::Frames, .frames = 0, .lineNumber = 12},
                  energyStep(-0.25f, 1, 13),
                  ScriptStep{.kind = StepKind::FrameRate, .framesPerSecond = 30, .lineNumber = 14},
              }));
}

// A script is taken whole or not at all: one bad line drops the steps already read before it.
TEST(GameScript, NamesTheFirstBadLineAndKeepsNoSteps) {
    struct Case {
        const char* line;
        const char* reason;
    };
// A macro and not a constant, because the cases below join it to other string literals, which the
// compiler does only with literals side by side.
#define FORMS                                                                                                \
    "expected 'ENERGY FRAMES', 'frames N', 'fps N', 'material none', 'material set', 'destroy' or 'level'"
    const Case cases[] = {
        {"0.5", FORMS},
        {"0.5 2 7", FORMS},
        {"0.5 -1", "FRAMES '-1' is not a non-negative integer"},
        {"0.5 2.5", "FRAMES '2.5' is not a non-negative integer"},
        {"0.5 +2", "FRAMES '+2' is not a non-negative integer"},
        {"0.5 many", "FRAMES 'many' is not a non-negative integer"},
        {"0,5 2", "ENERGY '0,5' is not a finite number"},
        {"nan 2", "ENERGY 'nan' is not a finite number"},
        {"inf 2", "ENERGY 'inf' is not a finite number"},
        {"explode", "unknown word 'explode'; " FORMS},
        {"energy 0.5 2", "unknown word 'energy'; " FORMS},
        {"material gone", "the material is either 'none' or 'set', not 'gone'"},
        {"destroy now", "unknown word 'destroy'; " FORMS},
        {"level 2", "unknown word 'level'; " FORMS},
        {"frames", "unknown word 'frames'; " FORMS},
        {"frames -3", "N '-3' is not a non-negative integer"},
        {"frames 2 2", "unknown word 'frames'; " FORMS},
        {"fps 0", "N '0' is not a frame rate from 1 to 1000"},
        {"fps 1001", "N '1001' is not a frame rate from 1 to 1000"},
        {"fps 2.5", "N '2.5' is not a frame rate from 1 to 1000"},
        {"fps", "unknown word 'fps'; " FORMS},
    };
#undef FORMS
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ParsedScript script =
            parseScript(std::string("0.2 1\n# fine so far\n") + c.line + "\n0.3 1\nbad too\n");
        ASSERT_TRUE(script.error);
        EXPECT_EQ(script.error->lineNumber, 3);
        EXPECT_EQ(script.error->lineText, c.line);
        EXPECT_EQ(script.error->reason, c.reason);
        EXPECT_TRUE(script.steps.empty());
    }
    // The message has the form "name:line: reason: "text"", built here from a hand-made error so
    // that it is checked apart from the parser.
    ScriptError error{
        .lineNumber = 3, .lineText = "0.5 -1", .reason = "FRAMES '-1' is not a non-negative integer"};
    EXPECT_EQ(describe(error, "walk.script"),
              "walk.script:3: FRAMES '-1' is not a non-negative integer: \"0.5 -1\"");
}

TEST(GameScript, ALineWithoutEndIsRefusedOnceItIsTooLong) {
    // Input that never ends a line (/dev/zero on standard input): the reading
    // stops past the longest line, not at the end of the input.
    struct EndlessZeros : std::streambuf {
        // The stream calls this whenever its buffer is used up. It hands out the same 256 zeros
        // again and returns the first of them as the current character, never the end-of-file
        // value, so a reader waiting for the end of the input would wait for ever.
        int_type underflow() override {
            setg(zeros, zeros, zeros + sizeof zeros);
            return 0;
        }
        char zeros[256] = {};
    } endless;
    std::istream input(&endless);
    ParsedScript script = parseScript(input);
    ASSERT_TRUE(script.error);
    EXPECT_EQ(script.error->lineNumber, 1);
    EXPECT_EQ(script.error->reason, "the line is longer than 4096 characters");
    // The line is quoted in short: its first 40 characters and three dots. Zero bytes appear as
    // question marks, which keeps them out of the message.
    EXPECT_EQ(script.error->lineText, std::string(40, '?') + "...");

    // This line has exactly the permitted length: 4 characters for "0.5 ", kLongestScriptLine - 5
    // zeros and the final 1. The leading zeros do not change the number, so FRAMES still reads as
    // 1.
    const std::string longest = "0.5 " + std::string(kLongestScriptLine - 5, '0') + "1";
    ParsedScript fits = parseScript("0.2 1\n" + longest + "\n");
    ASSERT_FALSE(fits.error) << fits.error->reason;
    EXPECT_EQ(fits.steps.back(), energyStep(0.5f, 1, 2));
    ParsedScript tooLong = parseScript("0.2 1\n" + longest + "0\n");
    ASSERT_TRUE(tooLong.error);
    EXPECT_EQ(tooLong.error->lineNumber, 2);
    EXPECT_TRUE(tooLong.steps.empty());
}

TEST(GameScript, DemoWalksEveryBandThenFullEnergyThenBackDown) {
    ParsedScript demo = parseScript(demoScript());
    ASSERT_FALSE(demo.error);
    std::vector<ScriptStep> changes;
    // In the live view: each band shows for a while, and the rainbow goes
    // round once (256 frames) at the headset's rate.
    double seconds = 0, shortestBand = 1e9;
    // A frame rate step holds for the steps after it until the next one, so the rate is carried
    // along the loop and starts from the default.
    unsigned rate = kDefaultFramesPerSecond;
    for (const ScriptStep& step : demo.steps) {
        if (step.kind == StepKind::FrameRate) {
            rate = step.framesPerSecond;
            continue;
        }
        // The demo may hold only energy changes and frame rates; another kind of step would not be
        // counted in the times below.
        ASSERT_EQ(step.kind, StepKind::EnergyChange);
        changes.push_back(step);
        // The cast keeps the fraction: 3 frames at 30 a second are 0.1 seconds, where whole-number
        // division would give 0.
        seconds += static_cast<double>(step.frames) / rate;
        // The exact comparison is sound because 1 has an exact float value. Steps at full energy
        // are held to the length of the rainbow, and the others to the shortest time a band may
        // show.
        if (step.energy == 1.0f) {
            EXPECT_GE(step.frames, 256u);
            EXPECT_EQ(rate, kDefaultFramesPerSecond);
        } else {
            shortestBand = std::min(shortestBand, static_cast<double>(step.frames) / rate);
        }
    }
    EXPECT_GE(shortestBand, 0.25);
    EXPECT_LT(seconds, 20.0);
    std::vector<float> energies;
    for (const ScriptStep& step : changes)
        energies.push_back(step.energy);
    const std::vector<float> wayUp = {0.05f, 0.1f, 0.15f, 0.3f, 0.45f, 0.5f,
                                      0.6f,  0.7f, 0.8f,  0.9f, 0.99f, 1.0f};
    // There must be at least three steps after the way up, so that the checks of the way down have
    // something to look at. It also keeps the iterators below within the vector.
    ASSERT_GT(energies.size(), wayUp.size() + 2);
    EXPECT_EQ(std::vector<float>(energies.begin(), energies.begin() + wayUp.size()), wayUp);
    // The last entry of the way up is the step at full energy: 300 frames, more than the 256 of
    // one round.
    EXPECT_EQ(changes[wayUp.size() - 1].frames, 300u);
    // With std::greater the order is falling, and equal neighbours pass. The check starts after
    // the full-energy step and runs to the end.
    EXPECT_TRUE(std::is_sorted(energies.begin() + wayUp.size(), energies.end(), std::greater<float>()));
    EXPECT_LT(energies.back(), 0.15f);
}

TEST(GameOptions, DefaultsAndEveryOption) {
    const Options defaults{
        .deviceRoot = "/root", .runtimePath = "/lib/libil2cpp.so", .modPaths = {"/lib/mod.so"}};

    // Without arguments the defaults come back as they are, and the options that have no default
    // here stay empty or false.
    ParsedOptions none = parseOptions({}, defaults);
    ASSERT_FALSE(none.error);
    EXPECT_EQ(none.options.deviceRoot, "/root");
    EXPECT_EQ(none.options.runtimePath, "/lib/libil2cpp.so");
    EXPECT_EQ(none.options.modPaths, std::vector<std::string>{"/lib/mod.so"});
    EXPECT_EQ(none.options.scriptPath, "");
    EXPECT_EQ(none.options.svgPath, "");
    EXPECT_FALSE(none.options.verbose);
    EXPECT_FALSE(none.options.quiet);
    EXPECT_FALSE(none.options.live);

    // The value "-" is accepted although it starts like an option. The mod given takes the place
    // of the default one and is not added to it.
    ParsedOptions all = parseOptions({"--device-root", "d", "--runtime", "r.so", "--mod", "m.so", "--script",
                                      "-", "--svg", "bar.svg", "--verbose"},
                                     defaults);
    ASSERT_FALSE(all.error);
    EXPECT_EQ(all.options.deviceRoot, "d");
    EXPECT_EQ(all.options.runtimePath, "r.so");
    EXPECT_EQ(all.options.modPaths, std::vector<std::string>{"m.so"});
    EXPECT_EQ(all.options.scriptPath, "-");
    EXPECT_EQ(all.options.svgPath, "bar.svg");
    EXPECT_TRUE(all.options.verbose);

    // These flags are parsed one at a time, since --quiet cannot stand with the --verbose above,
    // nor --no-mod with --mod.
    EXPECT_TRUE(parseOptions({"--live"}, defaults).options.live);
    EXPECT_TRUE(parseOptions({"--quiet"}, defaults).options.quiet);
    EXPECT_TRUE(parseOptions({"--no-mod"}, defaults).options.modPaths.empty());
    EXPECT_TRUE(parseOptions({"--help"}, defaults).options.help);
    // The help text takes the default from the options passed in, so it shows the paths of this
    // run and not fixed ones.
    EXPECT_NE(usage(defaults).find("(default /lib/mod.so)"), std::string::npos);
}

// The mods given replace the default one and load in the order given, the
// same library twice included.
TEST(GameOptions, SeveralModsInTheirOrder) {
    const Options defaults{.deviceRoot = "/root", .runtimePath = "/r.so", .modPaths = {"/default.so"}};
    // Other options stand between the mods, so the list has to be gathered over the whole command
    // line.
    ParsedOptions parsed = parseOptions(
        {"--mod", "b.so", "--verbose", "--mod", "a.so", "--script", "-", "--mod", "b.so"}, defaults);
    ASSERT_FALSE(parsed.error);
    EXPECT_EQ(parsed.options.modPaths, (std::vector<std::string>{"b.so", "a.so", "b.so"}));
    EXPECT_EQ(parsed.options.scriptPath, "-");
    EXPECT_TRUE(parsed.options.verbose);
}

TEST(GameOptions, RejectsWhatItCannotUse) {
    const Options defaults{.deviceRoot = "/root", .runtimePath = "/r.so", .modPaths = {"/m.so"}};
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    // An empty value counts as a missing one, and a final --mod without a value is an error even
    // after a good one. The exclusion of --mod and --no-mod is tried in both orders, because a
    // check made only when --no-mod is met first would miss the other.
    const Case cases[] = {
        {{"--script"}, "'--script' needs a value"},
        {{"--mod", ""}, "'--mod' needs a value"},
        {{"--frames", "3"}, "unknown argument '--frames'"},
        {{"demo.script"}, "unknown argument 'demo.script'"},
        {{"--no-mod", "--mod", "m.so"}, "'--mod' and '--no-mod' exclude each other"},
        {{"--mod", "a.so", "--mod", "b.so", "--no-mod"}, "'--mod' and '--no-mod' exclude each other"},
        {{"--mod", "a.so", "--mod"}, "'--mod' needs a value"},
        {{"--quiet", "--verbose"}, "'--verbose' and '--quiet' exclude each other"},
    };
    for (const Case& c : cases) {
        ParsedOptions parsed = parseOptions(c.arguments, defaults);
        ASSERT_TRUE(parsed.error) << c.error;
        EXPECT_EQ(*parsed.error, c.error);
    }
}

namespace {

// A folder of its own for each test, removed afterwards.
class DeviceFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs at the same time apart, and the test's name keeps the tests of
        // one process apart.
        base = fs::temp_directory_path() / ("emberline-sim-test-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of the same name, and its files would
        // upset the checks for missing ones.
        fs::remove_all(base);
        fs::create_directories(base);
        runtime = (base / "libil2cpp.so").string();
        // The length is given because the contents hold a zero byte, at which a plain C string
        // would end: 1 + 11 + 1 + 5 = 18 bytes. The literal is split after \x7f because the E that
        // follows would be read as one more hexadecimal digit.
        writeFile(runtime, std::string("\x7f"
                                       "ELF runtime\0bytes",
                                       18));
    }
    void TearDown() override { fs::remove_all(base); }

    static void writeFile(const std::string& path, const std::string& contents) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the next call can read the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Gives 0 when the file cannot be examined. The number tells a file left in place from one
    // replaced by another with the same name, which the contents alone cannot show.
    static ino_t inode(const std::string& path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    }

    // Each test puts its device roots below base, so that TearDown takes them away too.
    fs::path base;
    // The library to install from. It lies beside the device roots, not inside them, so a test can
    // change it without touching the installed copy.
    std::string runtime;
};

} // namespace

TEST_F(DeviceFolder, LaysOutTheStorageAndInstallsACopyOfTheRuntime) {
    std::string error;
    std::optional<PreparedDevice> device = prepareDevice((base / "phone").string(), runtime, error);
    ASSERT_TRUE(device) << error;
    // The root is returned with its links resolved. The temporary folder can itself be reached
    // through a link, so the expected path is resolved as well.
    EXPECT_EQ(device->root, fs::canonical(base / "phone").string());
    EXPECT_TRUE(fs::is_directory(device->root + emberline::device::kGameFilesDir));
    EXPECT_FALSE(fs::exists(device->root + emberline::device::kConfigDir)); // the mod's to create
    EXPECT_EQ(device->runtimePath, device->root + emberline::device::kRuntimeLibraryPath);
    // symlink_status looks at the entry itself, so a link to the runtime would fail here where
    // fs::status would let it pass.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(device->runtimePath)));
    EXPECT_EQ(readFile(device->runtimePath), readFile(runtime));
    EXPECT_TRUE(device->runtimeCopied);
    // SetUp writes the source without asking for execute permission, so the installation has to
    // set it on the copy.
    EXPECT_EQ(fs::status(device->runtimePath).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(DeviceFolder, CopiesOnlyWhenMissingOrDifferent) {
    std::string error;
    std::string root = (base / "phone").string();
    std::optional<PreparedDevice> first = prepareDevice(root, runtime, error);
    ASSERT_TRUE(first) << error;
    // Remembered to tell whether the later calls leave this very file in place.
    ino_t installed = inode(first->runtimePath);

    std::optional<PreparedDevice> again = prepareDevice(root, runtime, error);
    ASSERT_TRUE(again) << error;
    EXPECT_FALSE(again->runtimeCopied);
    EXPECT_EQ(inode(again->runtimePath), installed);

    // Same size, other bytes: a new file takes the old one's place.
    std::string changed = readFile(runtime);
    // Byte 5 is the r of "runtime", after \x7f, "ELF" and a space. The size stays at 18 bytes, so
    // only a comparison of the contents can notice the change.
    changed[5] = 'X';
    writeFile(runtime, changed);
    std::optional<PreparedDevice> updated = prepareDevice(root, runtime, error);
    ASSERT_TRUE(updated) << error;
    EXPECT_TRUE(updated->runtimeCopied);
    EXPECT_EQ(readFile(updated->runtimePath), changed);
    EXPECT_NE(inode(updated->runtimePath), installed);
    for (const auto& entry : fs::directory_iterator(fs::path(updated->runtimePath).parent_path()))
        EXPECT_EQ(entry.path().filename(), "libil2cpp.so"); // no staging file left behind
}

TEST_F(DeviceFolder, ReplacesALinkAndResolvesTheRootThroughLinks) {
    fs::create_directories(base / "real");
    fs::create_directory_symlink(base / "real", base / "link");
    // The folders down to the runtime are made beforehand, with a link in the place of the
    // installed library. Comparing the contents through it would find nothing to copy, so the kind
    // of the entry must be looked at too.
    std::string linkedRuntime = (base / "real").string() + emberline::device::kRuntimeLibraryPath;
    fs::create_directories(fs::path(linkedRuntime).parent_path());
    fs::create_symlink(runtime, linkedRuntime); // the same bytes, but a link

    std::string error;
    std::optional<PreparedDevice> device = prepareDevice((base / "link").string(), runtime, error);
    ASSERT_TRUE(device) << error;
    // The device was asked for through "link" but is named by the folder behind it.
    EXPECT_EQ(device->root, fs::canonical(base / "real").string());
    EXPECT_TRUE(device->runtimeCopied);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(device->runtimePath)));
    EXPECT_EQ(readFile(device->runtimePath), readFile(runtime));
}

TEST_F(DeviceFolder, ReportsWhatCannotBeDone) {
    std::string error;
    EXPECT_FALSE(prepareDevice((base / "phone").string(), (base / "missing.so").string(), error));
    EXPECT_EQ(error, "cannot read the runtime library '" + (base / "missing.so").string() + "'");

    // A folder cannot be made below a plain file, which makes the creation of the root fail. Only
    // the start of the message is compared, as the reason after the colon is left open.
    writeFile((base / "file").string(), "not a folder");
    error.clear();
    EXPECT_FALSE(prepareDevice((base / "file" / "phone").string(), runtime, error));
    EXPECT_TRUE(
        error.starts_with("cannot create the device root '" + (base / "file" / "phone").string() + "': "))
        << error;
}

TEST_F(DeviceFolder, RefusesARuntimeThatIsNotARegularFileBeforeTouchingTheDevice) {
    const std::string root = (base / "phone").string();
    // A folder cannot be copied as a file, and /dev/zero would never come to an end. The kind of
    // the source must therefore be checked before its contents are read.
    for (const std::string& source : {base.string(), std::string("/dev/zero")}) {
        std::string error;
        EXPECT_FALSE(prepareDevice(root, source, error));
        EXPECT_EQ(error, "the runtime library '" + source + "' is not a regular file");
        // The refusal comes before the root is created, so a wrong path leaves no half-made device
        // behind.
        EXPECT_FALSE(fs::exists(root));
    }
}

TEST_F(DeviceFolder, RefusesARootWhoseRuntimeTheMemoryMapWouldNameByAnotherPath) {
    // A linked folder inside the root, on the way to the runtime.
    const fs::path root = base / "phone";
    fs::create_directories(root);
    fs::create_directories(base / "elsewhere");
    // The runtime's path starts with /data, so this link moves its whole folder to "elsewhere".
    // The root itself is real, so resolving the root alone would not notice.
    fs::create_directory_symlink(base / "elsewhere", root / "data");
    std::string error;
    EXPECT_FALSE(prepareDevice(root.string(), runtime, error));
    const std::string real = fs::canonical(root).string();
    EXPECT_EQ(error,
              "the device root '" + real + "' holds a linked folder: the runtime's folder '" + real +
                  "/data/app/com.beatgames.beatsaber-1/lib/arm64' is really '" +
                  fs::canonical(base / "elsewhere").string() +
                  "/app/com.beatgames.beatsaber-1/lib/arm64', and the memory map would name the runtime by "
                  "that path");
    EXPECT_TRUE(fs::is_empty(base / "elsewhere")); // nothing is created through the link

    // The map writes a line feed in a name as "\012".
    const fs::path lineFeed = base / "line\nfeed";
    EXPECT_FALSE(prepareDevice(lineFeed.string(), runtime, error));
    // fs::canonical throws when the path does not exist, so this line also relies on the root
    // having been created before the refusal.
    EXPECT_EQ(error, "the device root '" + fs::canonical(lineFeed).string() +
                         "' has a line feed in its name, which the memory map would not show as it is");

    // Spaces and long names are named as they are.
    for (const fs::path& fine :
         {base / "a phone with spaces", base / std::string(200, 'p') / std::string(200, 'q')}) {
        // Each of the two long names has 200 characters, so the path as a whole goes beyond 400
        // before the runtime's own part is added.
        std::optional<PreparedDevice> device = prepareDevice(fine.string(), runtime, error);
        ASSERT_TRUE(device) << error;
        EXPECT_EQ(device->runtimePath, fs::canonical(fine).string() + emberline::device::kRuntimeLibraryPath);
    }
}

TEST(BarSamples, CsvLinesHaveNineSignificantDigits) {
    // Nine significant digits are enough to get the same 32-bit float back. 0.05 has no exact
    // float, so its ninth digit shows as 0.0500000007, while 1 is written without trailing zeros.
    // The last four columns are red, green, blue and alpha.
    EXPECT_EQ(csvLine(BarSample{1, GameCall::EnergyChange, 0.05f, 1.0f, 1.0f, 1.0f, 1.0f}),
              "1,energy,0.0500000007,1,1,1,1");
    EXPECT_EQ(csvLine(BarSample{12, GameCall::Update, 1.0f, 0.0117647061f, 1.0f, 0.0f, 0.5f}),
              "12,update,1,0.0117647061,1,0,0.5");
    // A negative zero keeps its sign, very small values go over to an exponent, and a colour above
    // 1 is written as it is: unlike the picture, the text does not clamp.
    EXPECT_EQ(csvLine(BarSample{3, GameCall::Update, 0.0f, -0.0f, 1e-10f, 2.5f, 0.333333343f}),
              "3,update,0,-0,1.00000001e-10,2.5,0.333333343");
}

TEST(BarSamples, PictureDrawsOneRectanglePerColourRunWithItsAlpha) {
    std::vector<BarSample> samples = {
        {1, GameCall::EnergyChange, 0.1f, 1.0f, 0.0f, 0.0f, 1.0f},
        {2, GameCall::Update, 0.1f, 1.0f, 0.0f, 0.0f, 1.0f},
        {3, GameCall::EnergyChange, 0.9f, 0.0f, 1.0f, 0.0f, 0.5f},
        {4, GameCall::Update, 0.9f, 2.0f, -1.0f, 0.5f, 0.0f}, // drawn clamped
    };
    // The first two samples share a colour and form one run, so the four samples make three runs.
    BarPicture picture;
    for (const BarSample& sample : samples)
        picture.add(sample);
    // So few samples are not merged; each one has its own column, even within a run.
    EXPECT_EQ(picture.columns(), 4u);
    std::string svg = picture.svg();
    EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_TRUE(svg.ends_with("</svg>\n"));
    auto count = [&](const std::string& pattern) {
        std::regex expression(pattern);
        return std::distance(std::sregex_iterator(svg.begin(), svg.end(), expression),
                             std::sregex_iterator());
    };
    // Each run once opaque and once with its alpha.
    EXPECT_EQ(count("fill=\"rgb\\(255,0,0\\)\"/>"), 1);
    EXPECT_EQ(count("fill=\"rgb\\(255,0,0\\)\" fill-opacity=\"1.000\""), 1);
    // The alpha goes through a byte: 0.5 * 255 rounds to 128, and 128 / 255 is written as 0.502.
    EXPECT_EQ(count("fill=\"rgb\\(0,255,0\\)\" fill-opacity=\"0.502\""), 1);
    // The colour 2, -1, 0.5 is clamped to 1, 0, 0.5 and so becomes 255, 0, 128.
    EXPECT_EQ(count("fill=\"rgb\\(255,0,128\\)\" fill-opacity=\"0.000\""), 1);
    // Three runs, each drawn twice.
    EXPECT_EQ(count("fill=\"rgb\\("), 6);
    // And once as the terminal's swatches show it, over the dark background.
    EXPECT_EQ(count("fill=\"#ff0000\"/>"), 1);
    // Half-transparent green over a background of 30: red and blue come to about 15 (0f), green to
    // about 143 (8f). With an alpha of 0, on the next line, only the background 1e1e1e is left.
    EXPECT_EQ(count("fill=\"#0f8f0f\"/>"), 1);
    EXPECT_EQ(count("fill=\"#1e1e1e\"/>"), 1);
    EXPECT_EQ(count("<polyline "), 1);
    EXPECT_EQ(count(">energy</text>"), 1);
    EXPECT_EQ(count(">step \\(each energy change and each frame is one step\\)</text>"), 1);
    EXPECT_EQ(count("<svg|</svg>"), 2);
    EXPECT_EQ(count("class=\"range\""), 0); // one step a column: no range to shade
    EXPECT_EQ(count("\\(4 steps\\)</text>"), 1);
}

// A game of any length gives a picture of at most kMostPictureColumns
// columns: neighbours merge, keeping the first step's colour and the range of
// the energies, and the step axis still counts every step.
TEST(BarSamples, PictureKeepsItsSizeHoweverLongTheGame) {
    const uint64_t steps = 1'000'000;
    BarPicture picture;
    for (uint64_t step = 1; step <= steps; ++step) {
        // Red at 0.5 throughout, but for one step of energy 0.9 half way.
        float energy = step == steps / 2 ? 0.9f : 0.5f;
        picture.add(BarSample{step, GameCall::Update, energy, 1.0f, 0.0f, 0.0f, 1.0f});
        // Checked after each step and not just at the end, so the merging has to happen while the
        // samples arrive.
        ASSERT_LE(picture.columns(), kMostPictureColumns);
    }
    EXPECT_EQ(picture.steps(), steps);
    // Merging must not go too far either: more than half of the columns stay in use.
    EXPECT_GT(picture.columns(), kMostPictureColumns / 2);
    // The columns are just enough for the steps, and only the last may be partly filled. With 3
    // columns of 4 steps, for example, the total would lie from 9 to 12.
    EXPECT_EQ(picture.stepsPerColumn() * (picture.columns() - 1) < steps &&
                  steps <= picture.stepsPerColumn() * picture.columns(),
              true);

    std::string svg = picture.svg();
    EXPECT_LT(svg.size(), 200'000u);
    auto count = [&](const std::string& pattern) {
        std::regex expression(pattern);
        return std::distance(std::sregex_iterator(svg.begin(), svg.end(), expression),
                             std::sregex_iterator());
    };
    EXPECT_EQ(count("fill=\"rgb\\(255,0,0\\)\"/>"), 1); // one run of one colour
    // Only the column with the step at 0.9 holds two different energies, 0.5 and 0.9. Elsewhere
    // the lowest and highest are equal and there is nothing to shade.
    EXPECT_EQ(count("class=\"range\""), 1);             // the step at 0.9, within its column
    EXPECT_EQ(count(">1000000</text>"), 1);             // the last tick
    EXPECT_EQ(count("each column the first of " + std::to_string(picture.stepsPerColumn()) + " steps"), 1);
}

TEST(BarSamples, SwatchesShowTheAlphaOverADarkBackground) {
    struct Case {
        BarSample sample;
        Rgb shown;
        const char* escape;
    };
    // Row two mixes each channel with the background 30 at half alpha: 0 gives 15 and 255 gives
    // about 143. Row three has no alpha, so its colour does not matter.
    const Case cases[] = {
        {{1, GameCall::EnergyChange, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f},
         {255, 255, 255},
         "\x1b[48;2;255;255;255m"},
        {{2, GameCall::Update, 1.0f, 0.0f, 1.0f, 0.0f, 0.5f}, {15, 143, 15}, "\x1b[48;2;15;143;15m"},
        {{3, GameCall::Update, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f}, {30, 30, 30}, "\x1b[48;2;30;30;30m"},
        // Outside 0..1 (a fade can overshoot) and NaN are taken within 0..1.
        {{4, GameCall::Update, 1.0f, 2.0f, -1.0f, NAN, 1.00005f}, {255, 0, 0}, "\x1b[48;2;255;0;0m"},
        {{5, GameCall::Update, 1.0f, 1.0f, 0.0f, 0.0f, -0.5f}, {30, 30, 30}, "\x1b[48;2;30;30;30m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample.step);
        // A NaN channel comes out as 0. It compares false with every bound, so a plain pair of
        // comparisons would not bring it into the range.
        EXPECT_EQ(shownOver(c.sample), c.shown);
        // The swatch is eight spaces on the chosen background colour. The reset at its end keeps
        // the colour from running on into the text that follows.
        EXPECT_EQ(terminalSwatch(c.sample), std::string(c.escape) + "        \x1b[0m");
    }
    // 15 has to be padded to two digits, 0f, or the colour would lose its fixed length.
    EXPECT_EQ(hexColour({15, 143, 255}), "#0f8fff");
}
