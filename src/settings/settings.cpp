#include "settings/settings.h"

#include "buildconfig.h"
#include "settings/inifile.h"


namespace korvex {

std::string DefaultKorvexAdress() {
    return build::kDefaultChatHost;
}
std::string DefaultMetaServerAdress() {
    return build::kDefaultMetaServerHost;
}

std::string RandomDefaultNick(std::mt19937& random) {
    std::uniform_int_distribution<int> draw(0, 4999);
    return "user" + std::to_string(draw(random) + 1);
}

void LoadSettings(const std::string& iniPath, SettingsFields& out, std::mt19937& random,
                  const SettingsKeyBytes& key) {
    namespace k = settingskeys;
    const IniFile ini(iniPath);
    out.KorvexAdress = ini.ReadString(k::kServers, k::kKorvexAdress, DefaultKorvexAdress());
    out.KorvexPort = ini.ReadString(k::kServers, k::kKorvexPort, kDefaultKorvexPort);
    out.MetaServerAdress =
        ini.ReadString(k::kServers, k::kMetaServerAdress, DefaultMetaServerAdress());
    out.MetaServerPort = ini.ReadString(k::kServers, k::kMetaServerPort, kDefaultMetaServerPort);
    out.AccountName = ini.ReadString(k::kProfile, k::kAccountName, "");
    out.AccountPassword =
        DecryptStoredValue(ini.ReadString(k::kProfile, k::kAccountPassword, kDefaultStoredPassword),
                           key.data(), key.size());
    const std::string primaryDefault = RandomDefaultNick(random);
    out.NickPrimary = ini.ReadString(k::kProfile, k::kNickPrimary, primaryDefault);
    const std::string secondaryDefault = RandomDefaultNick(random);
    out.NickSecondary = ini.ReadString(k::kProfile, k::kNickSecondary, secondaryDefault);
    out.EncryptionLevel =
        ParseSettingsInt(ini.ReadString(k::kProfile, k::kEncryptionLevel, kDefaultEncryptionLevel))
            .value_or(0);
    out.GameExePath = ini.ReadString(k::kGame, k::kExePath, "");
}

} // namespace korvex
