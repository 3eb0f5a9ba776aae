#pragma once
// The state of a wait for a free slot on a full server: the watched server and the decision
// taken on each look at the server list. Reports arrive through the ordinary refreshes; the
// first one that shows a free slot ends the wait with one alert, and a server that leaves the
// list ends it too. Plain logic; FreeSlotWatcher feeds it from the list model.

#include "browser/serverlist.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// Teams and maximum teams as the Players cell shows them; a value that is not a number
// counts as 0, and a server without a maximum has no slot to wait for.
struct SlotCount final {
    std::int32_t teams = 0;
    std::int32_t maxTeams = 0;
    bool isFull() const { return maxTeams > 0 && teams >= maxTeams; }
    bool hasFreeSlot() const { return maxTeams > 0 && teams < maxTeams; }
    bool operator==(const SlotCount&) const = default;
};
SlotCount slotCount(const ServerRecord& record);

class FreeSlotWaitState final {
public:
    enum class Outcome {
        None,     // not watching, or nothing new
        SlotFree, // a free slot: alert once; the wait is over
        Gone      // the server left the list; the wait is over
    };

    // Starts waiting on a server (replacing any earlier wait). name: as listed, for notices.
    void watch(std::string address, std::string name);
    void cancel();
    bool isWatching() const { return !m_address.empty(); }
    const std::string& address() const { return m_address; }
    const std::string& name() const { return m_name; }

    // The watched server as the list now holds it; nullopt: it is no longer listed.
    Outcome look(const std::optional<SlotCount>& listed);

private:
    std::string m_address;
    std::string m_name;
};

} // namespace korvex
