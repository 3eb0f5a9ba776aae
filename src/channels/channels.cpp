#include "channels/channels.h"

#include "channels/channeltext.h"
#include "channels/earlierlines.h"
#include "channels/logfiles.h"

#include <algorithm>
#include <utility>

namespace korvex {

using channeltext::equalIgnoringCase;
using channeltext::foldedCase;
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
    noteTabAdded(system.name);
    m_view.setTabLeavable(m_view.tabCount() - 1, false);
    m_view.selectTab(m_view.tabCount() - 1);
    showSelectedChannel();
    // The view highlights what was decided when the line came; lines are never judged again.
    m_view.setLineHighlight([this](std::size_t index) {
        return m_shownChannel != nullptr && isMentionLine(*m_shownChannel, index);
    });
}

ChatChannels::~ChatChannels() {
    m_shownChannel = nullptr;
    m_view.setLineHighlight({});
    m_view.clearLog();
    clearNickList(); // the view lets go of the user lists before they are freed
    for (const auto& channel : m_list->channels())
        m_files.writerFreed(channel.get());
    m_list.reset(); // frees every channel, first to last
}

bool ChatChannels::isShown(const Channel& channel) const {
    const int selected = m_view.selectedTab();
    return selected >= 0 && m_view.tabCaptionIs(selected, channel.name);
}

int ChatChannels::findTab(std::string_view name) const {
    // Through an index of the captions, rebuilt after the tabs change: lines for thousands of
    // hidden channels would otherwise walk every tab for each one's marks.
    if (m_tabIndexStale) {
        m_firstTabOf.clear();
        const int count = m_view.tabCount();
        for (int i = 0; i < count; ++i)
            m_firstTabOf.emplace(foldedCase(m_view.tabCaption(i)), i); // the first one stays
        m_tabIndexStale = false;
    }
    const auto it = m_firstTabOf.find(foldedCase(name));
    return it == m_firstTabOf.end() ? -1 : it->second;
}

void ChatChannels::noteTabAdded(std::string_view caption) {
    // A tab at the end is the first of its caption only when no earlier tab has it.
    if (!m_tabIndexStale)
        m_firstTabOf.emplace(foldedCase(caption), m_view.tabCount() - 1);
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
    if (firstName) {
        // A reconnect brings back its kept lines; otherwise the first join of a run shows the
        // end of the file before this run's first line replaces it.
        const bool firstJoin = m_joinedNames.insert(foldedCase(name)).second;
        if (findKeptLines(name) != m_keptLines.end())
            restoreKeptLines(*channel);
        else if (firstJoin && channel->id != 0)
            showEarlierLines(*channel);
    }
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
        const auto kept = findKeptLines(channel->name);
        // Kept lines leave the budget until the channel is back: at most one log per name.
        m_logBytes -= channel->log.bytes();
        // The channel's log already starts with what an earlier reconnect kept.
        if (kept != m_keptLines.end())
            *kept = {channel->name, std::exchange(channel->log, LogLines{}), channel->earlierLines};
        else
            m_keptLines.push_back(
                {channel->name, std::exchange(channel->log, LogLines{}), channel->earlierLines});
    }
    removeAllChannels();
}

void ChatChannels::dropKeptLines() {
    m_keptLines.clear();
}

ChatChannels::KeptLines::iterator ChatChannels::findKeptLines(std::string_view name) {
    return std::find_if(m_keptLines.begin(), m_keptLines.end(),
                        [name](const auto& kept) { return equalIgnoringCase(kept.name, name); });
}

void ChatChannels::restoreKeptLines(Channel& channel) {
    const auto kept = findKeptLines(channel.name);
    if (kept == m_keptLines.end())
        return;
    LogLines lines = std::move(kept->lines);
    const std::size_t earlier = kept->earlierLines;
    m_keptLines.erase(kept);
    lines.push_back("[" + m_timeText() + "] " + std::string(kRejoinSeparator));
    putCarriedLines(channel, std::move(lines), earlier);
}

void ChatChannels::showEarlierLines(Channel& channel) {
    LogTailLimits limits;
    limits.lines = kEarlierLineCount;
    std::vector<std::string> earlier = readEarlierLines(m_files, channel.name, limits);
    if (earlier.empty())
        return;
    LogLines lines;
    for (std::string& line : earlier)
        lines.push_back(std::move(line));
    const std::size_t count = lines.size();
    lines.push_back("[" + m_timeText() + "] " + std::string(kEarlierSeparator));
    putCarriedLines(channel, std::move(lines), count);
}

void ChatChannels::putCarriedLines(Channel& channel, LogLines lines, std::size_t earlierLines) {
    channel.carriedLines = lines.size();
    channel.earlierLines = std::min(earlierLines, lines.size());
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
}

void ChatChannels::setChannelArenaStatus(std::int32_t id, bool arena) {
    if (Channel* channel = m_list->findById(id))
        channel->arenaStatus = arena;
}

} // namespace korvex
