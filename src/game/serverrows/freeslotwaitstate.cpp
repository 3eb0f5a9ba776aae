/*
 * Holds the watched server's address and name and turns each listing of it into a decision; an
 * empty address means there is no wait.
 */
#include "game/serverrows/freeslotwaitstate.h"

#include "common/text.h"

namespace korvex {

SlotCount slotCount(const ServerRecord& record) {
    // Team counts that are not numbers become 0, so a maximum of 0 makes the server neither full
    // nor free.
    return {toInt32Or(record.numTeams, 0), toInt32Or(record.maxTeams, 0)};
}

void FreeSlotWaitState::watch(std::string address, std::string name) {
    m_address = std::move(address);
    m_name = std::move(name);
}

void FreeSlotWaitState::cancel() {
    m_address.clear();
    m_name.clear();
}

FreeSlotWaitState::Outcome FreeSlotWaitState::look(const std::optional<SlotCount>& listed) {
    if (!isWatching())
        return Outcome::None;
    // The wait is cleared before returning, so every later look reports None.
    if (!listed) {
        cancel();
        return Outcome::Gone;
    }
    if (!listed->hasFreeSlot())
        return Outcome::None;
    cancel();
    return Outcome::SlotFree;
}

} // namespace korvex
