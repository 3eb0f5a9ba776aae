// Unread and mention marks: counted per channel while it is not shown, cleared when it is.

#include "channels/channelmarks.h"
#include "channels/channels.h"
#include "channels/logfiles.h"
#include "fakechannelview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

using test::FakeChannelView;

ChannelMarks marksOf(std::uint64_t unread, std::uint64_t mentions) {
    ChannelMarks marks;
    for (std::uint64_t i = 0; i < unread; ++i)
        marks.lineArrived(i < mentions);
    return marks;
}

TEST(ChannelMarksTest, CountsLinesAndMentionsUntilCleared) {
    ChannelMarks marks;
    EXPECT_TRUE(marks.empty());
    marks.lineArrived(false);
    marks.lineArrived(true);
    marks.lineArrived(false);
    EXPECT_EQ(marks.unread(), 3u);
    EXPECT_EQ(marks.mentions(), 1u);
    EXPECT_FALSE(marks.empty());
    marks.clear();
    EXPECT_EQ(marks, ChannelMarks());
    EXPECT_TRUE(marks.empty());
}

TEST(ChannelMarksTest, TextAndBadgeSayTheCounts) {
    struct Case {
        std::uint64_t unread;
        std::uint64_t mentions;
        std::string text;
        std::string badge;
    };
    const Case cases[] = {
        {0, 0, "", ""},
        {1, 0, "1 unread", " (1)"},
        {3, 1, "3 unread, 1 mention", " (3, 1@)"},
        {12, 2, "12 unread, 2 mentions", " (12, 2@)"},
        {999, 0, "999 unread", " (999)"},
        {1000, 1000, "1000 unread, 1000 mentions", " (999+, 999+@)"},
    };
    for (const auto& c : cases) {
        const ChannelMarks marks = marksOf(c.unread, c.mentions);
        EXPECT_EQ(marksText(marks), c.text) << c.unread << "/" << c.mentions;
        EXPECT_EQ(marksBadge(marks), c.badge) << c.unread << "/" << c.mentions;
    }
}

TEST(ChannelMarksTest, FirstUnreadLineCountsFromTheEnd) {
    struct Case {
        std::uint64_t unread;
        std::size_t logSize;
        std::size_t first;
    };
    const Case cases[] = {
        {0, 10, 10},                           // none: the end
        {3, 10, 7},  {10, 10, 0}, {25, 10, 0}, // older unread lines left the scrollback
        {0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(marksOf(c.unread, 0).firstUnreadLine(c.logSize), c.first)
            << c.unread << " of " << c.logSize;
}

// --- the channels keep and clear them -------------------------------------------------------

// Mentions "bob" when a message holds "bob" (the chat side has the real rule).
bool namesBob(std::int32_t, std::string_view message) {
    return message.find("bob") != std::string_view::npos;
}

class ChannelMarksChannelsTest : public ::testing::Test {
protected:
    FakeChannelView view;
    LogFiles files{QString()};
    ChatChannels channels{view, files, [] { return std::string("12:00:00"); }};

    void open(std::int32_t id, const std::string& name) {
        ASSERT_TRUE(channels.addChannel(id));
        channels.setChannelName(std::to_string(id) + " " + name);
    }
    void say(std::int32_t id, const std::string& text) {
        ASSERT_TRUE(channels.addToLog(std::to_string(id) + " " + text));
    }
    void selectByUser(int tab) {
        view.selectTab(tab);
        channels.showSelectedChannel();
    }
};

TEST_F(ChannelMarksChannelsTest, LinesOfAHiddenChannelMarkItsTab) {
    channels.setMentionRule(namesBob);
    open(1, "#Lobby");
    open(2, "#Clan"); // shown now; #Lobby (tab 1) is hidden
    say(1, "<ann> hello");
    say(1, "<ann> bob, there?");
    say(1, "<ann> anyone");
    say(2, "<cid> seen here"); // the shown channel: nothing to mark
    EXPECT_EQ(view.tabMarks[1], marksOf(3, 1));
    EXPECT_EQ(marksText(view.tabMarks[1]), "3 unread, 1 mention");
    EXPECT_TRUE(view.tabMarks[2].empty());
    EXPECT_TRUE(view.tabMarks[0].empty());
    EXPECT_EQ(channels.list().findById(1)->marks, marksOf(3, 1));
}

TEST_F(ChannelMarksChannelsTest, ShowingAChannelClearsItsMarksAndPlacesTheSeparator) {
    open(1, "#Lobby");
    say(1, "<ann> read before");
    open(2, "#Clan");
    say(1, "<ann> one");
    say(1, "<ann> two");
    const std::size_t lobbySize = channels.list().findById(1)->log.size();
    selectByUser(1);
    EXPECT_EQ(view.shown, &channels.list().findById(1)->log);
    EXPECT_EQ(view.firstUnread, lobbySize - 2);
    EXPECT_EQ((*view.shown)[view.firstUnread], "[12:00:00] <ann> one");
    EXPECT_TRUE(view.tabMarks[1].empty());
    EXPECT_TRUE(channels.list().findById(1)->marks.empty());

    // Back to #Clan, which got nothing: no separator.
    selectByUser(2);
    EXPECT_EQ(view.firstUnread, channels.list().findById(2)->log.size());
}

TEST_F(ChannelMarksChannelsTest, WithoutARuleNothingIsAMention) {
    open(1, "#Lobby");
    open(2, "#Clan");
    say(1, "<ann> bob!");
    EXPECT_EQ(view.tabMarks[1], marksOf(1, 0));
    channels.setMentionRule(namesBob);
    say(1, "<ann> bob!");
    EXPECT_EQ(view.tabMarks[1], marksOf(2, 1));
    channels.setMentionRule({});
    say(1, "<ann> bob!");
    EXPECT_EQ(view.tabMarks[1], marksOf(3, 1));

    // The display highlights the line that was a mention when it came, and only that one.
    selectByUser(1);
    ASSERT_TRUE(view.lineHighlight);
    const LogLines& log = channels.list().findById(1)->log;
    ASSERT_EQ(view.shown, &log);
    const std::vector<bool> highlighted = {view.lineHighlight(log.size() - 3),
                                           view.lineHighlight(log.size() - 2),
                                           view.lineHighlight(log.size() - 1)};
    EXPECT_EQ(highlighted, (std::vector<bool>{false, true, false}));
}

TEST_F(ChannelMarksChannelsTest, LinesForEveryChannelMarkEachHiddenOne) {
    open(1, "#Lobby");
    open(2, "#Clan");
    channels.addToLogFormatted(-1, "** Session closed");
    EXPECT_EQ(view.tabMarks[0], marksOf(1, 0)); // #Korvex
    EXPECT_EQ(view.tabMarks[1], marksOf(1, 0));
    EXPECT_TRUE(view.tabMarks[2].empty());
}

TEST_F(ChannelMarksChannelsTest, AnUnnamedChannelCountsAndItsNamingShowsIt) {
    open(1, "#Lobby");
    ASSERT_TRUE(channels.addChannel(2));
    say(2, "<ann> early");
    EXPECT_EQ(channels.list().findById(2)->marks, marksOf(1, 0));
    channels.setChannelName("2 #Clan"); // named: its tab comes to the front, read
    EXPECT_EQ(view.selectedCaption(), "#Clan");
    EXPECT_TRUE(view.tabMarks[2].empty());
    EXPECT_EQ(view.firstUnread, 0u);
}

TEST_F(ChannelMarksChannelsTest, MarksFollowTheirTabWhenTabsGo) {
    open(1, "#Lobby");
    open(2, "#Clan");
    open(3, "#Team");
    say(2, "<ann> x");
    EXPECT_TRUE(channels.removeChannel(1));
    ASSERT_EQ(view.tabs[1], "#Clan");
    EXPECT_EQ(view.tabMarks[1], marksOf(1, 0));
    say(2, "<ann> y");
    EXPECT_EQ(view.tabMarks[1], marksOf(2, 0));
}

TEST_F(ChannelMarksChannelsTest, ARenamedChannelMarksItsTabUnderTheNewName) {
    open(1, "#Lobby");
    open(2, "#Clan");
    channels.setChannelName("1 #Hall"); // relabelled in place and brought to the front
    ASSERT_EQ(view.tabs[1], "#Hall");
    selectByUser(2);
    say(1, "<ann> in the hall");
    EXPECT_EQ(view.tabMarks[1], marksOf(1, 0));
    open(3, "#Lobby"); // the old name again: a new tab at the end
    ASSERT_EQ(view.tabs[3], "#Lobby");
    selectByUser(2);
    say(3, "<ann> new lobby");
    EXPECT_EQ(view.tabMarks[3], marksOf(1, 0));
    EXPECT_EQ(view.tabMarks[1], marksOf(1, 0));
}

TEST_F(ChannelMarksChannelsTest, SystemTabCannotBeLeftAndTabsFindTheirChannel) {
    open(4, "#Lobby");
    ASSERT_EQ(view.leavable.size(), 2u);
    EXPECT_FALSE(view.leavable[0]);
    EXPECT_TRUE(view.leavable[1]);
    ASSERT_NE(channels.channelOfTab(0), nullptr);
    EXPECT_EQ(channels.channelOfTab(0)->id, 0);
    ASSERT_NE(channels.channelOfTab(1), nullptr);
    EXPECT_EQ(channels.channelOfTab(1)->id, 4);
    EXPECT_EQ(channels.channelOfTab(2), nullptr);
    EXPECT_EQ(channels.channelOfTab(-1), nullptr);
}

} // namespace
} // namespace korvex
