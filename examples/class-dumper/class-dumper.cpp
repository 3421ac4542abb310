// An example mod: from its `load` it dumps every class of the game whose name
// begins with a prefix to the log, as its own settings file
// (mod_cfgs/class-dumper.json) says:
//     {"ClassPrefix": "Game", "DumpParents": false}
// A missing or mistyped setting gets its default, and the file is rewritten.

#include <string>

#include "configuration.hpp"
#include "export.hpp"
#include "il2cpp-utils.hpp"
#include "logging.hpp"

namespace {

// The setting `key` when it has the right type, else `fallback` put in its place.
const rapidjson::Value& setting(const char* key, rapidjson::Value fallback,
                                bool (rapidjson::Value::*valid)() const) {
    rapidjson::Document& config = Configuration::config;
    if (config.HasMember(key) && (config[key].*valid)()) return config[key];
    // Named in the log; a value of the wrong type is kept in class-dumper.json.bad.
    Configuration::Repair(key,
                          config.HasMember(key) ? "has the wrong type: its default is used"
                                                : "is missing: its default is used",
                          config.HasMember(key));
    config.EraseMember(key);
    config.AddMember(rapidjson::StringRef(key), fallback, config.GetAllocator());
    Configuration::Write();
    return config[key];
}

} // namespace

extern "C" EMBERLINE_EXPORT void load() {
    Configuration::Load();
    std::string prefix =
        setting("ClassPrefix", rapidjson::Value("Game"), &rapidjson::Value::IsString).GetString();
    bool parents = setting("DumpParents", rapidjson::Value(false), &rapidjson::Value::IsBool).GetBool();
    LOG_INFO("Class dumper: the classes whose names begin with \"%s\"%s", prefix.c_str(),
             parents ? ", with their parents" : "");
    il2cpp_utils::LogClasses(prefix, parents);
}
