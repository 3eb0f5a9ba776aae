// ChatSession: the clean-up and dispatch of every received line, the single send path, the
// keep-alive and the chat input. Connecting, the login exchange and reconnecting are in the
// chatsession*.cpp files beside this one.
#include "chat/chatsession.h"

#include "channels/channels.h"
#include "channels/channeltext.h"
#include "chat/chatinput.h"
#include "chat/chatui.h"
#include "chat/defaultsessionkey.h"
#include "chat/mentions.h"
#include "common/text.h"
#include "net/linesocket.h"
#include "settings/settings.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace korvex {

namespace {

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
    m_channels.setMentionRule([this](std::int32_t channelId, std::string_view message) {
        return m_mentions.isMention(channelId, message, m_settings.nickPrimary, m_nickInUse,
                                    m_clock());
    });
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
    m_channels.setMentionRule({}); // the rule reads this session's nicks
}

void ChatSession::attachSocketEvents(LineSocket& socket) {
    socket.setConnectedHandler([this](LineSocket& s, std::uint16_t e) { handleConnected(s, e); });
    socket.setDataHandler([this](LineSocket& s, std::string_view line) { handleLine(s, line); });
    socket.setClosedHandler([this](LineSocket& s, std::uint16_t e) { handleClosed(s, e); });
    socket.setLookupDoneHandler(
        [this](LineSocket& s, std::exception_ptr error) { handleLookupDone(s, error); });
}

// No-op handlers rather than empty ones, so nothing of the session runs afterwards.

void ChatSession::detachSocket(LineSocket& socket) {
    socket.setConnectedHandler([](LineSocket&, std::uint16_t) {});
    socket.setDataHandler([](LineSocket&, std::string_view) {});
    socket.setClosedHandler([](LineSocket&, std::uint16_t) {});
    socket.setLookupDoneHandler([](LineSocket&, std::exception_ptr) {});
}

void ChatSession::updateReceivedCount(const LineSocket& socket) {
    // Adds the growth since the last look, modulo 2^32, so the socket's own 32-bit count may
    // wrap without the total going wrong.
    const auto readCount = static_cast<std::uint32_t>(socket.readCount());
    // The count grows once per read, not per line: the lines of one read tell the UI once.
    if (readCount == m_lastReadCount)
        return;
    m_receivedTotal += static_cast<std::uint32_t>(readCount - m_lastReadCount);
    m_lastReadCount = readCount;
    m_ui.setChatBytesReceived(m_receivedTotal);
}

void ChatSession::handleLine(LineSocket& sender, std::string_view line) {
    if (&sender != m_socket.data())
        return;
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

bool ChatSession::obeyReceivedLine(std::string_view line) {
    m_receivedLine.assign(line);
    for (char& c : m_receivedLine) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    const std::string_view trimmed = trimView(m_receivedLine);
    if (m_encryptionActive) {
        // Into a second buffer kept with the first, so a line costs no allocation.
        decryptLineTo(trimmed, m_sessionKeyLength, m_sessionKey, m_decryptedLine);
        noteDecryption(trimmed, !m_decryptedLine.empty());
        m_receivedLine.swap(m_decryptedLine);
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
    if (sendEncryptLine(action.text) > 0)
        noteSentMessage(action.text);
}

void ChatSession::noteSentMessage(std::string_view line) {
    // "/msg:<id> text" or "/msg <id> text": its echo is the user's own line, not a mention.
    if (line.size() < 5 || !sameTextIgnoringCase(line.substr(0, 4), "/msg") ||
        (line[4] != ':' && line[4] != ' '))
        return;
    const auto [id, text] =
        channeltext::splitIdAndRest(trimView(line.substr(5)), channeltext::kMaxRestLength);
    if (id != -1)
        m_mentions.noteSent(id, text, m_clock());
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

void ChatSession::leaveChannelOfTab(int tab) {
    const Channel* channel = m_channels.channelOfTab(tab);
    if (!channel || channel->id <= 0)
        return;
    const std::int32_t id = channel->id;
    if (sendEncryptLine("/part " + std::to_string(id)) == 0)
        m_channels.removeChannel(id);
}

} // namespace korvex
