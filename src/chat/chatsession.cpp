#include "chat/chatsession.h"

#include "channels/channels.h"
#include "chat/chatinput.h"
#include "common/text.h"
#include "chat/chatui.h"
#include "chat/defaultsessionkey.h"
#include "net/hostlookup.h"
#include "net/linesocket.h"
#include "net/socketerrors.h"
#include "settings/settings.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace korvex {

namespace {

// "std::bad_alloc" rather than the mangled form, for the "Unabled to connect: " line.
std::string ExceptionClassName(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

} // namespace

ChatSession::ChatSession(SettingsFields& settings, ChatChannels& channels, ChatUi& ui,
                         QObject* parent)
    : QObject(parent), m_settings(settings), m_channels(channels), m_ui(ui), m_commands(*this) {
    SessionKey = DefaultSessionKey;
    PingServerTimer.setInterval(kPingIntervalMs);
    connect(&PingServerTimer, &QTimer::timeout, this, &ChatSession::PingServerTimerTimer);
}

ChatSession::~ChatSession() {
    Shutdown();
}

void ChatSession::AttachSocketEvents(LineSocket& socket) {
    socket.setConnectedHandler([this](LineSocket& s, std::uint16_t e) {
        ChatSessionConnected(s, e);
    });
    socket.setDataHandler([this](LineSocket& s, std::uint16_t e) { ChatDataAvailable(s, e); });
    socket.setClosedHandler([this](LineSocket& s, std::uint16_t e) { ChatSessionClosed(s, e); });
}

// No-op handlers rather than empty ones, so nothing of the session runs afterwards.
void ChatSession::DetachSocket(LineSocket& socket) {
    socket.setConnectedHandler([](LineSocket&, std::uint16_t) {});
    socket.setDataHandler([](LineSocket&, std::uint16_t) {});
    socket.setClosedHandler([](LineSocket&, std::uint16_t) {});
}

void ChatSession::ConnectButtonClick() {
    if (ChatSocket)
        return;
    if (m_settings.NickPrimary.empty() || m_settings.KorvexAdress.empty()) {
        m_ui.Settings1Click();
        if (m_settings.NickPrimary.empty() || m_settings.KorvexAdress.empty())
            return;
    }
    m_ui.setConnectEnabled(false);
    m_channels.RemoveAllChannels();

    QPointer<LineSocket> socket = new LineSocket(this);
    ChatSocket = socket;
    socket->setProtocol("tcp");
    socket->setPort(m_settings.KorvexPort);
    socket->setAddress(m_settings.KorvexAdress);
    socket->setLineMode(true);
    socket->setLineEnd("\r\n");
    AttachSocketEvents(*socket);

    std::string failure;
    try {
        LocalIP = resolveLocalAddress();
        ServerSecurityID = 0;
        EncryptionActive = false;
        SessionKey = DefaultSessionKey;
        SessionKeyLength = 0;
        m_receivedTotal = 0;
        m_lastReadCount = 0;
        socket->connectToHost();
        m_channels.AddToIrcLogFormatted(0,
                                        "Connecting to " + socket->address() + ":" + socket->port());
        m_ui.focusInput();
        return;
    } catch (const SocketError& e) {
        failure = std::string("Socket Error: ") + SocketError::className() + ": " + e.what();
    } catch (const std::exception& e) {
        failure = "Unabled to connect: " + ExceptionClassName(e) + ": " + e.what();
    }
    m_channels.AddToIrcLogFormatted(0, failure);
    m_ui.setConnectEnabled(true);
    if (socket) {
        DetachSocket(*socket);
        socket->releaseLater();
    }
    ChatSocket.clear();
}

void ChatSession::DisconnectButtonClick() {
    if (!ChatSocket)
        return;
    m_channels.AddToIrcLogFormatted(-1, "Shutting down");
    ChatSocket->closeLater();
}

void ChatSession::ChatSessionConnected(LineSocket& sender, std::uint16_t error) {
    if (&sender != ChatSocket.data())
        return;
    if (error == 0) {
        m_channels.AddToIrcLogFormatted(-1, "Session connected");
        m_ui.setConnectVisible(false);
        m_ui.setConnectEnabled(false);
        m_ui.setDisconnectVisible(true);
        PingServerTimer.start();
        return;
    }
    m_channels.AddToIrcLogFormatted(0, "Can't connect. Error #" + std::to_string(error) + " (" +
                                           socketErrorDescription(error) + ")");
    m_ui.setConnectEnabled(true);
}

void ChatSession::UpdateReceivedCount(const LineSocket& socket) {
    // Adds the growth since the last look, modulo 2^32, so the socket's own 32-bit count may
    // wrap without the total going wrong.
    const auto readCount = static_cast<std::uint32_t>(socket.readCount());
    m_receivedTotal += static_cast<std::uint32_t>(readCount - m_lastReadCount);
    m_lastReadCount = readCount;
    m_ui.setReceivedBytesText(std::to_string(m_receivedTotal));
}

void ChatSession::ChatDataAvailable(LineSocket& sender, std::uint16_t) {
    if (&sender != ChatSocket.data())
        return;
    const std::string line = sender.receiveLine();
    UpdateReceivedCount(sender);
    // A last fragment handed out after this side closed the connection is dropped silently;
    // after a close by the peer the socket is still connected here and the line counts.
    if (sender.state() != SocketState::Connected)
        return;
    const bool obeyed = ObeyReceivedLine(line);
    if (!obeyed && sender.state() == SocketState::Connected)
        ReportUnobeyedLine();
}

bool ChatSession::ObeyReceivedLine(std::string_view line) {
    ReceivedLine.assign(line);
    for (char& c : ReceivedLine) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    const std::string_view trimmed = trimView(ReceivedLine);
    if (EncryptionActive) {
        ReceivedLine = DecryptLine(trimmed, SessionKeyLength, SessionKey);
    } else {
        const auto first = static_cast<std::size_t>(trimmed.data() - ReceivedLine.data());
        ReceivedLine.erase(first + trimmed.size());
        ReceivedLine.erase(0, first);
    }
    return m_commands.DispatchCommand(ReceivedLine);
}

void ChatSession::ReportUnobeyedLine() {
    m_channels.AddToIrcLogFormatted(-1, "** ERROR: Couldn't obey requested cmd from server: " +
                                            ReceivedLine);
}

void ChatSession::ChatSessionClosed(LineSocket& sender, std::uint16_t) {
    if (&sender != ChatSocket.data())
        return;
    m_channels.AddToIrcLogFormatted(-1, "Session closed");
    ChatSocket.clear();
    PingServerTimer.stop();
    m_ui.setConnectEnabled(true);
    m_ui.setConnectVisible(true);
    m_ui.setDisconnectVisible(false);
    m_channels.ClearNickList();
    // Last: releasing drops the socket's handlers, the one running this code among them.
    sender.releaseLater();
}

int ChatSession::SendEncryptLine(std::string_view line) {
    LineSocket* socket = ChatSocket.data();
    if (socket == nullptr || socket->state() != SocketState::Connected)
        return 0;
    const int count = EncryptionActive
                          ? socket->sendLine(EncryptLine(line, SessionKeyLength, SessionKey))
                          : socket->sendLine(line);
    m_sentTotal += count;
    m_ui.setSentBytesText(std::to_string(m_sentTotal));
    return count;
}

void ChatSession::PingServerTimerTimer() {
    SendEncryptLine("/ping");
}

void ChatSession::SendChatMsgButtonClick() {
    if (!ChatSocket) {
        m_channels.AddDirectNotice("Try connecting to a Korvex-server first...");
        return;
    }
    const std::string input = m_ui.inputText();
    m_ui.clearInput();
    m_ui.focusInput();
    const ChatInputAction action = ComposeChatInput(input, m_channels.CurrentChannelId());
    if (action.kind == ChatInputAction::Kind::IllegalNick) {
        m_channels.AddToIrcLogFormatted(m_channels.CurrentChannelId(), action.text);
        return;
    }
    SendEncryptLine(action.text);
}

void ChatSession::Shutdown() {
    PingServerTimer.stop();
    if (LineSocket* socket = ChatSocket.data()) {
        DetachSocket(*socket);
        socket->closeSilently();
        socket->deleteLater();
    }
    ChatSocket.clear();
}

void ChatSession::EncryptionLevelRequested() {
    SendEncryptLine("/encryptionLevel " + std::to_string(m_settings.EncryptionLevel));
}

void ChatSession::EncryptionLevelSet(std::int32_t level) {
    SessionKeyLength = level;
    EncryptionActive = level >= 1;
    m_channels.AddToIrcLogFormatted(-1, EncryptionNotice(level));
}

void ChatSession::Key(std::string_view keyText) {
    ApplyKeyText(SessionKey, keyText);
    if (!IsValidNick(m_settings.NickPrimary) || !IsValidNick(m_settings.NickSecondary)) {
        m_channels.AddToIrcLogFormatted(-1, "Closing connection client-side - illegal Nick-name.");
        if (ChatSocket)
            ChatSocket->closeLater();
        return;
    }
    SendEncryptLine("/setnick " + m_settings.NickPrimary + " " + m_settings.NickSecondary);
    SendEncryptLine("/accountname " + m_settings.AccountName);
    SendEncryptLine("/password " + m_settings.AccountPassword);
}

} // namespace korvex
