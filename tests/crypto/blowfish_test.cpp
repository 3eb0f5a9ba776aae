/*
 * Checks the Blowfish code in crypto/blowfish.h in three ways: against published ECB test vectors,
 * against OpenSSL's low-level BF calls on random keys and data, and against its own rules for key
 * length, partial blocks, key caching and string padding. BlowfishKey holds one expanded key and
 * works in place on whole 8-byte blocks. blowfishCrypt gives the same results per call, using a
 * schedule from a cache. blowfishEncryptString and blowfishDecryptString add and strip one to
 * eight padding bytes, each holding that count.
 */
#include "crypto/blowfish.h"

#include <gtest/gtest.h>

// The low-level Blowfish calls are deprecated in OpenSSL 3 but remain the plainest reference.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace korvex {
namespace {

// Turns each pair of hex digits into one byte; an odd trailing digit is ignored.
std::string fromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// Writes two upper-case digits per byte, high nibble first, to match the upper-case tables: 0xAB
// gives "AB".
std::string toHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

// Gives the uint8_t pointer the Blowfish calls take, pointing into the string's own storage so
// results land in place.
std::uint8_t* bytesOf(std::string& s) {
    return reinterpret_cast<std::uint8_t*>(s.data());
}

std::string randomBytes(std::mt19937& rng, std::size_t length) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(length, '\0');
    for (char& c : out)
        c = static_cast<char>(byte(rng));
    return out;
}

// Reference from OpenSSL: encrypts or decrypts each full 8-byte block of a copy of data with a
// schedule from the whole key, and leaves any trailing partial block unchanged, as the tests
// expect blowfishCrypt to do.
std::string openSslEcb(std::string_view key, std::string data, bool encrypt) {
    BF_KEY bfKey;
    BF_set_key(&bfKey, static_cast<int>(key.size()),
               reinterpret_cast<const unsigned char*>(key.data()));
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
        auto* block = reinterpret_cast<unsigned char*>(data.data() + i);
        BF_ecb_encrypt(block, block, &bfKey, encrypt ? BF_ENCRYPT : BF_DECRYPT);
    }
    return data;
}

// One known answer, each field in hex: the key, one plain block and its cipher block.
struct EcbVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's published Blowfish ECB test set (8-byte keys).
const std::vector<EcbVector> kEcbVectors = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The same author's variable-key-length set: prefixes of one 24-byte key, one plain block.
constexpr const char* kLongKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
constexpr const char* kLongKeyPlain = "FEDCBA9876543210";
// Entry n - 1 is the cipher of kLongKeyPlain under the first n bytes of kLongKey, for n from 1 to
// 24.
const std::vector<const char*> kLongKeyCiphers = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
    "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
    "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
    "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
    "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

TEST(BlowfishVectors, EcbSetBothDirections) {
    // The loop alone would pass on a shortened table, so the count of vectors is pinned first.
    ASSERT_EQ(kEcbVectors.size(), 34u);
    for (const EcbVector& v : kEcbVectors) {
        SCOPED_TRACE(std::string("key ") + v.key + " plain " + v.plain);
        const std::string key = fromHex(v.key);

        std::string viaKey = fromHex(v.plain);
        // One BlowfishKey encrypts and then decrypts, so a single schedule must serve both
        // directions.
        BlowfishKey state(key);
        state.encryptBlocks(bytesOf(viaKey), viaKey.size());
        EXPECT_EQ(toHex(viaKey), v.cipher);
        state.decryptBlocks(bytesOf(viaKey), viaKey.size());
        EXPECT_EQ(toHex(viaKey), v.plain);

        std::string viaCrypt = fromHex(v.plain);
        // blowfishCrypt must agree with BlowfishKey for the same key in both directions.
        blowfishCrypt(bytesOf(viaCrypt), viaCrypt.size(), BlowfishDirection::Encrypt, key);
        EXPECT_EQ(toHex(viaCrypt), v.cipher);
        blowfishCrypt(bytesOf(viaCrypt), viaCrypt.size(), BlowfishDirection::Decrypt, key);
        EXPECT_EQ(toHex(viaCrypt), v.plain);
    }
}

TEST(BlowfishVectors, KeyLengthsOneToTwentyFour) {
    const std::string longKey = fromHex(kLongKey);
    // Each n slices the key to its first n bytes and expects the n-th cipher of the table.
    for (std::size_t n = 1; n <= kLongKeyCiphers.size(); ++n) {
        SCOPED_TRACE("key length " + std::to_string(n));
        std::string block = fromHex(kLongKeyPlain);
        blowfishCrypt(bytesOf(block), block.size(), BlowfishDirection::Encrypt,
                      std::string_view(longKey).substr(0, n));
        EXPECT_EQ(toHex(block), kLongKeyCiphers[n - 1]);
        blowfishCrypt(bytesOf(block), block.size(), BlowfishDirection::Decrypt,
                      std::string_view(longKey).substr(0, n));
        EXPECT_EQ(toHex(block), kLongKeyPlain);
    }
}

TEST(BlowfishVectors, MatchesOpenSslForRandomKeysAndData) {
    std::mt19937 rng(20240611);
    // Whole blocks only, from 1 to 64, so neither side meets a partial tail.
    std::uniform_int_distribution<std::size_t> blocks(1, 64);
    // Key lengths 1 to 56 cover every length used in full; longer keys are cut to 56, as a later
    // test shows.
    for (std::size_t keyLength = 1; keyLength <= 56; ++keyLength) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("key length " + std::to_string(keyLength));
            const std::string key = randomBytes(rng, keyLength);
            const std::string plain = randomBytes(rng, blocks(rng) * 8);

            std::string ours = plain;
            blowfishCrypt(bytesOf(ours), ours.size(), BlowfishDirection::Encrypt, key);
            ASSERT_EQ(ours, openSslEcb(key, plain, true));
            // Output equal to its input would mean nothing was encrypted at all.
            ASSERT_NE(ours, plain);

            blowfishCrypt(bytesOf(ours), ours.size(), BlowfishDirection::Decrypt, key);
            ASSERT_EQ(ours, plain);
            // Decrypts the never-encrypted plain text with a fresh BlowfishKey, so the decrypt
            // direction is checked against OpenSSL apart from any round trip.
            ASSERT_EQ(openSslEcb(key, plain, false), [&] {
                std::string d = plain;
                BlowfishKey(key).decryptBlocks(bytesOf(d), d.size());
                return d;
            }());
        }
    }
}

// An 80-byte key must give the same result as its first 56 bytes, so bytes past 56 have no effect.
TEST(BlowfishKeyTest, KeysLongerThan56BytesUseTheFirst56) {
    std::mt19937 rng(7);
    const std::string key = randomBytes(rng, 80);
    const std::string plain = randomBytes(rng, 32);

    std::string full = plain;
    BlowfishKey(key).encryptBlocks(bytesOf(full), full.size());
    std::string prefix = plain;
    BlowfishKey(key.substr(0, 56)).encryptBlocks(bytesOf(prefix), prefix.size());
    EXPECT_EQ(full, prefix);
    // OpenSSL would use up to 72 bytes; with only 56 its result must agree with ours.
    EXPECT_EQ(full, openSslEcb(key.substr(0, 56), plain, true));

    // blowfishCrypt with the full 80-byte key must cut it the same way.
    std::string cached = plain;
    blowfishCrypt(bytesOf(cached), cached.size(), BlowfishDirection::Encrypt, key);
    EXPECT_EQ(cached, full);
}

// With an empty key every entry point leaves the data as it was, and the string functions add no
// padding, so the 19 bytes stay 19.
TEST(BlowfishKeyTest, EmptyKeyLeavesDataUntouched) {
    const std::string plain = "0123456789abcdefXYZ";
    std::string data = plain;
    BlowfishKey(std::string_view{}).encryptBlocks(bytesOf(data), data.size());
    EXPECT_EQ(data, plain);
    BlowfishKey(std::string_view{}).decryptBlocks(bytesOf(data), data.size());
    EXPECT_EQ(data, plain);
    blowfishCrypt(bytesOf(data), data.size(), BlowfishDirection::Encrypt, {});
    EXPECT_EQ(data, plain);
    blowfishEncryptString(data, {});
    EXPECT_EQ(data, plain);
    blowfishDecryptString(data, {});
    EXPECT_EQ(data, plain);
}

TEST(BlowfishCryptTest, TrailingPartialBlockStaysAsItIs) {
    const std::string key = "session";
    const std::string plain = "ABCDEFGHIJKLMNOPqrstu"; // two blocks and five bytes
    std::string data = plain;
    blowfishCrypt(bytesOf(data), data.size(), BlowfishDirection::Encrypt, key);
    // The two full blocks match OpenSSL, and the five trailing bytes pass through as plain text.
    EXPECT_EQ(data.substr(0, 16), openSslEcb(key, plain.substr(0, 16), true));
    EXPECT_EQ(data.substr(16), "qrstu");

    // Seven bytes are under one block, so nothing is encrypted.
    std::string shortData = "1234567";
    blowfishCrypt(bytesOf(shortData), shortData.size(), BlowfishDirection::Encrypt, key);
    EXPECT_EQ(shortData, "1234567");
}

TEST(BlowfishCryptTest, CacheGivesTheSameResultsAsAFreshSchedule) {
    // More keys than the cache holds, used in an interleaved order, so that entries are
    // evicted, refilled and hit while other keys sit in neighbouring slots.
    std::mt19937 rng(99);
    std::vector<std::string> keys;
    // Eleven keys of 1, 6, 11 and so on up to 51 bytes.
    for (std::size_t i = 0; i < 11; ++i)
        keys.push_back(randomBytes(rng, 1 + i * 5));
    keys.push_back(keys[3].substr(0, keys[3].size() - 1)); // a prefix of a cached key
    keys.push_back(keys[3] + '\0');                        // and an extension of one

    std::uniform_int_distribution<std::size_t> pick(0, keys.size() - 1);
    for (int call = 0; call < 400; ++call) {
        // The first 40 calls cycle keys 0, 1 and 2 in a fixed order; random picks follow.
        const std::size_t k = call < 40 ? static_cast<std::size_t>(call) % 3 : pick(rng);
        const std::string plain = randomBytes(rng, 24);
        std::string viaCache = plain;
        blowfishCrypt(bytesOf(viaCache), viaCache.size(), BlowfishDirection::Encrypt, keys[k]);
        std::string fresh = plain;
        BlowfishKey(keys[k]).encryptBlocks(bytesOf(fresh), fresh.size());
        // A fresh schedule on every call is the reference, so a cache that served the wrong key's
        // schedule shows up here.
        ASSERT_EQ(viaCache, fresh) << "call " << call << " key " << k;
        blowfishCrypt(bytesOf(viaCache), viaCache.size(), BlowfishDirection::Decrypt, keys[k]);
        ASSERT_EQ(viaCache, plain) << "call " << call << " key " << k;
    }
}

// Eight bytes exactly still gain a whole padding block of eight 0x08 bytes, making 16.
TEST(BlowfishStringTest, EightBytesBecomeADataBlockAndAPaddingBlock) {
    const std::string key = "padding-key";
    std::string text = "12345678";
    blowfishEncryptString(text, key);
    ASSERT_EQ(text.size(), 16u);
    EXPECT_EQ(text, openSslEcb(key, std::string("12345678") + std::string(8, '\x08'), true));

    // Raw block decryption keeps the padding, which shows exactly what the string function wrote.
    blowfishCrypt(bytesOf(text), text.size(), BlowfishDirection::Decrypt, key);
    EXPECT_EQ(text, std::string("12345678") + std::string(8, '\x08'));
}

TEST(BlowfishStringTest, PaddingFillsTheLastBlockWithItsCount) {
    const std::string key = "k";
    for (std::size_t n = 1; n <= 17; ++n) {
        std::string text(n, 'x');
        blowfishEncryptString(text, key);
        // The pad length runs from 1 to 8: n = 5 gives 3, n = 8 gives 8 and n = 17 gives 7.
        const std::size_t pad = 8 - n % 8;
        ASSERT_EQ(text.size(), n + pad);
        blowfishCrypt(bytesOf(text), text.size(), BlowfishDirection::Decrypt, key);
        EXPECT_EQ(text, std::string(n, 'x') + std::string(pad, static_cast<char>(pad)));
    }
}

// Empty input gets no padding block, unlike input of exactly eight bytes.
TEST(BlowfishStringTest, EmptyStaysEmpty) {
    std::string text;
    blowfishEncryptString(text, "key");
    EXPECT_TRUE(text.empty());
    blowfishDecryptString(text, "key");
    EXPECT_TRUE(text.empty());
}

TEST(BlowfishStringTest, RoundTripForEveryKeyLengthAndShortLengths) {
    std::mt19937 rng(1234);
    for (std::size_t keyLength = 1; keyLength <= 56; ++keyLength) {
        const std::string key = randomBytes(rng, keyLength);
        for (std::size_t length = 0; length <= 40; ++length) {
            const std::string plain = randomBytes(rng, length);
            std::string text = plain;
            blowfishEncryptString(text, key);
            // The size rises to the next multiple of eight strictly above the length: 16 bytes
            // become 24, while 0 stays 0.
            ASSERT_EQ(text.size(), length == 0 ? 0 : (length / 8 + 1) * 8);
            blowfishDecryptString(text, key);
            ASSERT_EQ(text, plain) << "key length " << keyLength << " length " << length;
        }
    }
}

// Same key and text give the same cipher text, so no random value enters; a different key changes
// it.
TEST(BlowfishStringTest, SameKeyAndTextGiveTheSameCipherText) {
    std::string a = "/msg 5 hello";
    std::string b = a;
    blowfishEncryptString(a, "key-one");
    blowfishEncryptString(b, "key-one");
    EXPECT_EQ(a, b);
    std::string c = "/msg 5 hello";
    blowfishEncryptString(c, "key-two");
    EXPECT_NE(a, c);
}

// Decryption removes padding only when it is well formed. Each case gives the plain bytes
// that come out of the cipher; they are encrypted first with the raw block function so the
// string function sees exactly these bytes after decrypting.
struct UnpadCase {
    // decrypted is what the cipher yields before unpadding, and expected is what
    // blowfishDecryptString must return.
    const char* name;
    std::string decrypted;
    std::string expected;
};

// Prints both sides in hex because padding bytes are control characters.
void PrintTo(const UnpadCase& c, std::ostream* os) {
    *os << c.name << ": " << toHex(c.decrypted) << " -> " << toHex(c.expected);
}

class BlowfishUnpadTest : public ::testing::TestWithParam<UnpadCase> {};

TEST_P(BlowfishUnpadTest, KeepsOrRemovesPadding) {
    const std::string key = "unpad";
    std::string text = GetParam().decrypted;
    blowfishCrypt(bytesOf(text), text.size(), BlowfishDirection::Encrypt, key);
    blowfishDecryptString(text, key);
    // Compares in hex so a failure shows the padding bytes legibly.
    EXPECT_EQ(toHex(text), toHex(GetParam().expected));
}

// Builds a string from byte values, so 3 becomes the byte 0x03.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// As these cases show, a last byte n from 1 to 8 is stripped with the n bytes before it only if
// all of them hold n. 0, 9 and 0xFF are never padding, even when ten bytes of 9 agree. The count
// must fit the input, so two bytes of 5 stay. Inputs without a full block are checked the same
// way.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlowfishUnpadTest,
    ::testing::Values(
        UnpadCase{"ThreeBytesOfThree", "abcde" + bytes({3, 3, 3}), "abcde"},
        UnpadCase{"LastThreeButPreviousNot", "abcdef" + bytes({4, 3}), "abcdef" + bytes({4, 3})},
        UnpadCase{"OneByteOfOne", "abcdefg" + bytes({1}), "abcdefg"},
        UnpadCase{"FullBlockOfEight", "12345678" + std::string(8, '\x08'), "12345678"},
        UnpadCase{"ZeroIsNoPadding", "abcdefg" + bytes({0}), "abcdefg" + bytes({0})},
        UnpadCase{"NineIsTooLarge", "abcdef" + std::string(9 + 1, '\x09'),
                  "abcdef" + std::string(10, '\x09')},
        UnpadCase{"HighByteIsNoPadding", "abcdefg" + bytes({0xFF}), "abcdefg" + bytes({0xFF})},
        UnpadCase{"ShortInputTwoFives", bytes({5, 5}), bytes({5, 5})},
        UnpadCase{"ShortInputTwoTwos", bytes({2, 2}), ""},
        UnpadCase{"SevenBytesPartialBlock", "abcd" + bytes({3, 3, 3}), "abcd"},
        UnpadCase{"SevenBytesBadPadding", "abcde" + bytes({1, 2}), "abcde" + bytes({1, 2})},
        UnpadCase{"PartialTailOnlyIsChecked", "12345678abc" + bytes({2, 2}), "12345678abc"}),
    [](const ::testing::TestParamInfo<UnpadCase>& info) { return std::string(info.param.name); });

TEST(BlowfishStringTest, WrongKeyKeepsAllBytes) {
    // With the wrong key the last block is noise and almost never ends in valid padding;
    // this text and key pair gives none, so nothing may be cut.
    std::string text = "/password secret";
    blowfishEncryptString(text, "right key");
    std::string garbled = text;
    blowfishDecryptString(garbled, "wrong key");
    std::string raw = text;
    blowfishCrypt(bytesOf(raw), raw.size(), BlowfishDirection::Decrypt, "wrong key");
    // Confirms that the raw last block really lacks valid padding, so the test does not rest on
    // chance.
    const auto last = static_cast<std::uint8_t>(raw.back());
    ASSERT_FALSE(last >= 1 && last <= 8 &&
                 raw.substr(raw.size() - last) == std::string(last, static_cast<char>(last)));
    EXPECT_EQ(garbled, raw);
    // Sixteen plain bytes plus a full padding block make 24, and none of them is cut.
    EXPECT_EQ(garbled.size(), 24u);
}

} // namespace
} // namespace korvex
