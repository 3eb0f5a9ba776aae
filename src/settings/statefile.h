#pragma once
// What the client remembers between runs that is not a setting: window geometry, column
// widths, sort order, filter values and the like. Kept apart from Korvex.ini, which only the
// settings dialog writes, as "key=value" lines; keys carry their layout's version
// ("v1.window.geometry") so that a later layout can ignore what an earlier one left.
//
// The file is read once and written whole: a new file replaces the old one atomically. A
// missing, unreadable, oversized or garbled file reads as empty, never as an error.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

class StateFile final {
public:
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;
    static constexpr std::size_t kMaxValueLength = 64 * 1024;

    explicit StateFile(std::string path);

    const std::string& path() const { return m_path; }

    // Reads the file anew; what it cannot read is left out.
    void load();
    // Writes every value; false when the file could not be replaced (the old one stays).
    bool save() const;

    std::optional<std::string> value(std::string_view key) const;
    // Keys must be plain (letters, digits, ".", "_", "-"); values one line. Others are refused.
    bool setValue(std::string_view key, std::string_view value);
    void remove(std::string_view key);

    // Whether a value changed since the last load or save.
    bool isDirty() const { return m_dirty; }

private:
    std::string m_path;
    std::map<std::string, std::string, std::less<>> m_values;
    mutable bool m_dirty = false;
};

} // namespace korvex
