#include "settings/settings.h"

#include "buildconfig.h"
#include "settings/inifile.h"

#include <charconv>
#include <limits>

namespace korvex {

std::string DefaultKorvexAdress() {
    return build::kDefaultChatHost;
}
std::string DefaultMetaServerAdress() {
    return build::kDefaultMetaServerHost;
}

std::optional<std::int32_t> ParseSettingsInt(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    // Parse the magnitude wide so that -2147483648 is accepted.
    std::int64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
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
