/*
 * Describes every setting once in a table and drives both reading and writing of the settings file
 * from it. Each entry gives a section, key, kind and default, plus a pointer to the SettingsFields
 * member it fills. readSettings and writeSettings walk the table in the same order and switch on
 * the kind to choose the member pointer and the text conversion. Passwords pass through
 * decryptStoredValue and encryptStoredValue with the caller's key, and nicknames can get a
 * randomly drawn default. loadSettings is readSettings over a freshly opened file.
 */
#include "settings/settings.h"

#include "buildconfig.h"
#include "settings/inifile.h"

namespace korvex {

std::string randomDefaultNick(std::mt19937& random) {
    // Draws 0..4999 and adds one below, so names run from "user1" to "user5000"; a draw of 41
    // gives "user42".
    std::uniform_int_distribution<int> draw(0, 4999);
    return "user" + std::to_string(draw(random) + 1);
}

const std::vector<SettingSpec>& settingsTable() {
    namespace k = settingskeys;
    using F = SettingsFields;
    using K = SettingKind;
    // Built once on first call and shared afterwards; entry order is the order of reads and
    // writes. Number entries set only number, Switch entries only flag and the others only text,
    // and each switch below uses just that pointer.
    static const std::vector<SettingSpec> table = {
        {k::kServers, k::kKorvexAdress, K::Text, build::kDefaultChatHost, &F::korvexAddress,
         nullptr, "KorvexAdressEdit"},
        {k::kServers, k::kKorvexPort, K::Text, kDefaultKorvexPort, &F::korvexPort, nullptr,
         "KorvexPortEdit"},
        {k::kServers, k::kMetaServerAdress, K::Text, build::kDefaultMetaServerHost,
         &F::metaServerAddress, nullptr, "MetaServerAdressEdit"},
        {k::kServers, k::kMetaServerPort, K::Text, kDefaultMetaServerPort, &F::metaServerPort,
         nullptr, "MetaServerPortEdit"},
        {k::kProfile, k::kAccountName, K::Text, "", &F::accountName, nullptr, "AccountEdit"},
        {k::kProfile, k::kAccountPassword, K::Password, kDefaultStoredPassword, &F::accountPassword,
         nullptr, "PasswordMaskEdit"},
        {k::kProfile, k::kNickPrimary, K::Nick, "", &F::nickPrimary, nullptr, "NickEdit"},
        {k::kProfile, k::kNickSecondary, K::Nick, "", &F::nickSecondary, nullptr,
         "SecondaryNickEdit"},
        {k::kProfile, k::kEncryptionLevel, K::Number, kDefaultEncryptionLevel, nullptr,
         &F::encryptionLevel, "EncryptionTrackBar"},
        {k::kProfile, k::kNotifications, K::Switch, "1", nullptr, nullptr, "NotificationsCheckBox",
         &F::notifications},
        {k::kGame, k::kExePath, K::Path, "", &F::gameExePath, nullptr, "TrevanePathEdit"},
        {k::kGame, k::kLaunchWith, K::Path, "", &F::launchWith, nullptr, "LaunchWithEdit"},
    };
    return table;
}

SettingsFields readSettings(const IniFile& ini, const SettingsKeyBytes& key, std::mt19937* random) {
    SettingsFields out;
    for (const SettingSpec& spec : settingsTable()) {
        std::string def(spec.defaultText);
        if (spec.kind == SettingKind::Nick && random != nullptr)
            def = randomDefaultNick(*random); // drawn whether or not the key is present
        std::string value = ini.readString(spec.section, spec.key, def);
        switch (spec.kind) {
        case SettingKind::Number:
            // A value that is not a signed 32-bit decimal, such as "abc" or "9999999999", becomes
            // 0 rather than the table default.
            out.*spec.number = parseSettingsInt(value).value_or(0);
            break;
        case SettingKind::Switch:
            // Only "0" and "1" are taken literally; anything else, such as "yes" or "", falls back
            // to the table default, which for Notifications is on.
            out.*spec.flag = value == "0" || value == "1" ? value == "1" : spec.defaultText == "1";
            break;
        case SettingKind::Password:
            out.*spec.text = decryptStoredValue(value, key.data(), key.size());
            break;
        case SettingKind::Text:
        case SettingKind::Nick:
        case SettingKind::Path:
            out.*spec.text = std::move(value);
            break;
        }
    }
    return out;
}

bool writeSettings(IniFile& ini, const SettingsFields& fields, const SettingsKeyBytes& key) {
    for (const SettingSpec& spec : settingsTable()) {
        std::string value;
        switch (spec.kind) {
        case SettingKind::Number:
            value = std::to_string(fields.*spec.number);
            break;
        case SettingKind::Switch:
            value = fields.*spec.flag ? "1" : "0";
            break;
        case SettingKind::Password:
            value = encryptStoredValue(fields.*spec.text, key.data(), key.size());
            break;
        case SettingKind::Text:
        case SettingKind::Nick:
        case SettingKind::Path:
            value = fields.*spec.text;
            break;
        }
        // A failed write ends the walk; keys already written stay in the file.
        if (!ini.writeString(spec.section, spec.key, value))
            return false;
    }
    return true;
}

void loadSettings(const std::string& iniPath, SettingsFields& out, std::mt19937& random,
                  const SettingsKeyBytes& key) {
    out = readSettings(IniFile(iniPath), key, &random);
}

} // namespace korvex
