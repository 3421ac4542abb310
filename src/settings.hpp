#pragma once
// The mod's eighteen settings: their values in force, their table (key, type,
// default, order in the file), and reading and writing them through the
// configuration document.

#include <rapidjson/document.h>

#include <array>
#include <bitset>
#include <cstddef>

namespace emberline {

// One member per setting, named by its key; the defaults are in kSettingTable.
struct Settings {
    bool Rainbows;
    bool Fadeout;
    float Alpha;
    float DiehpR, DiehpG, DiehpB;
    float LowhpR, LowhpG, LowhpB;
    float MidhpR, MidhpG, MidhpB;
    float HighpR, HighpG, HighpB;
    float DefhpR, DefhpG, DefhpB;

    bool operator==(const Settings&) const = default;
};

// A setting as the file holds it. Exactly one of the two members is set, and
// its type is the setting's JSON type: true/false, or a number written with a
// fraction or an exponent.
struct SettingDefinition {
    const char* key;
    bool Settings::*boolean;
    float Settings::*number;
    bool booleanDefault;
    float numberDefault;
};

constexpr SettingDefinition booleanSetting(const char* key, bool Settings::*member, bool byDefault) {
    return {key, member, nullptr, byDefault, 0.0f};
}
constexpr SettingDefinition numberSetting(const char* key, float Settings::*member, float byDefault) {
    return {key, nullptr, member, false, byDefault};
}

// Every setting, in the order the settings file lists them.
inline constexpr std::array kSettingTable{
    booleanSetting("Rainbows", &Settings::Rainbows, true),
    booleanSetting("Fadeout", &Settings::Fadeout, false),
    numberSetting("Alpha", &Settings::Alpha, 1.0f),
    numberSetting("DiehpR", &Settings::DiehpR, 1.0f),
    numberSetting("DiehpG", &Settings::DiehpG, 0.0f),
    numberSetting("DiehpB", &Settings::DiehpB, 0.0f),
    numberSetting("LowhpR", &Settings::LowhpR, 1.0f),
    numberSetting("LowhpG", &Settings::LowhpG, 0.0f),
    numberSetting("LowhpB", &Settings::LowhpB, 0.0f),
    numberSetting("MidhpR", &Settings::MidhpR, 0.0f),
    numberSetting("MidhpG", &Settings::MidhpG, 1.0f),
    numberSetting("MidhpB", &Settings::MidhpB, 0.0f),
    numberSetting("HighpR", &Settings::HighpR, 0.0f),
    numberSetting("HighpG", &Settings::HighpG, 1.0f),
    numberSetting("HighpB", &Settings::HighpB, 1.0f),
    numberSetting("DefhpR", &Settings::DefhpR, 1.0f),
    numberSetting("DefhpG", &Settings::DefhpG, 1.0f),
    numberSetting("DefhpB", &Settings::DefhpB, 1.0f),
};
inline constexpr std::size_t kSettingCount = kSettingTable.size();

constexpr Settings defaultSettings() {
    Settings defaults{};
    for (const SettingDefinition& setting : kSettingTable) {
        if (setting.boolean) defaults.*setting.boolean = setting.booleanDefault;
        if (setting.number) defaults.*setting.number = setting.numberDefault;
    }
    return defaults;
}
inline constexpr Settings kDefaultSettings = defaultSettings();

// The settings in force: the defaults from library load on, then what
// LoadSettings accepted. Read by the hooks on the game's thread.
extern Settings settings;

// The settings, by their index in kSettingTable, that a read found missing or
// invalid.
using SettingFailures = std::bitset<kSettingCount>;

// Takes every setting that `root` (an object) holds with its type into `into`;
// the others keep their value there. Returns those that failed.
SettingFailures ReadSettings(const rapidjson::Value& root, Settings& into);

// Loads the configuration document and reads the settings in force from it.
// Logs "Emberline: Loaded configuration!" when every setting was valid;
// otherwise names, through Configuration::Repair, each setting that failed
// and why, and each key that is no setting, since the rewrite drops it.
SettingFailures LoadSettingsReportingFailures();
// True when every setting was present with its type.
bool LoadSettings();
// Replaces the whole document with the settings in force and writes it
// (keeping a file that lost a value as emberline.json.bad first). Logs
// "Emberline: Done saving configuration!" only when the file was written;
// otherwise the configuration's error line names the path and the reason.
void SaveSettings();

// The settings part of the mod's start-up: logs "Emberline: Loading
// configuration...", loads the settings and, when any was missing or invalid,
// rewrites the file with the full set. Returns the settings that failed.
SettingFailures SetUpSettings();

} // namespace emberline
