/*
 * Keeps a small key=value state file in memory and rewrites it whole. load parses the file into
 * m_values, skipping comments, blank lines and malformed or oversized entries. setValue and remove
 * change the map and set m_dirty only on a real change. save writes a header and every pair and
 * clears m_dirty only when the write succeeds.
 */
#include "settings/statefile.h"

#include "common/atomicfile.h"

#include <QFile>

#include <algorithm>

namespace korvex {

namespace {

constexpr std::string_view kHeader = "# Korvex client state; written by the client, not a setting";

bool isPlainKey(std::string_view key) {
    // Keys are 1 to 200 letters, digits, '.', '_' or '-'; with no '=' allowed, splitting a line at
    // its first '=' recovers the key, so "window.x" passes and "a b" fails.
    if (key.empty() || key.size() > 200)
        return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

bool isOneLine(std::string_view value) {
    // A value may hold '=' but no CR, LF or NUL, so each pair stays on one line.
    return value.size() <= StateFile::kMaxValueLength &&
           value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

} // namespace

StateFile::StateFile(std::string path) : m_path(std::move(path)) {}

void StateFile::load() {
    // Cleared first, so a missing, unreadable or oversized file leaves an empty, clean state.
    m_values.clear();
    m_dirty = false;
    QFile file(QString::fromLocal8Bit(m_path.c_str()));
    if (!file.open(QIODevice::ReadOnly) || file.size() > static_cast<qint64>(kMaxFileSize))
        return;
    // Reads one byte past the limit so a file that grew after the size check is still rejected.
    const QByteArray bytes = file.read(static_cast<qint64>(kMaxFileSize) + 1);
    if (bytes.size() > static_cast<qsizetype>(kMaxFileSize))
        return;
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const auto key = line.substr(0, equals);
        const auto value = line.substr(equals + 1);
        if (isPlainKey(key) && isOneLine(value))
            m_values.emplace(std::string(key), std::string(value)); // first one wins
    }
}

bool StateFile::save() const {
    // The header begins with '#', so load skips it.
    std::string text(kHeader);
    text += '\n';
    for (const auto& [key, value] : m_values) {
        text += key;
        text += '=';
        text += value;
        text += '\n';
    }
    if (!replaceFileContent(m_path, text))
        return false;
    // A failed write keeps m_dirty set, so the change is still pending.
    m_dirty = false;
    return true;
}

std::optional<std::string> StateFile::value(std::string_view key) const {
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

bool StateFile::setValue(std::string_view key, std::string_view value) {
    if (!isPlainKey(key) || !isOneLine(value))
        return false;
    const auto it = m_values.find(key);
    if (it != m_values.end()) {
        // Storing an equal value counts as success and leaves m_dirty untouched.
        if (it->second == value)
            return true;
        it->second = std::string(value);
    } else {
        m_values.emplace(std::string(key), std::string(value));
    }
    m_dirty = true;
    return true;
}

void StateFile::remove(std::string_view key) {
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return;
    m_values.erase(it);
    m_dirty = true;
}

} // namespace korvex
