/*
 * Ties a FreeSlotWaitState to the server list models. watch() starts a wait on a full, listed
 * server and marks it in both models, and each change to the full list triggers look(). finish()
 * clears the marks, logs a notice to the system channel and emits watchingChanged. A freed slot
 * also emits slotFreed with the printable name and address.
 */
#include "game/serverrows/freeslotwatcher.h"

#include "browser/serverlistmodel.h"
#include "channels/channels.h"
#include "game/serverrows/serverdescription.h"

#include <optional>

namespace korvex {
namespace {

constexpr std::int32_t kSystemChannelId = 0;

} // namespace

FreeSlotWatcher::FreeSlotWatcher(ServerListModel& fullList, ServerListModel& filteredList,
                                 ChatChannels& channels, QObject* parent)
    : QObject(parent), m_fullList(fullList), m_filteredList(filteredList), m_channels(channels) {
    // A report rewrites the row (dataChanged); a refresh may drop it (rowsRemoved). The
    // look is one hash lookup, so every change may trigger it.
    connect(&m_fullList, &QAbstractItemModel::dataChanged, this, &FreeSlotWatcher::look);
    // rowsRemoved and modelReset reach look() too, so a server dropped by a refresh ends the wait
    // as Gone.
    connect(&m_fullList, &QAbstractItemModel::rowsRemoved, this, &FreeSlotWatcher::look);
    connect(&m_fullList, &QAbstractItemModel::modelReset, this, &FreeSlotWatcher::look);
}

FreeSlotWatcher::~FreeSlotWatcher() = default;

bool FreeSlotWatcher::watch(const ServerRow& row) {
    // Only a server that is full by its Players counts can be watched; one with a free slot or no
    // maximum is refused.
    if (!row.record || !slotCount(row.record->toRecord()).isFull())
        return false;
    if (!m_fullList.findAddress(row.address))
        return false;
    // One wait at a time: a new one ends the earlier one, and says so.
    if (isWatching() && m_watch.address() != row.address)
        cancel();
    m_watch.watch(row.address, std::string(row.record->name()));
    m_fullList.setWatchedAddress(row.address);
    m_filteredList.setWatchedAddress(row.address);
    m_channels.addToLogFormatted(kSystemChannelId, "** Waiting for a free slot on " + serverText());
    emit watchingChanged(true);
    return true;
}

void FreeSlotWatcher::cancel() {
    if (!isWatching())
        return;
    finish("** Stopped waiting for a slot on " + serverText());
}

std::string FreeSlotWatcher::serverText() const {
    return printableServerText(m_watch.name()) + " (" + printableServerText(m_watch.address()) +
           ")";
}

void FreeSlotWatcher::finish(const std::string& notice) {
    m_watch.cancel();
    m_fullList.setWatchedAddress({});
    m_filteredList.setWatchedAddress({});
    m_channels.addToLogFormatted(kSystemChannelId, notice);
    emit watchingChanged(false);
}

void FreeSlotWatcher::look() {
    if (!isWatching())
        return;
    std::optional<SlotCount> listed;
    if (const std::optional<int> row = m_fullList.findAddress(m_watch.address())) {
        // A listed row without a record counts as 0 of 0 teams, which has no free slot, so the
        // wait goes on.
        const auto& record = m_fullList.row(*row).record;
        listed = record ? slotCount(record->toRecord()) : SlotCount{};
    }
    // look() on the copy clears only the copy, so m_watch still holds the name and address for
    // serverText() until finish() cancels it.
    FreeSlotWaitState decision = m_watch; // the notices still need the server once it is decided
    switch (decision.look(listed)) {
    case FreeSlotWaitState::Outcome::None:
        return;
    case FreeSlotWaitState::Outcome::SlotFree: {
        // Name and address are captured before finish(), which clears m_watch.
        const QString name = QString::fromLatin1(printableServerText(m_watch.name()));
        const QString address = QString::fromLatin1(printableServerText(m_watch.address()));
        finish("** A slot is free on " + serverText());
        emit slotFreed(name, address);
        return;
    }
    case FreeSlotWaitState::Outcome::Gone:
        finish("** Stopped waiting for a slot: " + serverText() + " left the server list");
        return;
    }
}

} // namespace korvex
