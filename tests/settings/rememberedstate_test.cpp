/*
 * Tests the text codecs and helpers that save window state, using tables of cases. Each decode
 * case must give either the exact value or std::nullopt, and each accepted value is encoded again
 * to check that it gives back the original text byte for byte. Further cases check that a saved
 * rectangle is fitted onto the screens present now, and that StateWritePace spaces writes a second
 * apart. Every function is called directly with literal inputs, so no state is shared between
 * tests.
 */
#include "settings/rememberedstate.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace korvex {

// Lets gtest print a StateRect as "x,y widthxheight" in failure messages. gtest finds it by
// argument-dependent lookup, so it must stay in namespace korvex beside the type.
void PrintTo(const StateRect& r, std::ostream* out) {
    *out << r.x << ',' << r.y << ' ' << r.width << 'x' << r.height;
}

namespace {

// Any malformed field rejects the whole rectangle instead of giving a partial one: a wrong field
// count, an empty or non-numeric field, a zero or negative size, a value beyond int range, or a
// leading blank. Negative positions are accepted.
TEST(RememberedStateTest, RectanglesReadBackOrNotAtAll) {
    struct Case {
        std::string text;
        std::optional<StateRect> expected;
    };
    const std::vector<Case> cases = {
        {"10,20,811,627", StateRect{10, 20, 811, 627}},
        {"-1900,-5,800,600", StateRect{-1900, -5, 800, 600}},
        {"10,20,811", std::nullopt},
        {"10,20,811,627,5", std::nullopt},
        {"10,20,0,627", std::nullopt},
        {"10,20,-3,627", std::nullopt},
        {"10,,811,627", std::nullopt},
        {"a,b,c,d", std::nullopt},
        {"10,20,99999999999,627", std::nullopt},
        {"", std::nullopt},
        {" 10,20,811,627", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeRect(c.text), c.expected);
        if (c.expected) {
            // Only accepted cases are encoded again, and the result must equal the input text
            // exactly.
            EXPECT_EQ(encodeRect(*c.expected), c.text);
        }
    }
}

TEST(RememberedStateTest, NumberListsAreBoundedInLengthAndRange) {
    struct Case {
        std::string text;
        std::optional<std::vector<int>> expected;
    };
    const std::vector<Case> cases = {
        {"", std::vector<int>{}},
        {"0,20,110,100", std::vector<int>{0, 20, 110, 100}},
        {"5000", std::vector<int>{5000}},
        {"5001", std::nullopt},      // above the range
        {"-1,20", std::nullopt},     // below it
        {"1,2,3,4,5", std::nullopt}, // longer than four
        {"1,,3", std::nullopt},
        {"1,2,", std::nullopt},
        {"x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The arguments are the largest allowed count and inclusive bounds: at most four values
        // from 0 to 5000, so 5000 passes and 5001 fails. An empty text decodes to an empty list,
        // while an empty item or a trailing comma rejects the whole list.
        EXPECT_EQ(decodeIntList(c.text, 4, 0, 5000), c.expected);
        if (c.expected) {
            EXPECT_EQ(encodeIntList(*c.expected), c.text);
        }
    }
}

TEST(RememberedStateTest, FlagsNumbersAndColumnOrders) {
    EXPECT_EQ(decodeBool(encodeBool(true)), true);
    EXPECT_EQ(decodeBool(encodeBool(false)), false);
    EXPECT_EQ(decodeBool("yes"), std::nullopt);
    EXPECT_EQ(decodeBool(""), std::nullopt);
    EXPECT_EQ(decodeInt("9", 0, 9), 9);
    EXPECT_EQ(decodeInt("10", 0, 9), std::nullopt);
    EXPECT_EQ(decodeInt("-1", 0, 9), std::nullopt);

    // A column order must hold each index from 0 to n-1 exactly once, with n entries, so the empty
    // list is valid for zero columns.
    EXPECT_TRUE(isColumnOrder({2, 0, 1}, 3));
    EXPECT_FALSE(isColumnOrder({2, 0, 0}, 3)); // repeated
    EXPECT_FALSE(isColumnOrder({2, 0, 3}, 3)); // out of range
    EXPECT_FALSE(isColumnOrder({0, 1}, 3));    // too short
    EXPECT_TRUE(isColumnOrder({}, 0));
}

TEST(RememberedStateTest, SavedWindowsAreFittedToTheScreensPresentNow) {
    const StateRect left{0, 0, 1920, 1040};
    const StateRect right{1920, 0, 1280, 984};
    struct Case {
        const char* what;
        StateRect saved;
        std::vector<StateRect> screens;
        StateRect expected;
    };
    // A window that keeps too little on any screen is centred on the first: (1920-811)/2 and
    // (1040-627)/2 give 554 and 206, halves rounded down. A window partly past an edge is only
    // shifted in, to 1920-811 = 1109. One that spans two screens goes to the screen it overlaps
    // more: 691 pixels on the right against 120 on the left.
    const std::vector<Case> cases = {
        {"inside one screen: unchanged", {100, 50, 811, 627}, {left}, {100, 50, 811, 627}},
        {"on the second screen: stays there",
         {2000, 100, 811, 627},
         {left, right},
         {2000, 100, 811, 627}},
        {"second screen gone: centred on the first",
         {2000, 100, 811, 627},
         {left},
         {554, 206, 811, 627}},
        {"larger than its screen: shrunk and pulled in",
         {1950, 10, 1600, 1200},
         {left, right},
         {1920, 0, 1280, 984}},
        {"hanging off the right edge: pulled in",
         {1500, 100, 811, 627},
         {left},
         {1109, 100, 811, 627}},
        {"only a sliver shows: centred", {1900, 100, 811, 627}, {left}, {554, 206, 811, 627}},
        {"far above: centred", {100, -5000, 811, 627}, {left}, {554, 206, 811, 627}},
        {"mostly on the right screen: goes there",
         {1800, 100, 811, 627},
         {left, right},
         {1920, 100, 811, 627}},
        {"screen with an offset origin",
         {-100, -100, 400, 300},
         {{-1280, -200, 1280, 1024}},
         {-400, -100, 400, 300}},
        {"extreme values do not overflow",
         {2'000'000'000, 2'000'000'000, 1'000'000, 1'000'000},
         {left},
         {0, 0, 1920, 1040}},
        {"no screens: unchanged", {5, 5, 100, 100}, {}, {5, 5, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fitToScreens(c.saved, c.screens), c.expected);
    }
}

TEST(RememberedStateTest, WritesComeAtMostOncePerSecond) {
    StateWritePace pace;
    EXPECT_EQ(pace.delayBeforeWrite(5000), 0); // nothing written yet: at once
    pace.noteWritten(5000);
    // The delay is what remains of a full second since the last noted write: 1000-(5300-5000) =
    // 700, and 1000-999 = 1 after the write at 90000. It is 0 before any write and once a second
    // has passed.
    EXPECT_EQ(pace.delayBeforeWrite(5000), 1000);
    EXPECT_EQ(pace.delayBeforeWrite(5300), 700);
    EXPECT_EQ(pace.delayBeforeWrite(6000), 0);
    EXPECT_EQ(pace.delayBeforeWrite(90000), 0);
    pace.noteWritten(90000);
    EXPECT_EQ(pace.delayBeforeWrite(90999), 1);
}

} // namespace
} // namespace korvex
