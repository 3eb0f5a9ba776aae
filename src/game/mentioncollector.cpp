#include "game/mentioncollector.h"

#include "chat/mentions.h"
#include "common/text.h"

namespace korvex {

void MentionCollector::start(const std::vector<std::string>& nicks) {
    m_collecting = true;
    m_nicks.clear();
    for (const std::string& nick : nicks) {
        if (!nick.empty() && m_nicks.size() < kMaxNicks)
            m_nicks.push_back(nick);
    }
    m_counts.clear();
    m_otherMentions = 0;
}

std::string MentionCollector::finish() {
    if (!m_collecting)
        return {};
    m_collecting = false;
    std::string summary = mentionSummary(m_counts, m_otherMentions);
    m_counts.clear();
    m_otherMentions = 0;
    return summary;
}

bool MentionCollector::isOwnMessage(std::string_view message) const {
    // The server writes the sender first: "<alice> hello".
    if (message.size() < 2 || message.front() != '<')
        return false;
    const std::size_t close = message.find('>');
    if (close == std::string_view::npos)
        return false;
    const std::string_view sender = message.substr(1, close - 1);
    for (const std::string& nick : m_nicks) {
        if (sameTextIgnoringCase(sender, nick))
            return true;
    }
    return false;
}

void MentionCollector::noteMessage(std::string_view channelName, std::string_view message) {
    if (!m_collecting || isOwnMessage(message))
        return;
    bool mentioned = false;
    for (const std::string& nick : m_nicks)
        mentioned = mentioned || mentionsNick(message, nick);
    if (!mentioned)
        return;
    for (ChannelCount& count : m_counts) {
        if (sameTextIgnoringCase(count.channel, channelName)) {
            ++count.mentions;
            return;
        }
    }
    if (m_counts.size() < kMaxChannels)
        m_counts.push_back({std::string(channelName), 1});
    else
        ++m_otherMentions;
}

std::string mentionSummary(const std::vector<MentionCollector::ChannelCount>& counts,
                           std::uint64_t otherMentions) {
    std::string text;
    for (const MentionCollector::ChannelCount& count : counts) {
        if (count.mentions == 0)
            continue;
        // Only the first number carries the noun: "3 mentions in #Lobby, 1 in #Clan".
        if (text.empty())
            text = "While you were playing: " + std::to_string(count.mentions) +
                   (count.mentions == 1 ? " mention in " : " mentions in ");
        else
            text += ", " + std::to_string(count.mentions) + " in ";
        text += count.channel;
    }
    if (otherMentions > 0) {
        if (text.empty())
            text = "While you were playing: " + std::to_string(otherMentions) +
                   (otherMentions == 1 ? " mention" : " mentions");
        else
            text += ", " + std::to_string(otherMentions);
        text += " in other channels";
    }
    return text;
}

} // namespace korvex
