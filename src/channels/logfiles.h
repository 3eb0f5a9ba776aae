#pragma once
// The channel log files: "<channel name>.log" in one folder, holding the channel's log of
// this run, one line per CR LF. The first line a channel gets replaces the file of an earlier
// run; later lines are appended, so a line costs one write. At most kMaxOpenFiles files stay
// open (the least recently written is closed first and reopened for appending when needed),
// so any number of channels log within the process's descriptor limit.
//
// What a file held before it is replaced moves to the archive beside it:
// "logs/<file name without .log>-YYYY-MM-DD.log", one file per channel and day, appended,
// each moved log after a line "--- session until YYYY-MM-DD HH:MM:SS ---" (the old file's
// last write). Together, archive and current files keep every line ever logged.

#include "channels/loglines.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class QFile;

namespace korvex {

class LogFiles final {
public:
    // Who writes: one key per channel (its address serves), so that two channels of one name
    // are told apart.
    using WriterKey = const void*;

    // An empty folder writes no files at all.
    explicit LogFiles(const QString& folder);
    explicit LogFiles(const std::string& folder); // local 8-bit path
    explicit LogFiles(const char* folder) : LogFiles(std::string(folder)) {}
    ~LogFiles();
    LogFiles(const LogFiles&) = delete;
    LogFiles& operator=(const LogFiles&) = delete;

    // A writer's newest line (the last of lines) was just added. name is the channel name that
    // names the file (empty: no file yet); the first carriedLines lines were kept from before a
    // reconnect and went into the file of their own time. A writer whose name changed since its
    // last line gets its whole log written to the new name's file. Returns the error text when
    // the writer's file fails for the first time ("Cannot create file ..."); empty when the line
    // is saved or the failure was already reported. Never throws.
    std::string lineAdded(WriterKey writer, std::string_view name, const LogLines& lines,
                          std::size_t carriedLines);

    // Closes the writer's file; the file itself stays.
    void writerFreed(WriterKey writer);

    const QString& folder() const { return m_folder; }

    static constexpr std::size_t kMaxOpenFiles = 32;
    std::size_t openFileCount() const { return m_open.size(); }

    // The file name for a channel name, never leaving the folder: path separators, control
    // and other characters that file systems refuse become %XX (so does '%', which keeps the
    // mapping reversible), a leading '.' and reserved device names get their first character
    // escaped, and over-long names are cut with a hash of the whole name appended. Empty for
    // an unnamed channel, which gets no file.
    static QString fileNameFor(std::string_view channelName);
    // Full path of that file, empty when no file is written.
    QString pathFor(std::string_view channelName) const;
    // The archive file that takes what a channel's file held on the given day ("yyyy-MM-dd").
    QString archivePathFor(std::string_view channelName, const QString& day) const;
    static QString archiveMarker(const QString& dateTime); // "yyyy-MM-dd HH:mm:ss"

private:
    struct Record;

    bool rewrite(Record& record, WriterKey writer, std::string_view name, const LogLines& lines,
                 std::size_t carriedLines);
    bool append(Record& record, std::string_view line);
    bool writeAll(QFile& file, std::string_view bytes);
    void closeFile(Record& record);
    void touch(Record& record); // just written: most recently used, the oldest closed
    // Appends what the file at path holds to its archive; the error text when that failed.
    std::string archive(const QString& path);

    QString m_folder;
    std::list<Record*> m_open; // records with an open file, most recently written first
    std::string m_archiveError;
    std::unordered_map<WriterKey, std::unique_ptr<Record>> m_records;
    // Which writer currently writes a file; two channels of the same name take turns.
    QHash<QString, WriterKey> m_writers;
    std::string m_buffer;
};

} // namespace korvex
