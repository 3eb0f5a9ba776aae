/*
 * Tests when a chat line raises a desktop notification: the situation (switched on, window active,
 * game running), each channel's mode, and the throttle beneath. Channel modes are written to a
 * StateFile and checked again once a fresh StateFile has reloaded them. messageArrived() either
 * returns a notice at once or holds the line back, due() hands out held notices when a timer would
 * fire, and notificationBody() builds the text that is shown.
 */
#include "chat/notificationpolicy.h"

#include "settings/statefile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

namespace korvex {
namespace {

using Notice = NotificationThrottle::Notice;
using Situation = NotificationPolicy::Situation;

// Switched on, window not active, no game: the only situation here in which notices go out.
constexpr Situation kAway{true, false, false};

TEST(NotificationPolicyTest, OnlyWhileAwayAndSwitchedOnAndNoGameRuns) {
    struct Case {
        Situation situation;
        bool notified;
    };
    const Case cases[] = {
        {{true, false, false}, true},
        {{true, true, false}, false},   // the window is active
        {{true, false, true}, false},   // a game runs
        {{false, false, false}, false}, // switched off in the settings
    };
    for (const Case& c : cases) {
        // A fresh policy per case, so the throttle cannot hold back a later case's notice.
        NotificationPolicy policy;
        EXPECT_EQ(
            policy.messageArrived("#Lobby", "bob: alice?", true, c.situation, 1000).has_value(),
            c.notified);
    }
}

TEST(NotificationPolicyTest, EachChannelsModeDecidesWhichLinesCountAndIsKept) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("Korvex.state").toStdString();
    {
        StateFile state(path);
        NotificationPolicy policy(&state);
        EXPECT_EQ(policy.mode("#Lobby"), NotifyMode::Mentions); // the default
        policy.setMode("#Lobby", NotifyMode::EveryLine);
        policy.setMode("#Clan", NotifyMode::Never);
        policy.setMode("#Quiet", NotifyMode::Never);
        policy.setMode("#Quiet", NotifyMode::Mentions); // back to the default: not kept
    }
    StateFile state(path);
    state.load();
    EXPECT_EQ(state.value("v1.notify.236c6f626279"), "every"); // "#lobby": case folded
    // Setting a channel back to Mentions removes its key instead of storing the default.
    EXPECT_FALSE(state.value(notifyModeKey("#Quiet")));
    NotificationPolicy policy(&state);
    EXPECT_EQ(policy.mode("#LOBBY"), NotifyMode::EveryLine);
    EXPECT_EQ(policy.mode("#Clan"), NotifyMode::Never);
    EXPECT_EQ(policy.mode("#Other"), NotifyMode::Mentions);

    // The third argument is the mention flag. Under EveryLine a line counts without a mention,
    // under Never it does not count even with one, and under the default Mentions only the flagged
    // line counts.
    EXPECT_TRUE(policy.messageArrived("#Lobby", "bob: hi", false, kAway, 0));
    EXPECT_FALSE(policy.messageArrived("#Clan", "bob: alice!", true, kAway, 0));
    EXPECT_FALSE(policy.messageArrived("#Other", "bob: hi", false, kAway, 0));
    // A notice carries the channel, the line and the number of lines held back, which is 0 here.
    EXPECT_EQ(policy.messageArrived("#Other", "bob: alice!", true, kAway, 0),
              (Notice{"#Other", "bob: alice!", 0}));

    // A garbled value reads as the default; a channel name of any bytes makes a plain key.
    ASSERT_TRUE(state.setValue(notifyModeKey("#Clan"), "loud"));
    // "loud" is not a known mode value, so it reads as Mentions.
    EXPECT_EQ(policy.mode("#Clan"), NotifyMode::Mentions);
    // A name with Latin-1 bytes, blanks, a tab and brackets is stored, and is found again under
    // its exact bytes.
    policy.setMode("#\xe9t\xe9 =\t[x]", NotifyMode::Never);
    EXPECT_EQ(policy.mode("#\xc9T\xc9 =\t[X]"), NotifyMode::Mentions); // only ASCII folds
    EXPECT_EQ(policy.mode("#\xe9t\xe9 =\t[X]"), NotifyMode::Never);
}

TEST(NotificationPolicyTest, ABurstOfFortyMentionsGivesAtMostFiveNotifications) {
    NotificationPolicy policy;
    int shown = 0;
    // Simulated milliseconds; the loop moves it on by 1000 per mention.
    std::int64_t now = 0;
    Notice last;
    // 40 mentions, one every second, with the due ones fetched as a timer would.
    for (int i = 0; i < 40; ++i, now += 1000) {
        // Fetching the due notices before each new line stands in for a timer firing between
        // messages.
        for (const Notice& notice : policy.due(kAway, now)) {
            ++shown;
            last = notice;
        }
        if (auto notice = policy.messageArrived("#Lobby", "bob: alice " + std::to_string(i), true,
                                                kAway, now)) {
            ++shown;
            last = *notice;
        }
    }
    // A last fetch 10 s after the burst flushes whatever is still held.
    for (const Notice& notice : policy.due(kAway, now + 10'000)) {
        ++shown;
        last = notice;
    }
    // There is one notice at the start and at most one per 10 s window after it, so 40 s gives
    // four or five, depending on where the windows fall.
    EXPECT_LE(shown, 5);
    EXPECT_GE(shown, 4);
    EXPECT_EQ(last.line, "bob: alice 39");
    EXPECT_EQ(notificationBody(last), "bob: alice 39 (+9 more lines)");
}

TEST(NotificationPolicyTest, LookingAtTheWindowDropsWhatWasHeldBack) {
    NotificationPolicy policy;
    ASSERT_TRUE(policy.messageArrived("#Lobby", "bob: alice", true, kAway, 0));
    EXPECT_FALSE(policy.messageArrived("#Lobby", "bob: alice?", true, kAway, 1000));
    // The held line waits until 10 s after the notice at 0.
    EXPECT_EQ(policy.nextDueMs(), 10'000);
    // With the window active, due() returns nothing and drops the held line, and nextDueMs() then
    // has no value.
    EXPECT_TRUE(policy.due({true, true, false}, 10'000).empty()); // the user looked
    EXPECT_FALSE(policy.nextDueMs());
    EXPECT_TRUE(policy.due(kAway, 20'000).empty());
}

TEST(NotificationPolicyTest, BodyShowsControlCharactersAndTheCount) {
    // Control bytes come out in caret form (ESC as ^[, CR as ^M, LF as ^J), so no raw control byte
    // reaches the body.
    EXPECT_EQ(notificationBody({"#A", "a\x1b[2Jb\r\nc", 0}), "a^[[2Jb^M^Jc");
    // A count of one takes the singular "line".
    EXPECT_EQ(notificationBody({"#A", "x", 1}), "x (+1 more line)");
}

} // namespace
} // namespace korvex
