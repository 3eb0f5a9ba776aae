/*
 * Holds two sets of server addresses, favourites and hidden, with an address kept in at most one:
 * marking it in one set removes it from the other. Both setters go through one check that refuses
 * addresses that are empty, too long or contain spaces or control bytes, and refuses new marks
 * once a set is full. load() reads one mark per line of a size-limited text file through the same
 * setters, so stored entries meet the same rules; save() writes the sets back sorted. Lines with
 * neither prefix are ignored on load.
 */
#include "browser/servermarks.h"

#include "common/atomicfile.h"

#include <QFile>

#include <algorithm>

namespace korvex {

namespace {

constexpr std::string_view kFavourite = "favourite ";
constexpr std::string_view kHidden = "hidden ";

bool isPlainAddress(std::string_view address) {
    // Accepts 1 to kMaxAddressLength bytes, each a printable ASCII character other than space.
    if (address.empty() || address.size() > ServerMarks::kMaxAddressLength)
        return false;
    return std::all_of(address.begin(), address.end(), [](char c) {
        return static_cast<unsigned char>(c) > 32 && static_cast<unsigned char>(c) < 127;
    });
}

bool setMark(std::unordered_set<std::string>& set, std::unordered_set<std::string>& other,
             std::string_view address, bool on) {
    if (!isPlainAddress(address))
        return false;
    std::string key(address);
    // Unmarking succeeds whether or not the address was marked.
    if (!on) {
        set.erase(key);
        return true;
    }
    if (set.contains(key))
        return true;
    // A full set refuses only new addresses; re-marking one already present still succeeds.
    if (set.size() >= ServerMarks::kMaxPerKind)
        return false;
    // The other set is cleared only after the limit check, so a refused mark changes neither set.
    other.erase(key);
    set.insert(std::move(key));
    return true;
}

} // namespace

bool ServerMarks::isFavourite(std::string_view address) const {
    // The set is keyed by std::string, so a string is built for each lookup.
    return m_favourites.contains(std::string(address));
}

bool ServerMarks::isHidden(std::string_view address) const {
    return m_hidden.contains(std::string(address));
}

bool ServerMarks::setFavourite(std::string_view address, bool favourite) {
    return setMark(m_favourites, m_hidden, address, favourite);
}

bool ServerMarks::setHidden(std::string_view address, bool hidden) {
    return setMark(m_hidden, m_favourites, address, hidden);
}

std::vector<std::string> ServerMarks::hiddenSorted() const {
    std::vector<std::string> list(m_hidden.begin(), m_hidden.end());
    std::sort(list.begin(), list.end());
    return list;
}

bool ServerMarks::load(const std::string& path) {
    // Both sets are emptied first, so a missing file gives no marks and a file that fails to open
    // leaves both sets empty.
    m_favourites.clear();
    m_hidden.clear();
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // At most kMaxFileSize bytes are read, however large the file.
    const QByteArray bytes = file.read(static_cast<qint64>(kMaxFileSize));
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        // A line cut by the size limit is not read.
        if (end == std::string_view::npos && file.size() > static_cast<qint64>(kMaxFileSize))
            break;
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Accepts CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Invalid or over-limit entries are dropped silently; an address listed under both
        // prefixes keeps whichever mark comes last.
        if (line.starts_with(kFavourite))
            setFavourite(line.substr(kFavourite.size()), true);
        else if (line.starts_with(kHidden))
            setHidden(line.substr(kHidden.size()), true);
    }
    return true;
}

bool ServerMarks::save(const std::string& path) const {
    // The heading starts with '#', which matches neither prefix, so load() skips it.
    std::string text = "# Korvex client: favourite and hidden servers\n";
    const auto sorted = [](const std::unordered_set<std::string>& set) {
        std::vector<std::string> list(set.begin(), set.end());
        std::sort(list.begin(), list.end());
        return list;
    };
    // Favourites come before hidden entries, each sorted, so the same marks always produce the
    // same file.
    for (const auto& address : sorted(m_favourites))
        text.append(kFavourite).append(address).append("\n");
    for (const auto& address : sorted(m_hidden))
        text.append(kHidden).append(address).append("\n");
    return replaceFileContent(path, text);
}

} // namespace korvex
