/*
 * Shared helpers for the browser tests. makeServer gives a record that counts as a server entry,
 * with fixed team, spectator, mode and time fields. makeRow wraps a record in the row form that
 * lists and models keep.
 */
#pragma once
// Server records and rows for the tests, built directly (no packets).

#include "browser/serverlist.h"
#include "browser/serverrecord.h"

#include <QString>

#include <memory>
#include <ostream>
#include <string>

// Failures show Qt texts as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace korvex::testing {

// The command mc is what isServerEntry requires; the other fields are fixed so that tests set only
// what they vary.
inline ServerRecord makeServer(std::string ip, std::string port, std::string name = "Alpha") {
    ServerRecord record;
    record.command = "mc";
    record.ip = std::move(ip);
    record.port = std::move(port);
    record.name = std::move(name);
    record.numTeams = "3";
    record.maxTeams = "6";
    record.numSpectators = "0";
    record.maxSpectators = "4";
    record.gameMode = "1";
    record.scoreMode = "1";
    record.gameInProgress = "1";
    record.gameTime = "725";
    record.version = "1.1";
    return record;
}

// The row's address is taken from the record when the row is built, and the record is frozen into
// a shared immutable StoredServer; the defaults are handle 1 and no pending marks.
inline ServerRow makeRow(ServerRecord record, ServerHandle handle = 1, int pendingMarks = 0) {
    ServerRow row;
    row.handle = handle;
    row.address = record.address();
    row.record = std::make_shared<const StoredServer>(record);
    row.pendingMarks = pendingMarks;
    return row;
}

} // namespace korvex::testing
