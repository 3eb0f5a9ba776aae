/*
 * Tests encryptStoredValue and decryptStoredValue. One test pins kSettingsKey by its hex spelling.
 * Others check that stored values round trip, always start with "#" and have a length set by the
 * padding and Base64. Text not in stored form decrypts to empty, and only the given key bytes and
 * length are used. The two helpers fix the key to kSettingsKey for most tests.
 */
#include "settings/storedvalue.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace korvex {
namespace {

std::string encryptWithSettingsKey(std::string_view plain) {
    return encryptStoredValue(plain, kSettingsKey.data(), kSettingsKey.size());
}
std::string decryptWithSettingsKey(std::string_view stored) {
    return decryptStoredValue(stored, kSettingsKey.data(), kSettingsKey.size());
}

TEST(SettingsKeyTest, IsTheFixedKey) {
    std::string hex;
    // Each byte becomes two lowercase hex digits, and the buffer of 3 leaves room for snprintf's
    // NUL.
    for (const std::uint8_t byte : kSettingsKey) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    // Any change to the key bytes fails here, because values already stored with the key could no
    // longer be read.
    EXPECT_EQ(hex, "eac552c65d25150b7a1bbcaf80822054365ee1c96df2c66c71f2932543dd78a7"
                   "778de6d428eab1e215d54b08d6e6fa730fe2892b26f490f1");
}

TEST(StoredValueTest, RoundTripsAndHasTheStoredShape) {
    const std::string plains[] = {
        "a",
        "secret",
        "1234567",
        "12345678",
        "with blanks inside",
        std::string("\0\x01\xff", 3),
        std::string(100, 'p'),
    };
    for (const std::string& plain : plains) {
        SCOPED_TRACE(plain);
        const std::string stored = encryptWithSettingsKey(plain);
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.front(), '#');
        // Padding always adds 1..8 bytes; Base64 turns each 3 bytes into 4 characters.
        const std::size_t cipherLength = (plain.size() / 8 + 1) * 8;
        EXPECT_EQ(stored.size() - 1, (cipherLength + 2) / 3 * 4);
        EXPECT_EQ(decryptWithSettingsKey(stored), plain);
        // The same text with the same key must always give the same stored text.
        EXPECT_EQ(encryptWithSettingsKey(plain), stored) << "no randomisation";
    }
}

TEST(StoredValueTest, EmptyPasswordIsAHashAlone) {
    EXPECT_EQ(encryptWithSettingsKey(""), "#");
    EXPECT_EQ(decryptWithSettingsKey("#"), "");
}

TEST(StoredValueTest, ValuesNotInStoredFormGiveEmpty) {
    const std::string stored = encryptWithSettingsKey("secret");
    const std::string cases[] = {
        "",
        "secret",         // typed into the file in plain text
        stored.substr(1), // Base64 without "#"
        "#abc",           // length not a multiple of 4
        stored.substr(0, stored.size() - 1),
        "#!!!!", // outside the alphabet
        "#=AAA", // "=" in the wrong place
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // Every malformed input gives "" and nothing else.
        EXPECT_EQ(decryptWithSettingsKey(text), "");
    }
}

TEST(StoredValueTest, UsesOnlyTheGivenKeyBytes) {
    const std::string stored = encryptWithSettingsKey("secret");
    SettingsKeyBytes other = kSettingsKey;
    // Flipping one bit in byte 55, the last of 56, must change both results, so every key byte
    // counts.
    other[55] ^= 1;
    EXPECT_NE(encryptStoredValue("secret", other.data(), other.size()), stored);
    EXPECT_NE(decryptStoredValue(stored, other.data(), other.size()), "secret");

    // A 10-byte key reads nothing past its length.
    std::array<std::uint8_t, 10> shortKey{};
    std::copy_n(kSettingsKey.begin(), 10, shortKey.begin());
    // A key length of 10 must give the same result as a separate 10-byte array holding the same
    // bytes.
    EXPECT_EQ(encryptStoredValue("secret", kSettingsKey.data(), 10),
              encryptStoredValue("secret", shortKey.data(), shortKey.size()));

    // A key length of zero, or a null key pointer, gives "" both ways.
    EXPECT_EQ(encryptStoredValue("secret", kSettingsKey.data(), 0), "");
    EXPECT_EQ(decryptStoredValue(stored, kSettingsKey.data(), 0), "");
    EXPECT_EQ(decryptStoredValue(stored, nullptr, 56), "");
}

} // namespace
} // namespace korvex
