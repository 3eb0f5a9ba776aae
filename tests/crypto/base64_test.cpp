/*
 * Checks base64Encode, base64Decode and base64DecodeTo against known pairs, random round trips and
 * a list of malformed inputs. The known and malformed suites are value-parameterised, so each Pair
 * or string runs as its own test. Both suites also decode into a reused buffer. They check that
 * base64DecodeTo replaces the buffer's old content, leaving exactly the decoded bytes on success
 * or an empty string on failure.
 */
#include "crypto/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace korvex {
namespace {

struct Pair {
    std::string bytes;
    std::string text;
};

// Lets gtest print a Pair readably in failure messages, with the raw bytes escaped by
// PrintToString.
void PrintTo(const Pair& p, std::ostream* os) {
    *os << ::testing::PrintToString(p.bytes) << " <-> \"" << p.text << '"';
}

class Base64KnownTest : public ::testing::TestWithParam<Pair> {};

TEST_P(Base64KnownTest, EncodesAndDecodes) {
    EXPECT_EQ(base64Encode(GetParam().bytes), GetParam().text);
    EXPECT_EQ(base64Decode(GetParam().text), GetParam().bytes);
    // Into a kept buffer, as received lines are decoded: nothing of its old content stays.
    std::string kept = "left over from an earlier and longer line";
    EXPECT_TRUE(base64DecodeTo(GetParam().text, kept));
    EXPECT_EQ(kept, GetParam().bytes);
}

// Covers no padding, one and two padding characters, all-zero input and bytes that encode to '+'
// and '/'.
INSTANTIATE_TEST_SUITE_P(Known, Base64KnownTest,
                         ::testing::Values(Pair{"abc", "YWJj"}, Pair{"ab", "YWI="},
                                           Pair{"a", "YQ=="}, Pair{"foobar", "Zm9vYmFy"},
                                           Pair{"fooba", "Zm9vYmE="}, Pair{"foob", "Zm9vYg=="},
                                           Pair{std::string("\0\0\0", 3), "AAAA"},
                                           Pair{"\xFB\xFF\xBF", "+/+/"},
                                           Pair{"\xFF\xFF\xFF\xFF", "/////w=="}));

TEST(Base64Test, EmptyIsEmptyBothWays) {
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Decode(""), "");
}

// Encodes all 256 byte values in one string, then random strings of every length from 1 to 64
// bytes.
TEST(Base64Test, RoundTripOfEveryByteValueAndLength) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
    for (std::size_t length = 1; length <= 64; ++length) {
        std::string bytes(length, '\0');
        for (char& c : bytes)
            c = static_cast<char>(byte(rng));
        const std::string text = base64Encode(bytes);
        // Four characters per started group of three bytes: a length of 4 gives (4 + 2) / 3 * 4 =
        // 8.
        ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
        ASSERT_EQ(base64Decode(text), bytes) << "length " << length;
    }
}

class Base64MalformedTest : public ::testing::TestWithParam<const char*> {};

TEST_P(Base64MalformedTest, DecodesToEmpty) {
    EXPECT_EQ(base64Decode(GetParam()), "");
    std::string kept = "YWJj decoded before";
    // A failed decode must also clear the kept buffer rather than leave earlier output in it.
    EXPECT_FALSE(base64DecodeTo(GetParam(), kept));
    EXPECT_EQ(kept, "");
}

// Wrong lengths, misplaced or excess padding, blanks, line ends, the '-' and '_' characters and
// bytes above 0x7F must all be rejected.
INSTANTIATE_TEST_SUITE_P(Malformed, Base64MalformedTest,
                         ::testing::Values("YWJjY", // 5 characters
                                           "YWJ", "YWJjYW", "Y",
                                           "====",     // padding only
                                           "Y===",     // three padding characters
                                           "YW=j",     // "=" in third place without a fourth
                                           "=WJj",     // "=" first
                                           "Y=Jj",     // "=" second
                                           "YWI=YWJj", // padding in a group that is not the last
                                           "YQ==YQ==", // the same with two
                                           "YWJ YWJj", "YWJ\n", "YW-j", "YW_j", "YWJ.",
                                           "YWJjYQ\r\n", "\x80WJj", "YWJ\xFF"));

TEST(Base64Test, EmbeddedNulIsMalformed) {
    // Built with an explicit length so the NUL is part of the input; it is not a base64 character,
    // so the whole decode fails.
    EXPECT_EQ(base64Decode(std::string("YW\0j", 4)), "");
}

} // namespace
} // namespace korvex
