#include "settings/settings.h"

#include "buildconfig.h"
#include "settings/inifile.h"


namespace korvex {

std::string defaultKorvexAddress() {
    return build::kDefaultChatHost;
}
std::string defaultMetaServerAddress() {
    return build::kDefaultMetaServerHost;
}

std::string randomDefaultNick(std::mt19937& random) {
    std::uniform_int_distribution<int> draw(0, 4999);
    return "user" + std::to_string(draw(random) + 1);
}

void loadSettings(const std::string& iniPath, SettingsFields& out, std::mt19937& random,
                  const SettingsKeyBytes& key) {
    namespace k = settingskeys;
    const IniFile ini(iniPath);
    out.korvexAddress = ini.readString(k::kServers, k::kKorvexAdress, defaultKorvexAddress());
    out.korvexPort = ini.readString(k::kServers, k::kKorvexPort, kDefaultKorvexPort);
    out.metaServerAddress =
        ini.readString(k::kServers, k::kMetaServerAdress, defaultMetaServerAddress());
    out.metaServerPort = ini.readString(k::kServers, k::kMetaServerPort, kDefaultMetaServerPort);
    out.accountName = ini.readString(k::kProfile, k::kAccountName, "");
    out.accountPassword =
        decryptStoredValue(ini.readString(k::kProfile, k::kAccountPassword, kDefaultStoredPassword),
                           key.data(), key.size());
    const std::string primaryDefault = randomDefaultNick(random);
    out.nickPrimary = ini.readString(k::kProfile, k::kNickPrimary, primaryDefault);
    const std::string secondaryDefault = randomDefaultNick(random);
    out.nickSecondary = ini.readString(k::kProfile, k::kNickSecondary, secondaryDefault);
    out.encryptionLevel =
        parseSettingsInt(ini.readString(k::kProfile, k::kEncryptionLevel, kDefaultEncryptionLevel))
            .value_or(0);
    out.gameExePath = ini.readString(k::kGame, k::kExePath, "");
}

} // namespace korvex
