/*
 * Runs the settings code against the settings file of a simulated device: a test puts a file in
 * place or leaves it out, loads it, then compares the log, the values read and the bytes on disk.
 * Loading and saving go through the global Configuration and settings, so the fixture resets both
 * before each test. The expected results mostly derive from one table of non-default settings,
 * kPlayersSettings, with its values as read and its texts as written back; a change to one of
 * these needs the same change in the others.
 */
#include "settings.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "build-info.hpp"
#include "configuration.hpp"
#include "log-capture.hpp"
#include "logging.hpp"
#include "simulated-device.hpp"
#include "test-files.hpp"

using emberline::kDefaultSettings;
using emberline::kSettingTable;
using emberline::SettingFailures;
using emberline::Settings;
using emberline::settings;
using emberline::SetUpSettings;
using emberline::testing::clearLog;
using emberline::testing::listDirectory;
using emberline::testing::logLines;
using emberline::testing::logTexts;
using emberline::testing::readBytes;
using emberline::testing::runInChild;
using emberline::testing::SimulatedDevice;
using emberline::testing::writeBytes;

namespace {

using Texts = std::vector<std::string>;

// The settings file as a first start writes it, kept in one file for every test.
const std::string kDefaultFile = readBytes(EMBERLINE_DEFAULT_SETTINGS_FILE).value_or("(unreadable)");

// What the settings part of `load` logs on a first start.
const Texts kFirstStartLog = {"Emberline: Loading configuration...", "Emberline: Saving configuration...",
                              "Emberline: Done saving configuration!"};

// A settings file as (key, value text) pairs, in order. The values are
// exactly representable, so the file the mod writes shows them as written.
using Members = std::vector<std::pair<std::string, std::string>>;

// Every setting with a value other than its default, negative and above 1
// included: both are used unchanged.
const Members kPlayersSettings = {
    {"Rainbows", "false"}, {"Fadeout", "true"}, {"Alpha", "0.5"},   {"DiehpR", "0.25"},   {"DiehpG", "0.5"},
    {"DiehpB", "0.75"},    {"LowhpR", "-1.5"},  {"LowhpG", "2.0"},  {"LowhpB", "0.125"},  {"MidhpR", "0.375"},
    {"MidhpG", "0.625"},   {"MidhpB", "0.875"}, {"HighpR", "1e-1"}, {"HighpG", "0.0625"}, {"HighpB", "3.5"},
    {"DefhpR", "0.0"},     {"DefhpG", "-0.0"},  {"DefhpB", "1E2"},
};

// kPlayersSettings as read: the values the variables must take.
Settings playersValues() {
    // Set by hand rather than parsed from the texts of kPlayersSettings, so that a mistake in
    // reading cannot repeat itself in the expected values.
    Settings values{};
    values.Rainbows = false;
    values.Fadeout = true;
    values.Alpha = 0.5f;
    values.DiehpR = 0.25f, values.DiehpG = 0.5f, values.DiehpB = 0.75f;
    values.LowhpR = -1.5f, values.LowhpG = 2.0f, values.LowhpB = 0.125f;
    values.MidhpR = 0.375f, values.MidhpG = 0.625f, values.MidhpB = 0.875f;
    // The text 1e-1 becomes the float nearest to 0.1. It is the one value of the table that has to
    // be rounded; the others are exact in binary.
    values.HighpR = 0.1f, values.HighpG = 0.0625f, values.HighpB = 3.5f;
    values.DefhpR = 0.0f, values.DefhpG = -0.0f, values.DefhpB = 100.0f;
    return values;
}

// How the writer shows the value texts of kPlayersSettings.
std::string written(const std::string& text) {
    // The writer prints the double that the float widens to, so the rounding shows up in the
    // digits.
    if (text == "1e-1") return "0.10000000149011612"; // 0.1 rounded to a float
    if (text == "1E2") return "100.0";
    return text;
}

// How the writer shows a default: every number default is 0 or 1.
std::string defaultText(const emberline::SettingDefinition& setting) {
    // setting.boolean is a pointer to a member and is null for a number setting, so it also tells
    // the two kinds apart.
    if (setting.boolean) return setting.booleanDefault ? "true" : "false";
    // A new default such as 0.5 would come out as 1.0 here and needs a case of its own.
    return setting.numberDefault == 0.0f ? "0.0" : "1.0";
}

// The writer's layout, compared byte for byte: four spaces of indent, one member a line, a comma
// after each but the last, and no newline after the closing brace.
std::string prettyFile(const Members& members) {
    std::string text = "{\n";
    for (size_t i = 0; i < members.size(); ++i) {
        text += "    \"" + members[i].first + "\": " + members[i].second;
        text += i + 1 < members.size() ? ",\n" : "\n";
    }
    return text + "}";
}

// Puts all members on one line, a layout the writer does not use, so a file that was rewritten
// differs from one left alone even when the values are the same.
std::string jsonFile(const Members& members) {
    std::string text = "{";
    for (const auto& [key, value] : members)
        text += "\"" + key + "\": " + value + ", ";
    // Cuts the comma and space after the last member. The list must not be empty: the text would
    // then be one character long, and 1 - 2 wraps round to a huge size.
    text.resize(text.size() - 2);
    return text + "}";
}

// Walks kSettingTable, so a member of Settings without an entry in the table is not compared.
void expectSameSettings(const Settings& actual, const Settings& expected) {
    for (const auto& setting : kSettingTable) {
        SCOPED_TRACE(setting.key);
        if (setting.boolean) {
            EXPECT_EQ(actual.*setting.boolean, expected.*setting.boolean);
        } else {
            // Bit for bit: a negative zero stays negative.
            EXPECT_EQ(std::bit_cast<uint32_t>(actual.*setting.number),
                      std::bit_cast<uint32_t>(expected.*setting.number));
        }
    }
}

// The index found is also the setting's bit in SettingFailures. An unknown key fails the test but
// still returns 0, a valid index, so the caller can carry on.
size_t indexOf(const std::string& key) {
    for (size_t i = 0; i < kSettingTable.size(); ++i) {
        if (key == kSettingTable[i].key) return i;
    }
    ADD_FAILURE() << "no setting " << key;
    return 0;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { resetState(); }

    // The state of a freshly loaded library.
    static void resetState() {
        // Load reads the file only while this is false; left true by an earlier test, it would
        // keep the next file from being read.
        Configuration::readJson = false;
        Configuration::config.SetNull();
        settings = kDefaultSettings;
        clearLog();
    }

    // The line of Configuration::Repair about `key` of the settings file.
    std::string repairLine(const std::string& key, const std::string& what) const {
        return "Configuration: Repair: " + device.configFile() + ": \"" + key + "\" " + what;
    }
    // Expected between the "Saving" and "Done saving" lines when a file is replaced. A first start
    // has no old file, so kFirstStartLog lacks it.
    std::string keptLine() const {
        return "Configuration: Write: the old " + device.configFile() + " is kept as " + device.configFile() +
               ".bad";
    }

    void writeSettingsFile(const std::string& text) {
        // An existing directory is no error here, so a test may call this repeatedly, as the loop
        // over faulty keys does.
        std::filesystem::create_directory(device.configDir());
        writeBytes(device.configFile(), text);
    }

    // googletest builds a new fixture, and so a new device, for each test. Within one test
    // resetState leaves the device's files as they are.
    SimulatedDevice device;
};

TEST_F(SettingsTest, DefaultsAreInForceFromLibraryLoad) {
    // kDefaultSettings is what the variables are initialised with.
    Settings expected{};
    // Spelled out instead of taken from kSettingTable, so a default changed by accident is
    // noticed. The test looks at kDefaultSettings and not at settings, which SetUp has already
    // assigned from it.
    expected.Rainbows = true;
    expected.Fadeout = false;
    expected.Alpha = 1.0f;
    expected.DiehpR = 1.0f, expected.DiehpG = 0.0f, expected.DiehpB = 0.0f;
    expected.LowhpR = 1.0f, expected.LowhpG = 0.0f, expected.LowhpB = 0.0f;
    expected.MidhpR = 0.0f, expected.MidhpG = 1.0f, expected.MidhpB = 0.0f;
    expected.HighpR = 0.0f, expected.HighpG = 1.0f, expected.HighpB = 1.0f;
    expected.DefhpR = 1.0f, expected.DefhpG = 1.0f, expected.DefhpB = 1.0f;
    expectSameSettings(kDefaultSettings, expected);
}

TEST_F(SettingsTest, FirstStartWritesTheDefaults) {
    // A missing file is not treated as a fault: the log has no line about it, and the defaults are
    // saved at once.
    SetUpSettings();
    EXPECT_EQ(logTexts(), kFirstStartLog);
    // logTexts gives the texts alone, so priority and tag are checked here.
    for (const auto& line : logLines()) {
        EXPECT_EQ(line.priority, ANDROID_LOG_INFO);
        EXPECT_EQ(line.tag, EMBERLINE_LOG_TAG);
    }
    EXPECT_EQ(readBytes(device.configFile()), kDefaultFile);
    expectSameSettings(settings, kDefaultSettings);
}

TEST_F(SettingsTest, ValidFileIsTakenAndLeftAsItIs) {
    Members members = kPlayersSettings;
    // An unknown key alone causes neither a log line nor a rewrite. It is reported and left out
    // only when some setting needs repair, as in the next test.
    members.push_back({"SomethingElse", "[1, 2]"});
    const std::string file = jsonFile(members);
    writeSettingsFile(file);

    SetUpSettings();
    EXPECT_EQ(logTexts(), (Texts{"Emberline: Loading configuration...", "Emberline: Loaded configuration!"}));
    expectSameSettings(settings, playersValues());
    EXPECT_EQ(readBytes(device.configFile()), file);
}

TEST_F(SettingsTest, IntegerComponentKeepsItsDefaultAndTheFileIsRewritten) {
    // Two things are wrong here: DiehpG is 1, which JSON reads as an integer, unlike 1.0, and
    // Unknown is no setting. As the default of DiehpG is 0.0, a 1 that was accepted after all
    // would show.
    writeSettingsFile(
        "{\"Rainbows\": false, \"Fadeout\": true, \"Alpha\": 0.3, \"DiehpR\": 0.5, \"DiehpG\": 1, "
        "\"DiehpB\": 0.5, \"LowhpR\": 0.5, \"LowhpG\": 0.5, \"LowhpB\": 0.5, \"MidhpR\": 0.5, "
        "\"MidhpG\": 0.5, \"MidhpB\": 0.5, \"HighpR\": 0.5, \"HighpG\": 0.5, \"HighpB\": 0.5, "
        "\"DefhpR\": 0.5, \"DefhpG\": 0.5, \"DefhpB\": 0.5, \"Unknown\": true}");
    const std::string original = *readBytes(device.configFile());
    SetUpSettings();
    EXPECT_EQ(
        logTexts(),
        (Texts{"Emberline: Loading configuration...",
               repairLine("DiehpG", "is 1, an integer (numbers need a fraction or an exponent, such as "
                                    "1.0): its default 0.0 is used"),
               repairLine("Unknown", "is not a setting of this mod: it is left out"),
               "Emberline: Saving configuration...", keptLine(), "Emberline: Done saving configuration!"}));
    // What the player wrote is kept byte for byte before the file is rewritten.
    EXPECT_EQ(readBytes(device.configFile() + ".bad"), original);
    EXPECT_EQ(settings.DiehpG, 0.0f);
    EXPECT_EQ(settings.Alpha, 0.3f);
    // DiehpG now has its default and Unknown is gone. Alpha was valid, yet its text changes from
    // 0.3, because it is written from the float and not copied from the old file.
    EXPECT_EQ(readBytes(device.configFile()), "{\n"
                                              "    \"Rainbows\": false,\n"
                                              "    \"Fadeout\": true,\n"
                                              "    \"Alpha\": 0.30000001192092898,\n"
                                              "    \"DiehpR\": 0.5,\n"
                                              "    \"DiehpG\": 0.0,\n"
                                              "    \"DiehpB\": 0.5,\n"
                                              "    \"LowhpR\": 0.5,\n"
                                              "    \"LowhpG\": 0.5,\n"
                                              "    \"LowhpB\": 0.5,\n"
                                              "    \"MidhpR\": 0.5,\n"
                                              "    \"MidhpG\": 0.5,\n"
                                              "    \"MidhpB\": 0.5,\n"
                                              "    \"HighpR\": 0.5,\n"
                                              "    \"HighpG\": 0.5,\n"
                                              "    \"HighpB\": 0.5,\n"
                                              "    \"DefhpR\": 0.5,\n"
                                              "    \"DefhpG\": 0.5,\n"
                                              "    \"DefhpB\": 0.5\n"
                                              "}");
}

TEST_F(SettingsTest, EachFaultyKeyKeepsItsDefaultAndTheOthersAreTaken) {
    struct Fault {
        std::string key;
        std::string value; // empty: the key is left out
        std::string why;   // what the log says of it
        // When set, the player's own value is stored under this name instead, so the file lacks
        // the right key and holds an unknown one. The entry with "fadeout" shows that keys are
        // case-sensitive.
        std::string wrongKey = "";
    };
    const std::string integer = ", an integer (numbers need a fraction or an exponent, such as 1.0)";
    // The largest float is about 3.4028235e38, so 3.4028236e38 is just over the limit and 1e39 far
    // over it; -3.5e38 tries the negative side.
    const std::vector<Fault> faults = {
        {"Rainbows", "1", "is 1, not true or false"},
        {"Fadeout", "\"true\"", "is \"true\", not true or false"},
        {"Alpha", "1e39", "is 1e39, beyond the range of a float"},
        {"Alpha", "null", "is null, not a number"},
        {"DiehpR", "-3.5e38", "is -3.5e38, beyond the range of a float"},
        {"LowhpB", "[0.5]", "is [0.5], not a number"},
        {"MidhpG", "{}", "is {}, not a number"},
        {"HighpB", "", "is missing"},
        {"DefhpR", "2", "is 2" + integer},
        {"Fadeout", "", "is missing", "fadeout"},
        {"DefhpB", "3.4028236e38", "is 3.4028236e38, beyond the range of a float"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.key + ": " + fault.value + " " + fault.wrongKey);
        // All rounds share one fixture. Without this the second Load would read nothing, and the
        // log would still hold the lines of the round before.
        resetState();
        Members members;
        // The faulty key is renamed if wrongKey is set, gets the bad text if value is set, and is
        // dropped otherwise. For HighpB with neither, 17 of the 18 members remain.
        for (const auto& member : kPlayersSettings) {
            if (member.first != fault.key) {
                members.push_back(member);
            } else if (!fault.wrongKey.empty()) {
                members.push_back({fault.wrongKey, member.second});
            } else if (!fault.value.empty()) {
                members.push_back({member.first, fault.value});
            }
        }
        writeSettingsFile(jsonFile(members));

        // Called instead of SetUpSettings to get at the failure bits; the log then holds the
        // repair lines alone, without those about loading and saving.
        SettingFailures failures = emberline::LoadSettingsReportingFailures();
        // Exactly one bit may be set: a fault must not spread to other settings, and an unknown
        // key does not count as a failure.
        EXPECT_EQ(failures, SettingFailures().set(indexOf(fault.key)));
        const auto& setting = kSettingTable[indexOf(fault.key)];
        Texts repairs{
            repairLine(fault.key, fault.why + ": its default " + defaultText(setting) + " is used")};
        // The line about the setting comes first, the one about the unknown key after it.
        if (!fault.wrongKey.empty())
            repairs.push_back(repairLine(fault.wrongKey, "is not a setting of this mod: it is left out"));
        EXPECT_EQ(logTexts(), repairs);

        Settings expected = playersValues();
        if (setting.boolean) expected.*setting.boolean = setting.booleanDefault;
        if (setting.number) expected.*setting.number = setting.numberDefault;
        expectSameSettings(settings, expected);

        // Saving has to bring a missing key back in its usual place, not at the end: HighpB is
        // expected between HighpG and DefhpR again. A wrong key must be gone.
        emberline::SaveSettings();
        Members rewritten;
        for (const auto& [key, value] : kPlayersSettings) {
            std::string text = written(value);
            if (key == fault.key) text = defaultText(setting);
            rewritten.push_back({key, text});
        }
        EXPECT_EQ(readBytes(device.configFile()), prettyFile(rewritten));
    }
}

TEST_F(SettingsTest, LargestFloatsAreAcceptedAndTheFirstOfTwoMembersCounts) {
    rapidjson::Document document;
    // Rainbows has a good value first and a bad one second, Fadeout the reverse. The first decides
    // in both cases, so Rainbows is read and Fadeout fails although a valid true follows.
    document.Parse(
        "{\"Alpha\": 3.4028234e38, \"DiehpR\": -3.4028234e38, \"Rainbows\": false, \"Rainbows\": 7,"
        " \"Fadeout\": 1, \"Fadeout\": true}");
    // Starts from the defaults, because a setting that fails keeps what is already there. The
    // document holds just four settings, so only their bits are checked.
    Settings read = kDefaultSettings;
    SettingFailures failures = emberline::ReadSettings(document, read);
    EXPECT_FALSE(failures[indexOf("Alpha")]);
    EXPECT_FALSE(failures[indexOf("DiehpR")]);
    EXPECT_FALSE(failures[indexOf("Rainbows")]);
    EXPECT_TRUE(failures[indexOf("Fadeout")]);
    // 3.4028234e38 rounds to the largest finite float, so the limit itself is still accepted.
    EXPECT_EQ(read.Alpha, 3.4028234e38f);
    EXPECT_EQ(read.DiehpR, -3.4028234e38f);
    EXPECT_FALSE(read.Rainbows);
    // This false is the default that stayed in force, not a value from the document.
    EXPECT_FALSE(read.Fadeout);
}

TEST_F(SettingsTest, UnparsableFileIsReplacedByTheDefaults) {
    const std::string typo = "{\n    \"Rainbows\": false,\n    \"Alpha\": 0.5,\n}\n";
    writeSettingsFile(typo);
    SetUpSettings();
    EXPECT_EQ(
        logTexts(),
        (Texts{"Emberline: Loading configuration...",
               "Configuration: Load: " + device.configFile() +
                   " is not valid JSON: at line 4, column 1 (byte offset 43): Missing a name "
                   "for object member. Every setting takes its default.",
               "Emberline: Saving configuration...", keptLine(), "Emberline: Done saving configuration!"}));
    // Rainbows and Alpha stand before the mistake and are well formed, yet they are not taken: a
    // file that does not parse supplies no setting at all.
    expectSameSettings(settings, kDefaultSettings);
    EXPECT_EQ(readBytes(device.configFile()), kDefaultFile);
    EXPECT_EQ(readBytes(device.configFile() + ".bad"), typo);
}

TEST_F(SettingsTest, ReadOnlyFileIsLeftAloneAndTheDefaultsApply) {
    std::filesystem::create_directory(device.configDir());
    // The directory is open to everyone, so a refusal can come only from the mode of the file
    // itself.
    std::filesystem::permissions(device.configDir(), std::filesystem::perms(0777));
    const std::string file = jsonFile(kPlayersSettings);
    writeBytes(device.configFile(), file);
    std::filesystem::permissions(device.configFile(), std::filesystem::perms(0444));

    // Runs in a child process because the drop in privileges must not reach the tests that follow.
    // It is needed because root may write to a file of mode 0444 all the same.
    runInChild([&] {
        emberline::testing::becomeUnprivileged();
        SetUpSettings();
        // Not writable counts as missing: nothing is read, and the save fails, saying why.
        EXPECT_EQ(
            logTexts(),
            (Texts{"Emberline: Loading configuration...",
                   "Configuration: Load: " + device.configFile() +
                       " may not be both read and written: it is not read, and every setting "
                       "takes its default",
                   "Emberline: Saving configuration...",
                   "Configuration: Write: cannot write " + device.configFile() + ": Permission denied"}));
        expectSameSettings(settings, kDefaultSettings);
        EXPECT_EQ(readBytes(device.configFile()), file);
        // The failed save must leave nothing behind, neither a .bad copy nor a half-written file.
        EXPECT_EQ(listDirectory(device.configDir()), std::vector<std::string>{"emberline.json"});
    });
}

} // namespace
