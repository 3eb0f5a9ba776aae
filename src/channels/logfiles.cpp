#include "channels/logfiles.h"

#include "channels/channeltext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdint>

namespace korvex {

namespace {

constexpr std::size_t kMaxFileNameBytes = 200; // without ".log"
constexpr std::size_t kCutFileNameBytes = 191; // room for "~" and eight hex digits
constexpr std::size_t kRewriteChunk = 64 * 1024;
constexpr qint64 kArchiveChunk = 1024 * 1024;
const QString kArchiveFolder = QStringLiteral("logs");

bool needsEscape(unsigned char c, std::size_t index) {
    if (c < 32 || c == 127)
        return true;
    switch (c) {
    case '/':
    case '\\':
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
    case '%':
        return true;
    case '.':
        return index == 0; // no hidden files, no "." or ".." path parts
    default:
        return false;
    }
}

// Windows refuses these as file names, with any extension.
bool isReservedDeviceName(std::string_view name) {
    const std::string base = channeltext::foldedCase(name.substr(0, name.find('.')));
    static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
    for (std::string_view r : kPlain)
        if (base == r)
            return true;
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
           base[3] >= '1' && base[3] <= '9';
}

std::uint32_t fnv1a(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// Bytes of a character on disk: the names are ANSI (Latin-1) text, stored as UTF-8.
std::size_t diskBytes(char c) {
    return static_cast<unsigned char>(c) < 0x80 ? 1 : 2;
}

QString reasonOf(const QFile& file) {
    QString reason = file.errorString();
    return reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
}

std::string cannotCreate(const QString& path, const QString& reason) {
    return "Cannot create file \"" + QFileInfo(path).absoluteFilePath().toLatin1().toStdString() +
           "\". " + reason.toLatin1().toStdString();
}

// "<folder>/logs/<name without .log>-<day>.log"
QString archivePathIn(const QString& folder, const QString& logFileName, const QString& day) {
    QString base = logFileName;
    if (base.endsWith(QStringLiteral(".log")))
        base.chop(4);
    return QDir(folder).filePath(kArchiveFolder + QLatin1Char('/') + base + QLatin1Char('-') + day +
                                 QStringLiteral(".log"));
}

} // namespace

struct LogFiles::Record {
    std::string name; // channel name the open file belongs to
    QString path;     // its full path
    std::unique_ptr<QFile> file;
    bool reported = false; // the failure of this path has been told to the user
    // The file holds this channel's lines so far, so the next line is appended to it (after
    // reopening when the cache closed it).
    bool synced = false;
    bool open = false; // in m_open, at openPos
    std::list<Record*>::iterator openPos;
};

LogFiles::LogFiles(const QString& folder) : m_folder(folder) {
    if (!m_folder.isEmpty())
        QDir().mkpath(m_folder);
}

LogFiles::LogFiles(const std::string& folder) : LogFiles(QString::fromLocal8Bit(folder)) {}

LogFiles::~LogFiles() = default;

QString LogFiles::fileNameFor(std::string_view channelName) {
    if (channelName.empty())
        return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    const bool reserved = isReservedDeviceName(channelName);
    std::string escaped;
    escaped.reserve(channelName.size() + 16);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < channelName.size(); ++i) {
        const auto c = static_cast<unsigned char>(channelName[i]);
        std::string piece;
        if (needsEscape(c, i) || (i == 0 && reserved))
            piece = {'%', kHex[c >> 4], kHex[c & 15]};
        else
            piece = std::string(1, static_cast<char>(c));
        bytes += piece.size() == 1 ? diskBytes(piece[0]) : 3;
        escaped += piece;
    }
    if (bytes > kMaxFileNameBytes) {
        // Cut on a piece boundary and tell long names with a common start apart by a hash.
        std::string shortened;
        std::size_t used = 0;
        for (std::size_t i = 0; i < escaped.size();) {
            const std::size_t len = escaped[i] == '%' ? 3 : 1;
            const std::size_t pieceBytes = len == 3 ? 3 : diskBytes(escaped[i]);
            if (used + pieceBytes > kCutFileNameBytes)
                break;
            shortened.append(escaped, i, len);
            used += pieceBytes;
            i += len;
        }
        const std::uint32_t hash = fnv1a(channelName);
        shortened += '~';
        for (int shift = 28; shift >= 0; shift -= 4)
            shortened += kHex[(hash >> shift) & 15];
        escaped = std::move(shortened);
    }
    return QString::fromLatin1(escaped) + QStringLiteral(".log");
}

QString LogFiles::archivePathFor(std::string_view channelName, const QString& day) const {
    const QString name = fileNameFor(channelName);
    if (m_folder.isEmpty() || name.isEmpty())
        return {};
    return archivePathIn(m_folder, name, day);
}

QString LogFiles::archiveMarker(const QString& dateTime) {
    return QStringLiteral("--- session until ") + dateTime + QStringLiteral(" ---");
}

QString LogFiles::pathFor(std::string_view channelName) const {
    if (m_folder.isEmpty())
        return {};
    const QString name = fileNameFor(channelName);
    if (name.isEmpty())
        return {};
    return QDir(m_folder).filePath(name);
}

std::string LogFiles::lineAdded(WriterKey writer, std::string_view name, const LogLines& lines,
                                std::size_t carriedLines) {
    if (m_folder.isEmpty() || lines.empty())
        return {};
    std::unique_ptr<Record>& slot = m_records[writer];
    if (!slot)
        slot = std::make_unique<Record>();
    Record& record = *slot;
    if (name.empty()) {
        // An unnamed channel has no file yet; its log is written whole once it is named.
        closeFile(record);
        record.synced = false;
        record.name.clear();
        record.path.clear();
        return {};
    }

    m_archiveError.clear();
    bool ok;
    if (record.synced && record.name == name)
        ok = append(record, lines.back());
    else
        ok = rewrite(record, writer, name, lines, carriedLines);
    if (ok) {
        record.reported = false;
        record.synced = true;
        return std::move(m_archiveError);
    }
    const QString reason = record.file ? reasonOf(*record.file) : QStringLiteral("Unknown error");
    closeFile(record);
    record.synced = false;
    if (!m_archiveError.empty())
        return std::move(m_archiveError);
    if (record.reported)
        return {};
    record.reported = true;
    return cannotCreate(record.path, reason);
}

bool LogFiles::rewrite(Record& record, WriterKey writer, std::string_view name,
                       const LogLines& lines, std::size_t carriedLines) {
    closeFile(record);
    record.synced = false;
    if (record.name != name || record.path.isEmpty()) {
        record.name = name;
        record.path = pathFor(name);
        record.reported = false; // another file: its failure is news again
    }
    // A channel of the same name that wrote this file before stops appending to it.
    const WriterKey previous = m_writers.value(record.path, nullptr);
    if (previous && previous != writer) {
        const auto other = m_records.find(previous);
        if (other != m_records.end()) {
            closeFile(*other->second);
            other->second->synced = false;
        }
    }
    m_writers.insert(record.path, writer);

    // What the file held goes to the archive first; when it cannot, the file keeps it and the
    // log goes on after it, so nothing is lost.
    m_archiveError = archive(record.path);
    const QIODevice::OpenMode mode =
        m_archiveError.empty() ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::Append;
    record.file = std::make_unique<QFile>(record.path);
    if (!record.file->open(mode | QIODevice::Unbuffered))
        return false;
    touch(record);
    m_buffer.clear();
    // Lines carried over from before a reconnect went into the file of their own time.
    for (std::size_t i = std::min(carriedLines, lines.size()); i < lines.size(); ++i) {
        const std::string& line = lines[i];
        m_buffer += line;
        m_buffer += "\r\n";
        if (m_buffer.size() >= kRewriteChunk) {
            if (!writeAll(*record.file, m_buffer))
                return false;
            m_buffer.clear();
        }
    }
    return writeAll(*record.file, m_buffer);
}

bool LogFiles::append(Record& record, std::string_view line) {
    if (!record.file)
        record.file = std::make_unique<QFile>(record.path);
    if (!record.file->isOpen() && !record.file->open(QIODevice::Append | QIODevice::Unbuffered))
        return false;
    touch(record);
    m_buffer.assign(line);
    m_buffer += "\r\n";
    return writeAll(*record.file, m_buffer);
}

bool LogFiles::writeAll(QFile& file, std::string_view bytes) {
    return bytes.empty() || file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                                static_cast<qint64>(bytes.size());
}

std::string LogFiles::archive(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0)
        return {}; // nothing to keep (a failing path reports itself when it is opened)
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return {}; // then it cannot be replaced either; that open reports the reason
    const QDateTime lastWrite = info.lastModified();
    const QString archivePath =
        archivePathIn(m_folder, info.fileName(), lastWrite.toString(QStringLiteral("yyyy-MM-dd")));
    QDir(m_folder).mkpath(kArchiveFolder);
    QFile target(archivePath);
    if (!target.open(QIODevice::Append))
        return cannotCreate(archivePath, reasonOf(target));

    std::string marker =
        archiveMarker(lastWrite.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))).toStdString();
    marker += "\r\n";
    bool ok = writeAll(target, marker);
    char last = '\n';
    QByteArray chunk;
    while (ok && !source.atEnd()) {
        chunk = source.read(kArchiveChunk);
        if (chunk.isEmpty())
            break;
        last = chunk.back();
        ok = writeAll(target, std::string_view(chunk.constData(), chunk.size()));
    }
    if (ok && last != '\n')
        ok = writeAll(target, "\r\n"); // the next marker starts a line of its own
    if (ok && source.error() != QFileDevice::NoError)
        ok = false;
    ok = target.flush() && ok;
    target.close();
    if (!ok)
        return cannotCreate(archivePath, reasonOf(target));
    return {};
}

void LogFiles::closeFile(Record& record) {
    // The QFile stays, so the error text of a failure can still be read.
    if (record.file)
        record.file->close();
    if (record.open) {
        m_open.erase(record.openPos);
        record.open = false;
    }
}

void LogFiles::touch(Record& record) {
    if (record.open) {
        m_open.splice(m_open.begin(), m_open, record.openPos);
        return;
    }
    m_open.push_front(&record);
    record.openPos = m_open.begin();
    record.open = true;
    if (m_open.size() > kMaxOpenFiles) {
        Record* oldest = m_open.back();
        closeFile(*oldest); // stays synced: its next line reopens it for appending
    }
}

void LogFiles::writerFreed(WriterKey writer) {
    const auto it = m_records.find(writer);
    if (it == m_records.end())
        return;
    if (m_writers.value(it->second->path, nullptr) == writer)
        m_writers.remove(it->second->path);
    closeFile(*it->second);
    m_records.erase(it);
}

} // namespace korvex
