// ChatSession: getting back in by itself after a lost connection, with the nick and the
// channels of the lost session.
#include "chat/chatsession.h"

#include "channels/channels.h"
#include "chat/chatui.h"
#include "common/text.h"

#include <QTime>

#include <algorithm>
#include <string>

namespace korvex {

void ChatSession::noteLoggedIn() {
    // In a channel means logged in: a server that refuses the login closes before any. The
    // channel counts once named, so that the rejoin can tell it from those it asks for.
    const auto& open = m_channels.list().channels();
    if (std::none_of(open.begin(), open.end(),
                     [](const auto& c) { return c->id != 0 && !c->name.empty(); }))
        return;
    m_loggedIn = true;
    m_backoff.sessionStarted(m_clock());
    if (m_reconnecting)
        rejoinChannels();
}

void ChatSession::rememberOpenChannels() {
    m_rejoinNick = m_nickInUse;
    m_rejoinChannels.clear();
    for (const auto& channel : m_channels.list().channels()) {
        if (channel->id == 0 || channel->name.empty())
            continue;
        if (m_rejoinChannels.size() >= kMaxRejoinChannels)
            break;
        m_rejoinChannels.push_back(channel->name);
    }
}

void ChatSession::rejoinChannels() {
    m_rejoinTimer.stop();
    m_rejoinDue = false;
    if (!m_reconnecting)
        return;
    m_reconnecting = false;
    const std::vector<std::string> names = std::move(m_rejoinChannels);
    m_rejoinChannels.clear();
    m_rejoinNick.clear();
    std::string joined;
    for (const std::string& name : names) {
        const auto& open = m_channels.list().channels();
        // The server may have put us back in some (its default channel) by itself.
        const bool isOpen = std::any_of(open.begin(), open.end(), [&](const auto& c) {
            return c->id != 0 && sameTextIgnoringCase(c->name, name);
        });
        if (isOpen)
            continue;
        sendEncryptLine("/join " + name);
        joined += " " + name;
    }
    m_channels.addToLogFormatted(0, joined.empty() ? std::string("** Reconnected.")
                                                   : "** Reconnected. Joining again:" + joined);
}

void ChatSession::scheduleReconnect(const std::string& reason, bool justLost) {
    const std::int64_t delay = m_backoff.nextDelayMs(m_clock());
    m_reconnectTimer.start(static_cast<int>(std::min<std::int64_t>(delay, 24 * 3600 * 1000)));
    const std::string at = QTime::currentTime()
                               .addMSecs(static_cast<int>(delay))
                               .toString(QStringLiteral("HH:mm:ss"))
                               .toStdString();
    const std::int64_t seconds = (delay + 999) / 1000;
    m_channels.addToLogFormatted(
        0, std::string(justLost ? "** Connection lost (" : "** Reconnect failed (") + reason +
               "). Next attempt at " + at + " (in " + std::to_string(seconds) + " s).");
    // Connect tries at once, Disconnect stops trying.
    m_ui.setConnectEnabled(true);
    m_ui.setConnectVisible(true);
    m_ui.setDisconnectVisible(true);
}

void ChatSession::stopReconnecting() {
    m_reconnectTimer.stop();
    m_rejoinTimer.stop();
    m_reconnecting = false;
    m_rejoinDue = false;
    m_rejoinChannels.clear();
    m_rejoinNick.clear();
    m_backoff.reset();
    m_channels.dropKeptLines();
}

} // namespace korvex
