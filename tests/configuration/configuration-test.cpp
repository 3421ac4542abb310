/*
 * Runs the configuration document and its file helpers against real files in a simulated device's
 * folders, and checks what they leave behind: the bytes, the permissions, the folder listing and
 * the log lines. A typical test puts a file in place, calls Load, Reload or Write, and compares
 * the result with exact text. The document, its flags and the settings path are static, so the
 * fixture resets them before each test, and a test that loads a second file has to reset them
 * itself. Steps that drop privileges or cap the file size run inside runInChild, and the parent
 * looks at the files again afterwards.
 */
#include "configuration.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "log-capture.hpp"
#include "simulated-device.hpp"
#include "test-files.hpp"

using emberline::testing::becomeUnprivileged;
using emberline::testing::clearLog;
using emberline::testing::limitFileSize;
using emberline::testing::listDirectory;
using emberline::testing::logTexts;
using emberline::testing::readBytes;
using emberline::testing::runInChild;
using emberline::testing::SimulatedDevice;
using emberline::testing::writeBytes;

// A huge allocation that cannot be served gives null here, as it does without
// the address sanitizer, instead of stopping the test.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    // The sanitizer's runtime looks this function up by name, hence the C linkage and the default
    // visibility. The 8 TiB file in ReadfileGivesNullWithoutASizeOrMemory depends on the option.
    return "allocator_may_return_null=1";
}

namespace {

// Turns a value into text so that two documents can be compared with their member order and number
// forms. rapidjson's own comparison ignores member order, and finds an object with a repeated key
// unequal even to its copy; the parser test below has such a text.
std::string prettyText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// Gives the live document by reference, so members added through it are what the next Write puts
// in the file.
rapidjson::Document& config() { return Configuration::config; }

// Gives each test its own device folder and a configuration that looks unread. The config folder
// does not exist at the start: a test that writes the settings file itself calls createConfigDir
// first.
class ConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override { resetConfiguration(); }

    // The document and its flag as a freshly loaded library has them.
    static void resetConfiguration() {
        // While this flag is true Load does not read again, so a test that wants a second file
        // loaded has to come through here. foundFile is not reset: the tests look at it only after
        // a Load.
        Configuration::readJson = false;
        Configuration::config.SetNull();
        setconfigpath("");
        // Cleared last, so that nothing logged before the reset shows up in a test's expected
        // lines.
        clearLog();
    }

    // Makes the one folder level that holds the settings file. The permissions are set in a second
    // step because the umask would cut those given at creation; with 0777 an unprivileged child
    // can create and rename files there.
    void createConfigDir(std::filesystem::perms permissions = std::filesystem::perms(0700)) {
        std::filesystem::create_directory(device.configDir());
        std::filesystem::permissions(device.configDir(), permissions);
    }

    // Built with the fixture object, so it is in place before SetUp runs, and gone with it, so no
    // files pass from one test to the next.
    SimulatedDevice device;
};

TEST_F(ConfigurationTest, FirstLoadCreatesTheFolderAndAnEmptyObjectFile) {
    EXPECT_EQ(getconfigpath(),
              device.root() + "/sdcard/Android/data/com.beatgames.beatsaber/files/mod_cfgs/emberline.json");
    ASSERT_FALSE(std::filesystem::exists(device.configDir()));

    Configuration::Load();

    // The plain stat call gives the raw mode. Masked with 07777 it includes the setuid, setgid and
    // sticky bits, so the comparison below demands 0700 exactly and not merely those bits among
    // others.
    struct stat info {};
    ASSERT_EQ(stat(device.configDir().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(readBytes(device.configFile()), "{}");
    EXPECT_TRUE(config().IsObject());
    EXPECT_EQ(config().MemberCount(), 0u);
    EXPECT_TRUE(Configuration::readJson);
}

// With the parent folder gone, Load still ends with a usable empty object and counts as done,
// while Write reports the failure. Neither may create the parent, which Load does only for the
// last folder level.
TEST_F(ConfigurationTest, MissingParentFoldersAreNeverCreated) {
    std::filesystem::remove_all(device.filesDir());

    Configuration::Load();
    EXPECT_TRUE(config().IsObject());
    EXPECT_TRUE(Configuration::readJson);

    config().AddMember("a", true, config().GetAllocator());
    // Drops what Load logged, since the comparison below expects the line of Write alone.
    clearLog();
    EXPECT_FALSE(Configuration::Write());
    EXPECT_FALSE(std::filesystem::exists(device.filesDir()));
    EXPECT_EQ(logTexts(), std::vector<std::string>{"Configuration: Write: cannot write " +
                                                   device.configFile() + ": cannot create a file in " +
                                                   device.configDir() + ": No such file or directory"});
}

TEST_F(ConfigurationTest, OtherRootsBecomeAnEmptyObjectAndTheFileStays) {
    createConfigDir();
    for (const char* text : {"[1, 2]", "3", "\"text\"", "true", "false", "null"}) {
        SCOPED_TRACE(text);
        // Needed in each round: after the first Load the flag is set, and the later texts would
        // never be read.
        resetConfiguration();
        writeBytes(device.configFile(), text);
        Configuration::Load();
        EXPECT_TRUE(config().IsObject());
        EXPECT_EQ(config().MemberCount(), 0u);
        EXPECT_EQ(readBytes(device.configFile()), text);
    }

    // A live document that is no object is written as an empty object. The file still holds null
    // from the last round, so the braces can only come from this Write.
    config().SetArray();
    Configuration::Write();
    EXPECT_EQ(readBytes(device.configFile()), "{}");
}

TEST_F(ConfigurationTest, SyntaxErrorsLeaveTheDocumentAsItWas) {
    createConfigDir();
    writeBytes(device.configFile(), "{\"a\": 1,}");
    Configuration::Load();
    EXPECT_TRUE(config().IsObject());
    EXPECT_EQ(config().MemberCount(), 0u);

    // The first Load has already used up the one read per process, so the repaired file has to
    // come in through Reload.
    writeBytes(device.configFile(), "{\"a\": 1}");
    Configuration::Reload();
    ASSERT_TRUE(config().HasMember("a"));

    // In turn a trailing comma, a comment after the end, a number JSON does not have, an empty
    // file and a text cut off before its brace. Several hold the value 2 in front of the fault, so
    // a half-taken parse would show as 2 instead of 1.
    for (const char* broken : {"{\"a\": 2,}", "{\"a\": 2} // note", "{\"a\": NaN}", "", "{\"a\": 2"}) {
        SCOPED_TRACE(broken);
        writeBytes(device.configFile(), broken);
        // Parses straight at the live document, and the check for "a" below covers this call as
        // well as Reload. rapidjson empties a document's root before it parses, so the old value
        // survives only if the parse goes elsewhere first.
        EXPECT_FALSE(parsejsonfile(config(), device.configFile()));
        clearLog();
        Configuration::Reload();
        ASSERT_TRUE(config().HasMember("a"));
        EXPECT_EQ(config()["a"].GetInt(), 1);
        // The line says what is in force: the settings read before.
        ASSERT_EQ(logTexts().size(), 1u);
        // rfind from position 0 returning 0 is a test for the prefix. The middle of the line
        // differs with each broken text, so only its beginning and its end are compared.
        EXPECT_EQ(
            logTexts()[0].rfind("Configuration: Reload: " + device.configFile() + " is not valid JSON: ", 0),
            0u);
        EXPECT_TRUE(logTexts()[0].ends_with(" The settings read before stay in force."));
    }
}

// The file goes from 1 to 2 so that the value tells which call read it: after the change Load
// still leaves 1, and Reload brings 2.
TEST_F(ConfigurationTest, LoadReadsOncePerProcessAndReloadReadsAgain) {
    createConfigDir();
    writeBytes(device.configFile(), "{\"a\": 1}");
    Configuration::Load();
    EXPECT_EQ(config()["a"].GetInt(), 1);

    writeBytes(device.configFile(), "{\"a\": 2}");
    Configuration::Load();
    EXPECT_EQ(config()["a"].GetInt(), 1);
    Configuration::Reload();
    EXPECT_EQ(config()["a"].GetInt(), 2);

    // Reload creates nothing and keeps what it cannot read.
    std::filesystem::remove(device.configFile());
    Configuration::Reload();
    EXPECT_FALSE(std::filesystem::exists(device.configFile()));
    EXPECT_EQ(config()["a"].GetInt(), 2);
}

TEST_F(ConfigurationTest, WriteProducesThePrettyFormAndLeavesNothingElse) {
    // The allocator belongs to the document and outlives SetObject, so one reference serves for
    // the members of both writes. The document keeps its members after the first Write, which is
    // why "a" is in the second text too.
    auto& allocator = config().GetAllocator();
    config().SetObject();
    config().AddMember("a", true, allocator);
    Configuration::Write();
    EXPECT_EQ(readBytes(device.configFile()), "{\n    \"a\": true\n}");

    // AddMember and PushBack move their argument and leave a null value behind, so the list and
    // the inner object are filled before they are added.
    rapidjson::Value list(rapidjson::kArrayType);
    list.PushBack(1, allocator).PushBack("x", allocator).PushBack(rapidjson::Value(), allocator);
    rapidjson::Value inner(rapidjson::kObjectType);
    inner.AddMember("b", false, allocator);
    config().AddMember("one", 1.0, allocator);
    config().AddMember("zero", 0.0, allocator);
    // 0.3f is not 0.3: widened to a double it is exactly the nearest float, and the file shows it
    // as 0.30000001192092898. SaveSettings widens its floats the same way. Whole numbers keep
    // their ".0", without which ReadSettings would refuse them as integers.
    config().AddMember("third", static_cast<double>(0.3f), allocator);
    config().AddMember("list", list, allocator);
    config().AddMember("inner", inner, allocator);
    config().AddMember("empty", rapidjson::Value(rapidjson::kObjectType), allocator);
    Configuration::Write();
    EXPECT_EQ(readBytes(device.configFile()), "{\n"
                                              "    \"a\": true,\n"
                                              "    \"one\": 1.0,\n"
                                              "    \"zero\": 0.0,\n"
                                              "    \"third\": 0.30000001192092898,\n"
                                              "    \"list\": [\n"
                                              "        1,\n"
                                              "        \"x\",\n"
                                              "        null\n"
                                              "    ],\n"
                                              "    \"inner\": {\n"
                                              "        \"b\": false\n"
                                              "    },\n"
                                              "    \"empty\": {}\n"
                                              "}");
    // The settings file is the only entry, so no temporary file and no kept copy is left beside
    // it.
    EXPECT_EQ(listDirectory(device.configDir()), std::vector<std::string>{"emberline.json"});
}

TEST_F(ConfigurationTest, WriteKeepsThePlayersFileWhenWritingBreaksOff) {
    createConfigDir();
    const std::string old = "{\n    \"kept\": true\n}";
    writeBytes(device.configFile(), old);
    // A mode that a new file would hardly get by default, so finding it again after the
    // replacement shows that it was carried over from the old file.
    std::filesystem::permissions(device.configFile(), std::filesystem::perms(0640));

    // The limit is set in the child, so the parent can write without it afterwards. The text is
    // longer than the limit allows, and the write breaks off part of the way.
    runInChild([&] {
        limitFileSize(8);
        config().SetObject();
        config().AddMember("long", rapidjson::StringRef("a text far longer than the file may grow"),
                           config().GetAllocator());
        Configuration::Write();
    });
    EXPECT_EQ(readBytes(device.configFile()), old);
    EXPECT_EQ(listDirectory(device.configDir()), std::vector<std::string>{"emberline.json"});

    // Without the limit the same write replaces it, with the player's permissions.
    config().SetObject();
    config().AddMember("new", false, config().GetAllocator());
    Configuration::Write();
    EXPECT_EQ(readBytes(device.configFile()), "{\n    \"new\": false\n}");
    EXPECT_EQ(std::filesystem::status(device.configFile()).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(listDirectory(device.configDir()), std::vector<std::string>{"emberline.json"});
}

// The settings file may be a link to a file in another folder. Write has to follow it and replace
// the target: a rename onto the link itself would turn it into a regular file and leave the target
// with its old "{}".
TEST_F(ConfigurationTest, WriteReplacesTheFileALinkPointsAt) {
    createConfigDir();
    const std::string target = device.filesDir() + "elsewhere.json";
    writeBytes(target, "{}");
    std::filesystem::create_symlink(target, device.configFile());

    config().SetObject();
    config().AddMember("a", true, config().GetAllocator());
    Configuration::Write();
    EXPECT_TRUE(std::filesystem::is_symlink(device.configFile()));
    EXPECT_EQ(readBytes(target), "{\n    \"a\": true\n}");
}

TEST_F(ConfigurationTest, ReadOnlyFileCountsAsMissingAndIsNeverReplaced) {
    // The folder is writable, so only the file's own permission protects it.
    createConfigDir(std::filesystem::perms(0777));
    // Renaming a new file over an old one needs write permission on the folder only, so the file's
    // mode 0444 has to be honoured by an explicit check.
    const std::string old = "{\"a\": true}";
    writeBytes(device.configFile(), old);
    std::filesystem::permissions(device.configFile(), std::filesystem::perms(0444));

    // Root passes permission checks whatever the mode, so the child gives up its rights before it
    // tries anything.
    runInChild([&] {
        becomeUnprivileged();
        // A file counts as existing only when the process may also write it, so a readable file of
        // mode 0444 is reported as absent, and deletefile leaves it alone.
        EXPECT_FALSE(fileexists(device.configFile().c_str()));
        EXPECT_FALSE(deletefile(device.configFile().c_str()));

        Configuration::Load();
        EXPECT_TRUE(config().IsObject());
        EXPECT_EQ(config().MemberCount(), 0u);
        EXPECT_TRUE(Configuration::readJson);

        // Load has left an empty object, so a Write that went through would replace the player's
        // "a" with "b". The bytes and the listing below show that it did not.
        config().AddMember("b", false, config().GetAllocator());
        Configuration::Write();
        EXPECT_EQ(readBytes(device.configFile()), old);
        EXPECT_EQ(listDirectory(device.configDir()), std::vector<std::string>{"emberline.json"});
    });
    EXPECT_EQ(readBytes(device.configFile()), old);
}

TEST_F(ConfigurationTest, WriteOnlyFileIsNeitherReadNorReplaced) {
    createConfigDir(std::filesystem::perms(0777));
    writeBytes(device.configFile(), "{\"a\": true}");
    // Writable, but not readable, by everyone.
    std::filesystem::permissions(device.configFile(), std::filesystem::perms(0222));

    // The mirror image of the read-only case: the file may be written, yet Load finds nothing to
    // take, and Write returns false because it could not copy the old text first.
    runInChild([&] {
        becomeUnprivileged();
        Configuration::Load();
        EXPECT_EQ(config().MemberCount(), 0u);

        config().AddMember("b", false, config().GetAllocator());
        // What it holds cannot be read, so it cannot be kept: it is not replaced.
        EXPECT_FALSE(Configuration::Write());
        EXPECT_EQ(listDirectory(device.configDir()), std::vector<std::string>{"emberline.json"});
    });
    EXPECT_EQ(std::filesystem::status(device.configFile()).permissions(), std::filesystem::perms(0222));
    // Only root reads a file of mode 0222; its owner makes it readable first.
    std::filesystem::permissions(device.configFile(), std::filesystem::perms(0600));
    EXPECT_EQ(readBytes(device.configFile()), "{\"a\": true}");
}

TEST_F(ConfigurationTest, AFileLoadCouldNotTakeWholeIsKeptOnceBeforeItIsReplaced) {
    createConfigDir();
    const std::string bad = device.configFile() + ".bad";
    EXPECT_EQ(getbadconfigpath(), bad);
    const std::string typo = "{\"a\": true,\n \"b\": 0.5,}";
    writeBytes(device.configFile(), typo);
    // A copy from some earlier time is already there, and the new one has to take its place.
    writeBytes(bad, "an older copy");
    Configuration::Load();
    EXPECT_TRUE(Configuration::foundFile);
    // The failed Load left an empty object, so this is the only member the rewritten file holds.
    config().AddMember("a", false, config().GetAllocator());
    EXPECT_TRUE(Configuration::Write());
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{
                  "Configuration: Load: " + device.configFile() +
                      " is not valid JSON: at line 2, column 11 (byte offset 22): Missing a name for "
                      "object member. Every setting takes its default.",
                  "Configuration: Write: the old " + device.configFile() + " is kept as " + bad,
              }));
    EXPECT_EQ(readBytes(bad), typo);
    EXPECT_EQ(readBytes(device.configFile()), "{\n    \"a\": false\n}");
    // Once kept, the copy stays what the player wrote.
    EXPECT_TRUE(Configuration::Write());
    // A copy made on the second Write would hold the rewritten text with "a" false, and the
    // player's own would be lost. The log staying at two lines confirms that nothing was kept
    // again.
    EXPECT_EQ(readBytes(bad), typo);
    EXPECT_EQ(logTexts().size(), 2u);
}

// Three loads in a row: a file that Load created, a file that only lacks a key, and a file with a
// value that does not fit. Only the last one makes Write keep the old file.
TEST_F(ConfigurationTest, RepairsAreNamedAndAValueLostIsKept) {
    createConfigDir();
    // A file Load creates: a missing key is no news.
    Configuration::Load();
    EXPECT_FALSE(Configuration::foundFile);
    Configuration::Repair("a", "is missing", false);
    EXPECT_TRUE(logTexts().empty());

    const std::string file = "{\"a\": 1}";
    writeBytes(device.configFile(), file);
    resetConfiguration();
    Configuration::Load();
    // The false says that the repair takes nothing out of the file. Without that argument, as in
    // the last part, the repair counts as a loss and the next Write copies the file first.
    Configuration::Repair("b", "is missing", false);
    EXPECT_TRUE(Configuration::Write());
    EXPECT_FALSE(std::filesystem::exists(getbadconfigpath()));

    resetConfiguration();
    // The Write above has put the file into its pretty form, so the original bytes are restored:
    // the kept copy is compared with them exactly.
    writeBytes(device.configFile(), file);
    Configuration::Load();
    Configuration::Repair("a", "is 1, not true or false");
    EXPECT_TRUE(Configuration::Write());
    EXPECT_EQ(readBytes(getbadconfigpath()), file);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"Configuration: Repair: " + device.configFile() +
                                                        ": \"a\" is 1, not true or false",
                                                    "Configuration: Write: the old " + device.configFile() +
                                                        " is kept as " + getbadconfigpath()}));
}

TEST_F(ConfigurationTest, AFileThatCannotBeKeptIsNotReplaced) {
    createConfigDir();
    const std::string text = "[\"not an object\"]";
    writeBytes(device.configFile(), text);
    // A directory in the place of the copy cannot be replaced by a file, so keeping the old text
    // fails. Write then refuses altogether, since going on would destroy the only copy.
    std::filesystem::create_directory(getbadconfigpath());
    Configuration::Load();
    EXPECT_FALSE(Configuration::Write());
    EXPECT_EQ(readBytes(device.configFile()), text);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{
                              "Configuration: Load: " + device.configFile() +
                                  " holds an array, not a JSON object; every setting takes its default",
                              "Configuration: Write: cannot keep the old " + device.configFile() + " as " +
                                  getbadconfigpath() + " (it is a directory): the file is left as it is",
                          }));
}

TEST_F(ConfigurationTest, SetconfigpathMovesTheFileAndCreatesNoFolder) {
    const std::string elsewhere = device.root() + "/copy.json";
    // Load and Write both have to follow the new path. The folder of the usual path, absent so
    // far, must stay absent, as it is created only for the file inside it.
    setconfigpath(elsewhere);
    EXPECT_EQ(getconfigpath(), elsewhere);
    Configuration::Load();
    EXPECT_EQ(readBytes(elsewhere), "{}");
    config().AddMember("a", true, config().GetAllocator());
    EXPECT_TRUE(Configuration::Write());
    EXPECT_EQ(readBytes(elsewhere), "{\n    \"a\": true\n}");
    EXPECT_FALSE(std::filesystem::exists(device.configDir()));
    EXPECT_TRUE(isconfigfile(elsewhere.c_str()));
    setconfigpath("");
    EXPECT_EQ(getconfigpath(), device.configFile());
}

// What sits at the settings path, and what it is to stay.
struct SpecialFile {
    // Names the case in the trace of a failure.
    std::string what;
    std::filesystem::file_type type;       // of the path itself, links not followed
    std::filesystem::file_type linkedType; // of what the path leads to
};

TEST_F(ConfigurationTest, APathThatIsNotARegularFileIsNeitherReadNorWritten) {
    namespace fs = std::filesystem;
    // A FIFO without a writer would hold up every open for reading, one
    // without a reader every open for writing; a device node would be
    // replaced by a regular file. The cases run as an unprivileged user, so
    // that the system's own devices are out of reach whatever happens; the
    // folder is open to everyone, so that only the kind of file protects it.
    const std::string file = device.configFile();
    // In the same folder as the settings file, so that the listing taken before and after a case
    // also covers the target of a link.
    const std::string elsewhere = device.configDir() + "elsewhere";
    // Created open to everyone, whatever the umask.
    auto everyone = [](const std::string& path) { return chmod(path.c_str(), 0666) == 0; };
    auto linkTo = [&](const std::string& target) { return symlink(target.c_str(), file.c_str()) == 0; };
    auto fifo = [&](const std::string& path) { return mkfifo(path.c_str(), 0666) == 0 && everyone(path); };
    // A device of our own, with the numbers of /dev/null. Only a process
    // allowed to make device nodes (root, mostly) makes one; others skip
    // those cases.
    auto node = [&](const std::string& path) {
        // Fails without the right to make device nodes, and the loop then passes over the case.
        return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && everyone(path);
    };
    // Each case pairs the expected kinds with a function that builds it and returns whether it
    // could. For a link the two kinds differ, for instance symlink for the path and fifo for what
    // it leads to; otherwise they are the same.
    const std::vector<std::pair<SpecialFile, std::function<bool()>>> cases = {
        {{"a FIFO", fs::file_type::fifo, fs::file_type::fifo}, [&] { return fifo(file); }},
        {{"a link to a FIFO", fs::file_type::symlink, fs::file_type::fifo},
         [&] { return fifo(elsewhere) && linkTo(elsewhere); }},
        {{"a directory", fs::file_type::directory, fs::file_type::directory},
         [&] { return mkdir(file.c_str(), 0777) == 0 && chmod(file.c_str(), 0777) == 0; }},
        {{"a link to /dev/zero, which never ends", fs::file_type::symlink, fs::file_type::character},
         [&] { return linkTo("/dev/zero"); }},
        {{"a link to /dev/null", fs::file_type::symlink, fs::file_type::character},
         [&] { return linkTo("/dev/null"); }},
        {{"a character device", fs::file_type::character, fs::file_type::character},
         [&] { return node(file); }},
        {{"a link to a character device", fs::file_type::symlink, fs::file_type::character},
         [&] { return node(elsewhere) && linkTo(elsewhere); }},
    };
    createConfigDir(fs::perms(0777));
    for (const auto& [expected, create] : cases) {
        SCOPED_TRACE(expected.what);
        std::error_code ignored;
        // remove_all does not follow links, so clearing a link to /dev/zero or /dev/null takes
        // away the link and leaves the device.
        fs::remove_all(file, ignored);
        fs::remove_all(elsewhere, ignored);
        if (!create()) continue;
        // Taken after the case is built and before the child runs, so a temporary file or a kept
        // copy that the child left behind would show as a difference.
        const std::vector<std::string> names = listDirectory(device.configDir());

        runInChild([&] {
            becomeUnprivileged();
            alarm(60); // a wait that never ends fails the case instead of the whole run
            rapidjson::Document document;
            // The helpers are tried one by one first, then Load and Write as a whole, since each
            // of them opens or replaces a path by itself.
            EXPECT_EQ(readfile(file.c_str()), nullptr);
            EXPECT_FALSE(parsejsonfile(document, file));
            EXPECT_FALSE(writefile(file.c_str(), "{}"));
            EXPECT_FALSE(replacefile(file.c_str(), "{}"));
            EXPECT_FALSE(canreplacefile(file.c_str()));

            resetConfiguration();
            Configuration::Load();
            EXPECT_TRUE(config().IsObject());
            EXPECT_EQ(config().MemberCount(), 0u);
            config().AddMember("a", true, config().GetAllocator());
            Configuration::Write();
        });
        // symlink_status looks at the path itself and status at what it leads to. Together they
        // notice a link replaced by a regular file as well as a replaced target.
        EXPECT_EQ(fs::symlink_status(file).type(), expected.type);
        EXPECT_EQ(fs::status(file).type(), expected.linkedType);
        EXPECT_EQ(listDirectory(device.configDir()), names);
    }
    // A round clears only what the one before it left, so the last case is cleared here.
    std::error_code ignored;
    fs::remove_all(file, ignored);
    fs::remove_all(elsewhere, ignored);
}

TEST_F(ConfigurationTest, ReplacefileCreatesOrReplacesARegularFileWhole) {
    createConfigDir();
    const std::string path = device.configDir() + "picture.svg";
    EXPECT_TRUE(canreplacefile(path.c_str()));
    EXPECT_TRUE(replacefile(path.c_str(), "<svg/>"));
    EXPECT_EQ(readBytes(path), "<svg/>");

    std::filesystem::permissions(path, std::filesystem::perms(0604));
    // The length is given because the text has a zero in the middle: taken as a C string it would
    // end after "a", and one byte would be stored instead of three.
    EXPECT_TRUE(replacefile(path.c_str(), std::string_view("a\0b", 3)));
    EXPECT_EQ(readBytes(path), std::string("a\0b", 3));
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0604));
    EXPECT_TRUE(replacefile(path.c_str(), ""));
    EXPECT_EQ(readBytes(path), "");
    EXPECT_EQ(listDirectory(device.configDir()), std::vector<std::string>{"picture.svg"});

    // A write that breaks off leaves the old text and nothing beside it.
    EXPECT_TRUE(replacefile(path.c_str(), "old"));
    runInChild([&] {
        limitFileSize(8);
        EXPECT_FALSE(replacefile(path.c_str(), "a text longer than the file may grow"));
    });
    EXPECT_EQ(readBytes(path), "old");
    EXPECT_EQ(listDirectory(device.configDir()), std::vector<std::string>{"picture.svg"});

    // Neither function creates a folder, and canreplacefile gives the same answer beforehand as
    // replacefile gives when it tries. The directory below is refused in the same way.
    const std::string missingFolder = device.configDir() + "missing/picture.svg";
    EXPECT_FALSE(canreplacefile(missingFolder.c_str()));
    EXPECT_FALSE(replacefile(missingFolder.c_str(), "x"));
    EXPECT_FALSE(canreplacefile(device.configDir().c_str()));
    EXPECT_FALSE(replacefile(device.configDir().c_str(), "x"));
    EXPECT_TRUE(std::filesystem::is_directory(device.configDir()));

    // A folder the process may not write, and a file in it it may.
    std::filesystem::permissions(device.configDir(), std::filesystem::perms(0555));
    // The file itself is open to everyone, yet it cannot be replaced: that takes a new file beside
    // it, which the folder's mode 0555 forbids.
    std::filesystem::permissions(path, std::filesystem::perms(0666));
    runInChild([&] {
        becomeUnprivileged();
        EXPECT_FALSE(canreplacefile((device.configDir() + "new.svg").c_str()));
        EXPECT_FALSE(canreplacefile(path.c_str()));
        EXPECT_FALSE(replacefile(path.c_str(), "changed"));
    });
    // Only root can remove entries from a folder without write permission, so the folder gets its
    // own back.
    std::filesystem::permissions(device.configDir(), std::filesystem::perms(0700));
    EXPECT_EQ(readBytes(path), "old");
}

TEST_F(ConfigurationTest, IsconfigfileKnowsTheSettingsFileByAnyName) {
    createConfigDir();
    const std::string dir = device.configDir();
    // The plain path, two spellings with dots, a link to the file and a path through a link to its
    // folder: all lead to the same place.
    const std::string sameNames[] = {
        device.configFile(),
        dir + "./emberline.json",
        dir + "../mod_cfgs/emberline.json",
        device.filesDir() + "link-to-settings.json",
        device.filesDir() + "linked-folder/emberline.json",
    };
    // The settings file does not exist yet, so this link points at nothing in the first round, and
    // isconfigfile has to recognise it by where it leads.
    std::filesystem::create_symlink(device.configFile(), device.filesDir() + "link-to-settings.json");
    std::filesystem::create_directory_symlink(dir, device.filesDir() + "linked-folder");
    // Near misses: a neighbour in the folder, the folder itself, a path below the file as if it
    // were a folder, and the same file name one folder up.
    const std::string otherNames[] = {dir + "emberline.svg", dir, dir + "emberline.json/x",
                                      device.filesDir() + "emberline.json"};
    // The order matters: the file written in the second round stays, and the hard link below needs
    // it, since a hard link can only be made to an existing file.
    for (bool settingsExist : {false, true}) {
        SCOPED_TRACE(settingsExist ? "the settings file exists" : "no settings file yet");
        if (settingsExist) writeBytes(device.configFile(), "{}");
        for (const std::string& name : sameNames)
            EXPECT_TRUE(isconfigfile(name.c_str())) << name;
        for (const std::string& name : otherNames)
            EXPECT_FALSE(isconfigfile(name.c_str())) << name;
    }
    // A second name of the same file.
    const std::string hardLink = device.filesDir() + "hard-link.json";
    std::filesystem::create_hard_link(device.configFile(), hardLink);
    EXPECT_TRUE(isconfigfile(hardLink.c_str()));

    // Relative to the working folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is put back below for the tests that
    // follow.
    std::filesystem::current_path(dir);
    EXPECT_TRUE(isconfigfile("emberline.json"));
    EXPECT_FALSE(isconfigfile("other.json"));
    std::filesystem::current_path(previous);
}

TEST_F(ConfigurationTest, WriteLeavesTheFileWhenTheWriterRefusesAValue) {
    createConfigDir();
    const std::string old = "{\n    \"kept\": true\n}";
    // JSON has no form for these three, and rapidjson's writer stops with a failure when it meets
    // one. By then "first" is already in its output, so a Write that ignored the failure would put
    // half an object in the file.
    for (double refused : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(refused);
        writeBytes(device.configFile(), old);
        config().SetObject();
        config().AddMember("first", true, config().GetAllocator());
        config().AddMember("refused", refused, config().GetAllocator());
        Configuration::Write();
        EXPECT_EQ(readBytes(device.configFile()), old);
        EXPECT_EQ(listDirectory(device.configDir()), std::vector<std::string>{"emberline.json"});
    }
}

TEST_F(ConfigurationTest, DeepNestingFailsToParseInsteadOfCrashing) {
    // A parser that calls itself once per bracket would run out of stack on a million of them. The
    // text never closes, so the right answer is a parse error, with the document as it was.
    const std::string deep(1'000'000, '[');
    rapidjson::Document document;
    document.SetObject();
    document.AddMember("kept", true, document.GetAllocator());

    EXPECT_FALSE(parsejson(document, deep));
    EXPECT_TRUE(document.HasMember("kept"));

    createConfigDir();
    writeBytes(device.configFile(), deep);
    EXPECT_FALSE(parsejsonfile(document, device.configFile()));
    EXPECT_TRUE(document.HasMember("kept"));

    Configuration::Load();
    EXPECT_TRUE(config().IsObject());
    EXPECT_EQ(config().MemberCount(), 0u);

    // Nesting as deep that closes again is a valid text.
    EXPECT_TRUE(parsejson(document, deep + std::string(deep.size(), ']')));
    // The document has changed from the object with "kept" to an array, so the closed text was
    // really taken and not just reported as valid.
    EXPECT_TRUE(document.IsArray());
}

TEST_F(ConfigurationTest, BothParsersAcceptExactlyWhatStrictJsonParsingAccepts) {
    createConfigDir();
    // The first five parse and the others are refused. 18446744073709551616 is 2^64, one more than
    // an unsigned 64-bit integer holds, so it becomes a double; the repeated key is valid and both
    // members are kept.
    const std::vector<std::string> texts = {
        "{}",
        "{\"a\": {\"b\": [true, false, null]}, \"c\": \"\\u00e9\\n\"}",
        "[1, -0, 2.5, 1e5, -1.5E-3, 18446744073709551616]",
        "  {\"dup\": 1, \"dup\": 2}\n",
        "\"text\"",
        "{\"a\": 1,}",
        "[1,]",
        "// note\n{}",
        "/* note */ {}",
        "NaN",
        "[Infinity]",
        "{'a': 1}",
        "{a: 1}",
        "01",
        "1.",
        "\"\\x\"",
        "{} {}",
        "[\"a\"] x",
        "\xEF\xBB\xBF{}",
        "",
        "   ",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        rapidjson::Document strict;
        // rapidjson's default flags, without comments or trailing commas, set the expected answer,
        // so no text needs one written beside it.
        strict.Parse<rapidjson::kParseDefaultFlags>(text.c_str());

        rapidjson::Document fromText;
        EXPECT_EQ(parsejson(fromText, text), !strict.HasParseError());
        writeBytes(device.configFile(), text);
        rapidjson::Document fromFile;
        EXPECT_EQ(parsejsonfile(fromFile, device.configFile()), !strict.HasParseError());
        if (!strict.HasParseError()) {
            // Agreeing that a text is valid is not enough: both parsers also have to give the same
            // content, checked through its printed form.
            EXPECT_EQ(prettyText(fromText), prettyText(strict));
            EXPECT_EQ(prettyText(fromFile), prettyText(strict));
        }
    }
}

TEST_F(ConfigurationTest, ParsejsonReadsOnlyTheGivenCharactersAndItsStringsStayValid) {
    rapidjson::Document document;
    {
        std::string source = "{\"name\": \"value\"} and more";
        // The object is exactly 17 characters long. Reading on into " and more" would make the
        // text invalid.
        ASSERT_TRUE(parsejson(document, std::string_view(source).substr(0, 17)));
        // Overwrites the characters, and the block then destroys them. A document whose strings
        // still pointed into the source would show x's or freed memory below.
        source.assign(source.size(), 'x');
    }
    ASSERT_TRUE(document.HasMember("name"));
    EXPECT_STREQ(document["name"].GetString(), "value");

    // Five characters are {"a": and nothing more. The rest of a valid object lies right behind the
    // view, so a parser that ran on to the terminating zero would wrongly succeed.
    EXPECT_FALSE(parsejson(document, std::string_view("{\"a\": 1}", 5)));
    EXPECT_STREQ(document["name"].GetString(), "value");

    // An empty view, with no characters behind it at all.
    EXPECT_FALSE(parsejson(document, std::string_view()));
    EXPECT_FALSE(parsejson(document, ""));
    EXPECT_STREQ(document["name"].GetString(), "value");
}

TEST_F(ConfigurationTest, ReadfileReturnsTheWholeFileWithATerminatingZero) {
    const std::string path = device.filesDir() + "text";
    // An ordinary text, one long enough to take more than a single small read, and an empty file,
    // which has to give a buffer holding just the zero: null is kept for failure.
    for (const std::string& contents :
         {std::string("line one\nline two\n"), std::string(100000, 'z'), std::string()}) {
        writeBytes(path, contents);
        char* buffer = readfile(path.c_str());
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(std::string(buffer), contents);
        EXPECT_EQ(buffer[contents.size()], '\0');
        // The buffer belongs to the caller and is released with free, not delete.
        free(buffer);
    }
    EXPECT_EQ(readfile((device.filesDir() + "missing").c_str()), nullptr);
}

TEST_F(ConfigurationTest, ReadfileGivesNullWithoutASizeOrMemory) {
    EXPECT_EQ(readfile(device.filesDir().c_str()), nullptr);

    // A pipe has bytes to read but no size that tells how many. Reached through /proc/self/fd it
    // has a path like a file, and readfile still has to give null.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "{}", 2), 2);
    EXPECT_EQ(readfile(("/proc/self/fd/" + std::to_string(ends[0])).c_str()), nullptr);
    close(ends[0]);
    close(ends[1]);

    // A sparse file of 8 TiB: its size is taken, but no buffer of that size.
    const std::string huge = device.filesDir() + "huge";
    int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // 1 shifted by 43 is 8,796,093,022,208 bytes. The file is a single hole and takes up no such
    // space, but the file system has to allow that size or the test stops here.
    ASSERT_EQ(ftruncate(fd, off_t{1} << 43), 0);
    close(fd);
    EXPECT_EQ(readfile(huge.c_str()), nullptr);
}

TEST_F(ConfigurationTest, FileFunctions) {
    const std::string path = device.filesDir() + "note.txt";
    EXPECT_FALSE(fileexists(path.c_str()));
    EXPECT_TRUE(writefile(path.c_str(), "a longer first text"));
    // Shorter than the text before it, to show that the file is cut: overwriting only the first
    // five characters would leave "shortger first text".
    EXPECT_TRUE(writefile(path.c_str(), "short"));
    EXPECT_EQ(readBytes(path), "short");
    EXPECT_TRUE(fileexists(path.c_str()));
    EXPECT_FALSE(writefile((device.filesDir() + "missing/note.txt").c_str(), "x"));

    EXPECT_TRUE(direxists(device.filesDir().c_str()));
    EXPECT_FALSE(direxists(path.c_str()));
    EXPECT_FALSE(direxists((device.filesDir() + "missing").c_str()));

    EXPECT_TRUE(deletefile(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
    // The file is already gone, and deleting nothing counts as failure.
    EXPECT_FALSE(deletefile(path.c_str()));
}

} // namespace
