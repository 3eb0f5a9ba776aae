#pragma once
// Open chat channels, their users and their logs, and the operations the chat
// commands call on them. The system channel "#Korvex" (id 0) exists from construction on.

#include "channels/channelview.h"
#include "channels/nicklistmodel.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace korvex {

class LogFiles;

// One open channel as the server described it.
struct Channel final {
    std::int32_t id = 0;
    std::string name;
    std::string topic;
    bool arenaStatus = false;
    // Owned here; a list that the nick list still shows when it is dropped lives on in
    // ChatChannels until the nick list moves on (the screen keeps it until the next refresh).
    std::unique_ptr<NickListModel> users = std::make_unique<NickListModel>();
    LogLines log;
    ChannelMarks marks; // lines that came while the channel was not shown
    // Leading lines of log kept from before a reconnect, up to and including the separator;
    // shown, but not written to the file again.
    std::size_t carriedLines = 0;
    // Of those, the leading lines read from the log file of an earlier run (shown greyed).
    std::size_t earlierLines = 0;
    // Lines of log that mention the user, by their number since the log began
    // (log.droppedCount() + index), ascending; numbers of dropped lines leave lazily.
    std::deque<std::uint64_t> mentionLines;
};

// The open channels in creation order; owns them.
class ChannelList final {
public:
    Channel* findById(std::int32_t id) const; // first channel with that id
    Channel& createChannel(std::int32_t id);  // appended
    void freeChannel(const Channel* channel); // deletes it; later ones move up
    const std::vector<std::unique_ptr<Channel>>& channels() const { return m_channels; }

private:
    std::vector<std::unique_ptr<Channel>> m_channels;
};

// How much log the channels keep in memory. Beyond either figure the oldest lines leave
// memory (they stay in the files). The defaults keep a million lines of a busy channel on
// screen and hold the logs of all channels together well under a gigabyte.
struct ScrollbackLimits {
    std::size_t maxLinesPerChannel = 1'000'000;
    std::size_t maxTotalBytes = std::size_t{512} * 1024 * 1024; // as LogLines::bytes() counts
};

// Local long time of day, e.g. "14:05:09": the locale's long format without the time zone.
// GUI thread only (it keeps the last second's text).
using TimeTextFn = std::function<std::string()>;
std::string localLongTimeText();

class ChatChannels final {
public:
    // Creates the channel list and the system channel with its tab, selected and shown. The view
    // and the files must outlive this object; the destructor clears the view's log.
    ChatChannels(ChannelView& view, LogFiles& files, TimeTextFn timeText = localLongTimeText);
    ~ChatChannels();

    bool addChannel(std::int32_t id);
    void setChannelName(std::string_view idAndName);
    void setChannelTopic(std::string_view idAndTopic);
    bool removeChannel(std::int32_t id);
    void removeAllChannels();
    // As removeAllChannels, but a reconnect is under way: each named channel's lines are kept,
    // and a channel of the same name that is named again starts with them and a separator.
    void removeAllChannelsKeepingLines();
    // Forgets the kept lines of channels that were not named again.
    void dropKeptLines();
    static constexpr std::string_view kRejoinSeparator =
        "** ---- Reconnected: the lines above are from before ----";
    // Above the lines of an earlier run, shown when a channel is first joined in a run.
    static constexpr std::string_view kEarlierSeparator =
        "** ---- Earlier lines, from the log file ----";
    static constexpr std::size_t kEarlierLineCount = 200;
    void showSelectedChannel(); // after the user (or an operation) selected a tab
    void setChannelArenaStatus(std::int32_t id, bool arena);
    // The channel of a tab: the first whose name equals the tab's caption exactly.
    const Channel* channelOfTab(int tab) const;
    // Which channel messages speak to the user, asked once per message; they count as
    // mentions, are highlighted and reach the message observers as such.
    void setMentionRule(MentionRule rule);
    // Whether line `index` of the channel's log was a mention when it came.
    static bool isMentionLine(const Channel& channel, std::size_t index);

    void addUserToChannel(std::string_view idAndNick);
    void removeUserFromChannel(std::string_view idAndNick);
    void renameUserInChannels(std::string_view oldNick, std::string_view newNick);
    void setGameStatusUserInChannels(std::string_view nick, bool inGame);
    void updateNickList(const Channel& channel);
    void clearNickList();

    bool addToLogFormatted(std::int32_t id, std::string_view text); // id < 0: every channel
    bool addToLog(std::string_view idAndMessage);
    // Told of every message addToLog() wrote into a channel, after it was written, and
    // whether it mentions the user. One observer per owner; an empty one removes the owner's.
    using MessageObserver =
        std::function<void(const Channel& channel, std::string_view message, bool mention)>;
    void setMessageObserver(const void* owner, MessageObserver observer);
    void updateLog(const Channel& channel);
    void addDirectNotice(std::string_view text); // display only, no time stamp, not saved

    void setScrollbackLimits(const ScrollbackLimits& limits);
    const ScrollbackLimits& scrollbackLimits() const { return m_limits; }
    std::size_t logBytes() const { return m_logBytes; } // of every channel's lines in memory

    std::int32_t currentChannelId() const { return m_currentId; }
    // The channel whose log the view shows (nullptr when none): it follows the tab change.
    const Channel* shownChannel() const { return m_shownChannel; }
    ChannelList& list() { return *m_list; }
    const ChannelList& list() const { return *m_list; }

private:
    bool isShown(const Channel& channel) const;  // the selected tab's caption is its name
    int findTab(std::string_view name) const;    // first tab of that caption, case ignored
    void noteTabAdded(std::string_view caption); // keeps findTab's index after an addTab
    enum class RestRule { NotEmpty, MayBeEmpty };
    // The channel named by "<id> <rest>" with rest cut to maxRest; null when the call is to be
    // ignored (id not a number, a required rest missing, no such channel).
    Channel* channelOfArgs(std::string_view idAndRest, std::size_t maxRest, RestRule rule,
                           std::string_view& rest) const;
    void writeLine(Channel& channel, std::string_view text, bool mention = false);
    void appendLine(Channel& channel, std::string line, bool mention = false);
    // Lets the oldest lines go once a channel or all of them are over the limits.
    void keepScrollbackLimits(Channel& channel);
    void dropOldestLines(Channel& channel, std::size_t count, bool byBytes);
    // Lines of channels removed by a reconnect, by name, until the channel is back.
    struct KeptLog {
        std::string name;
        LogLines lines;
        std::size_t earlierLines = 0; // leading lines from an earlier run
    };
    using KeptLines = std::vector<KeptLog>;
    KeptLines::iterator findKeptLines(std::string_view name); // name's case ignored
    void restoreKeptLines(Channel& channel);
    // The end of the channel's log file from an earlier run, once per name and run.
    void showEarlierLines(Channel& channel);
    // Shown above the channel's lines, not written to its file again.
    void putCarriedLines(Channel& channel, LogLines lines, std::size_t earlierLines);
    // Hands a channel's user list over for freeing, kept alive while the nick list shows it.
    void dropUsers(std::unique_ptr<NickListModel> users);
    void showLine(Channel& channel, bool mention);
    void markUnread(Channel& channel, bool mention); // a line came while it was not shown
    void markRead(Channel& channel);                 // it is shown now

    ChannelView& m_view;
    LogFiles& m_files;
    TimeTextFn m_timeText;
    ScrollbackLimits m_limits;
    std::size_t m_logBytes = 0;
    std::unique_ptr<ChannelList> m_list;
    std::int32_t m_currentId = 0;
    const Channel* m_shownChannel = nullptr;
    const NickListModel* m_shownUsers = nullptr;   // what the nick list shows (nullptr: empty)
    std::unique_ptr<NickListModel> m_droppedUsers; // a dropped list the nick list still shows
    MentionRule m_mentionRule;
    KeptLines m_keptLines;
    std::unordered_set<std::string> m_joinedNames;             // folded, of this run
    mutable std::unordered_map<std::string, int> m_firstTabOf; // folded caption -> first tab
    mutable bool m_tabIndexStale = true;
    std::vector<std::pair<const void*, MessageObserver>> m_messageObservers;
};

} // namespace korvex
