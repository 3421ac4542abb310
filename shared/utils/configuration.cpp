#include "configuration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "device-paths.hpp"
#include "logging.hpp"
#include "mod-identity.hpp"

namespace Configuration {
rapidjson::Document config;
bool readJson = false;
bool foundFile = false;
} // namespace Configuration

namespace {

// Strict JSON as the default flags read it, but parsed with an explicit stack
// instead of recursion, so a deeply nested text fails to parse instead of
// overflowing the thread's stack.
constexpr unsigned kParseFlags = rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag;

constexpr mode_t kConfigDirMode = 0700;
constexpr size_t kReadChunk = 4096;
constexpr int kTemporaryNameAttempts = 100;

// The settings file when a tool repairs one at a path of its own.
std::string configPathOverride;

// What the last Load or Reload read, for the repairs reported afterwards and
// the Write that follows them.
struct LoadedFile {
    std::string path;
    std::string text;        // the file's bytes as they were read
    bool parsed = false;     // a JSON object came from the file
    bool keepText = false;   // the next Write keeps `text` beside the file first
    bool unreadable = false; // a file was there whose bytes could not be read, so cannot be kept
};
LoadedFile loaded;

std::string configDir() { return emberline::device::path(emberline::device::kConfigDir); }

// Only the last component is created; missing parents make this fail quietly.
void createConfigDirIfMissing() {
    if (!configPathOverride.empty()) return; // a file of the tool's choosing, in a folder that is there
    std::string dir = configDir();
    if (!direxists(dir.c_str())) mkdir(dir.c_str(), kConfigDirMode);
}

void makeRootAnObject() {
    if (!Configuration::config.IsObject()) Configuration::config.SetObject();
}

// Everything the stream holds until its end; false on a read error, so that a
// file that breaks off is never taken for a shorter text.
bool readToEnd(FILE* file, std::string& text) {
    char chunk[kReadChunk];
    size_t count;
    while ((count = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, count);
    return ferror(file) == 0;
}

bool writeAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// Whether `path` (after links) is something other than a regular file: a
// directory, a FIFO, a socket or a device. A missing path is not.
bool isSpecialFile(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && !S_ISREG(info.st_mode);
}

// Opens a regular file, and only a regular file, with `flags`. A FIFO or a
// device is refused before it is opened; the open itself does not wait (a
// FIFO put there meanwhile would otherwise wait for a writer forever), and
// what was opened is checked again. -1 when refused or not opened.
int openRegularFile(const char* path, int flags, mode_t mode = 0) {
    if (isSpecialFile(path)) return -1;
    int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    // Reading and writing a regular file wait as they always do.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// A regular file opened as a stream for reading, or null.
FILE* openRegularFileForReading(const char* path, const char* streamMode) {
    int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, streamMode);
    if (file == nullptr) close(fd);
    return file;
}

// A new file next to `path` that no one else uses, opened for writing; -1 when
// none can be created.
int createTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temporaryPath = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(attempt);
        // 0666 before the umask, as for a file created with fopen.
        int fd = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::string directoryOf(const std::string& path) {
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    return dir.empty() ? "." : dir;
}

void syncDirectoryOf(const std::string& path) {
    int fd = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The file that replacing `path` replaces: what a link points at, not the
// link. False when the path may not be replaced: it is not a regular file, or
// it is one the process may not write.
bool replacementTarget(const std::string& path, std::string& target, struct stat& old, bool& existed) {
    target = path;
    existed = stat(path.c_str(), &old) == 0;
    if (!existed) return errno == ENOENT;
    if (!S_ISREG(old.st_mode) || access(path.c_str(), W_OK) != 0) return false;
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        target = resolved;
        free(resolved);
    }
    return true;
}

// `path` made absolute, with links, "." and ".." resolved as far as the path
// exists, including a link at its end whose target does not exist (yet).
bool resolveAsFarAsItExists(const std::filesystem::path& path, std::filesystem::path& resolved) {
    namespace fs = std::filesystem;
    constexpr int kMostLinksFollowed = 40;
    std::error_code failure;
    resolved = fs::absolute(path, failure);
    for (int link = 0; !failure && link < kMostLinksFollowed; ++link) {
        resolved = fs::weakly_canonical(resolved, failure);
        std::error_code missing; // a path that does not exist is no link
        if (failure || !fs::is_symlink(fs::symlink_status(resolved, missing))) return !failure;
        fs::path target = fs::read_symlink(resolved, failure);
        resolved = resolved.parent_path() / target;
    }
    return false;
}

// Parses a file's whole text into `document` (unchanged on an error).
bool parseFileText(rapidjson::Document& document, const std::string& text) {
    // A memory stream yields the bytes exactly as a file stream would: a byte
    // order mark is not skipped, a zero byte ends the text.
    rapidjson::MemoryStream stream(text.data(), text.size());
    document.ParseStream<kParseFlags, rapidjson::UTF8<>>(stream);
    return !document.HasParseError();
}

// What is at a path that is not a regular file, for messages: "a directory".
const char* describeFileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// replacefile, with the reason it failed, or an empty text when it did not.
std::string replaceFileExplained(const char* filename, std::string_view text) {
    std::string target;
    struct stat old {};
    bool existed = false;
    if (!replacementTarget(filename, target, old, existed)) {
        if (!existed || S_ISREG(old.st_mode)) return strerror(errno);
        return std::string("it is ") + describeFileKind(old.st_mode);
    }

    std::string temporaryPath;
    int fd = createTemporaryBeside(target, temporaryPath);
    if (fd < 0) return "cannot create a file in " + directoryOf(target) + ": " + strerror(errno);
    // The new file keeps the permissions the player gave the old one.
    if (existed) fchmod(fd, old.st_mode & 07777);
    // The first step that fails names the reason.
    int failure = 0;
    if (!writeAll(fd, text.data(), text.size()) || fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && rename(temporaryPath.c_str(), target.c_str()) != 0) failure = errno;
    if (failure != 0) {
        unlink(temporaryPath.c_str());
        return strerror(failure);
    }
    syncDirectoryOf(target);
    return {};
}

// Line and column (from 1) of a byte offset in a text.
std::pair<size_t, size_t> lineAndColumn(const std::string& text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

const char* describeJsonKind(const rapidjson::Value& value) {
    switch (value.GetType()) {
    case rapidjson::kNullType:
        return "null";
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
        return "a boolean";
    case rapidjson::kArrayType:
        return "an array";
    case rapidjson::kStringType:
        return "a string";
    case rapidjson::kNumberType:
        return "a number";
    case rapidjson::kObjectType:
        break;
    }
    return "an object";
}

// Which operation reads the file, and what a file that gives no settings
// leaves in force: Load has nothing before it (the defaults), Reload keeps the
// document it had, except where the file holds JSON that is no object.
// (The second form starts a sentence of its own.)
struct Reading {
    const char* operation;
    const char* leftInForce;
    const char* leftInForceSentence;
};
constexpr Reading kLoad{"Load", "every setting takes its default", "Every setting takes its default"};
constexpr Reading kReload{"Reload", "the settings read before stay in force",
                          "The settings read before stay in force"};

// Reads the file at `path` into the document as Load and Reload do, telling
// at warn priority why a file that is there gives no settings.
void loadFile(const std::string& path, const Reading& reading) {
    loaded = LoadedFile{};
    loaded.path = path;
    struct stat info {};
    const bool there = stat(path.c_str(), &info) == 0;
    Configuration::foundFile = there && S_ISREG(info.st_mode);
    const char* operation = reading.operation;
    if (there && !S_ISREG(info.st_mode)) {
        LOG_WARN("Configuration: %s: %s is %s, not a regular file: it is not read, and %s", operation,
                 path.c_str(), describeFileKind(info.st_mode), reading.leftInForce);
        return;
    }
    if (!fileexists(path.c_str())) {
        if (!Configuration::foundFile) return;
        LOG_WARN("Configuration: %s: %s may not be both read and written: it is not read, and %s", operation,
                 path.c_str(), reading.leftInForce);
        loaded.unreadable = access(path.c_str(), R_OK) != 0;
        return;
    }
    FILE* file = openRegularFileForReading(path.c_str(), "rb");
    bool complete = file != nullptr && readToEnd(file, loaded.text);
    if (file != nullptr) fclose(file);
    if (!complete) {
        LOG_WARN("Configuration: %s: %s cannot be read: %s", operation, path.c_str(), reading.leftInForce);
        loaded.unreadable = true;
        return;
    }
    rapidjson::Document& config = Configuration::config;
    if (!parseFileText(config, loaded.text)) {
        auto [line, column] = lineAndColumn(loaded.text, config.GetErrorOffset());
        LOG_WARN("Configuration: %s: %s is not valid JSON: at line %zu, column %zu (byte offset %zu): %s %s.",
                 operation, path.c_str(), line, column, config.GetErrorOffset(),
                 rapidjson::GetParseError_En(config.GetParseError()), reading.leftInForceSentence);
        loaded.keepText = true;
    } else if (!config.IsObject()) {
        // Replaced by an empty object on Reload too: the defaults.
        LOG_WARN("Configuration: %s: %s holds %s, not a JSON object; every setting takes its default",
                 operation, path.c_str(), describeJsonKind(config));
        loaded.keepText = true;
    } else {
        loaded.parsed = true;
    }
}

} // namespace

namespace Configuration {

void Load() {
    if (readJson) return;
    createConfigDirIfMissing();
    std::string path = getconfigpath();
    // "{}" is written only where nothing is: a file the process may not read
    // or write keeps what the player put in it.
    bool existed = access(path.c_str(), F_OK) == 0;
    if (!existed) writefile(path.c_str(), "{}");
    loadFile(path, kLoad);
    foundFile = foundFile && existed;
    makeRootAnObject();
    readJson = true;
}

void Reload() {
    loadFile(getconfigpath(), kReload);
    makeRootAnObject();
    readJson = true;
}

void Repair(const char* key, const std::string& what, bool valueLost) {
    // A key missing from a file that was not there, or that gave no object,
    // is no news: the file's own line said why.
    if (!valueLost && !(loaded.parsed && foundFile)) return;
    if (valueLost) loaded.keepText = true;
    LOG_WARN("Configuration: Repair: %s: \"%s\" %s", loaded.path.c_str(), key, what.c_str());
}

bool Write() {
    createConfigDirIfMissing();
    makeRootAnObject();
    std::string path = getconfigpath();
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    // A value the writer refuses (a NaN or an infinity) stops it halfway; that
    // part of a text must not replace the file.
    if (!config.Accept(writer)) {
        LOG_ERROR("Configuration: Write: cannot write %s: the settings hold a value JSON cannot show (a NaN "
                  "or an infinity)",
                  path.c_str());
        return false;
    }
    // What the player wrote and the new text would lose is kept first; when
    // it cannot be (its bytes could not even be read), the file stays as it is.
    if (loaded.unreadable && loaded.path == path) {
        LOG_ERROR(
            "Configuration: Write: cannot write %s: it could not be read, so what it holds could not be "
            "kept: the file is left as it is",
            path.c_str());
        return false;
    }
    if (loaded.keepText && loaded.path == path) {
        std::string badPath = getbadconfigpath();
        std::string failure = replaceFileExplained(badPath.c_str(), loaded.text);
        if (!failure.empty()) {
            LOG_ERROR("Configuration: Write: cannot keep the old %s as %s (%s): the file is left as it is",
                      path.c_str(), badPath.c_str(), failure.c_str());
            return false;
        }
        LOG_WARN("Configuration: Write: the old %s is kept as %s", path.c_str(), badPath.c_str());
        loaded.keepText = false;
    }
    std::string failure =
        replaceFileExplained(path.c_str(), std::string_view(buffer.GetString(), buffer.GetSize()));
    if (!failure.empty()) {
        LOG_ERROR("Configuration: Write: cannot write %s: %s", path.c_str(), failure.c_str());
        return false;
    }
    return true;
}

} // namespace Configuration

std::string getconfigpath() {
    if (!configPathOverride.empty()) return configPathOverride;
    return configDir() + emberline::identity::kModId + ".json";
}

std::string getbadconfigpath() { return getconfigpath() + ".bad"; }

void setconfigpath(std::string path) { configPathOverride = std::move(path); }

bool parsejsonfile(rapidjson::Document& document, std::string filename) {
    if (!fileexists(filename.c_str())) return false;
    // The whole text is read before parsing so that a read error leaves the
    // document as it was; a file that cannot be opened, or is not a regular
    // file, reads as empty.
    std::string text;
    if (FILE* file = openRegularFileForReading(filename.c_str(), "rb")) {
        bool complete = readToEnd(file, text);
        fclose(file);
        if (!complete) return false;
    }
    return parseFileText(document, text);
}

bool parsejson(rapidjson::Document& document, std::string_view text) {
    // In situ parsing leaves string values pointing into the copy, so the copy
    // lives in the document's pool for as long as the document does.
    auto* copy = static_cast<char*>(document.GetAllocator().Malloc(text.size() + 1));
    if (copy == nullptr) return false;
    // An empty view may have no characters at all (a null pointer).
    if (!text.empty()) memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    document.ParseInsitu<kParseFlags>(copy);
    return !document.HasParseError();
}

bool fileexists(const char* filename) { return access(filename, R_OK | W_OK) == 0; }

bool direxists(const char* filename) {
    struct stat info {};
    return stat(filename, &info) == 0 && (info.st_mode & S_IFDIR) != 0;
}

char* readfile(const char* filename) {
    // Only a regular file has a size to take; a directory, a pipe or a device
    // has none.
    FILE* file = openRegularFileForReading(filename, "r");
    if (file == nullptr) return nullptr;
    char* buffer = nullptr;
    if (fseek(file, 0, SEEK_END) == 0) {
        long size = ftell(file);
        if (size >= 0) {
            rewind(file);
            buffer = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
            if (buffer != nullptr) {
                size_t count = fread(buffer, 1, static_cast<size_t>(size), file);
                if (ferror(file)) {
                    free(buffer);
                    buffer = nullptr;
                } else {
                    // A file that shrank meanwhile ends where its reading ended.
                    buffer[count] = '\0';
                }
            }
        }
    }
    fclose(file);
    return buffer;
}

bool writefile(const char* filename, const char* text) {
    // Created or truncated as fopen's "w" does, but only once it is known to be
    // a regular file.
    int fd = openRegularFile(filename, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) return false;
    if (ftruncate(fd, 0) == 0) writeAll(fd, text, strlen(text));
    close(fd);
    return true;
}

bool replacefile(const char* filename, std::string_view text) {
    return replaceFileExplained(filename, text).empty();
}

bool canreplacefile(const char* filename) {
    std::string target;
    struct stat old {};
    bool existed = false;
    if (!replacementTarget(filename, target, old, existed)) return false;
    // The new text goes to a new file in the target's folder.
    std::string dir = directoryOf(target);
    return direxists(dir.c_str()) && access(dir.c_str(), W_OK | X_OK) == 0;
}

bool isconfigfile(const char* filename) {
    std::string config = getconfigpath();
    struct stat given {
    }, settings{};
    if (stat(filename, &given) == 0 && stat(config.c_str(), &settings) == 0)
        return given.st_dev == settings.st_dev && given.st_ino == settings.st_ino;
    // Either is missing: the same path once resolved as far as it exists.
    std::filesystem::path resolvedGiven, resolvedConfig;
    return resolveAsFarAsItExists(filename, resolvedGiven) &&
           resolveAsFarAsItExists(config, resolvedConfig) && resolvedGiven == resolvedConfig;
}

bool deletefile(const char* filename) { return fileexists(filename) && remove(filename) == 0; }
