#pragma once
// The per-mod JSON configuration document and its file.
//
// Each mod keeps its settings in one JSON file named after the mod id in the
// game's shared "mod_cfgs" folder. The document lives from library load to
// process exit; after Load, Reload or Write its root is always an object.
// Nothing here logs: failures show only as the bool and null results of the
// file and parsing functions.
//
// Only regular files are read and written. Anything else at a path (a FIFO, a
// device, a directory, or a link to one) reads as unreadable and is never
// written, and nothing is opened in a way that waits: a FIFO without a writer
// cannot hold up the game's start.

#include <rapidjson/document.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "export.hpp"

namespace Configuration {

// The mod's configuration; its root is null until the first Load.
EMBERLINE_EXPORT extern rapidjson::Document config;
// True once Load or Reload has run; Load does nothing afterwards.
EMBERLINE_EXPORT extern bool readJson;

// Loads the file into the document once per process, creating the folder and
// a file holding "{}" when they are missing.
EMBERLINE_EXPORT void Load();
// Reads the file into the document again, whether or not it was loaded.
EMBERLINE_EXPORT void Reload();
// Writes the document to the file in the writer's pretty form with
// replacefile: the new text replaces the old file only once it is wholly on
// disk, and a file the process may not write is left alone, as is the file
// when the document holds a value JSON cannot show (a NaN or an infinity).
// Failures are silent.
EMBERLINE_EXPORT void Write();

} // namespace Configuration

// The configuration file: the "mod_cfgs" folder, the mod id, ".json".
EMBERLINE_EXPORT std::string getconfigpath();
// Parses a whole file into `document`; false (document unchanged) when the file
// is missing, unreadable, not a regular file or not strict JSON.
EMBERLINE_EXPORT bool parsejsonfile(rapidjson::Document& document, std::string filename);
// Parses exactly the given characters into `document`, in situ on a copy kept in
// the document's own allocator, so string values stay valid as long as it does.
EMBERLINE_EXPORT bool parsejson(rapidjson::Document& document, std::string_view text);

// The path can be both read and written by this process.
EMBERLINE_EXPORT bool fileexists(const char* filename);
// The path exists and its mode has the directory bit (S_IFDIR); only that bit
// is looked at.
EMBERLINE_EXPORT bool direxists(const char* filename);
// The whole regular file in a buffer from malloc, followed by a terminating
// zero; null when it cannot be opened, is not a regular file (a directory, a
// pipe, a device), cannot be allocated or fails to read. The caller frees it.
EMBERLINE_EXPORT char* readfile(const char* filename);
// Creates or truncates the regular file and writes the text without its
// terminating zero; false only when the file cannot be opened or is not a
// regular file.
EMBERLINE_EXPORT bool writefile(const char* filename, const char* text);
// Replaces the regular file `filename`, or creates it, so that it holds either
// its old text or the whole of `text`, never a part: the text goes to a new
// file beside it (beside the file a link points at, for a link) that is synced
// and renamed over it; the new file keeps the old one's permissions. False,
// with nothing changed, when the path is not a regular file, is one the
// process may not write, or any step fails.
EMBERLINE_EXPORT bool replacefile(const char* filename, std::string_view text);
// Whether replacefile may replace or create `filename`: a regular file the
// process may write, or a missing one, in a folder where it may create files.
// Nothing is written.
EMBERLINE_EXPORT bool canreplacefile(const char* filename);
// Whether `filename` names the configuration file: the same file when both
// exist, otherwise the same path once links, "." and ".." are resolved as far
// as the path exists.
EMBERLINE_EXPORT bool isconfigfile(const char* filename);
// Removes an accessible file; false when `fileexists` is false or removal fails.
EMBERLINE_EXPORT bool deletefile(const char* filename);
