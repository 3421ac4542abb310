// emberline-doctor over the files of a game build: the stand-in runtime and its
// broken variants, copies with an export's first instruction overwritten,
// files that are no AArch64 library, and metadata files good and bad.

#include <elf.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "doctor.hpp"
#include "il2cpp-records.hpp"
#include "log-capture.hpp"
#include "runtime-symbols.hpp"

namespace {

namespace fs = std::filesystem;
using emberline::binding::DiscoveredEntry;
using emberline::binding::FileImage;
using emberline::doctor::EntryFinding;
using emberline::doctor::LibraryFindings;
using emberline::testing::RuntimeSymbols;

std::string filePath(const std::string& name) { return std::string(EMBERLINE_DOCTOR_FILES) + "/" + name; }
std::string libraryPath(const std::string& variant) { return filePath("lib" + variant + ".so"); }

// The symbol each entry's address must be.
const char* expectedSymbol(DiscoveredEntry entry) {
    switch (entry) {
    case DiscoveredEntry::Class_Init:
        return "Class_Init";
    case DiscoveredEntry::MetadataCache_GetTypeInfoFromTypeIndex:
        return "MetadataCache_GetTypeInfoFromTypeIndex";
    case DiscoveredEntry::MetadataCache_GetTypeInfoFromTypeDefinitionIndex:
        return "MetadataCache_GetTypeInfoFromTypeDefinitionIndex";
    case DiscoveredEntry::Type_GetName:
        return "Type_GetName";
    case DiscoveredEntry::GenericClass_GetClass:
        return "GenericClass_GetClass";
    case DiscoveredEntry::Defaults:
        return "il2cpp_defaults";
    case DiscoveredEntry::GlobalMetadataHeaderPtr:
        return "s_GlobalMetadataHeader";
    case DiscoveredEntry::Il2CppMetadataRegistrationPtr:
        return "s_Il2CppMetadataRegistration";
    case DiscoveredEntry::GlobalMetadataPtr:
        return "s_GlobalMetadata";
    }
    return "";
}

constexpr DiscoveredEntry kEntries[] = {
#define EMBERLINE_ENTRY_ID(name, entry, step) DiscoveredEntry::name,
    EMBERLINE_DISCOVERED_ENTRIES(EMBERLINE_ENTRY_ID)
#undef EMBERLINE_ENTRY_ID
};

// The program's run: exit status, standard output and standard error.
struct DoctorRun {
    int status;
    std::string out, err;
};

std::string readAll(FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

DoctorRun runDoctor(const std::vector<std::string>& arguments) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    int status = emberline::doctor::run(arguments, out, err);
    return {status, readAll(out), readAll(err)};
}

rapidjson::Document parseJson(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << text;
    EXPECT_TRUE(document.IsObject()) << text;
    return document;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A file of the test's own, removed with the fixture.
class DoctorTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "emberline-doctor-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        work_ = pattern;
    }
    void TearDown() override { fs::remove_all(work_); }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = work_ + "/" + name;
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::string work_;
};

// ---------------------------------------------------------------------------
// The stand-in and its variants

struct Variant {
    std::string name;
    int failingStep; // 0: none
    std::string reason;
};

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

class DoctorVariant : public testing::TestWithParam<Variant> {};

// Whether an entry of step `entryStep` is lost when `failingStep` fails: its
// own, and the step that starts from it (2 from 1, 8 from 4).
bool lostWith(int entryStep, int failingStep) {
    return entryStep == failingStep || (failingStep == 1 && entryStep == 2) ||
           (failingStep == 4 && entryStep == 8);
}

TEST_P(DoctorVariant, FindsEachEntryAtItsSymbolButThoseOfTheStepThatFails) {
    const Variant& variant = GetParam();
    RuntimeSymbols symbols = RuntimeSymbols::read(filePath(variant.name + ".symbols"));
    ASSERT_FALSE(symbols.empty());
    FileImage image = FileImage::read(libraryPath(variant.name));
    ASSERT_TRUE(image.ok()) << image.error();
    LibraryFindings findings = emberline::doctor::examineLibrary(image);

    // Every step runs: all nine entries are reported, found or not.
    ASSERT_EQ(findings.entries.size(), size_t{emberline::binding::kDiscoveredEntryCount});
    for (const EntryFinding& finding : findings.entries) {
        const char* name = emberline::binding::discoveredEntryName(finding.entry);
        if (variant.failingStep != 0 &&
            lostWith(emberline::binding::discoveredEntryStep(finding.entry), variant.failingStep)) {
            EXPECT_FALSE(finding.offset) << name;
            continue;
        }
        auto symbol = symbols.find(expectedSymbol(finding.entry));
        ASSERT_TRUE(symbol) << expectedSymbol(finding.entry);
        ASSERT_TRUE(finding.offset) << name;
        EXPECT_EQ(*finding.offset, symbol->address) << name;
        EXPECT_EQ(finding.symbol, expectedSymbol(finding.entry));
        EXPECT_NE(finding.route, "") << name;
        EXPECT_NE(finding.checks, 0u) << name;
    }
    if (variant.failingStep == 0) {
        EXPECT_TRUE(findings.ok());
        EXPECT_FALSE(findings.failedStep);
        EXPECT_TRUE(findings.failures.empty());
    } else {
        EXPECT_FALSE(findings.ok());
        ASSERT_TRUE(findings.failedStep);
        EXPECT_EQ(*findings.failedStep, variant.failingStep);
        EXPECT_EQ(findings.reason, variant.reason);
        ASSERT_FALSE(findings.failures.empty());
        EXPECT_EQ(findings.failures.front().step, variant.failingStep);
        // A step that starts from the failed one says so.
        for (const emberline::doctor::StepFailure& failure : findings.failures)
            if (failure.step != variant.failingStep) {
                EXPECT_EQ(failure.reason, "it starts from what a failed step did not find") << failure.step;
            }
    }
}

TEST_P(DoctorVariant, ReportsAsJsonWithTheExitStatus) {
    const Variant& variant = GetParam();
    DoctorRun run = runDoctor({"--json", libraryPath(variant.name)});
    EXPECT_EQ(run.status, variant.failingStep == 0 ? 0 : 1);
    EXPECT_EQ(run.err, "");
    rapidjson::Document json = parseJson(run.out);
    ASSERT_TRUE(json.IsObject());
    EXPECT_EQ(json["ok"].GetBool(), variant.failingStep == 0);
    const rapidjson::Value& entries = json["entries"];
    ASSERT_TRUE(entries.IsArray());
    EXPECT_EQ(entries.Size(), 9u);
    for (const rapidjson::Value& entry : entries.GetArray()) {
        EXPECT_TRUE(entry["entry"].IsString());
        EXPECT_EQ(entry["offset"].IsUint64(), entry["symbol"].IsString());
        EXPECT_EQ(entry["offset"].IsUint64(), entry["route"].IsString());
        EXPECT_TRUE(entry["checks"].IsArray());
    }
    EXPECT_TRUE(json["failures"].IsArray());
    if (variant.failingStep == 0) {
        EXPECT_STREQ(entries[0]["entry"].GetString(), "Class_Init");
        EXPECT_STREQ(entries[3]["entry"].GetString(), "_Type_GetName_");
        EXPECT_STREQ(entries[8]["entry"].GetString(), "s_GlobalMetadataPtr");
        EXPECT_TRUE(json["failed"].IsNull());
    } else {
        ASSERT_TRUE(json["failed"].IsObject());
        EXPECT_EQ(json["failed"]["step"].GetInt(), variant.failingStep);
        EXPECT_EQ(std::string(json["failed"]["reason"].GetString()), variant.reason);
    }
    EXPECT_TRUE(json["metadata"].IsNull());
    EXPECT_EQ(std::string(json["stringLayout"].GetString()), "libc++");
}

TEST_P(DoctorVariant, ReportsAsTextOneLineAnEntryOrTheFailure) {
    const Variant& variant = GetParam();
    DoctorRun run = runDoctor({libraryPath(variant.name)});
    EXPECT_EQ(run.status, variant.failingStep == 0 ? 0 : 1);
    // The stand-in shows libc++ in its dynamic section.
    EXPECT_NE(run.out.find("The runtime's std::string (type names): libc++\n"), std::string::npos) << run.out;
    // Class_Init is found by step 2; every entry has its line.
    size_t classInit = run.out.find("  Class_Init ");
    ASSERT_NE(classInit, std::string::npos) << run.out;
    std::string classInitLine = run.out.substr(classInit, run.out.find('\n', classInit) - classInit);
    EXPECT_EQ(classInitLine.find("not found") != std::string::npos,
              variant.failingStep == 1 || variant.failingStep == 2)
        << run.out;
    if (variant.failingStep == 0) {
        EXPECT_NE(run.out.find("  s_GlobalMetadataPtr "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("The mod's binding would work with this game build."), std::string::npos);
    } else {
        EXPECT_NE(run.out.find("  step " + std::to_string(variant.failingStep) + " fails: " + variant.reason),
                  std::string::npos)
            << run.out;
        // The steps after it run all the same.
        EXPECT_NE(run.out.find("  s_GlobalMetadataPtr "), std::string::npos) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, DoctorVariant,
    testing::Values(
        Variant{"il2cpp", 0, ""}, Variant{"il2cpp-real-shapes", 0, ""},
        Variant{"il2cpp-inlined-lookup", 0, ""}, Variant{"il2cpp-signed-lookup", 0, ""},
        Variant{"il2cpp-landing-lookup", 0, ""},
        Variant{"il2cpp-no-leading-branch", 1,
                "no leading branch: the export's first instruction is \"Branches, Exception Generating and "
                "System "
                "instructions\", not B or BL"},
        Variant{"il2cpp-leading-immediate", 1,
                "no leading branch: the export's first instruction is \"SUB (immediate) — 64-bit\", imm: "
                "0xffffffffffffffd0, "
                "destination register: SP, source registers: SP, not B or BL"},
        Variant{"il2cpp-missing-call", 2, "no call before the first return"},
        Variant{"il2cpp-return-before-load", 7, "a return before the load"},
        Variant{"il2cpp-too-few-branches", 4, "too few branches before the first return"},
        Variant{"il2cpp-table-outside", 6,
                "an address it reads lies outside the library (the game would read unmapped memory)"}),
    [](const testing::TestParamInfo<Variant>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

// Where the custom attribute test has the type-index lookup inlined, its first
// call is Class::FromIl2CppType: the doctor finds the lookup by looking through
// the code, and says so in its text and its JSON.
TEST(DoctorInlinedLookup, NamesTheRouteThatLookedThroughTheCodeForTheTypeIndexLookup) {
    const std::string route =
        "the only function that takes an index and calls Class::FromIl2CppType near its start";
    RuntimeSymbols symbols = RuntimeSymbols::read(filePath("il2cpp-inlined-lookup.symbols"));
    auto lookup = symbols.find("MetadataCache_GetTypeInfoFromTypeIndex");
    ASSERT_TRUE(lookup);
    DoctorRun text = runDoctor({libraryPath("il2cpp-inlined-lookup")});
    EXPECT_EQ(text.status, 0);
    size_t line = text.out.find("  MetadataCache_GetTypeInfoFromTypeIndex ");
    ASSERT_NE(line, std::string::npos) << text.out;
    size_t by = text.out.find('\n', line) + 1;
    EXPECT_EQ(text.out.substr(by, text.out.find(';', by) - by), "      by " + route) << text.out;

    DoctorRun run = runDoctor({"--json", libraryPath("il2cpp-inlined-lookup")});
    rapidjson::Document json = parseJson(run.out);
    ASSERT_TRUE(json.IsObject());
    const rapidjson::Value& entry = json["entries"][1];
    EXPECT_STREQ(entry["entry"].GetString(), "MetadataCache_GetTypeInfoFromTypeIndex");
    EXPECT_EQ(entry["offset"].GetUint64(), lookup->address);
    EXPECT_EQ(entry["route"].GetString(), route);
}

// ---------------------------------------------------------------------------
// A copy with one export's first instruction overwritten

// The file offset of a virtual address, by the load segment that holds it.
std::optional<size_t> fileOffsetOf(const std::vector<uint8_t>& bytes, uint64_t address) {
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * header.e_phentsize, sizeof segment);
        if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
            address < segment.p_vaddr + segment.p_filesz)
            return segment.p_offset + (address - segment.p_vaddr);
    }
    return std::nullopt;
}

struct Patch {
    const char* what;
    uint32_t word;          // 0: the original B made a BL
    int failingStep;        // 0: none
    const char* reasonPart; // part of the reason
};

TEST_F(DoctorTest, AnExportWhoseFirstInstructionIsNoBranchStopsItsStep) {
    RuntimeSymbols symbols = RuntimeSymbols::read(filePath("il2cpp.symbols"));
    auto hasAttribute = symbols.find("il2cpp_custom_attrs_has_attr");
    ASSERT_TRUE(hasAttribute);
    std::vector<uint8_t> original = readBytes(libraryPath("il2cpp"));
    std::optional<size_t> at = fileOffsetOf(original, hasAttribute->address);
    ASSERT_TRUE(at);
    uint32_t branch;
    std::memcpy(&branch, original.data() + *at, sizeof branch);
    ASSERT_EQ(branch >> 26, 0b000101u) << "the export begins with a B";

    const Patch patches[] = {
        {"SUB SP, SP, #0x30", 0xD100C3FF, 3, "\"SUB (immediate) — 64-bit\""},
        {"ADRP X0, 0x1000", 0x90000000 | (1u << 29), 3, "\"ADRP\""},
        {"B.EQ +8", 0x54000040, 3, "\"B.cond\""},
        {"NOP", 0xD503201F, 3, "not B or BL"},
        {"BLR X8", 0xD63F0100, 3, "\"BLR\""},
        {"a BL to the same target", 0, 0, ""},
    };
    for (const Patch& patch : patches) {
        std::vector<uint8_t> copy = original;
        uint32_t word = patch.word != 0 ? patch.word : branch | 0x80000000u;
        std::memcpy(copy.data() + *at, &word, sizeof word);
        std::string path = write("libil2cpp.so", copy);
        FileImage image = FileImage::read(path);
        ASSERT_TRUE(image.ok()) << image.error();
        LibraryFindings findings = emberline::doctor::examineLibrary(image);
        if (patch.failingStep == 0) {
            EXPECT_TRUE(findings.ok()) << patch.what << ": " << findings.reason;
            continue;
        }
        ASSERT_TRUE(findings.failedStep) << patch.what;
        EXPECT_EQ(*findings.failedStep, patch.failingStep) << patch.what;
        EXPECT_TRUE(findings.reason.starts_with("no leading branch: "))
            << patch.what << ": " << findings.reason;
        EXPECT_NE(findings.reason.find(patch.reasonPart), std::string::npos)
            << patch.what << ": " << findings.reason;
        for (const EntryFinding& finding : findings.entries)
            EXPECT_EQ(finding.offset.has_value(), emberline::binding::discoveredEntryStep(finding.entry) != 3)
                << patch.what << ": " << emberline::binding::discoveredEntryName(finding.entry);
        EXPECT_EQ(runDoctor({path}).status, 1) << patch.what;
    }
}

// An export the library lacks stops the step before anything is decoded.
TEST_F(DoctorTest, AMissingExportStopsItsStep) {
    std::vector<uint8_t> copy = readBytes(libraryPath("il2cpp"));
    // Renaming the name in the dynamic string table takes the export away.
    const std::string name = "il2cpp_type_get_assembly_qualified_name";
    bool renamed = false;
    for (size_t i = 0; i + name.size() < copy.size(); ++i) {
        if (std::memcmp(copy.data() + i, name.c_str(), name.size() + 1) == 0) {
            copy[i + 7] = 'X'; // il2cpp_Xype_...
            renamed = true;
        }
    }
    ASSERT_TRUE(renamed);
    FileImage image = FileImage::read(write("libil2cpp.so", copy));
    ASSERT_TRUE(image.ok()) << image.error();
    LibraryFindings findings = emberline::doctor::examineLibrary(image);
    ASSERT_TRUE(findings.failedStep);
    EXPECT_EQ(*findings.failedStep, 5);
    EXPECT_EQ(findings.reason, "the library does not export " + name);
    for (const EntryFinding& finding : findings.entries)
        EXPECT_EQ(finding.offset.has_value(), finding.entry != DiscoveredEntry::Type_GetName)
            << emberline::binding::discoveredEntryName(finding.entry);
}

// ---------------------------------------------------------------------------
// Files that are no AArch64 library

TEST_F(DoctorTest, AFileThatIsNoAarch64LibraryGetsOneMessageAndStatusTwo) {
    // The stand-in with headers that point past the end of the file.
    std::vector<uint8_t> library = readBytes(libraryPath("il2cpp"));
    Elf64_Ehdr header;
    std::memcpy(&header, library.data(), sizeof header);
    std::vector<uint8_t> programHeadersOutside = library, segmentOutside = library, sectionsOutside = library;
    reinterpret_cast<Elf64_Ehdr*>(programHeadersOutside.data())->e_phoff = library.size() - 8;
    reinterpret_cast<Elf64_Ehdr*>(sectionsOutside.data())->e_shnum = 0xFFFF;
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        auto* segment =
            reinterpret_cast<Elf64_Phdr*>(segmentOutside.data() + header.e_phoff + i * header.e_phentsize);
        if (segment->p_type == PT_LOAD) segment->p_filesz = segment->p_memsz = library.size();
    }

    struct Case {
        const char* what;
        std::string path;
        const char* message; // the end of the one line on standard error
    };
    const Case cases[] = {
        {"an empty file", write("empty.so", {}), " is not an ELF file\n"},
        {"a text file", write("notes.so", std::vector<uint8_t>(400, 'x')), " is not an ELF file\n"},
        {"a truncated ELF header",
         write("cut.so", {0x7f, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}),
         ": the ELF header is cut short\n"},
        {"program headers past the end", write("ph.so", programHeadersOutside),
         ": the program headers lie outside the file\n"},
        {"a segment past the end", write("segment.so", segmentOutside),
         ": a load segment lies outside the file\n"},
        {"section headers past the end", write("sections.so", sectionsOutside),
         ": the section headers lie outside the file\n"},
        {"an x86-64 library", filePath("libx86-64.so"), " is an ELF file for x86-64, not AArch64\n"},
        {"an AArch64 program", filePath("aarch64-program"),
         " is an AArch64 ELF file but not a shared library\n"},
        {"no file", work_ + "/missing.so", ": No such file or directory\n"},
        {"a folder", work_, ": not a regular file\n"},
    };
    for (const Case& c : cases) {
        for (bool json : {false, true}) {
            DoctorRun run = json ? runDoctor({"--json", c.path}) : runDoctor({c.path});
            EXPECT_EQ(run.status, 2) << c.what;
            EXPECT_EQ(run.out, "") << c.what;
            EXPECT_TRUE(run.err.starts_with("emberline-doctor: ")) << c.what << ": " << run.err;
            EXPECT_TRUE(run.err.ends_with(c.message)) << c.what << ": " << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        }
    }
}

TEST_F(DoctorTest, ABadCommandLineGetsStatusTwo) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--frobnicate", libraryPath("il2cpp")}, {"a", "b", "c"}}) {
        DoctorRun run = runDoctor(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    }
    DoctorRun help = runDoctor({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(
        help.out.starts_with("Usage: emberline-doctor [--json] [--verbose] LIBIL2CPP [GLOBAL_METADATA]\n"));
}

// ---------------------------------------------------------------------------
// Metadata files

// The stand-in's metadata as the game writes it; without the stand-in, a
// small block of the same layout: the header, a string section and three type
// definitions.
std::vector<uint8_t> goodMetadata() {
#ifdef EMBERLINE_DOCTOR_METADATA
    return readBytes(EMBERLINE_DOCTOR_METADATA);
#else
    Il2CppGlobalMetadataHeader header{};
    header.sanity = static_cast<int32_t>(IL2CPP_GLOBAL_METADATA_SANITY);
    header.version = IL2CPP_GLOBAL_METADATA_VERSION;
    std::vector<uint8_t> block(sizeof header + 16 + 3 * IL2CPP_TYPE_DEFINITION_SIZE, 0);
    int32_t end = static_cast<int32_t>(block.size());
    for (const Il2CppGlobalMetadataSection& section : kIl2CppGlobalMetadataSections)
        std::memcpy(reinterpret_cast<uint8_t*>(&header) + section.offsetField, &end, sizeof end);
    header.stringOffset = sizeof header;
    header.stringCount = 16;
    header.typeDefinitionsOffset = sizeof header + 16;
    header.typeDefinitionsCount = 3 * IL2CPP_TYPE_DEFINITION_SIZE;
    std::memcpy(block.data(), &header, sizeof header);
    return block;
#endif
}

void setHeaderWord(std::vector<uint8_t>& block, size_t offset, int32_t value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}
int32_t headerWord(const std::vector<uint8_t>& block, size_t offset) {
    int32_t value;
    std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

TEST_F(DoctorTest, TheStandInsMetadataFits) {
    std::vector<uint8_t> block = goodMetadata();
    std::string path = write("global-metadata.dat", block);
    DoctorRun run = runDoctor({"--json", libraryPath("il2cpp"), path});
    EXPECT_EQ(run.status, 0) << run.out;
    rapidjson::Document json = parseJson(run.out);
    ASSERT_TRUE(json.IsObject());
    EXPECT_TRUE(json["ok"].GetBool());
    ASSERT_TRUE(json["metadata"].IsObject());
    EXPECT_EQ(json["metadata"]["sanity"].GetUint(), 0xFAB11BAFu);
    EXPECT_EQ(json["metadata"]["version"].GetInt(), 24);
    EXPECT_EQ(json["metadata"]["problems"].Size(), 0u);

    DoctorRun text = runDoctor({libraryPath("il2cpp"), path});
    int32_t definitions = headerWord(block, offsetof(Il2CppGlobalMetadataHeader, typeDefinitionsCount)) /
                          IL2CPP_TYPE_DEFINITION_SIZE;
    EXPECT_NE(text.out.find(path + ": sanity FAB11BAF, version 24, " + std::to_string(definitions) +
                            " type definitions\n"),
              std::string::npos)
        << text.out;
}

TEST_F(DoctorTest, MetadataThatWouldBeMisreadIsNamed) {
    const std::vector<uint8_t> good = goodMetadata();
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        const char* problem; // the start of the one problem expected
    };
    std::vector<Case> cases;
    cases.push_back({"another version", good, "version 27: the mod's record layout is for version 24"});
    setHeaderWord(cases.back().block, offsetof(Il2CppGlobalMetadataHeader, version), 27);
    // The last section of the file cut off at its end.
    cases.push_back({"a truncated section", good, "the "});
    cases.back().block.resize(good.size() - 4);
    cases.push_back({"a section past the end", good, "the string section (offset "});
    setHeaderWord(cases.back().block, offsetof(Il2CppGlobalMetadataHeader, stringOffset),
                  static_cast<int32_t>(good.size()));
    cases.push_back({"type definitions that are not whole records", good, "the type definitions take "});
    int32_t definitions = headerWord(good, offsetof(Il2CppGlobalMetadataHeader, typeDefinitionsCount));
    setHeaderWord(cases.back().block, offsetof(Il2CppGlobalMetadataHeader, typeDefinitionsCount),
                  definitions - 4);

    for (const Case& c : cases) {
        std::string path = write("global-metadata.dat", c.block);
        DoctorRun run = runDoctor({"--json", libraryPath("il2cpp"), path});
        EXPECT_EQ(run.status, 1) << c.what;
        rapidjson::Document json = parseJson(run.out);
        ASSERT_TRUE(json.IsObject()) << c.what;
        EXPECT_FALSE(json["ok"].GetBool()) << c.what;
        EXPECT_TRUE(json["failed"].IsNull()) << c.what << ": the library is fine";
        const rapidjson::Value& problems = json["metadata"]["problems"];
        ASSERT_GE(problems.Size(), 1u) << c.what;
        EXPECT_TRUE(std::string(problems[0].GetString()).starts_with(c.problem))
            << c.what << ": " << problems[0].GetString();
        DoctorRun text = runDoctor({libraryPath("il2cpp"), path});
        EXPECT_NE(text.out.find("The mod would misread this game's metadata."), std::string::npos) << c.what;
    }
}

TEST_F(DoctorTest, AFileThatIsNoMetadataGetsOneMessageAndStatusTwo) {
    std::vector<uint8_t> shorter = goodMetadata();
    shorter.resize(sizeof(Il2CppGlobalMetadataHeader) - 1);
    std::vector<uint8_t> text(4096, 'x');
    std::vector<uint8_t> wrongSanity = goodMetadata();
    setHeaderWord(wrongSanity, offsetof(Il2CppGlobalMetadataHeader, sanity), 0x12345678);
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        std::string message; // after the path
    };
    const Case cases[] = {
        {"a file shorter than the header", shorter,
         " is not a global-metadata file: 271 bytes, fewer than its 272-byte header\n"},
        {"a text file", text,
         " is not a global-metadata file: its sanity word is 78787878, not FAB11BAF (encrypted, or of "
         "another "
         "format)\n"},
        {"a wrong sanity word", wrongSanity,
         " is not a global-metadata file: its sanity word is 12345678, not FAB11BAF (encrypted, or of "
         "another "
         "format)\n"},
    };
    for (const Case& c : cases) {
        std::string path = write("global-metadata.dat", c.block);
        for (bool json : {false, true}) {
            std::vector<std::string> arguments = {libraryPath("il2cpp"), path};
            if (json) arguments.insert(arguments.begin(), "--json");
            DoctorRun run = runDoctor(arguments);
            EXPECT_EQ(run.status, 2) << c.what;
            EXPECT_EQ(run.out, "") << c.what << ": no section lines";
            EXPECT_EQ(run.err, "emberline-doctor: " + path + c.message) << c.what;
        }
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Files the doctor must read as the loader does, and files that would make a
// careless reader fault, read too much or print broken JSON

std::vector<Elf64_Shdr> sectionHeaders(const std::vector<uint8_t>& bytes) {
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (uint16_t i = 0; i < header.e_shnum; ++i)
        std::memcpy(&sections[i], bytes.data() + header.e_shoff + i * header.e_shentsize, sizeof(Elf64_Shdr));
    return sections;
}

// The file offset of the dynamic symbol table's entry for `name`.
std::optional<size_t> dynamicSymbolAt(const std::vector<uint8_t>& bytes, const std::string& name) {
    std::vector<Elf64_Shdr> sections = sectionHeaders(bytes);
    for (const Elf64_Shdr& table : sections) {
        if (table.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr& strings = sections[table.sh_link];
        for (size_t at = table.sh_offset; at + sizeof(Elf64_Sym) <= table.sh_offset + table.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, bytes.data() + at, sizeof symbol);
            if (name == reinterpret_cast<const char*>(bytes.data() + strings.sh_offset + symbol.st_name))
                return at;
        }
    }
    return std::nullopt;
}

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    return word;
}

TEST_F(DoctorTest, ReadsTheExportsAsTheLoaderDoes) {
    RuntimeSymbols symbols = RuntimeSymbols::read(filePath("il2cpp.symbols"));
    std::vector<uint8_t> original = readBytes(libraryPath("il2cpp"));

    // No section headers at all: the dynamic segment still gives the exports.
    std::vector<uint8_t> noSections = original;
    auto* header = reinterpret_cast<Elf64_Ehdr*>(noSections.data());
    header->e_shoff = 0;
    header->e_shnum = 0;
    header->e_shstrndx = 0;
    DoctorRun run = runDoctor({"--json", write("no-sections.so", noSections)});
    EXPECT_EQ(run.status, 0) << run.out;
    rapidjson::Document json = parseJson(run.out);
    ASSERT_TRUE(json.IsObject());
    for (const rapidjson::Value& entry : json["entries"].GetArray()) {
        auto entryId = std::find_if(std::begin(kEntries), std::end(kEntries), [&](DiscoveredEntry e) {
            return std::strcmp(emberline::binding::discoveredEntryName(e), entry["entry"].GetString()) == 0;
        });
        ASSERT_NE(entryId, std::end(kEntries));
        auto symbol = symbols.find(expectedSymbol(*entryId));
        ASSERT_TRUE(symbol);
        ASSERT_TRUE(entry["offset"].IsUint64()) << entry["entry"].GetString();
        EXPECT_EQ(entry["offset"].GetUint64(), symbol->address) << entry["entry"].GetString();
    }

    // A .dynsym section that lists less than the dynamic segment: the
    // segment's exports are taken, and the report says the two disagree.
    std::vector<uint8_t> shortened = original;
    Elf64_Ehdr elf;
    std::memcpy(&elf, original.data(), sizeof elf);
    std::vector<Elf64_Shdr> sections = sectionHeaders(original);
    bool changed = false;
    for (size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        auto* table = reinterpret_cast<Elf64_Shdr*>(shortened.data() + elf.e_shoff + i * elf.e_shentsize);
        table->sh_size = 2 * sizeof(Elf64_Sym);
        changed = true;
    }
    ASSERT_TRUE(changed);
    run = runDoctor({write("shortened.so", shortened)});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(
        run.out.find("  note: the section headers' .dynsym does not list the exports the dynamic segment "
                     "gives"),
        std::string::npos)
        << run.out;
}

TEST_F(DoctorTest, AddressesThatAreMisalignedOrOutsideTheImageFailTheirStep) {
    RuntimeSymbols symbols = RuntimeSymbols::read(filePath("il2cpp.symbols"));
    std::vector<uint8_t> original = readBytes(libraryPath("il2cpp"));

    // An export two bytes off its code.
    std::vector<uint8_t> misalignedExport = original;
    std::optional<size_t> symbol = dynamicSymbolAt(original, "il2cpp_array_new_specific");
    ASSERT_TRUE(symbol);
    reinterpret_cast<Elf64_Sym*>(misalignedExport.data() + *symbol)->st_value += 2;

    // The jump table's address one byte on (the ADD that completes it).
    std::vector<uint8_t> misalignedTable = original;
    auto fromType = symbols.find("Class_FromIl2CppType");
    ASSERT_TRUE(fromType);
    std::optional<size_t> code = fileOffsetOf(original, fromType->address);
    ASSERT_TRUE(code);
    bool patched = false;
    for (size_t at = *code; at < *code + 64 && !patched; at += 4) {
        uint32_t word = wordAt(original, at);
        if ((word & 0xFF800000u) == 0x91000000u) { // ADD Xd, Xn, #imm
            word += 1u << 10;
            std::memcpy(misalignedTable.data() + at, &word, sizeof word);
            patched = true;
        }
    }
    ASSERT_TRUE(patched);

    // The export's branch sent 128 MiB on, far past the image.
    std::vector<uint8_t> farBranch = original;
    auto thunk = symbols.find("il2cpp_class_from_il2cpp_type");
    ASSERT_TRUE(thunk);
    std::optional<size_t> thunkCode = fileOffsetOf(original, thunk->address);
    ASSERT_TRUE(thunkCode);
    uint32_t far = 0x14000000u | 0x01FFFFFFu; // B +128 MiB - 4
    std::memcpy(farBranch.data() + *thunkCode, &far, sizeof far);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int step;
    };
    const Case cases[] = {
        {"a misaligned export", misalignedExport, 1},
        {"a misaligned table", misalignedTable, 6},
        {"a target 128 MiB past the image", farBranch, 6},
    };
    for (const Case& c : cases) {
        DoctorRun run = runDoctor({"--json", write("patched.so", c.bytes)});
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.out;
        rapidjson::Document json = parseJson(run.out);
        ASSERT_TRUE(json.IsObject()) << c.what;
        EXPECT_FALSE(json["ok"].GetBool()) << c.what;
        bool failed = false;
        for (const rapidjson::Value& failure : json["failures"].GetArray())
            failed = failed || failure["step"].GetInt() == c.step;
        EXPECT_TRUE(failed) << c.what << ": " << run.out;
    }
}

TEST_F(DoctorTest, HugeClaimsAnswerWithAMessage) {
    // A writable segment claiming 2 GiB of zero fill.
    std::vector<uint8_t> library = readBytes(libraryPath("il2cpp"));
    Elf64_Ehdr header;
    std::memcpy(&header, library.data(), sizeof header);
    bool claimed = false;
    for (uint16_t i = 0; i < header.e_phnum && !claimed; ++i) {
        auto* segment =
            reinterpret_cast<Elf64_Phdr*>(library.data() + header.e_phoff + i * header.e_phentsize);
        if (segment->p_type == PT_LOAD && (segment->p_flags & PF_W)) {
            segment->p_memsz = segment->p_filesz + (uint64_t{2} << 30);
            claimed = true;
        }
    }
    ASSERT_TRUE(claimed);
    std::string path = write("zero-fill.so", library);
    DoctorRun run = runDoctor({path});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(": a load segment claims 2147483648 bytes of zero fill"), std::string::npos)
        << run.err;

    // An 8 GiB metadata file (sparse): only its header is looked at.
    std::string metadata = write("global-metadata.dat", goodMetadata());
    fs::resize_file(metadata, uint64_t{8} << 30);
    run = runDoctor({"--json", libraryPath("il2cpp"), metadata});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    rapidjson::Document json = parseJson(run.out);
    ASSERT_TRUE(json.IsObject());
    EXPECT_EQ(json["metadata"]["problems"].Size(), 0u);
}

TEST_F(DoctorTest, JsonStaysValidForSymbolNamesThatAreNotUtf8) {
    std::vector<uint8_t> library = readBytes(libraryPath("il2cpp"));
    // "Class_Init" in the full symbol table's strings, its first byte made 0xFF.
    std::vector<Elf64_Shdr> sections = sectionHeaders(library);
    bool changed = false;
    for (const Elf64_Shdr& table : sections) {
        if (table.sh_type != SHT_SYMTAB) continue;
        const Elf64_Shdr& strings = sections[table.sh_link];
        for (size_t at = strings.sh_offset; at + 11 <= strings.sh_offset + strings.sh_size; ++at)
            if (std::memcmp(library.data() + at, "\0Class_Init\0", 12) == 0) {
                library[at + 1] = 0xFF;
                changed = true;
            }
    }
    ASSERT_TRUE(changed);
    DoctorRun run = runDoctor({"--json", write("names.so", library)});
    EXPECT_EQ(run.status, 0) << run.out;
    rapidjson::Document json = parseJson(run.out);
    ASSERT_TRUE(json.IsObject());
    EXPECT_STREQ(json["entries"][0]["symbol"].GetString(), "\\xFFlass_Init");
}

} // namespace
