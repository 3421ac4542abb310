#include "settings.hpp"

#include "configuration.hpp"
#include "logging.hpp"

namespace emberline {

namespace {

// Each entry of the table names one member of its own, so reading, writing and
// the defaults all agree on which member a key is.
constexpr bool eachEntryNamesItsOwnMember() {
    for (std::size_t i = 0; i < kSettingCount; ++i) {
        const SettingDefinition& setting = kSettingTable[i];
        if ((setting.boolean == nullptr) == (setting.number == nullptr)) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (setting.boolean && kSettingTable[j].boolean == setting.boolean) return false;
            if (setting.number && kSettingTable[j].number == setting.number) return false;
        }
    }
    return true;
}
static_assert(eachEntryNamesItsOwnMember());

} // namespace

constinit Settings settings = kDefaultSettings;

SettingFailures ReadSettings(const rapidjson::Value& root, Settings& into) {
    SettingFailures failures;
    if (!root.IsObject()) return failures.set();
    for (std::size_t i = 0; i < kSettingCount; ++i) {
        const SettingDefinition& setting = kSettingTable[i];
        // The first of several members with the key counts.
        auto member = root.FindMember(setting.key);
        bool found = member != root.MemberEnd();
        if (setting.boolean && found && member->value.IsBool()) {
            into.*setting.boolean = member->value.GetBool();
        } else if (setting.number && found && member->value.IsFloat()) {
            // A number held as a double (never a plain integer) within the
            // range of a float, rounded to the nearest float.
            into.*setting.number = member->value.GetFloat();
        } else {
            failures.set(i);
        }
    }
    return failures;
}

SettingFailures LoadSettingsReportingFailures() {
    Configuration::Load();
    SettingFailures failures = ReadSettings(Configuration::config, settings);
    if (failures.none()) LOG_INFO("Emberline: Loaded configuration!");
    return failures;
}

bool LoadSettings() { return LoadSettingsReportingFailures().none(); }

void SaveSettings() {
    LOG_INFO("Emberline: Saving configuration...");
    rapidjson::Document& config = Configuration::config;
    config.SetObject();
    auto& allocator = config.GetAllocator();
    for (const SettingDefinition& setting : kSettingTable) {
        rapidjson::Value value;
        if (setting.boolean) {
            value.SetBool(settings.*setting.boolean);
        } else {
            value.SetDouble(static_cast<double>(settings.*setting.number));
        }
        config.AddMember(rapidjson::StringRef(setting.key), value, allocator);
    }
    Configuration::Write();
    LOG_INFO("Emberline: Done saving configuration!");
}

SettingFailures SetUpSettings() {
    LOG_INFO("Emberline: Loading configuration...");
    SettingFailures failures = LoadSettingsReportingFailures();
    if (failures.any()) SaveSettings();
    return failures;
}

} // namespace emberline
