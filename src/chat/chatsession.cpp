#include "chat/chatsession.h"

#include "channels/channels.h"
#include "chat/chatinput.h"
#include "common/text.h"
#include "chat/chatui.h"
#include "chat/defaultsessionkey.h"
#include "net/wsocket.h"
#include "settings/settings.h"

#include <arpa/inet.h>
#include <cxxabi.h>
#include <netdb.h>
#include <unistd.h>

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

std::string ResolveLocalIP() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        throw ESocketException("gethostname: Cannot get the local host name",
                               WSocketErrorFromErrno(errno));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(name, nullptr, &hints, &found);
    // Many Linux machines have a host name that no resolver knows; the chat does not need the
    // address, so a missing one must not stop the connect or the start-up.
    if (rc != 0 || found == nullptr)
        return "127.0.0.1";
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, &freeaddrinfo);
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    return text;
}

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

void ChatSession::AttachSocketEvents(TWSocket& socket) {
    socket.OnSessionConnected = [this](TWSocket& s, std::uint16_t e) {
        ChatSessionConnected(s, e);
    };
    socket.OnDataAvailable = [this](TWSocket& s, std::uint16_t e) { ChatDataAvailable(s, e); };
    socket.OnSessionClosed = [this](TWSocket& s, std::uint16_t e) { ChatSessionClosed(s, e); };
}

// No-op handlers rather than empty ones, so nothing of the session runs afterwards.
void ChatSession::DetachSocket(TWSocket& socket) {
    socket.OnSessionConnected = [](TWSocket&, std::uint16_t) {};
    socket.OnDataAvailable = [](TWSocket&, std::uint16_t) {};
    socket.OnSessionClosed = [](TWSocket&, std::uint16_t) {};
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

    QPointer<TWSocket> socket = new TWSocket(this);
    ChatSocket = socket;
    socket->setProto("tcp");
    socket->setPort(m_settings.KorvexPort);
    socket->setAddr(m_settings.KorvexAdress);
    socket->LineMode = true;
    socket->LineEnd = "\r\n";
    AttachSocketEvents(*socket);

    std::string failure;
    try {
        LocalIP = ResolveLocalIP();
        ServerSecurityID = 0;
        EncryptionActive = false;
        SessionKey = DefaultSessionKey;
        SessionKeyLength = 0;
        m_receivedTotal = 0;
        m_lastReadCount = 0;
        socket->Connect();
        m_channels.AddToIrcLogFormatted(0,
                                        "Connecting to " + socket->Addr() + ":" + socket->Port());
        m_ui.focusInput();
        return;
    } catch (const ESocketException& e) {
        failure = std::string("Socket Error: ") + ESocketException::className() + ": " + e.what();
    } catch (const std::exception& e) {
        failure = "Unabled to connect: " + ExceptionClassName(e) + ": " + e.what();
    }
    m_channels.AddToIrcLogFormatted(0, failure);
    m_ui.setConnectEnabled(true);
    if (socket) {
        DetachSocket(*socket);
        socket->ReleaseLater();
    }
    ChatSocket.clear();
}

void ChatSession::DisconnectButtonClick() {
    if (!ChatSocket)
        return;
    m_channels.AddToIrcLogFormatted(-1, "Shutting down");
    ChatSocket->CloseLater();
}

void ChatSession::ChatSessionConnected(TWSocket& sender, std::uint16_t error) {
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
                                           WSocketErrorDesc(error) + ")");
    m_ui.setConnectEnabled(true);
}

void ChatSession::UpdateReceivedCount(const TWSocket& socket) {
    // Adds the growth since the last look, modulo 2^32, so the socket's own 32-bit count may
    // wrap without the total going wrong.
    const auto readCount = static_cast<std::uint32_t>(socket.ReadCount());
    m_receivedTotal += static_cast<std::uint32_t>(readCount - m_lastReadCount);
    m_lastReadCount = readCount;
    m_ui.setReceivedBytesText(std::to_string(m_receivedTotal));
}

void ChatSession::ChatDataAvailable(TWSocket& sender, std::uint16_t) {
    if (&sender != ChatSocket.data())
        return;
    const std::string line = sender.ReceiveLine();
    UpdateReceivedCount(sender);
    // A last fragment handed out after this side closed the connection is dropped silently;
    // after a close by the peer the socket is still connected here and the line counts.
    if (sender.State() != wsConnected)
        return;
    const bool obeyed = ObeyReceivedLine(line);
    if (!obeyed && sender.State() == wsConnected)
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

void ChatSession::ChatSessionClosed(TWSocket& sender, std::uint16_t) {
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
    sender.ReleaseLater();
}

int ChatSession::SendEncryptLine(std::string_view line) {
    TWSocket* socket = ChatSocket.data();
    if (socket == nullptr || socket->State() != wsConnected)
        return 0;
    const int count = EncryptionActive
                          ? socket->SendLine(EncryptLine(line, SessionKeyLength, SessionKey))
                          : socket->SendLine(line);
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
    if (TWSocket* socket = ChatSocket.data()) {
        DetachSocket(*socket);
        socket->CloseSilently();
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
            ChatSocket->CloseLater();
        return;
    }
    SendEncryptLine("/setnick " + m_settings.NickPrimary + " " + m_settings.NickSecondary);
    SendEncryptLine("/accountname " + m_settings.AccountName);
    SendEncryptLine("/password " + m_settings.AccountPassword);
}

} // namespace korvex
