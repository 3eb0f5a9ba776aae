#include "channels/channels.h"

#include "channels/channeltext.h"
#include "channels/logfiles.h"

#include <algorithm>

namespace korvex {

using channeltext::equalIgnoringCase;
using channeltext::kMaxNickLength;
using channeltext::kMaxRestLength;
using channeltext::splitIdAndRest;

namespace {

constexpr std::string_view kSystemChannelName = "#Korvex";
} // namespace

// --- Channel, ChannelList -------------------------------------------------------------

Channel* ChannelList::findById(std::int32_t id) const {
    for (const auto& channel : m_channels)
        if (channel->id == id)
            return channel.get();
    return nullptr;
}

Channel& ChannelList::createChannel(std::int32_t id) {
    auto& channel = m_channels.emplace_back(std::make_unique<Channel>());
    channel->id = id;
    return *channel;
}

void ChannelList::freeChannel(const Channel* channel) {
    const auto it = std::find_if(m_channels.begin(), m_channels.end(),
                                 [channel](const auto& owned) { return owned.get() == channel; });
    if (it != m_channels.end())
        m_channels.erase(it);
}

// --- ChatChannels -------------------------------------------------------------------------

ChatChannels::ChatChannels(ChannelView& view, LogFiles& files, TimeTextFn timeText)
    : m_view(view), m_files(files), m_timeText(std::move(timeText)),
      m_list(std::make_unique<ChannelList>()) {
    if (!m_timeText)
        m_timeText = localLongTimeText;
    Channel& system = m_list->createChannel(0);
    system.name = kSystemChannelName;
    m_view.addTab(system.name);
    m_view.selectTab(m_view.tabCount() - 1);
    showSelectedChannel();
}

ChatChannels::~ChatChannels() {
    m_shownChannel = nullptr;
    m_view.clearLog();
    clearNickList(); // the view lets go of the user lists before they are freed
    for (const auto& channel : m_list->channels())
        m_files.channelFreed(*channel);
    m_list.reset(); // frees every channel, first to last
}

bool ChatChannels::isShown(const Channel& channel) const {
    const int selected = m_view.selectedTab();
    return selected >= 0 && m_view.tabCaption(selected) == channel.name;
}

int ChatChannels::findTab(std::string_view name) const {
    const int count = m_view.tabCount();
    for (int i = 0; i < count; ++i)
        if (equalIgnoringCase(m_view.tabCaption(i), name))
            return i;
    return -1;
}

bool ChatChannels::addChannel(std::int32_t id) {
    if (id < 0)
        return false;
    if (Channel* existing = m_list->findById(id)) {
        // A repeated join restarts the user list; the screen shows the old one until the
        // next refresh.
        dropUsers(std::move(existing->users));
        existing->users = std::make_unique<NickListModel>();
        return false;
    }
    m_list->createChannel(id);
    return true;
}

Channel* ChatChannels::channelOfArgs(std::string_view idAndRest, std::size_t maxRest, RestRule rule,
                                     std::string_view& rest) const {
    const auto split = splitIdAndRest(idAndRest, maxRest);
    if (split.id == -1 || (rule == RestRule::NotEmpty && split.rest.empty()))
        return nullptr;
    rest = split.rest;
    return m_list->findById(split.id);
}

void ChatChannels::setChannelName(std::string_view idAndName) {
    std::string_view name;
    Channel* channel = channelOfArgs(idAndName, kMaxRestLength, RestRule::NotEmpty, name);
    if (!channel)
        return;
    if (channel->name.empty()) {
        m_view.addTab(std::string(name));
    } else {
        const int tab = findTab(channel->name);
        if (tab >= 0)
            m_view.setTabCaption(tab, std::string(name));
    }
    channel->name = name;
    const int tab = findTab(name);
    if (tab >= 0)
        m_view.selectTab(tab);
    showSelectedChannel();
}

void ChatChannels::setChannelTopic(std::string_view idAndTopic) {
    std::string_view topic;
    Channel* channel = channelOfArgs(idAndTopic, kMaxRestLength, RestRule::MayBeEmpty, topic);
    if (!channel)
        return;
    channel->topic = topic;
    std::string line = "** Topic: ";
    line.append(topic);
    addToLogFormatted(channel->id, line);
}

bool ChatChannels::removeChannel(std::int32_t id) {
    if (id <= 0)
        return false;
    Channel* channel = m_list->findById(id);
    if (!channel)
        return false;
    const int selected = m_view.selectedTab();
    if (selected >= 0 && m_view.tabCaption(selected) == channel->name) {
        // Show the left neighbour before the tab goes. The first tab has none: then the tab
        // row picks one itself when the tab is removed (handled below).
        if (selected > 0) {
            m_view.selectTab(selected - 1);
            showSelectedChannel();
        }
    }
    if (!channel->name.empty()) {
        const int tab = findTab(channel->name);
        if (tab >= 0)
            m_view.removeTab(tab);
    }
    const bool wasShown = m_shownChannel == channel;
    if (wasShown) {
        m_shownChannel = nullptr;
        m_view.clearLog(); // the view must not keep the lines about to be freed
    }
    m_files.channelFreed(*channel);
    dropUsers(std::move(channel->users));
    m_list->freeChannel(channel);
    if (wasShown)
        showSelectedChannel(); // whatever tab the tab row selected instead
    return true;
}

void ChatChannels::removeAllChannels() {
    for (std::size_t i = m_list->channels().size(); i-- > 0;) {
        if (i < m_list->channels().size())
            removeChannel(m_list->channels()[i]->id);
    }
}

void ChatChannels::showSelectedChannel() {
    if (!m_list)
        return;
    const int selected = m_view.selectedTab();
    if (selected < 0)
        return;
    const std::string caption = m_view.tabCaption(selected);
    for (const auto& channel : m_list->channels()) {
        if (channel->name == caption) {
            updateNickList(*channel);
            updateLog(*channel);
            m_currentId = channel->id;
            return;
        }
    }
}

void ChatChannels::setChannelArenaStatus(std::int32_t id, bool arena) {
    if (Channel* channel = m_list->findById(id))
        channel->arenaStatus = arena;
}

// --- users --------------------------------------------------------------------------------

void ChatChannels::addUserToChannel(std::string_view idAndNick) {
    std::string_view nick;
    Channel* channel = channelOfArgs(idAndNick, kMaxNickLength, RestRule::NotEmpty, nick);
    if (!channel)
        return;
    channel->users->addUser(nick);
    std::string line = "** Joins: ";
    line.append(nick);
    addToLogFormatted(channel->id, line);
    if (isShown(*channel))
        updateNickList(*channel);
}

void ChatChannels::removeUserFromChannel(std::string_view idAndNick) {
    std::string_view nick;
    Channel* channel = channelOfArgs(idAndNick, kMaxNickLength, RestRule::NotEmpty, nick);
    if (!channel)
        return;
    if (channel->users->removeUser(nick)) {
        std::string line = "** Parts: ";
        line.append(nick);
        addToLogFormatted(channel->id, line);
    }
    if (isShown(*channel))
        updateNickList(*channel);
}

void ChatChannels::renameUserInChannels(std::string_view oldNick, std::string_view newNick) {
    for (std::size_t i = 0; i < m_list->channels().size(); ++i) {
        Channel& channel = *m_list->channels()[i];
        if (!channel.users->renameUser(oldNick, newNick))
            continue;
        std::string line = "** ";
        line.append(oldNick);
        line += " is now known as ";
        line.append(newNick);
        addToLogFormatted(channel.id, line);
        if (isShown(channel))
            updateNickList(channel);
    }
}

void ChatChannels::setGameStatusUserInChannels(std::string_view nick, bool inGame) {
    for (const auto& channel : m_list->channels()) {
        if (channel->users->setUserPlaying(nick, inGame) && isShown(*channel))
            updateNickList(*channel);
    }
}

void ChatChannels::updateNickList(const Channel& channel) {
    // The model already holds the rows in order and tells the view of each change, so a
    // refresh only makes sure the view shows this channel's model.
    m_view.showNickList(channel.users.get());
    m_shownUsers = channel.users.get();
    if (m_droppedUsers && m_droppedUsers.get() != m_shownUsers)
        m_droppedUsers.reset();
}

void ChatChannels::clearNickList() {
    m_view.showNickList(nullptr);
    m_shownUsers = nullptr;
    m_droppedUsers.reset();
}

void ChatChannels::dropUsers(std::unique_ptr<NickListModel> users) {
    // The nick list keeps showing a list that goes away until its next refresh, as the
    // list box kept its items.
    if (users && users.get() == m_shownUsers)
        m_droppedUsers = std::move(users);
}

// --- log ----------------------------------------------------------------------------------

bool ChatChannels::addToLogFormatted(std::int32_t id, std::string_view text) {
    if (!m_list)
        return false;
    if (id >= 0) {
        Channel* channel = m_list->findById(id);
        if (!channel)
            return false;
        writeLine(*channel, text);
        return true;
    }
    // A failing file of one channel never keeps the line from the others.
    for (std::size_t i = 0; i < m_list->channels().size(); ++i)
        writeLine(*m_list->channels()[i], text);
    return true;
}

bool ChatChannels::addToLog(std::string_view idAndMessage) {
    const auto [id, message] = splitIdAndRest(idAndMessage, kMaxRestLength);
    if (id == -1 || message.empty())
        return false;
    const bool written = addToLogFormatted(id, message);
    if (const Channel* channel = written && m_messageObserver ? m_list->findById(id) : nullptr)
        m_messageObserver(*channel, message);
    return written;
}

void ChatChannels::writeLine(Channel& channel, std::string_view text) {
    const std::string time = m_timeText();
    std::string line;
    line.reserve(time.size() + 3 + text.size());
    line += '[';
    line += time;
    line += "] ";
    line.append(text);
    channel.log.push_back(std::move(line));
    showLine(channel);

    const std::string error = m_files.lineAdded(channel);
    if (!error.empty()) {
        // Told once per failing file, in the channel itself but not in its file.
        channel.log.push_back("[" + time + "] ** Error: " + error);
        showLine(channel);
    }
}

void ChatChannels::showLine(Channel& channel) {
    if (!isShown(channel))
        return;
    if (m_shownChannel == &channel)
        m_view.logLineAppended();
    else
        // Another channel of the same name is the one on screen: the line is shown until
        // the next tab change, as the display would be rebuilt then.
        m_view.appendNotice(channel.log.back());
}

void ChatChannels::updateLog(const Channel& channel) {
    m_shownChannel = &channel;
    m_view.showLog(&channel.log);
}

void ChatChannels::addDirectNotice(std::string_view text) {
    m_view.appendNotice(std::string(text));
}

} // namespace korvex
