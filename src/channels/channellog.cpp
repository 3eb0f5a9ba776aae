// ChatChannels: lines into the channels' logs, their files and the screen, and the scrollback
// budget that lets the oldest go.

#include "channels/channels.h"

#include "channels/channeltext.h"
#include "channels/logfiles.h"

#include <algorithm>
#include <utility>

namespace korvex {

using channeltext::kMaxRestLength;
using channeltext::splitIdAndRest;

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
    if (id == -1 || message.empty() || !m_list)
        return false;
    // The one decision on this message, for marks, highlight and observers alike.
    const bool mention = m_mentionRule && m_mentionRule(id, message);
    if (id < 0) {
        for (std::size_t i = 0; i < m_list->channels().size(); ++i)
            writeLine(*m_list->channels()[i], message, mention);
        return true;
    }
    Channel* channel = m_list->findById(id);
    if (!channel)
        return false;
    writeLine(*channel, message, mention);
    // An observer may change the observers; the loop reads the list by index.
    for (std::size_t i = 0; i < m_messageObservers.size(); ++i)
        if (m_messageObservers[i].second)
            m_messageObservers[i].second(*channel, message, mention);
    return true;
}

void ChatChannels::setMessageObserver(const void* owner, MessageObserver observer) {
    for (auto it = m_messageObservers.begin(); it != m_messageObservers.end(); ++it) {
        if (it->first == owner) {
            if (observer)
                it->second = std::move(observer);
            else
                m_messageObservers.erase(it);
            return;
        }
    }
    if (observer)
        m_messageObservers.emplace_back(owner, std::move(observer));
}

bool ChatChannels::isMentionLine(const Channel& channel, std::size_t index) {
    const std::uint64_t number = channel.log.droppedCount() + index;
    return std::binary_search(channel.mentionLines.begin(), channel.mentionLines.end(), number);
}

void ChatChannels::writeLine(Channel& channel, std::string_view text, bool mention) {
    const std::string time = m_timeText();
    std::string line;
    line.reserve(time.size() + 3 + text.size());
    line += '[';
    line += time;
    line += "] ";
    // Every line enters here, so screen and file get the same text without control characters.
    channeltext::appendVisible(line, text);
    line.shrink_to_fit();
    appendLine(channel, std::move(line), mention);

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

void ChatChannels::appendLine(Channel& channel, std::string line, bool mention) {
    channel.log.push_back(std::move(line));
    m_logBytes += LogLines::bytesOfLine(channel.log.back());
    if (mention) {
        while (!channel.mentionLines.empty() &&
               channel.mentionLines.front() < channel.log.droppedCount())
            channel.mentionLines.pop_front();
        channel.mentionLines.push_back(channel.log.droppedCount() + channel.log.size() - 1);
    }
    showLine(channel, mention);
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
    channel.earlierLines -= std::min(channel.earlierLines, dropped);
    if (dropped > 0 && m_shownChannel == &channel)
        m_view.logLinesDropped(dropped);
}

void ChatChannels::showLine(Channel& channel, bool mention) {
    if (!isShown(channel)) {
        markUnread(channel, mention);
        return;
    }
    if (m_shownChannel == &channel)
        m_view.logLineAppended();
    else
        // Another channel of the same name is the one on screen: the line is shown until
        // the next tab change, as the display would be rebuilt then.
        m_view.appendNotice(channel.log.back());
}

void ChatChannels::markUnread(Channel& channel, bool mention) {
    channel.marks.lineArrived(mention);
    if (!channel.name.empty())
        m_view.setTabMarks(findTab(channel.name), channel.marks);
}

void ChatChannels::updateLog(const Channel& channel) {
    m_shownChannel = &channel;
    m_view.showLog(&channel.log);
    m_view.markFirstUnreadLine(channel.marks.firstUnreadLine(channel.log.size()));
    m_view.markEarlierLines(channel.earlierLines);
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
