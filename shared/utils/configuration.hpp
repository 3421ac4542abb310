#pragma once
// The per-mod JSON configuration document and its file.
//
// Each mod keeps its settings in one JSON file named after the mod id in the
// game's shared "mod_cfgs" folder. The document lives from library load to
// process exit; after Load, Reload or Write its root is always an object.
// The settings are never lost: Load and Reload tell at warn priority why a
// file that is there gives no settings (not valid JSON, with the parse error
// and where it is; not an object; not a regular file), the mod reports each setting it
// replaces with Repair, and before Write replaces a file that Load could not
// take whole, it keeps the file's bytes beside it as "<file>.bad". A Write
// that fails says so at error priority, with the path and the reason. The
// file helpers below do not log.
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
// Whether the last Load or Reload found a regular file at the path (not one
// Load had to create): when false, every setting is a default.
EMBERLINE_EXPORT extern bool foundFile;

// Loads the file into the document once per process, creating the folder and
// a file holding "{}" when they are missing.
EMBERLINE_EXPORT void Load();
// Reads the file into the document again, whether or not it was loaded. A
// file that gives no settings leaves the document as it was (its line says
// so), except one holding JSON that is no object: then the document is empty.
EMBERLINE_EXPORT void Reload();
// Reports, at warn priority, a setting of the loaded file that the next Write
// does not keep as it was: "Configuration: Repair: <file>: "<key>" <what>",
// such as `"Alpha" is 1, an integer ...: its default 1.0 is used`. When
// `valueLost` (a value of the wrong type, a key that is no setting), the next
// Write first keeps the loaded file as "<file>.bad"; a missing key
// (`valueLost` false) is reported only for a file that gave an object.
EMBERLINE_EXPORT void Repair(const char* key, const std::string& what, bool valueLost = true);
// Writes the document to the file in the writer's pretty form with
// replacefile: the new text replaces the old file only once it is wholly on
// disk, and a file the process may not write is left alone, as is the file
// when the document holds a value JSON cannot show (a NaN or an infinity).
// When the loaded file was not taken whole (see above), its bytes are first
// kept as "<file>.bad", replacing an older copy; when that copy cannot be
// written the file is left as it is. False, after an error line naming the
// file and the reason, when the file was not written.
EMBERLINE_EXPORT bool Write();

} // namespace Configuration

// The configuration file: the "mod_cfgs" folder, the mod id, ".json"; or the
// file setconfigpath gave.
EMBERLINE_EXPORT std::string getconfigpath();
// Where Write keeps a file it could not take whole: the file's path and ".bad".
EMBERLINE_EXPORT std::string getbadconfigpath();
// Makes `path` the configuration file, for a tool that repairs a settings file
// copied off a device; the folder is then not created. "" is the mod's own.
EMBERLINE_EXPORT void setconfigpath(std::string path);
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
