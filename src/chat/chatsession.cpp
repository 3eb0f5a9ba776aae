#include "chat/chatsession.h"

#include "channels/channels.h"
#include "chat/chatinput.h"
#include "chat/chatui.h"
#include "chat/defaultsessionkey.h"
#include "common/text.h"
#include "net/hostlookup.h"
#include "net/linesocket.h"
#include "net/socketerrors.h"
#include "settings/settings.h"

#include <QThread>

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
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

std::int64_t steadyClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ChatSession::ChatSession(SettingsFields& settings, ChatChannels& channels, ChatUi& ui,
                         QObject* parent)
    : QObject(parent), m_settings(settings), m_channels(channels), m_ui(ui), m_commands(*this) {
    m_sessionKey = kDefaultSessionKey;
    m_pingTimer.setInterval(kPingIntervalMs);
    connect(&m_pingTimer, &QTimer::timeout, this, &ChatSession::sendPing);
    m_clock = steadyClockMs;
    m_unobeyedSummaryTimer.setSingleShot(true);
    connect(&m_unobeyedSummaryTimer, &QTimer::timeout, this, &ChatSession::writeDueUnobeyedSummary);
}

LineSocket* ChatSession::socket() const {
    return m_socket.data();
}

ChatSession::~ChatSession() {
    shutdown();
}

void ChatSession::attachSocketEvents(LineSocket& socket) {
    socket.setConnectedHandler([this](LineSocket& s, std::uint16_t e) { handleConnected(s, e); });
    socket.setDataHandler([this](LineSocket& s, std::uint16_t e) { handleLine(s, e); });
    socket.setClosedHandler([this](LineSocket& s, std::uint16_t e) { handleClosed(s, e); });
    socket.setLookupDoneHandler(
        [this](LineSocket& s, std::exception_ptr error) { handleLookupDone(s, error); });
}

// No-op handlers rather than empty ones, so nothing of the session runs afterwards.
void ChatSession::detachSocket(LineSocket& socket) {
    socket.setConnectedHandler([](LineSocket&, std::uint16_t) {});
    socket.setDataHandler([](LineSocket&, std::uint16_t) {});
    socket.setClosedHandler([](LineSocket&, std::uint16_t) {});
    socket.setLookupDoneHandler([](LineSocket&, std::exception_ptr) {});
}

void ChatSession::connectToServer() {
    if (m_socket)
        return;
    if (m_settings.nickPrimary.empty() || m_settings.korvexAddress.empty()) {
        m_ui.openSettings();
        if (m_settings.nickPrimary.empty() || m_settings.korvexAddress.empty())
            return;
    }
    // Disconnect is offered for the whole attempt: a lookup or a connect may take long, and
    // the window stays usable meanwhile.
    m_ui.setConnectEnabled(false);
    m_ui.setConnectVisible(false);
    m_ui.setDisconnectVisible(true);
    m_channels.removeAllChannels();

    QPointer<LineSocket> socket = new LineSocket(this);
    m_socket = socket;
    try {
        socket->setProtocol("tcp");
        socket->setPort(m_settings.korvexPort);
        socket->setAddress(m_settings.korvexAddress);
        socket->setLineMode(true);
        socket->setLineEnd("\r\n");
        attachSocketEvents(*socket);

        // The local address only serves the server browser; it arrives when it arrives.
        m_localLookup = HostLookup::lookupLocalAddress(this, [this](const HostLookupResult& found) {
            if (found.ok())
                m_localAddress = ipv4Text(found.address);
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
    m_ui.focusInput();
}

void ChatSession::failConnect(LineSocket& socket, std::exception_ptr error) {
    std::string failure;
    try {
        std::rethrow_exception(error);
    } catch (const SocketError& e) {
        failure = std::string("Socket Error: ") + SocketError::className() + ": " + e.what();
    } catch (const std::exception& e) {
        failure = "Unabled to connect: " + exceptionClassName(e) + ": " + e.what();
    } catch (...) {
        failure = "Unabled to connect: unknown exception";
    }
    m_channels.addToLogFormatted(0, failure);
    m_ui.setConnectEnabled(true);
    m_ui.setConnectVisible(true);
    m_ui.setDisconnectVisible(false);
    detachSocket(socket);
    socket.releaseLater();
    m_socket.clear();
}

void ChatSession::disconnectFromServer() {
    if (!m_socket)
        return;
    m_channels.addToLogFormatted(-1, "Shutting down");
    m_socket->closeLater();
}

void ChatSession::handleConnected(LineSocket& sender, std::uint16_t error) {
    if (&sender != m_socket.data())
        return;
    if (error == 0) {
        m_channels.addToLogFormatted(-1, "Session connected");
        m_ui.setConnectVisible(false);
        m_ui.setConnectEnabled(false);
        m_ui.setDisconnectVisible(true);
        m_pingTimer.start();
        return;
    }
    m_channels.addToLogFormatted(0, "Can't connect. Error #" + std::to_string(error) + " (" +
                                        socketErrorDescription(error) + ")");
    m_ui.setConnectEnabled(true);
}

void ChatSession::updateReceivedCount(const LineSocket& socket) {
    // Adds the growth since the last look, modulo 2^32, so the socket's own 32-bit count may
    // wrap without the total going wrong.
    const auto readCount = static_cast<std::uint32_t>(socket.readCount());
    m_receivedTotal += static_cast<std::uint32_t>(readCount - m_lastReadCount);
    m_lastReadCount = readCount;
    m_ui.setChatBytesReceived(m_receivedTotal);
}

void ChatSession::handleLine(LineSocket& sender, std::uint16_t) {
    if (&sender != m_socket.data())
        return;
    const std::string line = sender.receiveLine();
    updateReceivedCount(sender);
    // A last fragment handed out after this side closed the connection is dropped silently;
    // after a close by the peer the socket is still connected here and the line counts.
    if (sender.state() != SocketState::Connected)
        return;
    const bool obeyed = obeyReceivedLine(line);
    if (!obeyed && sender.state() == SocketState::Connected)
        reportUnobeyedLine();
}

bool ChatSession::obeyReceivedLine(std::string_view line) {
    m_receivedLine.assign(line);
    for (char& c : m_receivedLine) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    const std::string_view trimmed = trimView(m_receivedLine);
    if (m_encryptionActive) {
        std::string decrypted = decryptLine(trimmed, m_sessionKeyLength, m_sessionKey);
        noteDecryption(trimmed, !decrypted.empty());
        m_receivedLine = std::move(decrypted);
    } else {
        const auto first = static_cast<std::size_t>(trimmed.data() - m_receivedLine.data());
        m_receivedLine.erase(first + trimmed.size());
        m_receivedLine.erase(0, first);
    }
    return m_commands.dispatchCommand(m_receivedLine);
}

void ChatSession::noteDecryption(std::string_view wire, bool decrypted) {
    if (decrypted) {
        m_undecryptableRun = 0;
        m_outOfStepReported = false;
        return;
    }
    // An empty line carries nothing to decrypt, so it says nothing about the key.
    if (wire.empty() || m_outOfStepReported)
        return;
    if (++m_undecryptableRun >= kOutOfStepRun) {
        m_outOfStepReported = true;
        m_channels.addToLogFormatted(0, kOutOfStepNotice);
    }
}

void ChatSession::reportUnobeyedLine() {
    for (const std::string& text : m_unobeyed.noteLine(m_receivedLine, m_clock()))
        m_channels.addToLogFormatted(-1, text);
    armUnobeyedSummary();
}

void ChatSession::writeDueUnobeyedSummary() {
    if (std::optional<std::string> text = m_unobeyed.takeDueSummary(m_clock()))
        m_channels.addToLogFormatted(-1, *text);
    armUnobeyedSummary();
}

void ChatSession::armUnobeyedSummary() {
    const std::optional<std::int64_t> due = m_unobeyed.summaryDueAt();
    if (!due) {
        m_unobeyedSummaryTimer.stop();
        return;
    }
    // Without an event loop (tests, fuzzers) the summary waits for the next line or the close.
    if (!m_unobeyedSummaryTimer.isActive() && thread()->eventDispatcher() != nullptr) {
        const std::int64_t wait =
            std::clamp<std::int64_t>(*due - m_clock(), 0, UnobeyedLineLimiter::kWindowMs);
        m_unobeyedSummaryTimer.start(static_cast<int>(wait));
    }
}

void ChatSession::handleClosed(LineSocket& sender, std::uint16_t) {
    if (&sender != m_socket.data())
        return;
    if (std::optional<std::string> text = m_unobeyed.takeSummaryNow())
        m_channels.addToLogFormatted(-1, *text);
    m_unobeyedSummaryTimer.stop();
    m_channels.addToLogFormatted(-1, "Session closed");
    m_socket.clear();
    m_pingTimer.stop();
    m_ui.setConnectEnabled(true);
    m_ui.setConnectVisible(true);
    m_ui.setDisconnectVisible(false);
    m_channels.clearNickList();
    // Last: releasing drops the socket's handlers, the one running this code among them.
    sender.releaseLater();
}

int ChatSession::sendEncryptLine(std::string_view line) {
    LineSocket* socket = m_socket.data();
    if (socket == nullptr || socket->state() != SocketState::Connected)
        return 0;
    const int count = m_encryptionActive
                          ? socket->sendLine(encryptLine(line, m_sessionKeyLength, m_sessionKey))
                          : socket->sendLine(line);
    m_sentTotal += count;
    m_ui.setChatBytesSent(m_sentTotal);
    return count;
}

void ChatSession::sendPing() {
    sendEncryptLine("/ping");
}

void ChatSession::sendChatInput() {
    if (!m_socket) {
        m_channels.addDirectNotice("Try connecting to a Korvex-server first...");
        return;
    }
    const std::string input = m_ui.inputText();
    const ChatInputAction action =
        composeChatInput(input, m_channels.currentChannelId(), [this](std::string_view name) {
            // As tabs are found: the first channel of that name, letter case ignored.
            std::optional<std::int32_t> id;
            for (const auto& channel : m_channels.list().channels()) {
                if (!channel->name.empty() && sameTextIgnoringCase(channel->name, name)) {
                    id = channel->id;
                    break;
                }
            }
            return id;
        });
    m_ui.focusInput();
    if (action.kind == ChatInputAction::Kind::Refused) {
        m_channels.addDirectNotice(action.text); // the typed text stays to be sent elsewhere
        return;
    }
    m_ui.clearInput();
    if (action.kind == ChatInputAction::Kind::IllegalNick) {
        m_channels.addToLogFormatted(m_channels.currentChannelId(), action.text);
        return;
    }
    sendEncryptLine(action.text);
}

void ChatSession::shutdown() {
    m_pingTimer.stop();
    m_localLookup.cancel();
    if (LineSocket* socket = m_socket.data()) {
        detachSocket(*socket);
        socket->closeSilently();
        socket->deleteLater();
    }
    m_socket.clear();
}

void ChatSession::encryptionLevelRequested() {
    sendEncryptLine("/encryptionLevel " + std::to_string(m_settings.encryptionLevel));
}

void ChatSession::encryptionLevelSet(std::int32_t level) {
    m_sessionKeyLength = level;
    m_encryptionActive = level >= 1;
    m_undecryptableRun = 0;
    m_outOfStepReported = false;
    m_channels.addToLogFormatted(-1, encryptionNotice(level));
}

void ChatSession::key(std::string_view keyText) {
    applyKeyText(m_sessionKey, keyText);
    if (!isValidNick(m_settings.nickPrimary) || !isValidNick(m_settings.nickSecondary)) {
        m_channels.addToLogFormatted(-1, "Closing connection client-side - illegal Nick-name.");
        if (m_socket)
            m_socket->closeLater();
        return;
    }
    sendEncryptLine("/setnick " + m_settings.nickPrimary + " " + m_settings.nickSecondary);
    sendEncryptLine("/accountname " + m_settings.accountName);
    sendEncryptLine("/password " + m_settings.accountPassword);
}

} // namespace korvex
