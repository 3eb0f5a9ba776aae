/*
 * Reads the whole file into one byte string, splits it into line views that keep each line's own
 * line end, and finds the section and key by scanning those lines in order. readString returns the
 * trimmed value slice of the first matching key. writeString rebuilds the file byte for byte: it
 * replaces only the value span, or inserts a key line, or appends a new section. It then saves
 * through a temporary file that is synced and renamed over the old one. A Document's line views
 * point into its own bytes, so they are valid only while that Document lives unchanged.
 */
#include "settings/inifile.h"

#include "common/text.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace korvex {
namespace {

#ifdef Q_OS_WIN
// New files use the platform's usual line end; a loaded file's first line end overrides this.
constexpr std::string_view kNewFileEol = "\r\n";
#else
constexpr std::string_view kNewFileEol = "\n";
#endif
// Removed from the front before the text is split into lines, and written back unchanged by
// writeString.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

QString toQtPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Every byte from 0 to 32 counts as blank; the char is read unsigned, so bytes of 128 and up are
// never blank and such text is never trimmed away.
bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

struct Line {
    std::string_view text; // without its line end
    std::string_view eol;  // "\r\n", "\n" or "" for a last line without one
};

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;
    std::size_t valueBegin = 0; // offsets of the trimmed value inside Line::text
    std::size_t valueEnd = 0;
};

// Comment and blank lines are Other. A header needs a closing bracket, so "[Main" is Other and
// opens no section, and any text after the bracket is ignored. Value offsets are taken in the
// untrimmed text so writeString can put a new value between the original prefix and suffix. For
// example, "  Port = 80  " gives the name "Port", valueBegin 9 and valueEnd 11.
ParsedLine parseLine(std::string_view text) {
    ParsedLine result;
    const std::string_view trimmed = trimView(text);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#')
        return result;
    if (trimmed.front() == '[') {
        const std::size_t close = trimmed.find(']');
        if (close != std::string_view::npos) {
            result.kind = LineKind::Section;
            // close - 1 is the length between the brackets; "[]" gives an empty name, which
            // matches no valid section.
            result.name = trimView(trimmed.substr(1, close - 1));
        }
        return result;
    }
    // The search runs on the untrimmed text, so the offsets below index Line::text directly. Only
    // the first "=" splits, so "a=b=c" has the value "b=c".
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return result;
    result.name = trimView(text.substr(0, eq));
    if (result.name.empty())
        return result;
    result.kind = LineKind::Key;
    std::size_t begin = eq + 1;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    result.valueBegin = begin;
    result.valueEnd = end;
    return result;
}

struct Document {
    std::string bytes; // owns what the views below point into
    std::string_view bom;
    std::vector<Line> lines;
    std::string_view eol = kNewFileEol; // the style for lines we add
};

enum class LoadStatus { Missing, Loaded, Failed };

// Missing is reported only when nothing exists at the path. A dangling symlink, a directory, a
// read error or an oversized file count as Failed, so writeString will not create a file in their
// place.
LoadStatus loadDocument(const QString& path, Document& doc) {
    const QFileInfo info(path);
    if (!info.exists())
        return info.isSymLink() ? LoadStatus::Failed : LoadStatus::Missing;
    if (!info.isFile())
        return LoadStatus::Failed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return LoadStatus::Failed;
    // Read one byte past the limit so a file that grew since the stat is still caught.
    const QByteArray data = file.read(static_cast<qint64>(IniFile::kMaxFileSize) + 1);
    if (file.error() != QFileDevice::NoError ||
        static_cast<std::size_t>(data.size()) > IniFile::kMaxFileSize)
        return LoadStatus::Failed;
    // All views filled in below point into doc.bytes; assigning it again would leave them
    // dangling.
    doc.bytes = data.toStdString();

    std::string_view rest = doc.bytes;
    if (rest.substr(0, kBom.size()) == kBom) {
        doc.bom = rest.substr(0, kBom.size());
        rest.remove_prefix(kBom.size());
    }
    bool eolChosen = false;
    while (!rest.empty()) {
        // Lines split at "\n" only, so a lone "\r" stays in the text. For example, "a\r\nb" gives
        // "a" with the line end "\r\n", then "b" with an empty line end.
        const std::size_t nl = rest.find('\n');
        Line line;
        if (nl == std::string_view::npos) {
            line.text = rest;
            rest = {};
        } else {
            const bool crlf = nl > 0 && rest[nl - 1] == '\r';
            line.text = rest.substr(0, crlf ? nl - 1 : nl);
            line.eol = rest.substr(crlf ? nl - 1 : nl, crlf ? 2 : 1);
            rest.remove_prefix(nl + 1);
            // The first line end found sets the style for lines that writeString adds, so a CRLF
            // file stays CRLF.
            if (!eolChosen) {
                doc.eol = line.eol;
                eolChosen = true;
            }
        }
        doc.lines.push_back(line);
    }
    return LoadStatus::Loaded;
}

struct Location {
    std::ptrdiff_t section = -1;     // first header of the section
    std::ptrdiff_t key = -1;         // first line of the key inside a header of that name
    std::ptrdiff_t insertAfter = -1; // last key line (or the header) of the first such section
    ParsedLine keyLine;
};

// Every header with a matching name reopens the section for the key search, so a key under a later
// duplicate header is still found. New keys, though, go after the last key line of the first such
// header. For "[A]", "x=1", "[B]", "[A]", "y=2", looking up y gives key 4 and insertAfter 1.
Location findKey(const Document& doc, std::string_view section, std::string_view key) {
    Location loc;
    bool inSection = false;
    bool inFirstSection = false;
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const ParsedLine parsed = parseLine(doc.lines[i].text);
        const auto index = static_cast<std::ptrdiff_t>(i);
        if (parsed.kind == LineKind::Section) {
            inSection = sameTextIgnoringCase(parsed.name, section);
            inFirstSection = inSection && loc.section < 0;
            if (inFirstSection) {
                loc.section = index;
                loc.insertAfter = index;
            }
        } else if (parsed.kind == LineKind::Key && inSection) {
            if (inFirstSection)
                loc.insertAfter = index;
            if (loc.key < 0 && sameTextIgnoringCase(parsed.name, key)) {
                loc.key = index;
                loc.keyLine = parsed;
            }
        }
    }
    return loc;
}

// Refuses names that would not read back as the same line: line breaks and NUL anywhere, "]" in a
// section name, "=" in a key name, and key names starting with "[", ";" or "#", which would parse
// as a header or a comment.
bool validName(std::string_view name, bool isSection) {
    if (trimView(name).empty())
        return false;
    for (const char c : name) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
        if (isSection ? c == ']' : c == '=')
            return false;
    }
    const char first = trimView(name).front();
    return isSection || (first != '[' && first != ';' && first != '#');
}

// QSaveFile writes to a temporary file and renames it over the target on commit. On any failure
// before commit, cancelWriting drops the temporary and the old file is left as it was.
bool saveAtomically(const QString& path, const std::string& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size || !file.flush()) {
        file.cancelWriting();
        return false;
    }
#ifdef Q_OS_UNIX
    // QSaveFile renames without syncing; make the new content durable before it replaces
    // the old file, so a crash leaves one whole version or the other.
    if (::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return false;
    }
#endif
    if (!file.commit())
        return false;
#ifdef Q_OS_UNIX
    // And the rename itself. The new file is in place already, so a failure here is no error.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
#endif
    return true;
}

} // namespace

IniFile::IniFile(std::string path) : m_path(std::move(path)) {}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    Document doc;
    if (loadDocument(toQtPath(m_path), doc) != LoadStatus::Loaded)
        return std::string(def);
    // Names are trimmed here as in writeString, so " Main " finds the header [Main].
    const Location loc = findKey(doc, trimView(section), trimView(key));
    if (loc.key < 0)
        return std::string(def);
    const std::string_view text = doc.lines[static_cast<std::size_t>(loc.key)].text;
    const std::string_view value =
        text.substr(loc.keyLine.valueBegin, loc.keyLine.valueEnd - loc.keyLine.valueBegin);
    // A longer value comes back cut to its first kMaxValueLength bytes.
    return std::string(value.substr(0, kMaxValueLength));
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    // The value may contain "=" or "]" because only the first "=" of a key line splits it; only
    // line breaks in the value are refused.
    if (!validName(section, true) || !validName(key, false) ||
        value.find_first_of(std::string_view("\r\n", 2)) != std::string_view::npos)
        return false;
    section = trimView(section);
    key = trimView(key);

    const QString path = toQtPath(m_path);
    Document doc;
    // Missing goes on with an empty document, so the file is created; Failed leaves an unreadable
    // or oversized file untouched.
    if (loadDocument(path, doc) == LoadStatus::Failed)
        return false;
    const Location loc = findKey(doc, section, key);

    std::string out;
    out.reserve(doc.bytes.size() + section.size() + key.size() + value.size() + 8);
    out.append(doc.bom);
    const auto appendLine = [&out](std::string_view text, std::string_view eol) {
        out.append(text);
        out.append(eol);
    };
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const Line& line = doc.lines[i];
        const auto index = static_cast<std::ptrdiff_t>(i);
        // Only the trimmed value span is replaced; the name, the spacing around "=", any trailing
        // blanks and the line end are copied unchanged.
        if (index == loc.key) {
            out.append(line.text.substr(0, loc.keyLine.valueBegin));
            out.append(value);
            appendLine(line.text.substr(loc.keyLine.valueEnd), line.eol);
            continue;
        }
        // A line that gets a successor needs a line end even if it was the last one.
        const bool getsSuccessor = (loc.key < 0 && index == loc.insertAfter) ||
                                   (loc.section < 0 && i + 1 == doc.lines.size());
        appendLine(line.text, line.eol.empty() && getsSuccessor ? doc.eol : line.eol);
        if (loc.key < 0 && index == loc.insertAfter) {
            out.append(key);
            out.push_back('=');
            appendLine(value, doc.eol);
        }
    }
    // A section not found in the file goes at the end as a new header with the key under it; for a
    // missing file, these two lines are the whole output.
    if (loc.section < 0) {
        out.push_back('[');
        out.append(section);
        appendLine("]", doc.eol);
        out.append(key);
        out.push_back('=');
        appendLine(value, doc.eol);
    }
    return saveAtomically(path, out);
}

} // namespace korvex
