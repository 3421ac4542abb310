#include "configuration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device-paths.hpp"
#include "mod-identity.hpp"

namespace Configuration {
rapidjson::Document config;
bool readJson = false;
} // namespace Configuration

namespace {

// Strict JSON as the default flags read it, but parsed with an explicit stack
// instead of recursion, so a deeply nested text fails to parse instead of
// overflowing the thread's stack.
constexpr unsigned kParseFlags = rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag;

constexpr mode_t kConfigDirMode = 0700;
constexpr size_t kReadChunk = 4096;
constexpr int kTemporaryNameAttempts = 100;

std::string configDir() { return emberline::device::path(emberline::device::kConfigDir); }

// Only the last component is created; missing parents make this fail quietly.
void createConfigDirIfMissing() {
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

void syncDirectoryOf(const std::string& path) {
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Replaces the file at `path` with `text` so that it holds either the old or
// the whole new text, never a part: the text goes to a temporary file in the
// same directory, is synced to disk and renamed over the old file. A file that
// exists but may not be written is left as it is; one that may be written but
// not read is replaced, as truncating it in place would. The temporary file
// never outlives a failure.
bool replaceFile(const std::string& path, const char* text, size_t length) {
    std::string target = path;
    struct stat old {};
    bool existed = stat(path.c_str(), &old) == 0;
    if (existed) {
        if (access(path.c_str(), W_OK) != 0) return false;
        // Replace what a link points at, not the link.
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            target = resolved;
            free(resolved);
        }
    } else if (errno != ENOENT) {
        return false;
    }

    std::string temporaryPath;
    int fd = createTemporaryBeside(target, temporaryPath);
    if (fd < 0) return false;
    // The new file keeps the permissions the player gave the old one.
    if (existed) fchmod(fd, old.st_mode & 07777);
    bool written = writeAll(fd, text, length) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || rename(temporaryPath.c_str(), target.c_str()) != 0) {
        unlink(temporaryPath.c_str());
        return false;
    }
    syncDirectoryOf(target);
    return true;
}

} // namespace

namespace Configuration {

void Load() {
    if (readJson) return;
    createConfigDirIfMissing();
    std::string path = getconfigpath();
    if (!fileexists(path.c_str())) writefile(path.c_str(), "{}");
    parsejsonfile(config, path);
    makeRootAnObject();
    readJson = true;
}

void Reload() {
    parsejsonfile(config, getconfigpath());
    makeRootAnObject();
    readJson = true;
}

void Write() {
    createConfigDirIfMissing();
    makeRootAnObject();
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    // A value the writer refuses (a NaN or an infinity) stops it halfway; that
    // part of a text must not replace the file.
    if (!config.Accept(writer)) return;
    replaceFile(getconfigpath(), buffer.GetString(), buffer.GetSize());
}

} // namespace Configuration

std::string getconfigpath() { return configDir() + emberline::identity::kModId + ".json"; }

bool parsejsonfile(rapidjson::Document& document, std::string filename) {
    if (!fileexists(filename.c_str())) return false;
    // The whole text is read before parsing so that a read error leaves the
    // document as it was; a file that cannot be opened reads as empty.
    std::string text;
    if (FILE* file = fopen(filename.c_str(), "rb")) {
        bool complete = readToEnd(file, text);
        fclose(file);
        if (!complete) return false;
    }
    // A memory stream yields the bytes exactly as a file stream would: a byte
    // order mark is not skipped, a zero byte ends the text.
    rapidjson::MemoryStream stream(text.data(), text.size());
    document.ParseStream<kParseFlags, rapidjson::UTF8<>>(stream);
    return !document.HasParseError();
}

bool parsejson(rapidjson::Document& document, std::string_view text) {
    // In situ parsing leaves string values pointing into the copy, so the copy
    // lives in the document's pool for as long as the document does.
    auto* copy = static_cast<char*>(document.GetAllocator().Malloc(text.size() + 1));
    if (copy == nullptr) return false;
    memcpy(copy, text.data(), text.size());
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
    FILE* file = fopen(filename, "r");
    if (file == nullptr) return nullptr;
    char* buffer = nullptr;
    // Only a regular file has a size to take; a directory or a pipe has none.
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && fseek(file, 0, SEEK_END) == 0) {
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
    FILE* file = fopen(filename, "w");
    if (file == nullptr) return false;
    fwrite(text, 1, strlen(text), file);
    fclose(file);
    return true;
}

bool deletefile(const char* filename) { return fileexists(filename) && remove(filename) == 0; }
