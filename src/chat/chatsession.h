#pragma once
// The one connection to the chat server: Connect/Disconnect, the socket's events, the clean-up
// of every received line before dispatch, the single send path, the keep-alive, the login
// exchange handlers and the chat input. The main window owns it and implements ChatUi.

#include "chat/commands.h"
#include "chat/lineencryption.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

class ChatChannels;
class ChatUi;
class LineSocket;
struct SettingsFields;

class ChatSession final : public QObject, public ChatCommandTarget {
    Q_OBJECT
public:
    static constexpr int kPingIntervalMs = 300'000;

    // All three must outlive the session. The settings are read at each use, so the window
    // may reload them at any time.
    ChatSession(SettingsFields& settings, ChatChannels& channels, ChatUi& ui,
                QObject* parent = nullptr);
    ~ChatSession() override; // as Shutdown()

    QPointer<LineSocket> ChatSocket;
    std::string ReceivedLine;
    std::int32_t ServerSecurityID = 0;
    std::string LocalIP;
    bool EncryptionActive = false;
    SessionKeyBytes SessionKey{};
    std::int32_t SessionKeyLength = 0;
    QTimer PingServerTimer; // keep-alive, on while connected

    // Menu commands and the Send action.
    void ConnectButtonClick();
    void DisconnectButtonClick();
    void SendChatMsgButtonClick();

    // Handlers of the socket's events.
    void ChatSessionConnected(LineSocket& sender, std::uint16_t error);
    void ChatDataAvailable(LineSocket& sender, std::uint16_t error);
    void ChatSessionClosed(LineSocket& sender, std::uint16_t error);
    void PingServerTimerTimer();

    // Sends one protocol line (encrypted while EncryptionActive); returns the bytes counted
    // into the sent total, 0 when nothing was sent.
    int SendEncryptLine(std::string_view line) override;

    // Window destruction: closes the socket at once, without events, log lines or sends.
    void Shutdown();

    // One received line (line end included): CR and LF become blanks, the line is trimmed,
    // decrypted while EncryptionActive, kept in ReceivedLine and dispatched. Returns whether a
    // handler took it. Needs no socket, so a test or fuzzer can drive it alone.
    bool ObeyReceivedLine(std::string_view line);
    // The error line for ReceivedLine, written to every channel.
    void ReportUnobeyedLine();

    // Handlers of the login exchange (also reached through the command table).
    void EncryptionLevelRequested() override;
    void EncryptionLevelSet(std::int32_t level) override;
    void Key(std::string_view keyText) override;
    void SetServerSecurityID(std::int32_t id) override { ServerSecurityID = id; }
    ChatChannels& channels() override { return m_channels; }

    TCommandClass& CommandObject() { return m_commands; }
    std::int64_t SentBytesTotal() const { return m_sentTotal; }
    std::int64_t ReceivedBytesTotal() const { return m_receivedTotal; }

private:
    void AttachSocketEvents(LineSocket& socket);
    void DetachSocket(LineSocket& socket);
    void UpdateReceivedCount(const LineSocket& socket);

    SettingsFields& m_settings;
    ChatChannels& m_channels;
    ChatUi& m_ui;
    TCommandClass m_commands;
    // 64-bit running totals behind status panels 2 and 3 so a long session cannot overflow.
    std::int64_t m_sentTotal = 0;
    std::int64_t m_receivedTotal = 0;
    std::uint32_t m_lastReadCount = 0; // socket's ReadCount at the last update (wraps)
};


} // namespace korvex
