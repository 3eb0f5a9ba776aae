// ChatSession: Connect and Disconnect, the socket's connect and close events, and what the
// menu offers meanwhile.
#include "chat/chatsession.h"

#include "channels/channels.h"
#include "chat/chatui.h"
#include "chat/connectionadvice.h"
#include "chat/defaultsessionkey.h"
#include "net/hostlookup.h"
#include "net/linesocket.h"
#include "net/socketerrors.h"
#include "settings/settings.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

namespace korvex {

namespace {

// "std::bad_alloc" rather than the mangled form, for the "Unabled to connect: " line.
std::string exceptionClassName(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

} // namespace

void ChatSession::connectToServer() {
    if (m_socket)
        return;
    // While a reconnect waits, Connect tries at once and still counts as part of it.
    m_reconnectTimer.stop();
    if (!m_reconnecting)
        m_channels.dropKeptLines();
    startAttempt(Attempt::Manual);
}

void ChatSession::showConnectingMenu() {
    // Disconnect is offered for the whole attempt: a lookup or a connect may take long, and
    // the window stays usable meanwhile.
    m_ui.setConnectEnabled(false);
    m_ui.setConnectVisible(false);
    m_ui.setDisconnectVisible(true);
}

void ChatSession::showIdleMenu() {
    m_ui.setConnectEnabled(true);
    m_ui.setConnectVisible(true);
    m_ui.setDisconnectVisible(false);
}

void ChatSession::startAttempt(Attempt attempt) {
    if (m_socket)
        return;
    if (m_settings.nickPrimary.empty() || m_settings.korvexAddress.empty()) {
        if (attempt == Attempt::Manual)
            m_ui.openSettings();
        if (m_socket)
            return; // the dialog's event loop ran a connect of its own
        if (m_settings.nickPrimary.empty() || m_settings.korvexAddress.empty()) {
            stopReconnecting();
            showIdleMenu();
            return;
        }
    }
    showConnectingMenu();
    if (m_reconnecting)
        m_channels.removeAllChannelsKeepingLines();
    else
        m_channels.removeAllChannels();
    m_automaticAttempt = attempt == Attempt::Automatic;
    m_closeRequested = false;
    m_sessionUp = false;
    m_loggedIn = false;
    m_lossReason.clear();
    m_rejoinDue = false;
    m_requestedNick.clear();
    m_silenceTimer.stop();
    m_rejoinTimer.stop();

    QPointer<LineSocket> socket = new LineSocket(this);
    m_socket = socket;
    try {
        socket->setProtocol("tcp");
        socket->setPort(m_settings.korvexPort);
        socket->setAddress(m_settings.korvexAddress);
        socket->setLineMode(true);
        socket->setLineEnd("\r\n");
        socket->setConnectTimeout(m_timing.connectTimeoutMs);
        attachSocketEvents(*socket);

        // The local address only serves the server browser; it arrives when it arrives.
        m_localLookup = HostLookup::lookupLocalAddress(this, [this](const HostLookupResult& found) {
            if (!found.ok())
                return;
            m_localAddress = ipv4Text(found.address);
            emit localAddressFound(found.address);
        });
        m_serverSecurityId = 0;
        m_encryptionActive = false;
        m_sessionKey = kDefaultSessionKey;
        m_sessionKeyLength = 0;
        m_receivedTotal = 0;
        m_lastReadCount = 0;
        socket->connectToHost();
    } catch (...) {
        failConnect(*socket, std::current_exception());
        return;
    }
    // A host name is being looked up: handleLookupDone() goes on from here.
    if (socket->state() != SocketState::Resolving)
        reportConnecting(*socket);
}

void ChatSession::handleLookupDone(LineSocket& sender, std::exception_ptr error) {
    if (&sender != m_socket.data())
        return;
    if (error)
        failConnect(sender, error);
    else
        reportConnecting(sender);
}

void ChatSession::reportConnecting(LineSocket& socket) {
    m_channels.addToLogFormatted(0, "Connecting to " + socket.address() + ":" + socket.port());
    // An attempt of its own does not move the focus the user may have put elsewhere.
    if (!m_automaticAttempt)
        m_ui.focusInput();
}

void ChatSession::failConnect(LineSocket& socket, std::exception_ptr error) {
    std::string failure;
    std::string reason;
    int code = 0;
    try {
        std::rethrow_exception(error);
    } catch (const SocketError& e) {
        failure = std::string("Socket Error: ") + SocketError::className() + ": " + e.what();
        code = e.code();
        reason = code != 0 ? socketErrorDescription(code) : std::string(e.what());
    } catch (const std::exception& e) {
        failure = "Unabled to connect: " + exceptionClassName(e) + ": " + e.what();
        reason = e.what();
    } catch (...) {
        failure = "Unabled to connect: unknown exception";
        reason = "unknown exception";
    }
    m_channels.addToLogFormatted(0, failure);
    logAdvice(0, code);
    detachSocket(socket);
    socket.releaseLater();
    m_socket.clear();
    if (m_reconnecting)
        scheduleReconnect(reason, false);
    else
        showIdleMenu();
}

void ChatSession::logAdvice(std::int32_t channelId, int code) {
    const std::string_view advice = connectionAdvice(code);
    if (!advice.empty())
        m_channels.addToLogFormatted(channelId, advice);
}

void ChatSession::disconnectFromServer() {
    if (!m_socket) {
        // Between two attempts of a reconnect: stop trying.
        if (m_reconnecting) {
            stopReconnecting();
            m_channels.addToLogFormatted(0, "** Reconnecting stopped.");
            showIdleMenu();
        }
        return;
    }
    m_closeRequested = true;
    stopReconnecting();
    m_channels.addToLogFormatted(-1, "Shutting down");
    m_socket->closeLater();
}

void ChatSession::handleConnected(LineSocket& sender, std::uint16_t error) {
    if (&sender != m_socket.data())
        return;
    if (error == 0) {
        m_sessionUp = true;
        m_channels.addToLogFormatted(-1, "Session connected");
        m_ui.setConnectVisible(false);
        m_ui.setConnectEnabled(false);
        m_ui.setDisconnectVisible(true);
        m_pingTimer.start();
        return;
    }
    m_channels.addToLogFormatted(0, "Can't connect. Error #" + std::to_string(error) + " (" +
                                        socketErrorDescription(error) + ")");
    logAdvice(0, error);
    m_lossReason = socketErrorDescription(error);
    m_ui.setConnectEnabled(true);
}

void ChatSession::handleClosed(LineSocket& sender, std::uint16_t error) {
    if (&sender != m_socket.data())
        return;
    if (std::optional<std::string> text = m_unobeyed.takeSummaryNow())
        m_channels.addToLogFormatted(-1, *text);
    m_unobeyedSummaryTimer.stop();
    if (m_sessionUp && error != 0 && !m_closeRequested) {
        m_channels.addToLogFormatted(-1, "Connection lost. Error #" + std::to_string(error) + " (" +
                                             socketErrorDescription(error) + ")");
        logAdvice(-1, error);
    }
    m_channels.addToLogFormatted(-1, "Session closed");
    m_socket.clear();
    m_pingTimer.stop();
    m_silenceTimer.stop();
    m_rejoinTimer.stop();
    m_channels.clearNickList();

    // Lost rather than ended: try again, unless the server never let us in.
    if (!m_closeRequested && (m_reconnecting || m_loggedIn)) {
        std::string reason = m_lossReason;
        if (reason.empty())
            reason = error != 0 ? socketErrorDescription(error)
                                : std::string("the chat server closed the connection");
        const bool justLost = !m_reconnecting;
        if (justLost) {
            rememberOpenChannels();
            m_reconnecting = true;
        }
        scheduleReconnect(reason, justLost);
    } else {
        stopReconnecting();
        showIdleMenu();
    }
    // Last: releasing drops the socket's handlers, the one running this code among them.
    sender.releaseLater();
}

void ChatSession::serverFellSilent() {
    LineSocket* socket = m_socket.data();
    if (socket == nullptr || socket->state() != SocketState::Connected)
        return;
    m_lossReason = kSilenceReason;
    m_channels.addToLogFormatted(-1, "Connection lost: " + m_lossReason);
    socket->close();
}

} // namespace korvex
