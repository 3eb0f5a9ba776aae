#pragma once
// The settings file Korvex.ini: its keys, their defaults, and reading them into fields.

#include "common/text.h"
#include "settings/storedvalue.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

class IniFile;

inline constexpr std::string_view kSettingsFileName = "Korvex.ini";

// Sections and keys, in the order both readers read them and the dialog writes them.
namespace settingskeys {
inline constexpr std::string_view kServers = "Servers";
inline constexpr std::string_view kProfile = "Profile";
inline constexpr std::string_view kGame = "Game";

inline constexpr std::string_view kKorvexAdress = "Korvex.Adress";
inline constexpr std::string_view kKorvexPort = "Korvex.Port";
inline constexpr std::string_view kMetaServerAdress = "MetaServer.Adress";
inline constexpr std::string_view kMetaServerPort = "MetaServer.Port";
inline constexpr std::string_view kAccountName = "Account.Name";
inline constexpr std::string_view kAccountPassword = "Account.Password";
inline constexpr std::string_view kNickPrimary = "Nick.Primary";
inline constexpr std::string_view kNickSecondary = "Nick.Secondary";
inline constexpr std::string_view kEncryptionLevel = "EncryptionLevel";
inline constexpr std::string_view kNotifications = "Notifications";
inline constexpr std::string_view kExePath = "ExePath";
inline constexpr std::string_view kLaunchWith = "LaunchWith";
} // namespace settingskeys

inline constexpr std::string_view kDefaultKorvexPort = "27097";
inline constexpr std::string_view kDefaultMetaServerPort = "5008";
inline constexpr std::string_view kDefaultStoredPassword = "#"; // the stored form of ""
inline constexpr std::string_view kDefaultEncryptionLevel = "0";

// What the main window keeps of the settings file.
struct SettingsFields {
    std::string korvexAddress;
    std::string korvexPort;
    std::string metaServerAddress;
    std::string metaServerPort;
    std::string accountName;
    std::string accountPassword; // plain text
    std::string nickPrimary;
    std::string nickSecondary;
    std::int32_t encryptionLevel = 0;
    std::string gameExePath;
    std::string launchWith;    // a command line that starts the game; empty: the game by itself
    bool notifications = true; // desktop notifications of chat lines

    bool operator==(const SettingsFields&) const = default;
};

// How a value is kept in the file and shown in the dialog.
enum class SettingKind {
    Text,     // the bytes as they are
    Nick,     // text; a missing key gives a drawn "userN" when loading, "" in the dialog
    Password, // the stored form (encryptedtext) of the plain text
    Number,   // signed 32-bit decimal, 0 when not a number
    Path,     // text in the platform's file name encoding
    Switch,   // "1" on, "0" off; anything else is the default
};

// One setting: where it lives in the file, its default, the field it fills and the
// objectName of the settings dialog widget that edits it.
struct SettingSpec final {
    std::string_view section;
    std::string_view key;
    SettingKind kind;
    std::string_view defaultText;                   // as written in the file
    std::string SettingsFields::*text = nullptr;    // every kind but Number
    std::int32_t SettingsFields::*number = nullptr; // Number
    std::string_view widgetName;
    bool SettingsFields::*flag = nullptr; // Switch
};

// Every setting, in the order the readers read them and the dialog writes them.
const std::vector<SettingSpec>& settingsTable();

// Signed 32-bit decimal: optional sign and digits only; nothing else, nor out of range.
inline std::optional<std::int32_t> parseSettingsInt(std::string_view text) {
    return parseInt32(text);
}

// "user" + a uniform draw of 1..5000.
std::string randomDefaultNick(std::mt19937& random);

// Reads every setting of iniPath into out, with the main window's defaults for absent keys.
// Both nickname defaults are drawn on every call (two draws from random), even when the keys
// are present. The password is decrypted with key.
void loadSettings(const std::string& iniPath, SettingsFields& out, std::mt19937& random,
                  const SettingsKeyBytes& key = kSettingsKey);

// The same from an open file; without random the nickname defaults are empty (the dialog's).
SettingsFields readSettings(const IniFile& ini, const SettingsKeyBytes& key, std::mt19937* random);
// Writes every setting in table order, the password in its stored form; stops at the first
// write that fails and returns false.
bool writeSettings(IniFile& ini, const SettingsFields& fields, const SettingsKeyBytes& key);

} // namespace korvex
