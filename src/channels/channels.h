#pragma once
// Open chat channels, their users and their logs, and the operations the chat
// commands call on them. The system channel "#Korvex" (id 0) exists from construction on.

#include "channels/channelview.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

class LogFiles;
class TChannelMaster;

class TChannel final {
public:
    TChannel(TChannelMaster& master, std::int32_t id); // appends itself to master.Channels
    ~TChannel();                                       // removes itself from master.Channels
    TChannel(const TChannel&) = delete;
    TChannel& operator=(const TChannel&) = delete;

    TChannelMaster& Master;
    std::int32_t ID;
    std::string Name;
    std::string Topic;
    bool ArenaStatus = false;
    std::vector<std::string> Users; // "nick=" or "nick=(playing)"
    LogLines Log;
};

class TChannelMaster final {
public:
    TChannelMaster() = default;
    ~TChannelMaster(); // frees every channel, first to last
    TChannelMaster(const TChannelMaster&) = delete;
    TChannelMaster& operator=(const TChannelMaster&) = delete;

    TChannel* findById(std::int32_t id) const; // first channel with that id
    TChannel& createChannel(std::int32_t id);  // appended to Channels, owned by the master
    void freeChannel(TChannel* channel);       // deletes it; it leaves Channels
    std::vector<TChannel*> Channels;           // creation order; owned (see TChannel)
};

// Local long time of day, e.g. "14:05:09": the locale's long format without the time zone.
// GUI thread only (it keeps the last second's text).
using TimeTextFn = std::function<std::string()>;
std::string LocalLongTimeText();

class ChatChannels final {
public:
    // Creates the master and the system channel with its tab, selected and shown. The view and
    // the files must outlive this object; the destructor clears the view's log.
    ChatChannels(ChannelView& view, LogFiles& files, TimeTextFn timeText = LocalLongTimeText);
    ~ChatChannels();

    bool AddChannel(std::int32_t id);
    void SetChannelName(std::string_view idAndName);
    void SetChannelTopic(std::string_view idAndTopic);
    bool RemoveChannel(std::int32_t id);
    void RemoveAllChannels();
    void ChatChannelTabControlChange(); // after the user (or an operation) selected a tab
    void SetChannelArenaStatus(std::int32_t id, bool arena);

    void AddUserToChannel(std::string_view idAndNick);
    void RemoveUserFromChannel(std::string_view idAndNick);
    void RenameUserInChannels(std::string_view oldNick, std::string_view newNick);
    void SetGameStatusUserInChannels(std::string_view nick, bool inGame);
    void UpdateNickList(const TChannel& channel);
    void ClearNickList();

    bool AddToIrcLogFormatted(std::int32_t id, std::string_view text); // id < 0: every channel
    bool AddToIrcLog(std::string_view idAndMessage);
    void UpdateIrcLog(const TChannel& channel);
    void AddDirectNotice(std::string_view text); // display only, no time stamp, not saved

    std::int32_t CurrentChannelId() const { return m_currentId; }
    // The channel whose log the view shows (nullptr when none): it follows the tab change.
    const TChannel* shownChannel() const { return m_shownChannel; }
    TChannelMaster& master() { return *m_master; }
    const TChannelMaster& master() const { return *m_master; }

private:
    bool isShown(const TChannel& channel) const; // the selected tab's caption is its name
    int findTab(std::string_view name) const;    // first tab of that caption, case ignored
    enum class RestRule { NotEmpty, MayBeEmpty };
    // The channel named by "<id> <rest>" with rest cut to maxRest; null when the call is to be
    // ignored (id not a number, a required rest missing, no such channel).
    TChannel* channelOfArgs(std::string_view idAndRest, std::size_t maxRest, RestRule rule,
                            std::string_view& rest) const;
    void writeLine(TChannel& channel, std::string_view text);
    void showLine(TChannel& channel);

    ChannelView& m_view;
    LogFiles& m_files;
    TimeTextFn m_timeText;
    std::unique_ptr<TChannelMaster> m_master;
    std::int32_t m_currentId = 0;
    const TChannel* m_shownChannel = nullptr;
};

} // namespace korvex
