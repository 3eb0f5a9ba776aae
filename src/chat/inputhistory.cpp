/*
 * Keeps the sent lines, oldest first, up to m_capacity, and a cursor m_position over them. older
 * and newer first save the input through keep, then move the cursor and return textAt, which
 * prefers the user's edit and returns the draft past the newest line.
 */
#include "chat/inputhistory.h"

#include <algorithm>

namespace korvex {

// A capacity of 0 becomes 1, so add can always drop one line and store the new one.
InputHistory::InputHistory(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {}

void InputHistory::add(const std::string& line) {
    if (!line.empty() && (m_lines.empty() || m_lines.back() != line)) {
        if (m_lines.size() == m_capacity)
            m_lines.pop_front();
        m_lines.push_back(line);
    }
    // Even an empty or repeated line ends recall: the edits and the draft go, and the cursor
    // returns to below the newest line.
    m_edits.clear();
    m_draft.clear();
    m_position = m_lines.size();
}

std::optional<std::string> InputHistory::older(const std::string& current) {
    if (m_position == 0)
        return std::nullopt;
    keep(current);
    --m_position;
    return textAt(m_position);
}

std::optional<std::string> InputHistory::newer(const std::string& current) {
    if (m_position >= m_lines.size())
        return std::nullopt;
    keep(current);
    ++m_position;
    return textAt(m_position);
}

void InputHistory::keep(const std::string& current) {
    if (m_position >= m_lines.size())
        m_draft = current;
    else if (current == m_lines[m_position])
        m_edits.erase(m_position);
    else
        m_edits[m_position] = current;
}

const std::string& InputHistory::textAt(std::size_t position) const {
    if (position >= m_lines.size())
        return m_draft;
    const auto edit = m_edits.find(position);
    return edit != m_edits.end() ? edit->second : m_lines[position];
}

} // namespace korvex
