#include "output-paths.hpp"

#include <filesystem>
#include <system_error>

#include "configuration.hpp"
#include "device-paths.hpp"

namespace emberline::sim {

namespace {

namespace fs = std::filesystem;

// Where writing `path` lands: links and "." and ".." resolved as far as the
// path exists (a link whose target is missing is itself replaced).
fs::path landing(const fs::path& path) {
    std::error_code ignored;
    return fs::weakly_canonical(fs::absolute(path, ignored), ignored);
}

bool inside(const fs::path& path, const fs::path& folder) {
    for (fs::path parent = path.parent_path(); !parent.empty(); parent = parent.parent_path()) {
        if (parent == folder) return true;
        if (parent == parent.parent_path()) break;
    }
    return false;
}

} // namespace

std::optional<OutputRefusal> refuseOutput(const std::string& path, const char* what,
                                          const std::string& deviceRoot, const std::string& scriptPath) {
    const std::string named = std::string("the ") + what + " '" + path + "'";
    fs::path written = landing(path);
    fs::path root = landing(deviceRoot);
    fs::path settings = landing(fs::path(root.string() + device::kConfigDir).parent_path());
    if (inside(written, settings))
        return OutputRefusal{2, named + " is in the mods' settings folder " + settings.string()};
    fs::path runtime = landing(root.string() + device::kRuntimeLibraryPath);
    if (written == runtime)
        return OutputRefusal{2, named + " is the device's runtime library " + runtime.string()};
    if (!scriptPath.empty() && scriptPath != "-" && written == landing(scriptPath))
        return OutputRefusal{2, named + " is the script"};
    if (!canreplacefile(path.c_str()))
        return OutputRefusal{1,
                             "cannot write " + named +
                                 ": it must be a regular file that may be written, or a new one in a folder "
                                 "that may be written"};
    return std::nullopt;
}

} // namespace emberline::sim
