#include "doctor.hpp"

#include <android/log.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "il2cpp-functions/runtime-cxx-library.hpp"
#include "il2cpp-records.hpp"

namespace emberline::doctor {

namespace {

using binding::DiscoveredEntry;
using binding::DiscoveryProblem;
using binding::FileImage;

constexpr const char kProgram[] = "emberline-doctor";

// What a step met, for the report.
std::string problemText(DiscoveryProblem problem, const std::string& detail) {
    switch (problem) {
    case DiscoveryProblem::None:
        return "";
    case DiscoveryProblem::MissingExport:
        return "the library does not export " + detail;
    case DiscoveryProblem::NoLeadingBranch:
        return "no leading branch: the export's first instruction is " + detail + ", not B or BL";
    case DiscoveryProblem::OutsideLibrary:
        return "an address it reads lies outside the library (the game would read unmapped memory)";
    case DiscoveryProblem::NoCall:
        return "no call before the first return";
    case DiscoveryProblem::NoTarget:
        return "the call or branch found has no target: " + detail;
    case DiscoveryProblem::TooFewBranches:
        return "too few branches before the first return";
    case DiscoveryProblem::NoSwitchCase:
        return "no jump table before the first return";
    case DiscoveryProblem::ReturnBeforeLoad:
        return "a return before the load";
    case DiscoveryProblem::FailsCheck:
        return "what it found fails its checks: " + detail;
    case DiscoveryProblem::AfterFailedStep:
        return "it starts from what a failed step did not find";
    }
    return "";
}

// The checks an entry passed, as the report names them: "code segment, aligned, ...".
std::string checkList(unsigned checks) {
    std::string text;
    for (int bit = 0; bit < binding::kDiscoveryCheckCount; ++bit) {
        if ((checks & (1u << bit)) == 0) continue;
        if (!text.empty()) text += ", ";
        text += binding::discoveryCheckName(bit);
    }
    return text;
}

// Text that is valid UTF-8: each byte that is not part of a UTF-8 sequence
// becomes "\xNN" (symbol names of a file are bytes, JSON is UTF-8).
std::string validUtf8(const std::string& bytes) {
    std::string text;
    size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
        bool valid = length != 0 && i + length <= bytes.size() && !(length == 2 && lead < 0xC2);
        for (size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (valid && length == 3) {
            auto second = static_cast<unsigned char>(bytes[i + 1]);
            valid = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0);
        }
        if (valid && length == 4) {
            auto second = static_cast<unsigned char>(bytes[i + 1]);
            valid = lead <= 0xF4 && !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
        }
        if (valid) {
            text.append(bytes, i, length);
            i += length;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", lead);
            text += escaped;
            ++i;
        }
    }
    return text;
}

// Why a discovered address can be missing after a complete run: the ADRP and
// offset were not found, and the game stores null without stopping.
constexpr const char kNoAddress[] = "not found: no ADRP and offset before the first return";

void printUsage(FILE* out) {
    std::fprintf(out,
                 "Usage: %s [--json] [--verbose] LIBIL2CPP [GLOBAL_METADATA]\n"
                 "\n"
                 "Will the mod work with this game build? Reads the game's runtime library\n"
                 "(libil2cpp.so, an AArch64 ELF library) as a file and runs over it the same\n"
                 "discovery of the runtime's unexported functions that the mod runs in the\n"
                 "game, printing for each entry it fills the offset found and the library's\n"
                 "symbol there, or the step that fails and why. With the game's metadata file\n"
                 "(global-metadata.dat) it also checks the file's header: the sanity word, the\n"
                 "version the mod's record layout is for (24), the sections lying inside the\n"
                 "file, and the type definitions against their 100-byte records.\n"
                 "\n"
                 "  --json       prints the same as one JSON object\n"
                 "  --verbose    shows the discovery's log lines on standard error\n"
                 "  --help       shows this text\n"
                 "\n"
                 "Exit status: 0 the mod's binding would work; 1 something would fail in the\n"
                 "game (the output says what); 2 a file that is not an AArch64 ELF library or\n"
                 "not a metadata file, or a bad command line.\n",
                 kProgram);
}

// Returns the exit status, so that a caller can report the error and leave in one statement.
int notThatFile(FILE* err, const std::string& message) {
    std::fprintf(err, "%s: %s\n", kProgram, message.c_str());
    return kNotThatFile;
}

int32_t headerWord(const uint8_t* bytes, size_t offset) {
    int32_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Upper case, without prefix or padding: 0x1a2b gives "1A2B". The longest result is 16 digits and
// a terminator, which fits in the buffer.
std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIX64, value);
    return text;
}

void printText(FILE* out, const std::string& libraryPath, const LibraryFindings& library,
               const std::optional<std::string>& metadataPath,
               const std::optional<MetadataFindings>& metadata) {
    std::fprintf(out, "%s:\n", libraryPath.c_str());
    if (!library.note.empty()) std::fprintf(out, "  note: %s\n", library.note.c_str());
    for (const EntryFinding& finding : library.entries) {
        const char* name = binding::discoveredEntryName(finding.entry);
        if (finding.offset) {
            std::fprintf(out, "  %-50s %8s  %s\n", name, hex(*finding.offset).c_str(),
                         finding.symbol ? finding.symbol->c_str() : "(no symbol)");
            std::fprintf(out, "      by %s; checked: %s\n", finding.route.c_str(),
                         checkList(finding.checks).c_str());
        } else {
            std::fprintf(out, "  %-50s %s\n", name, kNoAddress);
        }
    }
    for (const StepFailure& failure : library.failures)
        std::fprintf(out, "  step %d fails: %s\n    (%s)\n", failure.step, failure.reason.c_str(),
                     binding::discoveryStepDescription(failure.step));
    if (metadata) {
        std::fprintf(out, "%s: sanity %08" PRIX32 ", version %" PRId32, metadataPath->c_str(),
                     metadata->sanity, metadata->version);
        if (metadata->typeDefinitionCount)
            std::fprintf(out, ", %" PRId64 " type definitions", *metadata->typeDefinitionCount);
        std::fprintf(out, "\n");
        for (const std::string& problem : metadata->problems)
            std::fprintf(out, "  %s\n", problem.c_str());
    }
    if (library.failedStep)
        std::fprintf(out, "The mod would not start with this game build: the game would abort at step %d.\n",
                     *library.failedStep);
    else if (!library.ok())
        std::fprintf(out, "The mod would start, but what uses the entries not found would fail.\n");
    else if (metadata && !metadata->problems.empty())
        std::fprintf(out, "The mod would misread this game's metadata.\n");
    else
        std::fprintf(out, "The mod's binding would work with this game build.\n");
}

void printJson(FILE* out, const LibraryFindings& library, const std::optional<MetadataFindings>& metadata,
               const char* stringLayout) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> json(buffer);
    auto text = [&json](const std::string& value) {
        std::string valid = validUtf8(value);
        json.String(valid.c_str(), static_cast<rapidjson::SizeType>(valid.size()));
    };
    json.StartObject();
    json.Key("ok");
    json.Bool(library.ok() && (!metadata || metadata->problems.empty()));
    json.Key("entries");
    json.StartArray();
    for (const EntryFinding& finding : library.entries) {
        json.StartObject();
        json.Key("entry");
        json.String(binding::discoveredEntryName(finding.entry));
        json.Key("offset");
        if (finding.offset)
            json.Uint64(*finding.offset);
        else
            json.Null();
        json.Key("symbol");
        if (finding.symbol)
            text(*finding.symbol);
        else
            json.Null();
        json.Key("route");
        if (finding.offset)
            text(finding.route);
        else
            json.Null();
        json.Key("checks");
        json.StartArray();
        for (int bit = 0; bit < binding::kDiscoveryCheckCount; ++bit)
            if (finding.checks & (1u << bit)) json.String(binding::discoveryCheckName(bit));
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.Key("failed");
    if (library.failedStep) {
        json.StartObject();
        json.Key("step");
        json.Int(*library.failedStep);
        json.Key("reason");
        text(library.reason);
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("failures");
    json.StartArray();
    for (const StepFailure& failure : library.failures) {
        json.StartObject();
        json.Key("step");
        json.Int(failure.step);
        json.Key("reason");
        text(failure.reason);
        json.EndObject();
    }
    json.EndArray();
    json.Key("note");
    if (library.note.empty())
        json.Null();
    else
        text(library.note);
    json.Key("stringLayout");
    json.String(stringLayout);
    json.Key("metadata");
    if (metadata) {
        json.StartObject();
        json.Key("sanity");
        json.Uint(metadata->sanity);
        json.Key("version");
        json.Int(metadata->version);
        json.Key("problems");
        json.StartArray();
        for (const std::string& problem : metadata->problems)
            text(problem);
        json.EndArray();
        json.EndObject();
    } else {
        json.Null();
    }
    json.EndObject();
    std::fprintf(out, "%s\n", buffer.GetString());
}

} // namespace

bool LibraryFindings::ok() const {
    if (failedStep || !failures.empty()) return false;
    for (const EntryFinding& finding : entries)
        if (!finding.offset || finding.checks == 0) return false;
    return entries.size() == binding::kDiscoveredEntryCount;
}

LibraryFindings examineLibrary(const FileImage& image) {
    binding::DiscoveryReport report;
    binding::Discover(binding::CodeView::file(image), binding::OnFailure::Report, report);
    LibraryFindings findings;
    findings.note = image.note();
    for (int i = 0; i < binding::kDiscoveredEntryCount; ++i) {
        auto entry = static_cast<DiscoveredEntry>(i);
        EntryFinding finding{entry, std::nullopt, std::nullopt, "", 0};
        if (uintptr_t address = report.at(entry); address != 0) {
            finding.offset = address - image.base();
            if (const char* symbol = image.symbolAt(*finding.offset)) finding.symbol = symbol;
            finding.route = report.route[i] != nullptr ? report.route[i] : "";
            finding.checks = report.checks[i];
        }
        findings.entries.push_back(finding);
    }
    for (int step = 1; step <= binding::kDiscoveryStepCount; ++step) {
        const binding::DiscoveryReport::StepOutcome& outcome = report.steps[step];
        if (outcome.problem != DiscoveryProblem::None)
            findings.failures.push_back({step, problemText(outcome.problem, outcome.detail)});
    }
    if (!report.complete) {
        findings.failedStep = report.step;
        findings.reason = problemText(report.problem, report.detail);
    }
    return findings;
}

std::optional<MetadataFindings> examineMetadata(const uint8_t* bytes, size_t length, std::string& error) {
    if (length < sizeof(Il2CppGlobalMetadataHeader)) {
        error = "is not a global-metadata file: " + std::to_string(length) + " bytes, fewer than its " +
                std::to_string(sizeof(Il2CppGlobalMetadataHeader)) + "-byte header";
        return std::nullopt;
    }
    MetadataFindings findings;
    findings.sanity = static_cast<uint32_t>(headerWord(bytes, offsetof(Il2CppGlobalMetadataHeader, sanity)));
    findings.version = headerWord(bytes, offsetof(Il2CppGlobalMetadataHeader, version));
    // Without its sanity word nothing else of the header means anything.
    if (findings.sanity != IL2CPP_GLOBAL_METADATA_SANITY) {
        error = "is not a global-metadata file: its sanity word is " + hex(findings.sanity) +
                ", not FAB11BAF (encrypted, or of another format)";
        return std::nullopt;
    }
    if (findings.version != IL2CPP_GLOBAL_METADATA_VERSION)
        findings.problems.push_back("version " + std::to_string(findings.version) +
                                    ": the mod's record layout is for version 24, so it would misread the "
                                    "runtime's records");
    for (const Il2CppGlobalMetadataSection& section : kIl2CppGlobalMetadataSections) {
        int64_t offset = headerWord(bytes, section.offsetField);
        int64_t size = headerWord(bytes, section.sizeField);
        auto fileSize = static_cast<int64_t>(length);
        if (offset < 0 || size < 0 || offset > fileSize || size > fileSize - offset)
            findings.problems.push_back("the " + std::string(section.name) + " section (offset " +
                                        std::to_string(offset) + ", " + std::to_string(size) +
                                        " bytes) does not lie inside the file (" + std::to_string(fileSize) +
                                        " bytes)");
    }
    int32_t typeDefinitionBytes =
        headerWord(bytes, offsetof(Il2CppGlobalMetadataHeader, typeDefinitionsCount));
    if (typeDefinitionBytes >= 0 && typeDefinitionBytes % IL2CPP_TYPE_DEFINITION_SIZE == 0)
        findings.typeDefinitionCount = typeDefinitionBytes / IL2CPP_TYPE_DEFINITION_SIZE;
    else
        findings.problems.push_back("the type definitions take " + std::to_string(typeDefinitionBytes) +
                                    " bytes, not a whole number of the 100-byte records of version 24.1");
    return findings;
}

int run(const std::vector<std::string>& arguments, FILE* out, FILE* err) {
    bool json = false, verbose = false;
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            printUsage(out);
            return kFits;
        } else if (argument == "--json") {
            json = true;
        } else if (argument == "--verbose") {
            verbose = true;
        } else if (argument.starts_with("-") && argument != "-") {
            std::fprintf(err, "%s: unknown option '%s'\nTry '%s --help'.\n", kProgram, argument.c_str(),
                         kProgram);
            return kNotThatFile;
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty() || files.size() > 2) {
        std::fprintf(err, "%s: expected LIBIL2CPP [GLOBAL_METADATA]\nTry '%s --help'.\n", kProgram, kProgram);
        return kNotThatFile;
    }
    __android_log_set_minimum_priority(verbose ? ANDROID_LOG_DEBUG : ANDROID_LOG_SILENT);

    FileImage image = FileImage::read(files[0]);
    if (!image.ok()) return notThatFile(err, image.error());
    std::optional<std::string> metadataPath;
    std::optional<MetadataFindings> metadata;
    if (files.size() == 2) {
        metadataPath = files[1];
        // Mapped, not read: only its header is looked at, whatever its size.
        binding::MappedFile bytes = binding::MappedFile::map(*metadataPath);
        if (!bytes.ok()) return notThatFile(err, "cannot read " + *metadataPath + ": " + bytes.error());
        std::string error;
        metadata = examineMetadata(bytes.data(), bytes.size(), error);
        if (!metadata) return notThatFile(err, *metadataPath + " " + error);
    }

    // Discovery's lines give offsets from the file's image, as the game's give
    // offsets from the loaded library: discovery sets that base itself.
    LibraryFindings library = examineLibrary(image);
    const char* stringLayout = binding::cxxStringLayoutName(binding::cxxStringLayoutOf(image));
    if (json) {
        printJson(out, library, metadata, stringLayout);
    } else {
        printText(out, files[0], library, metadataPath, metadata);
        std::fprintf(out, "The runtime's std::string (type names): %s\n", stringLayout);
    }
    return library.ok() && (!metadata || metadata->problems.empty()) ? kFits : kWouldFail;
}

} // namespace emberline::doctor
