#include "channels/channelmarks.h"

namespace korvex {

namespace {

constexpr std::uint64_t kMostShown = 999;

std::string shortCount(std::uint64_t n) {
    return n > kMostShown ? std::to_string(kMostShown) + "+" : std::to_string(n);
}

} // namespace

std::string marksText(const ChannelMarks& marks) {
    if (marks.empty())
        return {};
    std::string text = std::to_string(marks.unread()) + " unread";
    if (marks.mentions() > 0) {
        text += ", " + std::to_string(marks.mentions());
        text += marks.mentions() == 1 ? " mention" : " mentions";
    }
    return text;
}

std::string marksBadge(const ChannelMarks& marks) {
    if (marks.empty())
        return {};
    std::string badge = " (" + shortCount(marks.unread());
    if (marks.mentions() > 0)
        badge += ", " + shortCount(marks.mentions()) + "@";
    badge += ")";
    return badge;
}

} // namespace korvex
