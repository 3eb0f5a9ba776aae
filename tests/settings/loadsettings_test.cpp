/*
 * Tests settings loading and saving on top of IniFile. loadSettings fills every SettingsFields
 * member from Korvex.ini, falling back to built-in defaults and to nicks drawn from the caller's
 * random engine. readSettings without an engine leaves missing nicks empty for the dialog.
 * writeSettings stores fields so that they read back equal, with the password encrypted. The file
 * also checks the shape of settingsTable and the strict integer parser parseSettingsInt.
 */
#include "settings/inifile.h"
#include "settings/settings.h"
#include "testfiles.h"

#include "buildconfig.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <set>

namespace korvex {

// Lets gtest print a whole SettingsFields when an equality check fails; it sits in the korvex
// namespace beside the type so that argument-dependent lookup finds it.
void PrintTo(const SettingsFields& f, std::ostream* os) {
    *os << "{" << f.korvexAddress << ", " << f.korvexPort << ", " << f.metaServerAddress << ", "
        << f.metaServerPort << ", " << f.accountName << ", " << f.accountPassword << ", "
        << f.nickPrimary << ", " << f.nickSecondary << ", " << f.encryptionLevel << ", "
        << f.gameExePath << ", " << f.launchWith << "}";
}

namespace {

using testing::writeBytes;

class LoadSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::string iniPath() const { return m_dir.path().toStdString() + "/Korvex.ini"; }

    // Loads through the engine the caller passes, so a test can replay the same draws with an
    // equally seeded engine.
    SettingsFields load(std::mt19937& random) const {
        SettingsFields fields;
        fields.encryptionLevel = -99; // every field must be overwritten
        fields.gameExePath = "stale";
        fields.launchWith = "stale";
        loadSettings(iniPath(), fields, random);
        return fields;
    }

    QTemporaryDir m_dir;
};

TEST_F(LoadSettingsTest, NoFileGivesTheDefaults) {
    std::mt19937 random(7);
    const SettingsFields fields = load(random);

    // Each default nick must be "user" followed by a number from 1 to 5000 with no leading zero,
    // for example "user42".
    for (const std::string& nick : {fields.nickPrimary, fields.nickSecondary}) {
        SCOPED_TRACE(nick);
        // rfind starting at position 0 can only match at the front, so this is a prefix test.
        ASSERT_EQ(nick.rfind("user", 0), 0u);
        const std::string number = nick.substr(4);
        ASSERT_FALSE(number.empty());
        EXPECT_NE(number.front(), '0');
        const std::optional<std::int32_t> n = parseSettingsInt(number);
        ASSERT_TRUE(n.has_value());
        EXPECT_GE(*n, 1);
        EXPECT_LE(*n, 5000);
    }

    // The nicks are copied from the result because they are random; every other field must equal a
    // default-built value plus the four server defaults.
    SettingsFields expected;
    expected.korvexAddress = build::kDefaultChatHost;
    expected.korvexPort = "27097";
    expected.metaServerAddress = build::kDefaultMetaServerHost;
    expected.metaServerPort = "5008";
    expected.nickPrimary = fields.nickPrimary;
    expected.nickSecondary = fields.nickSecondary;
    EXPECT_EQ(fields, expected);
}

TEST_F(LoadSettingsTest, NickDefaultsAreTwoDrawsOnEveryCall) {
    std::mt19937 random(12345);
    std::mt19937 replay(12345);
    const SettingsFields first = load(random);
    // Replaying the same seed shows that each load draws the primary nick first and the secondary
    // nick second.
    EXPECT_EQ(first.nickPrimary, randomDefaultNick(replay));
    EXPECT_EQ(first.nickSecondary, randomDefaultNick(replay));

    // Present keys still cost their draws.
    writeBytes(iniPath(), "[Profile]\nNick.Primary=a\nNick.Secondary=b\n");
    const SettingsFields second = load(random);
    EXPECT_EQ(second.nickPrimary, "a");
    EXPECT_EQ(second.nickSecondary, "b");
    randomDefaultNick(replay);
    randomDefaultNick(replay);
    // Equal engine states after two more replay draws show that loading still drew twice, even
    // though both nicks were present.
    EXPECT_EQ(random, replay);

    // Differently seeded runs draw different names.
    std::mt19937 otherRun(54321);
    const SettingsFields third = load(otherRun);
    // Seed 54321 must give a different nick pair from the 12345 run above.
    EXPECT_NE(std::pair(third.nickPrimary, third.nickSecondary),
              std::pair(first.nickPrimary, first.nickSecondary));
}

TEST_F(LoadSettingsTest, DrawsCoverTheWholeRange) {
    std::mt19937 random(1);
    // low and high start just outside 1..5000, so the first draw moves both; after 20000 draws
    // both ends of the range must have appeared.
    int low = 5001;
    int high = 0;
    for (int i = 0; i < 20000; ++i) {
        const int n = std::stoi(randomDefaultNick(random).substr(4));
        low = std::min(low, n);
        high = std::max(high, n);
    }
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 5000);
}

TEST_F(LoadSettingsTest, ReadsEveryKey) {
    // The password is written in the encrypted form the loader expects, so it must read back as
    // plain "pass word".
    const std::string stored =
        encryptStoredValue("pass word", kSettingsKey.data(), kSettingsKey.size());
    // Mixed-case section and key names, CRLF endings, and a value holding "=" and quotes show that
    // loading follows the same IniFile rules.
    writeBytes(iniPath(), "[servers]\r\nkorvex.adress=chat.example\r\nKorvex.Port=1\r\n"
                          "MetaServer.Adress=meta.example\r\nMetaServer.Port=2\r\n"
                          "[Profile]\r\nAccount.Name=acc\r\nAccount.Password=" +
                              stored +
                              "\r\nNick.Primary=n1\r\nNick.Secondary=n2\r\n"
                              "EncryptionLevel=16\r\nNotifications=0\r\n"
                              "[Game]\r\nExePath=/g/trevane.exe\r\n"
                              "launchwith=A=1 \"wine\" %command%\r\n");
    std::mt19937 random(1);
    // The values follow the field order of SettingsFields; the final false is the switch stored as
    // Notifications=0.
    const SettingsFields expected{"chat.example",
                                  "1",
                                  "meta.example",
                                  "2",
                                  "acc",
                                  "pass word",
                                  "n1",
                                  "n2",
                                  16,
                                  "/g/trevane.exe",
                                  "A=1 \"wine\" %command%",
                                  false};
    EXPECT_EQ(load(random), expected);
}

TEST_F(LoadSettingsTest, WrittenSettingsReadBackAndCoverEveryTableEntry) {
    // An encryption level of -16 shows that negative numbers round-trip.
    const SettingsFields written{"chat.example",      "1",  "meta.example", "2", "acc",
                                 "pass word",         "n1", "n2",           -16, "/g/trevane.exe",
                                 "wine %command% -x", false};
    {
        IniFile ini(iniPath());
        // The scope closes this IniFile before the check below opens a fresh one.
        ASSERT_TRUE(writeSettings(ini, written, kSettingsKey));
    }
    const IniFile ini(iniPath());
    // A null engine means no nick draws; both nicks are stored here anyway.
    EXPECT_EQ(readSettings(ini, kSettingsKey, nullptr), written);
    // The password is stored encrypted, never as plain text.
    EXPECT_EQ(ini.readString("Profile", "Account.Password", ""),
              encryptStoredValue("pass word", kSettingsKey.data(), kSettingsKey.size()));
    std::mt19937 random(1);
    EXPECT_EQ(load(random), written);

    // Each entry fills exactly one field and names a dialog widget.
    std::set<std::string_view> keys;
    // Each table entry must point at exactly one target: a number field for Number kind, a flag
    // for Switch kind, otherwise a text field. It must also name a widget and use a key not seen
    // before.
    for (const SettingSpec& spec : settingsTable()) {
        EXPECT_EQ((spec.text != nullptr) + (spec.number != nullptr) + (spec.flag != nullptr), 1)
            << spec.key;
        EXPECT_EQ(spec.number != nullptr, spec.kind == SettingKind::Number) << spec.key;
        EXPECT_EQ(spec.flag != nullptr, spec.kind == SettingKind::Switch) << spec.key;
        EXPECT_FALSE(spec.widgetName.empty()) << spec.key;
        EXPECT_TRUE(keys.insert(spec.key).second) << spec.key;
    }
    // Twelve distinct keys, one for each of the twelve values in the SettingsFields aggregates
    // above.
    EXPECT_EQ(keys.size(), 12u);
}

TEST_F(LoadSettingsTest, MissingNicksAreDrawnWhenLoadingAndEmptyInTheDialog) {
    writeBytes(iniPath(), "[Profile]\r\nAccount.Name=acc\r\n");
    const IniFile ini(iniPath());
    // Without an engine, missing nicks stay empty, so the dialog shows blank fields instead of
    // drawn names.
    const SettingsFields forDialog = readSettings(ini, kSettingsKey, nullptr);
    EXPECT_EQ(forDialog.nickPrimary, "");
    EXPECT_EQ(forDialog.nickSecondary, "");
    std::mt19937 random(7);
    // With an engine, the same file gives drawn "user" nicks while the stored account name is
    // kept.
    const SettingsFields loaded = readSettings(ini, kSettingsKey, &random);
    EXPECT_EQ(loaded.nickPrimary.rfind("user", 0), 0u);
    EXPECT_EQ(loaded.nickSecondary.rfind("user", 0), 0u);
    EXPECT_EQ(loaded.accountName, "acc");
}

struct ProfileCase {
    const char* name;
    std::string profile; // lines of the [Profile] section
    std::string password;
    std::string nickPrimary;
    // The expected encryption level, 0 wherever the stored text is not a valid int32.
    std::int32_t level;
};

class LoadProfileTest : public LoadSettingsTest,
                        public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(LoadProfileTest, Reads) {
    const ProfileCase& c = GetParam();
    writeBytes(iniPath(), "[Profile]\n" + c.profile);
    std::mt19937 random(3);
    const SettingsFields fields = load(random);
    EXPECT_EQ(fields.accountPassword, c.password);
    // "<generated>" marks cases whose file has no primary nick, so only the drawn prefix can be
    // checked.
    if (c.nickPrimary == "<generated>")
        EXPECT_EQ(fields.nickPrimary.rfind("user", 0), 0u) << fields.nickPrimary;
    else
        EXPECT_EQ(fields.nickPrimary, c.nickPrimary);
    EXPECT_EQ(fields.encryptionLevel, c.level);
}

// A password counts only as "#" followed by valid Base64; anything else reads as empty. Numeric
// levels such as 100 or -3 are kept as they are, and only text that parseSettingsInt rejects gives
// 0.
const ProfileCase kProfileCases[] = {
    {"EmptyNickStaysEmpty", "Nick.Primary=\n", "", "", 0},
    {"HashIsEmptyPassword", "Account.Password=#\n", "", "<generated>", 0},
    {"PlainPasswordIsIgnored", "Account.Password=secret\n", "", "<generated>", 0},
    {"BadBase64Length", "Account.Password=#abcde\n", "", "<generated>", 0},
    {"LevelNotANumber", "EncryptionLevel=abc\n", "", "<generated>", 0},
    {"LevelOutOfTrackRange", "EncryptionLevel=100\n", "", "<generated>", 100},
    {"LevelNegative", "EncryptionLevel=-3\n", "", "<generated>", -3},
    {"LevelWithSign", "EncryptionLevel=+7\n", "", "<generated>", 7},
    {"LevelOutOfInt32", "EncryptionLevel=2147483648\n", "", "<generated>", 0},
    {"LevelHalfNumber", "EncryptionLevel=12abc\n", "", "<generated>", 0},
    {"LevelEmpty", "EncryptionLevel=\n", "", "<generated>", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, LoadProfileTest, ::testing::ValuesIn(kProfileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsIntTest, AcceptsSignedDecimalOnly) {
    // Only an optional sign followed by decimal digits within int32 is accepted, and leading zeros
    // are allowed. Blanks, a second sign, hex, a fraction and values one past either end all give
    // nullopt.
    const std::pair<std::string, std::optional<std::int32_t>> cases[] = {
        {"0", 0},
        {"-0", 0},
        {"007", 7},
        {"+5", 5},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // SCOPED_TRACE adds the input text to any failure reported inside the loop.
        SCOPED_TRACE(text);
        EXPECT_EQ(parseSettingsInt(text), expected);
    }
}

} // namespace
} // namespace korvex
