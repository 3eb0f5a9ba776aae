/*
 * Collects per-channel mention counts between start() and finish() and formats them into one
 * summary line. finish() resets the counts so each game starts from zero, and noteMention outside
 * a collection is ignored.
 */
#include "game/mentioncollector.h"

#include "common/text.h"

namespace korvex {

void MentionCollector::start() {
    m_collecting = true;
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

void MentionCollector::noteMention(std::string_view channelName) {
    if (!m_collecting)
        return;
    for (ChannelCount& count : m_counts) {
        // Channels match case-insensitively, so #lobby and #Lobby share one count under the
        // spelling seen first.
        if (sameTextIgnoringCase(count.channel, channelName)) {
            ++count.mentions;
            return;
        }
    }
    // Once kMaxChannels names are stored, mentions in new channels only raise m_otherMentions,
    // which bounds the memory one game can use.
    if (m_counts.size() < kMaxChannels)
        m_counts.push_back({std::string(channelName), 1});
    else
        ++m_otherMentions;
}

std::string mentionSummary(const std::vector<MentionCollector::ChannelCount>& counts,
                           std::uint64_t otherMentions) {
    std::string text;
    for (const MentionCollector::ChannelCount& count : counts) {
        // Zero entries are skipped; they can only come from counts built elsewhere, since
        // noteMention starts each entry at 1.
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
    // Example: counts {#A: 2} with 3 others give "While you were playing: 2 mentions in #A, 3 in
    // other channels".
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
