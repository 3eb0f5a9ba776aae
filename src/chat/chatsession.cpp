#include "chat/chatsession.h"

#include "channels/channels.h"
#include "chat/chatinput.h"
#include "chat/chatui.h"
#include "chat/connectionadvice.h"
#include "chat/defaultsessionkey.h"
#include "chat/mentions.h"
#include "common/text.h"
#include "net/hostlookup.h"
#include "net/linesocket.h"
#include "net/socketerrors.h"
#include "settings/settings.h"

#include <QThread>
#include <QTime>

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
    : QObject(parent), m_settings(settings), m_channels(channels), m_ui(ui), m_commands(*this),
      m_random(std::random_device{}()),
      m_backoff([this] { return std::uniform_real_distribution<double>(0.0, 1.0)(m_random); }) {
    m_sessionKey = kDefaultSessionKey;
    connect(&m_pingTimer, &QTimer::timeout, this, &ChatSession::sendPing);
    m_silenceTimer.setSingleShot(true);
    connect(&m_silenceTimer, &QTimer::timeout, this, &ChatSession::serverFellSilent);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this,
            [this] { startAttempt(Attempt::Automatic); });
    m_rejoinTimer.setSingleShot(true);
    connect(&m_rejoinTimer, &QTimer::timeout, this, &ChatSession::rejoinChannels);
    setTiming(Timing{});
    m_clock = steadyClockMs;
    m_unobeyedSummaryTimer.setSingleShot(true);
    connect(&m_unobeyedSummaryTimer, &QTimer::timeout, this, &ChatSession::writeDueUnobeyedSummary);
    m_channels.setMentionRule(
        [this](std::string_view line) { return logLineMentionsNick(line, m_nickInUse); });
}

void ChatSession::setTiming(const Timing& timing) {
    m_timing = timing;
    m_pingTimer.setInterval(std::max(1, timing.pingIntervalMs));
    m_backoff.setLimits(timing.reconnect);
}

LineSocket* ChatSession::socket() const {
    return m_socket.data();
}

ChatSession::~ChatSession() {
    shutdown();
    m_channels.setMentionRule({}); // the rule reads this session's nick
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
    m_silenceTimer.stop(); // the server is there
    const bool obeyed = obeyReceivedLine(line);
    if (!obeyed && sender.state() == SocketState::Connected)
        reportUnobeyedLine();
    if (!m_loggedIn && &sender == m_socket.data())
        noteLoggedIn();
}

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

void ChatSession::serverFellSilent() {
    LineSocket* socket = m_socket.data();
    if (socket == nullptr || socket->state() != SocketState::Connected)
        return;
    m_lossReason = kSilenceReason;
    m_channels.addToLogFormatted(-1, "Connection lost: " + m_lossReason);
    socket->close();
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
    if (sendEncryptLine("/ping") > 0 && !m_silenceTimer.isActive() && m_timing.silenceLimitMs > 0)
        m_silenceTimer.start(m_timing.silenceLimitMs);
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
    if (action.text.starts_with('/')) {
        const std::string_view name = splitCommandName(action.text);
        if (sameTextIgnoringCase(name, "nick"))
            m_requestedNick = splitCommandArgs(action.text, name);
        else if (sameTextIgnoringCase(name, "quit"))
            m_closeRequested = true; // the server's close that follows is no loss
    }
    sendEncryptLine(action.text);
}

void ChatSession::shutdown() {
    m_pingTimer.stop();
    m_silenceTimer.stop();
    m_reconnectTimer.stop();
    m_rejoinTimer.stop();
    m_unobeyedSummaryTimer.stop();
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
        m_closeRequested = true;
        if (m_socket)
            m_socket->closeLater();
        return;
    }
    sendEncryptLine("/setnick " + m_settings.nickPrimary + " " + m_settings.nickSecondary);
    sendEncryptLine("/accountname " + m_settings.accountName);
    sendEncryptLine("/password " + m_settings.accountPassword);
    m_nickInUse = m_settings.nickPrimary;
    if (!m_reconnecting)
        return;
    // Ask again for the nick of the lost session; the server has just given the primary one
    // (or the secondary when that was taken).
    if (!m_rejoinNick.empty() && !sameTextIgnoringCase(m_rejoinNick, m_settings.nickPrimary) &&
        isValidNick(m_rejoinNick)) {
        m_requestedNick = m_rejoinNick;
        sendEncryptLine("/nick " + m_rejoinNick);
    }
    // The channels are joined again once the server has put us in its first one (or after a
    // while, for a server that puts us in none), so none is joined twice.
    m_rejoinDue = true;
    m_rejoinTimer.start(std::max(0, m_timing.rejoinWaitMs));
}

void ChatSession::nickChanged(std::string_view oldNick, std::string_view newNick) {
    const bool wasOurs = !m_nickInUse.empty() && sameTextIgnoringCase(oldNick, m_nickInUse);
    const bool asked = !m_requestedNick.empty() && sameTextIgnoringCase(newNick, m_requestedNick);
    if (!wasOurs && !asked)
        return;
    m_nickInUse.assign(newNick);
    m_requestedNick.clear();
}

void ChatSession::leaveChannelOfTab(int tab) {
    const Channel* channel = m_channels.channelOfTab(tab);
    if (!channel || channel->id <= 0)
        return;
    const std::int32_t id = channel->id;
    if (sendEncryptLine("/part " + std::to_string(id)) == 0)
        m_channels.removeChannel(id);
}

} // namespace korvex
