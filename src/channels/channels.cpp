#include "channels/channels.h"

#include "channels/channeltext.h"
#include "channels/logfiles.h"

#include <algorithm>
#include <utility>

namespace korvex {

using channeltext::equalIgnoringCase;
using channeltext::kMaxNickLength;
using channeltext::kMaxRestLength;
using channeltext::splitIdAndRest;

namespace {

constexpr std::string_view kSystemChannelName = "#Korvex";

// Captions compared as equalIgnoringCase does: ASCII letters without regard to case.
std::string foldedCaption(std::string_view caption) {
    std::string folded(caption);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}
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
    noteTabAdded(system.name);
    m_view.setTabLeavable(m_view.tabCount() - 1, false);
    m_view.selectTab(m_view.tabCount() - 1);
    showSelectedChannel();
}

ChatChannels::~ChatChannels() {
    m_shownChannel = nullptr;
    m_view.clearLog();
    clearNickList(); // the view lets go of the user lists before they are freed
    for (const auto& channel : m_list->channels())
        m_files.writerFreed(channel.get());
    m_list.reset(); // frees every channel, first to last
}

bool ChatChannels::isShown(const Channel& channel) const {
    const int selected = m_view.selectedTab();
    return selected >= 0 && m_view.tabCaption(selected) == channel.name;
}

int ChatChannels::findTab(std::string_view name) const {
    // Through an index of the captions, rebuilt after the tabs change: lines for thousands of
    // hidden channels would otherwise walk every tab for each one's marks.
    if (m_tabIndexStale) {
        m_firstTabOf.clear();
        const int count = m_view.tabCount();
        for (int i = 0; i < count; ++i)
            m_firstTabOf.emplace(foldedCaption(m_view.tabCaption(i)), i); // the first one stays
        m_tabIndexStale = false;
    }
    const auto it = m_firstTabOf.find(foldedCaption(name));
    return it == m_firstTabOf.end() ? -1 : it->second;
}

void ChatChannels::noteTabAdded(std::string_view caption) {
    // A tab at the end is the first of its caption only when no earlier tab has it.
    if (!m_tabIndexStale)
        m_firstTabOf.emplace(foldedCaption(caption), m_view.tabCount() - 1);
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
    const bool firstName = channel->name.empty();
    if (firstName) {
        m_view.addTab(std::string(name));
        noteTabAdded(name);
    } else {
        const int tab = findTab(channel->name);
        if (tab >= 0)
            m_view.setTabCaption(tab, std::string(name));
        m_tabIndexStale = true;
    }
    channel->name = name;
    if (firstName && !m_keptLines.empty())
        restoreKeptLines(*channel);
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
        m_tabIndexStale = true;
    }
    const bool wasShown = m_shownChannel == channel;
    if (wasShown) {
        m_shownChannel = nullptr;
        m_view.clearLog(); // the view must not keep the lines about to be freed
    }
    m_files.writerFreed(channel);
    m_logBytes -= channel->log.bytes();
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

void ChatChannels::removeAllChannelsKeepingLines() {
    if (m_shownChannel != nullptr && m_shownChannel->id != 0) {
        // The view must not show a log while it is moved away.
        m_shownChannel = nullptr;
        m_view.clearLog();
    }
    for (const auto& channel : m_list->channels()) {
        if (channel->id == 0 || channel->name.empty() || channel->log.empty())
            continue;
        const auto kept = std::find_if(m_keptLines.begin(), m_keptLines.end(), [&](const auto& k) {
            return equalIgnoringCase(k.first, channel->name);
        });
        // Kept lines leave the budget until the channel is back: at most one log per name.
        m_logBytes -= channel->log.bytes();
        // The channel's log already starts with what an earlier reconnect kept.
        if (kept != m_keptLines.end())
            kept->second = std::exchange(channel->log, LogLines{});
        else
            m_keptLines.emplace_back(channel->name, std::exchange(channel->log, LogLines{}));
    }
    removeAllChannels();
}

void ChatChannels::dropKeptLines() {
    m_keptLines.clear();
}

void ChatChannels::restoreKeptLines(Channel& channel) {
    const auto kept = std::find_if(m_keptLines.begin(), m_keptLines.end(), [&](const auto& k) {
        return equalIgnoringCase(k.first, channel.name);
    });
    if (kept == m_keptLines.end())
        return;
    LogLines lines = std::move(kept->second);
    m_keptLines.erase(kept);
    lines.push_back("[" + m_timeText() + "] " + std::string(kRejoinSeparator));
    channel.carriedLines = lines.size();
    for (const std::string& line : channel.log)
        lines.push_back(line);
    m_logBytes -= channel.log.bytes();
    channel.log = std::move(lines);
    m_logBytes += channel.log.bytes();
    keepScrollbackLimits(channel);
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
            markRead(*channel); // after the log view learnt where the unread lines begin
            m_currentId = channel->id;
            return;
        }
    }
}

const Channel* ChatChannels::channelOfTab(int tab) const {
    if (tab < 0 || tab >= m_view.tabCount())
        return nullptr;
    const std::string caption = m_view.tabCaption(tab);
    for (const auto& channel : m_list->channels())
        if (channel->name == caption)
            return channel.get();
    return nullptr;
}

void ChatChannels::setMentionRule(MentionRule rule) {
    m_mentionRule = std::move(rule);
    m_view.setMentionRule(m_mentionRule);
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
    // Every line enters here, so screen and file get the same text without control characters.
    channeltext::appendVisible(line, text);
    line.shrink_to_fit();
    appendLine(channel, std::move(line));

    const std::string error =
        m_files.lineAdded(&channel, channel.name, channel.log, channel.carriedLines);
    if (!error.empty()) {
        // Told once per failing file, in the channel itself but not in its file.
        std::string errorLine = "[" + time + "] ** Error: ";
        channeltext::appendVisible(errorLine, error);
        appendLine(channel, std::move(errorLine));
    }
    keepScrollbackLimits(channel);
}

void ChatChannels::appendLine(Channel& channel, std::string line) {
    channel.log.push_back(std::move(line));
    m_logBytes += LogLines::bytesOfLine(channel.log.back());
    showLine(channel);
}

void ChatChannels::setScrollbackLimits(const ScrollbackLimits& limits) {
    m_limits = limits;
    m_limits.maxLinesPerChannel = std::max<std::size_t>(1, m_limits.maxLinesPerChannel);
    if (!m_list)
        return;
    for (const auto& channel : m_list->channels())
        if (channel->log.size() > m_limits.maxLinesPerChannel)
            dropOldestLines(*channel, channel->log.size() - m_limits.maxLinesPerChannel, false);
    if (!m_list->channels().empty())
        keepScrollbackLimits(*m_list->channels().front());
}

void ChatChannels::keepScrollbackLimits(Channel& channel) {
    // Lines leave in chunks of a sixteenth of the limit, so each line costs O(1) amortised
    // and the view hears of it once per chunk.
    const std::size_t maxLines = m_limits.maxLinesPerChannel;
    const std::size_t lineChunk = std::max<std::size_t>(1, maxLines / 16);
    if (channel.log.size() >= maxLines + lineChunk)
        dropOldestLines(channel, channel.log.size() - maxLines, false);

    if (m_logBytes <= m_limits.maxTotalBytes)
        return;
    // Over the total: every channel gives up the same share of its oldest lines, so that a
    // sixteenth of the budget is free again. One pass over the channels per trim.
    const std::size_t target = m_limits.maxTotalBytes - m_limits.maxTotalBytes / 16;
    while (m_logBytes > target) {
        const std::size_t before = m_logBytes;
        const long double share =
            static_cast<long double>(m_logBytes - target) / static_cast<long double>(m_logBytes);
        for (const auto& each : m_list->channels()) {
            const auto bytes =
                static_cast<std::size_t>(static_cast<long double>(each->log.bytes()) * share);
            if (bytes > 0)
                dropOldestLines(*each, bytes, true);
        }
        if (m_logBytes < before)
            continue;
        // Shares too small to free a whole line: the biggest log gives up what is missing,
        // at least one line.
        Channel* biggest = nullptr;
        for (const auto& each : m_list->channels())
            if (!biggest || each->log.bytes() > biggest->log.bytes())
                biggest = each.get();
        if (!biggest || biggest->log.empty())
            break;
        dropOldestLines(*biggest,
                        std::max(m_logBytes - target, LogLines::bytesOfLine(biggest->log.front())),
                        true);
    }
}

void ChatChannels::dropOldestLines(Channel& channel, std::size_t count, bool byBytes) {
    const std::size_t before = channel.log.bytes();
    const std::size_t dropped =
        byBytes ? channel.log.dropFrontBytes(count) : channel.log.dropFront(count);
    m_logBytes -= before - channel.log.bytes();
    channel.carriedLines -= std::min(channel.carriedLines, dropped);
    if (dropped > 0 && m_shownChannel == &channel)
        m_view.logLinesDropped(dropped);
}

void ChatChannels::showLine(Channel& channel) {
    if (!isShown(channel)) {
        markUnread(channel);
        return;
    }
    if (m_shownChannel == &channel)
        m_view.logLineAppended();
    else
        // Another channel of the same name is the one on screen: the line is shown until
        // the next tab change, as the display would be rebuilt then.
        m_view.appendNotice(channel.log.back());
}

void ChatChannels::markUnread(Channel& channel) {
    channel.marks.lineArrived(m_mentionRule && m_mentionRule(channel.log.back()));
    if (!channel.name.empty())
        m_view.setTabMarks(findTab(channel.name), channel.marks);
}

void ChatChannels::updateLog(const Channel& channel) {
    m_shownChannel = &channel;
    m_view.showLog(&channel.log);
    m_view.markFirstUnreadLine(channel.marks.firstUnreadLine(channel.log.size()));
}

void ChatChannels::markRead(Channel& channel) {
    if (channel.marks.empty())
        return;
    channel.marks.clear();
    m_view.setTabMarks(findTab(channel.name), channel.marks);
}

void ChatChannels::addDirectNotice(std::string_view text) {
    std::string notice;
    channeltext::appendVisible(notice, text);
    m_view.appendNotice(notice);
}

} // namespace korvex
