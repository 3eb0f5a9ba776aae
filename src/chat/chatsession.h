#pragma once
// The one connection to the chat server: Connect/Disconnect, the socket's events, the clean-up
// of every received line before dispatch, the single send path, the keep-alive, the login
// exchange handlers and the chat input, and getting back in by itself after a lost connection.
// The main window owns it and implements ChatUi.

#include "chat/commands.h"
#include "chat/lineencryption.h"
#include "chat/mentions.h"
#include "chat/reconnectbackoff.h"
#include "chat/unobeyedlines.h"
#include "net/hostlookup.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

class ChatChannels;
class ChatUi;
class LineSocket;
struct SettingsFields;

class ChatSession final : public QObject, public ChatCommandTarget {
    Q_OBJECT
public:
    static constexpr int kPingIntervalMs = 300'000;
    // The parts of a connection's life that run on timers; tests shorten them.
    struct Timing {
        int connectTimeoutMs = 30'000; // a connect that the server never answers ends then
        int pingIntervalMs = kPingIntervalMs;
        int silenceLimitMs = 60'000; // nothing received this long after a "/ping" ends it
        int rejoinWaitMs = 5'000;    // after the login, for the server's first channel
        ReconnectBackoff::Limits reconnect;
    };
    static constexpr std::string_view kSilenceReason = "the chat server stopped answering";
    // At most this many channels are joined again after a reconnect (the server caps far lower).
    static constexpr std::size_t kMaxRejoinChannels = 256;
    // Lines in a row that do not decrypt before the user is told the key is out of step.
    static constexpr int kOutOfStepRun = 5;
    static constexpr std::string_view kOutOfStepNotice =
        "** Encryption: out of step with the server, its lines cannot be decrypted. "
        "Disconnect and connect again to start a new session.";

    // Milliseconds of a monotonic clock; tests set their own.
    using MonotonicClock = std::function<std::int64_t()>;

    // All three must outlive the session. The settings are read at each use, so the window
    // may reload them at any time.
    ChatSession(SettingsFields& settings, ChatChannels& channels, ChatUi& ui,
                QObject* parent = nullptr);
    ~ChatSession() override; // as shutdown()

    // The connection while there is one (nullptr otherwise).
    LineSocket* socket() const;
    // The last received line after clean-up and decryption.
    const std::string& receivedLine() const { return m_receivedLine; }
    std::int32_t serverSecurityId() const { return m_serverSecurityId; }
    // The local address found at the last Connect; it is looked up in the background, so it
    // may lag behind the connection.
    const std::string& localAddress() const { return m_localAddress; }
    bool encryptionActive() const { return m_encryptionActive; }
    const SessionKeyBytes& sessionKey() const { return m_sessionKey; }
    std::int32_t sessionKeyLength() const { return m_sessionKeyLength; }
    // Switches line encryption as the server's grant does, without its notice; for tests and
    // fuzzers that drive obeyReceivedLine() directly.
    void setLineEncryption(bool active, std::int32_t keyLength) {
        m_encryptionActive = active;
        m_sessionKeyLength = keyLength;
    }
    const QTimer& pingTimer() const { return m_pingTimer; } // keep-alive, on while connected
    void setTiming(const Timing& timing);
    const Timing& timing() const { return m_timing; }
    // A lost connection is tried again by itself until Disconnect or a logged-in session.
    bool reconnecting() const { return m_reconnecting; }
    const QTimer& reconnectTimer() const { return m_reconnectTimer; }
    // The nick the server gave this client as far as the client can tell.
    const std::string& nickInUse() const { return m_nickInUse; }

    // Menu commands and the Send action. While a reconnect waits, Connect tries at once and
    // Disconnect stops trying.
    void connectToServer();
    void disconnectFromServer();
    void sendChatInput();
    // The user leaves the channel of a tab: "/part <id>" to the server, whose PartDone removes
    // it; without a connection the tab just goes. The system channel cannot be left.
    void leaveChannelOfTab(int tab);

    // The keep-alive line, sent by the ping timer.
    void sendPing();

    // Sends one protocol line (encrypted while encryption is active); returns the bytes counted
    // into the sent total, 0 when nothing was sent.
    int sendEncryptLine(std::string_view line) override;

    // Window destruction: closes the socket at once, without events, log lines or sends.
    void shutdown();

    // One received line (line end included): CR and LF become blanks, the line is trimmed,
    // decrypted while encryption is active, kept as receivedLine() and dispatched. Returns whether
    // a handler took it. Needs no socket, so a test or fuzzer can drive it alone.
    bool obeyReceivedLine(std::string_view line);
    // The error line for receivedLine(), written to every channel; after a burst, one summary
    // a second instead (written by a timer, or by writeDueUnobeyedSummary()).
    void reportUnobeyedLine();
    void writeDueUnobeyedSummary();
    void setClock(MonotonicClock clock) { m_clock = std::move(clock); }

    // Handlers of the login exchange (also reached through the command table).
    void encryptionLevelRequested() override;
    void encryptionLevelSet(std::int32_t level) override;
    void key(std::string_view keyText) override;
    void nickChanged(std::string_view oldNick, std::string_view newNick) override;
    void setServerSecurityId(std::int32_t id) override { m_serverSecurityId = id; }
    ChatChannels& channels() override { return m_channels; }

    CommandTable& commands() { return m_commands; }
    std::int64_t sentBytesTotal() const { return m_sentTotal; }
    std::int64_t receivedBytesTotal() const { return m_receivedTotal; }

signals:
    // The local address looked up at Connect (network order); the server browser sends to
    // it when the metaserver is 127.0.0.1.
    void localAddressFound(std::uint32_t address);

private:
    // Handlers of the socket's events.
    void handleConnected(LineSocket& sender, std::uint16_t error);
    void handleLine(LineSocket& sender, std::string_view line);
    void handleClosed(LineSocket& sender, std::uint16_t error);
    void handleLookupDone(LineSocket& sender, std::exception_ptr error);
    enum class Attempt { Manual, Automatic };
    void startAttempt(Attempt attempt);
    void showConnectingMenu();
    void showIdleMenu();
    void serverFellSilent();
    void noteLoggedIn();
    void rememberOpenChannels();
    void scheduleReconnect(const std::string& reason, bool justLost);
    void stopReconnecting();
    void rejoinChannels();
    void logAdvice(std::int32_t channelId, int code);
    void reportConnecting(LineSocket& socket);
    void failConnect(LineSocket& socket, std::exception_ptr error);
    void attachSocketEvents(LineSocket& socket);
    void detachSocket(LineSocket& socket);
    void updateReceivedCount(const LineSocket& socket);
    void noteDecryption(std::string_view wire, bool decrypted);
    void armUnobeyedSummary();
    void noteSentMessage(std::string_view line);

    SettingsFields& m_settings;
    ChatChannels& m_channels;
    ChatUi& m_ui;
    CommandTable m_commands;
    // 64-bit running totals behind the chat byte panels so a long session cannot overflow.
    std::int64_t m_sentTotal = 0;
    std::int64_t m_receivedTotal = 0;
    std::uint32_t m_lastReadCount = 0; // socket's readCount() at the last update (wraps)

    QPointer<LineSocket> m_socket;
    std::string m_receivedLine;
    std::string m_decryptedLine; // decryption scratch, swapped with m_receivedLine
    std::int32_t m_serverSecurityId = 0;
    std::string m_localAddress;
    HostLookup m_localLookup;
    bool m_encryptionActive = false;
    SessionKeyBytes m_sessionKey{};
    std::int32_t m_sessionKeyLength = 0;
    QTimer m_pingTimer;
    Timing m_timing;

    // This connection: started by a reconnect, ended on purpose (no reconnect), established,
    // in a channel, and why it ended when the socket cannot tell.
    bool m_automaticAttempt = false;
    bool m_closeRequested = false;
    bool m_sessionUp = false;
    bool m_loggedIn = false;
    std::string m_lossReason;
    QTimer m_silenceTimer; // from a "/ping" until something arrives

    std::string m_nickInUse;
    std::string m_requestedNick; // asked for with "/nick" and not yet confirmed
    MentionCheck m_mentions;

    // Reconnecting: what to ask for once logged in again, and when to try.
    bool m_reconnecting = false;
    bool m_rejoinDue = false;
    std::string m_rejoinNick;
    std::vector<std::string> m_rejoinChannels;
    QTimer m_reconnectTimer;
    QTimer m_rejoinTimer;
    std::mt19937 m_random;
    ReconnectBackoff m_backoff;

    MonotonicClock m_clock;
    UnobeyedLineLimiter m_unobeyed;
    QTimer m_unobeyedSummaryTimer;
    int m_undecryptableRun = 0;
    bool m_outOfStepReported = false;
};

} // namespace korvex
