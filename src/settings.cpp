#include "settings.hpp"

#include <rapidjson/writer.h>

#include <string>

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

// A value as JSON writes it, cut short when long: for messages.
std::string jsonText(const rapidjson::Value& value) {
    constexpr size_t kLongest = 40;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    std::string text(buffer.GetString(), buffer.GetSize());
    return text.size() > kLongest ? text.substr(0, kLongest) + "..." : text;
}

std::string defaultText(const SettingDefinition& setting) {
    rapidjson::Value value;
    if (setting.boolean)
        value.SetBool(setting.booleanDefault);
    else
        value.SetDouble(static_cast<double>(setting.numberDefault));
    return jsonText(value);
}

// Why a value does not do for the setting.
std::string whatIsWrong(const SettingDefinition& setting, const rapidjson::Value& value) {
    std::string text = "is " + jsonText(value);
    if (setting.boolean) return text + ", not true or false";
    if (value.IsNumber() && !value.IsDouble())
        return text + ", an integer (numbers need a fraction or an exponent, such as 1.0)";
    if (value.IsNumber()) return text + ", beyond the range of a float";
    return text + ", not a number";
}

bool isSettingKey(const rapidjson::Value& key) {
    for (const SettingDefinition& setting : kSettingTable)
        if (key == setting.key) return true;
    return false;
}

// Names every setting that the rewritten file will hold otherwise than the
// loaded one, and every key it will drop.
void reportRepairs(const rapidjson::Value& root, SettingFailures failures) {
    if (!root.IsObject()) return;
    for (std::size_t i = 0; i < kSettingCount; ++i) {
        if (!failures[i]) continue;
        const SettingDefinition& setting = kSettingTable[i];
        auto member = root.FindMember(setting.key);
        const std::string fallback = ": its default " + defaultText(setting) + " is used";
        if (member == root.MemberEnd())
            Configuration::Repair(setting.key, "is missing" + fallback, false);
        else
            Configuration::Repair(setting.key, whatIsWrong(setting, member->value) + fallback);
    }
    for (const auto& member : root.GetObject()) {
        if (!member.name.IsString() || isSettingKey(member.name)) continue;
        Configuration::Repair(member.name.GetString(), "is not a setting of this mod: it is left out");
    }
}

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
    if (failures.none())
        LOG_INFO("Emberline: Loaded configuration!");
    else
        reportRepairs(Configuration::config, failures);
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
    // A failed write has said why, with the path, in place of this line.
    if (Configuration::Write()) LOG_INFO("Emberline: Done saving configuration!");
}

SettingFailures SetUpSettings() {
    LOG_INFO("Emberline: Loading configuration...");
    SettingFailures failures = LoadSettingsReportingFailures();
    if (failures.any()) SaveSettings();
    return failures;
}

} // namespace emberline
