/*
 * Keeps one wait for a free slot and re-checks it whenever the full list's data changes, rows are
 * removed or the model resets. watch starts a wait on a full server present in the full list,
 * marks that address in both lists and logs a notice. look asks the wait state what the current
 * row means. finish ends a wait the same way every time: state cleared, marks removed, notice
 * logged, watchingChanged(false).
 */
#include "game/slotwatcher.h"

#include "browser/serverlistmodel.h"
#include "channels/channels.h"
#include "game/serverdescription.h"

#include <optional>

namespace korvex {
namespace {

constexpr std::int32_t kSystemChannelId = 0;

} // namespace

SlotWatcher::SlotWatcher(ServerListModel& fullList, ServerListModel& filteredList,
                         ChatChannels& channels, QObject* parent)
    : QObject(parent), m_fullList(fullList), m_filteredList(filteredList), m_channels(channels) {
    // A report rewrites the row (dataChanged); a refresh may drop it (rowsRemoved). The
    // look is one hash lookup, so every change may trigger it.
    connect(&m_fullList, &QAbstractItemModel::dataChanged, this, &SlotWatcher::look);
    connect(&m_fullList, &QAbstractItemModel::rowsRemoved, this, &SlotWatcher::look);
    connect(&m_fullList, &QAbstractItemModel::modelReset, this, &SlotWatcher::look);
}

SlotWatcher::~SlotWatcher() = default;

bool SlotWatcher::watch(const ServerRow& row) {
    // Rows without a record or with room are refused. So is an address the full list no longer
    // holds, even when the row came from the filtered list.
    if (!row.record || !slotCount(row.record->toRecord()).isFull())
        return false;
    if (!m_fullList.findAddress(row.address))
        return false;
    // One wait at a time: a new one ends the earlier one, and says so.
    if (isWatching() && m_watch.address() != row.address)
        cancel();
    // Watching the same address again skips the cancel and only renews the state, the marks and
    // the notice.
    m_watch.watch(row.address, std::string(row.record->name()));
    m_fullList.setWatchedAddress(row.address);
    m_filteredList.setWatchedAddress(row.address);
    m_channels.addToLogFormatted(kSystemChannelId, "** Waiting for a free slot on " + serverText());
    emit watchingChanged(true);
    return true;
}

void SlotWatcher::cancel() {
    if (!isWatching())
        return;
    finish("** Stopped waiting for a slot on " + serverText());
}

std::string SlotWatcher::serverText() const {
    return printableServerText(m_watch.name()) + " (" + printableServerText(m_watch.address()) +
           ")";
}

void SlotWatcher::finish(const std::string& notice) {
    // The state is cleared before the lists are touched, so a look started by a model signal
    // meanwhile finds no wait and returns.
    m_watch.cancel();
    m_fullList.setWatchedAddress({});
    m_filteredList.setWatchedAddress({});
    m_channels.addToLogFormatted(kSystemChannelId, notice);
    emit watchingChanged(false);
}

void SlotWatcher::look() {
    if (!isWatching())
        return;
    std::optional<SlotCount> listed;
    // A vanished row gives no count and a row without a record gives an empty SlotCount; SlotWatch
    // decides from that.
    if (const std::optional<int> row = m_fullList.findAddress(m_watch.address())) {
        const auto& record = m_fullList.row(*row).record;
        listed = record ? slotCount(record->toRecord()) : SlotCount{};
    }
    SlotWatch decision = m_watch; // the notices still need the server once it is decided
    switch (decision.look(listed)) {
    case SlotWatch::Outcome::None:
        return;
    case SlotWatch::Outcome::SlotFree: {
        // Name and address are copied before finish clears the wait, because slotFreed is emitted
        // after finish and after watchingChanged(false).
        const QString name = QString::fromLatin1(printableServerText(m_watch.name()));
        const QString address = QString::fromLatin1(printableServerText(m_watch.address()));
        finish("** A slot is free on " + serverText());
        emit slotFreed(name, address);
        return;
    }
    case SlotWatch::Outcome::Gone:
        finish("** Stopped waiting for a slot: " + serverText() + " left the server list");
        return;
    }
}

} // namespace korvex
