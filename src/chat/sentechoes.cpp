#include "chat/sentechoes.h"

#include "common/text.h"

namespace korvex {

namespace {

// The echo ends with the text, which stands as a whole: at the line's start or after a blank
// or punctuation that closes the sender's part (">", ":", "]", ")").
bool carries(std::string_view line, std::string_view text) {
    if (text.empty() || line.size() < text.size() || !line.ends_with(text))
        return false;
    if (line.size() == text.size())
        return true;
    const char before = line[line.size() - text.size() - 1];
    return before == ' ' || before == '\t' || before == '>' || before == ':' || before == ']' ||
           before == ')';
}

} // namespace

void SentLineEchoes::noteSent(std::int32_t channelId, std::string_view text, std::int64_t nowMs) {
    forgetOld(nowMs);
    const std::string_view kept = trimView(text);
    if (kept.empty())
        return;
    if (m_pending.size() >= kMaxPending)
        m_pending.pop_front();
    m_pending.push_back({channelId, std::string(kept), nowMs});
}

bool SentLineEchoes::takeEcho(std::int32_t channelId, std::string_view line, std::int64_t nowMs) {
    forgetOld(nowMs);
    const std::string_view text = trimView(line);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->channelId == channelId && carries(text, it->text)) {
            m_pending.erase(it);
            return true;
        }
    }
    return false;
}

void SentLineEchoes::forgetOld(std::int64_t nowMs) {
    while (!m_pending.empty() && nowMs - m_pending.front().atMs > kForgetAfterMs)
        m_pending.pop_front();
}

} // namespace korvex
