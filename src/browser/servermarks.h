#pragma once
// The servers the user marked: favourites, kept at the top of the lists, and hidden servers,
// kept out of them. Both are sets of addresses ("ip:port", as in the Address column), at most
// kMaxPerKind each, saved in a file of their own:
//   # comment line
//   favourite <address>
//   hidden <address>
// A missing or garbled file gives empty sets; unknown lines are passed over.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace korvex {

class ServerMarks final {
public:
    static constexpr std::size_t kMaxPerKind = 10'000;
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;
    static constexpr std::size_t kMaxAddressLength = 64;

    bool isFavourite(std::string_view address) const;
    bool isHidden(std::string_view address) const;

    // False when the set is full, or the address is not a plain address. A server is a
    // favourite or hidden, not both: marking one kind removes the other.
    bool setFavourite(std::string_view address, bool favourite);
    bool setHidden(std::string_view address, bool hidden);

    std::size_t favouriteCount() const { return m_favourites.size(); }
    std::size_t hiddenCount() const { return m_hidden.size(); }
    std::vector<std::string> hiddenSorted() const;

    // Reads the file anew; false only when it exists and cannot be read.
    bool load(const std::string& path);
    // Writes both sets; the new file replaces the old one atomically.
    bool save(const std::string& path) const;

private:
    std::unordered_set<std::string> m_favourites;
    std::unordered_set<std::string> m_hidden;
};

} // namespace korvex
