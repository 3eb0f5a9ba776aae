#pragma once
// Waits for a free slot over the window's server lists: it looks at the watched server
// whenever the full list changes (each report rewrites its row, each refresh may remove
// it), marks the server in both lists and writes what happens into "#Korvex". The alert
// itself (taskbar, desktop notification) is the window's, on slotFreed.

#include "game/serverrows/freeslotwaitstate.h"

#include <QObject>
#include <QString>

#include <string>

namespace korvex {

class ChatChannels;
class ServerListModel;

class FreeSlotWatcher final : public QObject {
    Q_OBJECT
public:
    // The models and channels must outlive this object.
    FreeSlotWatcher(ServerListModel& fullList, ServerListModel& filteredList,
                    ChatChannels& channels, QObject* parent = nullptr);
    ~FreeSlotWatcher() override;

    // Waits for a slot on a full server of the list (a row of either list; nothing happens
    // for a server with room or a row that is gone). One server at a time: waiting on
    // another ends the earlier wait.
    bool watch(const ServerRow& row);
    void cancel();
    bool isWatching() const { return m_watch.isWatching(); }
    bool isWatching(const std::string& address) const {
        return isWatching() && m_watch.address() == address;
    }

signals:
    void slotFreed(const QString& name, const QString& address);
    void watchingChanged(bool watching);

private:
    void look();
    void finish(const std::string& notice);
    std::string serverText() const;

    ServerListModel& m_fullList;
    ServerListModel& m_filteredList;
    ChatChannels& m_channels;
    FreeSlotWaitState m_watch;
};

} // namespace korvex
