#include "channels/channels.h"

#include "channels/channeltext.h"
#include "channels/logfiles.h"

#include <algorithm>

namespace korvex {

using channeltext::EqualIgnoringCase;
using channeltext::kMaxNickLength;
using channeltext::kMaxRestLength;
using channeltext::SplitIdAndRest;

namespace {

constexpr std::string_view kSystemChannelName = "#Korvex";
constexpr std::string_view kPlaying = "(playing)";

// The name part of a user entry "nick=status" and its status.
std::string_view nickOf(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

std::string_view statusOf(std::string_view entry) {
    const std::size_t eq = entry.find('=');
    return eq == std::string_view::npos ? std::string_view{} : entry.substr(eq + 1);
}

// First entry whose name part equals the nickname, case ignored.
std::vector<std::string>::iterator findUser(std::vector<std::string>& users,
                                            std::string_view nick) {
    return std::find_if(users.begin(), users.end(), [nick](const std::string& entry) {
        return EqualIgnoringCase(nickOf(entry), nick);
    });
}

std::string entryOf(std::string_view nick, std::string_view status) {
    std::string entry;
    entry.reserve(nick.size() + 1 + status.size());
    entry.append(nick);
    entry += '=';
    entry.append(status);
    return entry;
}

} // namespace

// --- TChannel, TChannelMaster -------------------------------------------------------------

TChannel::TChannel(TChannelMaster& master, std::int32_t id) : Master(master), ID(id) {
    Master.Channels.push_back(this);
}

TChannel::~TChannel() {
    auto& channels = Master.Channels;
    channels.erase(std::remove(channels.begin(), channels.end(), this), channels.end());
}

TChannelMaster::~TChannelMaster() {
    while (!Channels.empty())
        freeChannel(Channels.front());
}

TChannel* TChannelMaster::findById(std::int32_t id) const {
    for (TChannel* channel : Channels)
        if (channel->ID == id)
            return channel;
    return nullptr;
}

TChannel& TChannelMaster::createChannel(std::int32_t id) {
    // The channel registers itself in Channels, which owns it from then on.
    auto channel = std::make_unique<TChannel>(*this, id);
    return *channel.release();
}

void TChannelMaster::freeChannel(TChannel* channel) {
    std::unique_ptr<TChannel> owned(channel); // its destructor leaves Channels
}

// --- ChatChannels -------------------------------------------------------------------------

ChatChannels::ChatChannels(ChannelView& view, LogFiles& files, TimeTextFn timeText)
    : m_view(view), m_files(files), m_timeText(std::move(timeText)),
      m_master(std::make_unique<TChannelMaster>()) {
    if (!m_timeText)
        m_timeText = LocalLongTimeText;
    TChannel& system = m_master->createChannel(0);
    system.Name = kSystemChannelName;
    m_view.addTab(system.Name);
    m_view.selectTab(m_view.tabCount() - 1);
    ChatChannelTabControlChange();
}

ChatChannels::~ChatChannels() {
    m_shownChannel = nullptr;
    m_view.clearLog();
    for (const TChannel* channel : m_master->Channels)
        m_files.channelFreed(*channel);
    m_master.reset(); // frees every channel, first to last
}

bool ChatChannels::isShown(const TChannel& channel) const {
    const int selected = m_view.selectedTab();
    return selected >= 0 && m_view.tabCaption(selected) == channel.Name;
}

int ChatChannels::findTab(std::string_view name) const {
    const int count = m_view.tabCount();
    for (int i = 0; i < count; ++i)
        if (EqualIgnoringCase(m_view.tabCaption(i), name))
            return i;
    return -1;
}

bool ChatChannels::AddChannel(std::int32_t id) {
    if (id < 0)
        return false;
    if (TChannel* existing = m_master->findById(id)) {
        // A repeated join restarts the user list; the screen shows the old one until the
        // next refresh.
        existing->Users.clear();
        return false;
    }
    m_master->createChannel(id);
    return true;
}

TChannel* ChatChannels::channelOfArgs(std::string_view idAndRest, std::size_t maxRest,
                                      RestRule rule, std::string_view& rest) const {
    const auto split = SplitIdAndRest(idAndRest, maxRest);
    if (split.id == -1 || (rule == RestRule::NotEmpty && split.rest.empty()))
        return nullptr;
    rest = split.rest;
    return m_master->findById(split.id);
}

void ChatChannels::SetChannelName(std::string_view idAndName) {
    std::string_view name;
    TChannel* channel = channelOfArgs(idAndName, kMaxRestLength, RestRule::NotEmpty, name);
    if (!channel)
        return;
    if (channel->Name.empty()) {
        m_view.addTab(std::string(name));
    } else {
        const int tab = findTab(channel->Name);
        if (tab >= 0)
            m_view.setTabCaption(tab, std::string(name));
    }
    channel->Name = name;
    const int tab = findTab(name);
    if (tab >= 0)
        m_view.selectTab(tab);
    ChatChannelTabControlChange();
}

void ChatChannels::SetChannelTopic(std::string_view idAndTopic) {
    std::string_view topic;
    TChannel* channel = channelOfArgs(idAndTopic, kMaxRestLength, RestRule::MayBeEmpty, topic);
    if (!channel)
        return;
    channel->Topic = topic;
    std::string line = "** Topic: ";
    line.append(topic);
    AddToIrcLogFormatted(channel->ID, line);
}

bool ChatChannels::RemoveChannel(std::int32_t id) {
    if (id <= 0)
        return false;
    TChannel* channel = m_master->findById(id);
    if (!channel)
        return false;
    const int selected = m_view.selectedTab();
    if (selected >= 0 && m_view.tabCaption(selected) == channel->Name) {
        // Show the left neighbour before the tab goes. The first tab has none: then the tab
        // row picks one itself when the tab is removed (handled below).
        if (selected > 0) {
            m_view.selectTab(selected - 1);
            ChatChannelTabControlChange();
        }
    }
    if (!channel->Name.empty()) {
        const int tab = findTab(channel->Name);
        if (tab >= 0)
            m_view.removeTab(tab);
    }
    const bool wasShown = m_shownChannel == channel;
    if (wasShown) {
        m_shownChannel = nullptr;
        m_view.clearLog(); // the view must not keep the lines about to be freed
    }
    m_files.channelFreed(*channel);
    m_master->freeChannel(channel);
    if (wasShown)
        ChatChannelTabControlChange(); // whatever tab the tab row selected instead
    return true;
}

void ChatChannels::RemoveAllChannels() {
    for (std::size_t i = m_master->Channels.size(); i-- > 0;) {
        if (i < m_master->Channels.size())
            RemoveChannel(m_master->Channels[i]->ID);
    }
}

void ChatChannels::ChatChannelTabControlChange() {
    if (!m_master)
        return;
    const int selected = m_view.selectedTab();
    if (selected < 0)
        return;
    const std::string caption = m_view.tabCaption(selected);
    for (TChannel* channel : m_master->Channels) {
        if (channel->Name == caption) {
            UpdateNickList(*channel);
            UpdateIrcLog(*channel);
            m_currentId = channel->ID;
            return;
        }
    }
}

void ChatChannels::SetChannelArenaStatus(std::int32_t id, bool arena) {
    if (TChannel* channel = m_master->findById(id))
        channel->ArenaStatus = arena;
}

// --- users --------------------------------------------------------------------------------

void ChatChannels::AddUserToChannel(std::string_view idAndNick) {
    std::string_view nick;
    TChannel* channel = channelOfArgs(idAndNick, kMaxNickLength, RestRule::NotEmpty, nick);
    if (!channel)
        return;
    channel->Users.push_back(entryOf(nick, {}));
    std::string line = "** Joins: ";
    line.append(nick);
    AddToIrcLogFormatted(channel->ID, line);
    if (isShown(*channel))
        UpdateNickList(*channel);
}

void ChatChannels::RemoveUserFromChannel(std::string_view idAndNick) {
    std::string_view nick;
    TChannel* channel = channelOfArgs(idAndNick, kMaxNickLength, RestRule::NotEmpty, nick);
    if (!channel)
        return;
    const auto user = findUser(channel->Users, nick);
    if (user != channel->Users.end()) {
        channel->Users.erase(user);
        std::string line = "** Parts: ";
        line.append(nick);
        AddToIrcLogFormatted(channel->ID, line);
    }
    if (isShown(*channel))
        UpdateNickList(*channel);
}

void ChatChannels::RenameUserInChannels(std::string_view oldNick, std::string_view newNick) {
    for (std::size_t i = 0; i < m_master->Channels.size(); ++i) {
        TChannel& channel = *m_master->Channels[i];
        const auto user = findUser(channel.Users, oldNick);
        if (user == channel.Users.end())
            continue;
        *user = entryOf(newNick, statusOf(*user));
        std::string line = "** ";
        line.append(oldNick);
        line += " is now known as ";
        line.append(newNick);
        AddToIrcLogFormatted(channel.ID, line);
        if (isShown(channel))
            UpdateNickList(channel);
    }
}

void ChatChannels::SetGameStatusUserInChannels(std::string_view nick, bool inGame) {
    for (TChannel* channel : m_master->Channels) {
        const auto user = findUser(channel->Users, nick);
        if (user == channel->Users.end())
            continue;
        *user = entryOf(nick, inGame ? kPlaying : std::string_view{});
        if (isShown(*channel))
            UpdateNickList(*channel);
    }
}

void ChatChannels::UpdateNickList(const TChannel& channel) {
    std::vector<std::string> items;
    items.reserve(channel.Users.size());
    for (const std::string& entry : channel.Users) {
        const std::string_view status = statusOf(entry);
        std::string item(nickOf(entry));
        if (!status.empty()) {
            item += ' ';
            item.append(status);
        }
        items.push_back(std::move(item));
    }
    m_view.setNickList(items);
}

void ChatChannels::ClearNickList() {
    m_view.setNickList({});
}

// --- log ----------------------------------------------------------------------------------

bool ChatChannels::AddToIrcLogFormatted(std::int32_t id, std::string_view text) {
    if (!m_master)
        return false;
    if (id >= 0) {
        TChannel* channel = m_master->findById(id);
        if (!channel)
            return false;
        writeLine(*channel, text);
        return true;
    }
    // A failing file of one channel never keeps the line from the others.
    for (std::size_t i = 0; i < m_master->Channels.size(); ++i)
        writeLine(*m_master->Channels[i], text);
    return true;
}

bool ChatChannels::AddToIrcLog(std::string_view idAndMessage) {
    const auto [id, message] = SplitIdAndRest(idAndMessage, kMaxRestLength);
    if (id == -1 || message.empty())
        return false;
    return AddToIrcLogFormatted(id, message);
}

void ChatChannels::writeLine(TChannel& channel, std::string_view text) {
    const std::string time = m_timeText();
    std::string line;
    line.reserve(time.size() + 3 + text.size());
    line += '[';
    line += time;
    line += "] ";
    line.append(text);
    channel.Log.push_back(std::move(line));
    showLine(channel);

    const std::string error = m_files.lineAdded(channel);
    if (!error.empty()) {
        // Told once per failing file, in the channel itself but not in its file.
        channel.Log.push_back("[" + time + "] ** Error: " + error);
        showLine(channel);
    }
}

void ChatChannels::showLine(TChannel& channel) {
    if (!isShown(channel))
        return;
    if (m_shownChannel == &channel)
        m_view.logLineAppended();
    else
        // Another channel of the same name is the one on screen: the line is shown until
        // the next tab change, as the display would be rebuilt then.
        m_view.appendNotice(channel.Log.back());
}

void ChatChannels::UpdateIrcLog(const TChannel& channel) {
    m_shownChannel = &channel;
    m_view.showLog(&channel.Log);
}

void ChatChannels::AddDirectNotice(std::string_view text) {
    m_view.appendNotice(std::string(text));
}

} // namespace korvex
