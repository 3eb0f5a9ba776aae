// Whole sessions against korvex-devserver, a real chat server started as a child process:
// login at several strengths, two clients chatting, nick changes, in-game status, leaving a
// channel, disconnects from either side and reconnecting.

#include "chat/defaultsessionkey.h"

#include "chatrig.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace korvex;
using namespace korvex::test;

namespace {

// Each wait ends as soon as its condition holds, so a passing test never waits this long.
constexpr int kDeadlineMs = 20000; // safety net only

// korvex-devserver on 127.0.0.1 with a free port (or the given one); it exits when its stdin
// closes.
class DevServer final {
public:
    explicit DevServer(std::uint16_t port = 0) {
        process.setProgram(QStringLiteral(DEVSERVER_PATH));
        // Port 0 asks for a free port; the actual one is read from stdout by port().
        process.setArguments({"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--no-meta",
                              "--exit-on-stdin-eof", "--idle-exit", "120", "--quiet"});
        // The server's stderr goes straight into the test output, while stdout stays readable for
        // the listening line.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
    }
    ~DevServer() {
        // Closing stdin is what makes the server exit, given --exit-on-stdin-eof. The kill follows
        // only if it is still running after the deadline.
        process.closeWriteChannel();
        if (!process.waitForFinished(kDeadlineMs))
            process.kill();
    }
    // Waits for the "listening on 127.0.0.1:<port>" line; 0 when it does not come.
    std::uint16_t port() {
        // Once found, the port is cached. Later calls return it at once, even after the process
        // was killed; the reconnect test relies on this.
        if (m_port != 0)
            return m_port;
        // Static, so the pattern is built once for all servers.
        static const QRegularExpression listening(
            QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        (void)QTest::qWaitFor(
            [&] {
                // Output is gathered across polls, because the line may arrive in pieces.
                m_output += process.readAllStandardOutput();
                const auto match = listening.match(QString::fromLatin1(m_output));
                if (match.hasMatch())
                    m_port = static_cast<std::uint16_t>(match.captured(1).toUInt());
                // Stops on a port, or when the process ended without one; m_port then stays 0. The
                // qWaitFor result is dropped, since m_port tells the outcome.
                return m_port != 0 || process.state() == QProcess::NotRunning;
            },
            kDeadlineMs);
        return m_port;
    }

    QProcess process;

private:
    QByteArray m_output;
    std::uint16_t m_port = 0;
};

const std::string kLobby = "#Lobby";

} // namespace

// Each test function gets its own server from init, stopped again in cleanup.
class ChatDevServerTest final : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void login_data();
    void login();
    void twoSessionsChat();
    void nickChange();
    void inGameStatus();
    void leaveChannel();
    void leaveChannelShownOrByName();
    void disconnectByClientAndReconnect();
    void disconnectByServer();
    void reconnectsWhenTheServerComesBack();

private:
    std::unique_ptr<ChatRig> loggedIn(const std::string& nick, int level);
    std::unique_ptr<DevServer> m_server;
};

void ChatDevServerTest::init() {
    m_server = std::make_unique<DevServer>();
    // A server without a port fails the test in init, before any client tries it.
    QVERIFY2(m_server->port() != 0, "korvex-devserver did not start");
}

void ChatDevServerTest::cleanup() {
    m_server.reset();
}

// A client that has connected, logged in and joined the lobby; nullptr on failure.
std::unique_ptr<ChatRig> ChatDevServerTest::loggedIn(const std::string& nick, int level) {
    auto rig = std::make_unique<ChatRig>(nick, m_server->port());
    // The level is set before connecting, so the login asks for it.
    rig->settings.encryptionLevel = level;
    rig->session.connectToServer();
    // Logged in means the lobby exists and its log holds the nick's own join line.
    const bool joined = QTest::qWaitFor(
        [&] {
            const Channel* lobby = rig->channelNamed(kLobby);
            return lobby != nullptr && rig->logHas(lobby, "** Joins: " + nick);
        },
        kDeadlineMs);
    if (!joined) {
        // On failure every channel's texts are printed, to show where the login stalled.
        for (const auto& c : rig->channels.list().channels()) {
            for (const std::string& text : rig->texts(c.get()))
                qWarning("%s: %s", c->name.c_str(), text.c_str());
        }
        return nullptr;
    }
    return rig;
}

void ChatDevServerTest::login_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("notice");
    // The level equals the key length checked below; the notice gives it times eight in bits, so
    // 16 gives "128 bit".
    QTest::newRow("plain") << 0 << "** Encryption: off";
    QTest::newRow("64 bit") << 8 << "** Encryption: 64 bit";
    QTest::newRow("128 bit") << 16 << "** Encryption: 128 bit";
    QTest::newRow("448 bit") << 56 << "** Encryption: 448 bit";
}

void ChatDevServerTest::login() {
    QFETCH(int, level);
    QFETCH(QString, notice);
    auto alice = loggedIn("alice", level);
    QVERIFY(alice);
    ChatSession& s = alice->session;
    // Level 0 means no encryption; any positive level turns it on.
    QCOMPARE(s.encryptionActive(), level >= 1);
    QCOMPARE(s.sessionKeyLength(), level);
    QVERIFY(s.sessionKey() != kDefaultSessionKey); // the server's key is installed
    QVERIFY(s.serverSecurityId() != 0);
    QTRY_VERIFY(!s.localAddress().empty()); // looked up in the background
    QVERIFY(alice->systemHas("Session connected"));
    QVERIFY(alice->systemHas(notice.toStdString()));
    QVERIFY(alice->systemHas("Welcome to Korvex, alice."));
    QVERIFY(!alice->ui.connectVisible && alice->ui.disconnectVisible);
    QVERIFY(s.pingTimer().isActive());
    // The keep-alive interval in milliseconds: five minutes.
    QCOMPARE(s.pingTimer().interval(), 300000);
    QCOMPARE(alice->channels.currentChannelId(), alice->channelNamed(kLobby)->id);
    // Alice is the only client on this server.
    QCOMPARE(alice->view.nickList(), std::vector<std::string>{"alice"});

    // The keep-alive and a message make the round trip in the granted strength.
    s.sendPing();
    alice->type("hello, world");
    const Channel* lobby = alice->channelNamed(kLobby);
    QTRY_VERIFY_WITH_TIMEOUT(alice->logHas(lobby, "<alice> hello, world"), kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(alice->logHas(lobby, "Pong"), kDeadlineMs);
    for (const std::string& text : alice->systemTexts())
        QVERIFY2(text.rfind("** ERROR", 0) != 0, text.c_str());
    const auto file = alice->fileLines(kLobby);
    QVERIFY(!file.empty());
    // The newest line in the lobby file, stamped by the rig's fixed clock.
    QCOMPARE(file.back(), std::string("[12:00:00] <alice> hello, world"));
}

void ChatDevServerTest::twoSessionsChat() {
    auto alice = loggedIn("alice", 16);
    QVERIFY(alice);
    // Alice at 16 and bob at 0: messages must pass between clients of different strengths.
    auto bob = loggedIn("bob", 0);
    QVERIFY(bob);
    alice->type("hello bob");
    QTRY_VERIFY_WITH_TIMEOUT(bob->logHas(bob->channelNamed(kLobby), "<alice> hello bob"),
                             kDeadlineMs);
    bob->type("hi alice");
    QTRY_VERIFY_WITH_TIMEOUT(alice->logHas(alice->channelNamed(kLobby), "<bob> hi alice"),
                             kDeadlineMs);
    for (ChatRig* rig : {alice.get(), bob.get()}) {
        const auto texts = rig->texts(rig->channelNamed(kLobby));
        // The last two lines of each lobby log, in the order they were sent.
        const std::vector<std::string> last(texts.end() - 2, texts.end());
        QCOMPARE(last, (std::vector<std::string>{"<alice> hello bob", "<bob> hi alice"}));
        const auto file = rig->fileLines(kLobby);
        // The file holds one line for each line in memory.
        QCOMPARE(file.size(), texts.size());
        QCOMPARE(file.back(), std::string("[12:00:00] <bob> hi alice"));
        QCOMPARE(rig->view.nickList(), (std::vector<std::string>{"alice", "bob"}));
    }
    QVERIFY(alice->logHas(alice->channelNamed(kLobby), "** Joins: bob"));
}

void ChatDevServerTest::nickChange() {
    auto alice = loggedIn("alice", 8);
    QVERIFY(alice);
    auto bob = loggedIn("bob", 8);
    QVERIFY(bob);
    alice->type("/nick alicia");
    const std::string renamed = "** alice is now known as alicia";
    QTRY_VERIFY_WITH_TIMEOUT(bob->logHas(bob->channelNamed(kLobby), renamed), kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(alice->logHas(alice->channelNamed(kLobby), renamed), kDeadlineMs);
    // Entries take the form nick=status; an empty status leaves nothing after '='.
    QCOMPARE(bob->channelNamed(kLobby)->users->entries(),
             (std::vector<std::string>{"alicia=", "bob="}));
    QCOMPARE(bob->view.nickList(), (std::vector<std::string>{"alicia", "bob"}));

    const std::int64_t sent = alice->session.sentBytesTotal();
    // An upper-case command is still recognised. The illegal nick is refused locally: the sent
    // total does not change, so nothing reached the server.
    alice->type("/NICK x-y");
    QCOMPARE(alice->texts(alice->channelNamed(kLobby)).back(),
             std::string("Illegal nick: x-y, cannot change to it."));
    QCOMPARE(alice->session.sentBytesTotal(), sent);
}

void ChatDevServerTest::inGameStatus() {
    auto alice = loggedIn("alice", 16);
    QVERIFY(alice);
    auto bob = loggedIn("bob", 16);
    QVERIFY(bob);
    // A raw line that sets alice's in-game status, which others see as "(playing)".
    alice->session.sendEncryptLine("/TrevaneON");
    QTRY_COMPARE_WITH_TIMEOUT(bob->view.nickList(),
                              (std::vector<std::string>{"alice (playing)", "bob"}), kDeadlineMs);
    QCOMPARE(bob->channelNamed(kLobby)->users->entries(),
             (std::vector<std::string>{"alice=(playing)", "bob="}));
    alice->session.sendEncryptLine("/TrevaneOFF");
    // OFF clears the status again.
    QTRY_COMPARE_WITH_TIMEOUT(bob->view.nickList(), (std::vector<std::string>{"alice", "bob"}),
                              kDeadlineMs);
}

void ChatDevServerTest::leaveChannel() {
    auto alice = loggedIn("alice", 56);
    QVERIFY(alice);
    auto bob = loggedIn("bob", 56);
    QVERIFY(bob);
    alice->type("/join #Arena");
    QTRY_VERIFY_WITH_TIMEOUT(alice->channelNamed("#Arena") != nullptr, kDeadlineMs);
    bob->type("/join #Arena");
    QTRY_VERIFY_WITH_TIMEOUT(alice->logHas(alice->channelNamed("#Arena"), "** Joins: bob"),
                             kDeadlineMs);
    const std::int32_t arena = alice->channelNamed("#Arena")->id;
    // Joining makes the new channel the one shown.
    QCOMPARE(alice->channels.currentChannelId(), arena);
    // The system channel "#Korvex" comes first, then channels in the order they were joined.
    QCOMPARE(alice->view.tabs, (std::vector<std::string>{"#Korvex", kLobby, "#Arena"}));

    // The channel is named by its numeric id here.
    alice->type("/part " + std::to_string(arena));
    QTRY_VERIFY_WITH_TIMEOUT(alice->channel(arena) == nullptr, kDeadlineMs);
    QCOMPARE(alice->view.tabs, (std::vector<std::string>{"#Korvex", kLobby}));
    // After leaving, the lobby is shown.
    QCOMPARE(alice->channels.currentChannelId(), alice->channelNamed(kLobby)->id);
    QTRY_VERIFY_WITH_TIMEOUT(bob->logHas(bob->channelNamed("#Arena"), "** Parts: alice"),
                             kDeadlineMs);
    QCOMPARE(bob->channelNamed("#Arena")->users->entries(), std::vector<std::string>{"bob="});
}

// "/part" alone leaves the channel shown, "/part NAME" the channel of that name (letter case
// ignored); "#Korvex" cannot be left and takes no text, and the typed line stays for later.
void ChatDevServerTest::leaveChannelShownOrByName() {
    auto alice = loggedIn("alice", 16);
    QVERIFY(alice);
    alice->type("/join #Arena");
    QTRY_VERIFY_WITH_TIMEOUT(alice->channelNamed("#Arena") != nullptr, kDeadlineMs);
    QCOMPARE(alice->channels.currentChannelId(), alice->channelNamed("#Arena")->id);

    alice->type("/part");
    QTRY_VERIFY_WITH_TIMEOUT(alice->channelNamed("#Arena") == nullptr, kDeadlineMs);
    QCOMPARE(alice->view.tabs, (std::vector<std::string>{"#Korvex", kLobby}));
    QVERIFY(alice->channelNamed(kLobby) != nullptr);

    // By name from the system channel's tab.
    alice->view.selectTab(0);
    alice->channels.showSelectedChannel();
    // Upper case still matches "#Lobby".
    alice->type("/part #LOBBY");
    QTRY_VERIFY_WITH_TIMEOUT(alice->channelNamed(kLobby) == nullptr, kDeadlineMs);
    QCOMPARE(alice->view.tabs, std::vector<std::string>{"#Korvex"});
    // An accepted line clears the input.
    QCOMPARE(alice->ui.input, std::string());

    // Only "#Korvex" is left now. Both the "/part" and the text are refused, and each stays in the
    // input.
    alice->type("/part");
    QCOMPARE(alice->ui.input, std::string("/part"));
    alice->type("hello?");
    QCOMPARE(alice->ui.input, std::string("hello?"));
    QCOMPARE(alice->view.notices.size(), std::size_t{2});
    // One notice per refused line: the "/part" first, then the text.
    QCOMPARE(alice->view.notices[0],
             std::string("** #Korvex is the system channel and cannot be left."));
    QVERIFY(alice->view.notices[1].find("#Korvex is the system channel") != std::string::npos);
    // The server never heard of either: up to the answer to a ping, no error came back.
    alice->session.sendPing();
    QTRY_VERIFY_WITH_TIMEOUT(alice->systemHas("Pong"), kDeadlineMs);
    for (const std::string& text : alice->systemTexts())
        QVERIFY2(text.find("** Error") == std::string::npos, text.c_str());
}

void ChatDevServerTest::disconnectByClientAndReconnect() {
    auto alice = loggedIn("alice", 16);
    QVERIFY(alice);
    auto bob = loggedIn("bob", 0);
    QVERIFY(bob);
    alice->session.disconnectFromServer();
    QTRY_VERIFY_WITH_TIMEOUT(alice->session.socket() == nullptr, kDeadlineMs);
    const auto lobbyTexts = alice->texts(alice->channelNamed(kLobby));
    const std::vector<std::string> last(lobbyTexts.end() - 2, lobbyTexts.end());
    // A disconnect from the client side logs "Shutting down" before "Session closed".
    QCOMPARE(last, (std::vector<std::string>{"Shutting down", "Session closed"}));
    QVERIFY(alice->ui.connectVisible && alice->ui.connectEnabled && !alice->ui.disconnectVisible);
    // The nick list empties when the session closes.
    QVERIFY(alice->view.nickList().empty());
    QTRY_VERIFY_WITH_TIMEOUT(bob->logHas(bob->channelNamed(kLobby), "** Parts: alice"),
                             kDeadlineMs);

    // Reconnect: the old channels go, the sent total runs on, the received one starts afresh.
    const std::int64_t sentBefore = alice->session.sentBytesTotal();
    const std::int64_t receivedBefore = alice->session.receivedBytesTotal();
    alice->session.connectToServer();
    // Connecting drops the old channels at once, before the login completes.
    QCOMPARE(alice->channels.list().channels().size(), std::size_t{1});
    QTRY_VERIFY_WITH_TIMEOUT(alice->channelNamed(kLobby) != nullptr &&
                                 alice->logHas(alice->channelNamed(kLobby), "** Joins: alice"),
                             kDeadlineMs);
    QVERIFY(alice->session.sentBytesTotal() > sentBefore);
    // The sent label shows the running total, while the received label shows the new socket's read
    // count.
    QCOMPARE(alice->ui.sentText, std::to_string(alice->session.sentBytesTotal()));
    QCOMPARE(alice->ui.receivedText, std::to_string(alice->session.socket()->readCount()));
    QVERIFY(alice->session.receivedBytesTotal() < receivedBefore + 2000);
    alice->type("back again");
    QTRY_VERIFY_WITH_TIMEOUT(bob->logHas(bob->channelNamed(kLobby), "<alice> back again"),
                             kDeadlineMs);
}

void ChatDevServerTest::disconnectByServer() {
    auto alice = loggedIn("alice", 16);
    QVERIFY(alice);
    // The server ends this session, so the test checks what a disconnect from the server's side
    // leaves.
    alice->type("/quit");
    QTRY_VERIFY_WITH_TIMEOUT(alice->session.socket() == nullptr, kDeadlineMs);
    const auto texts = alice->systemTexts();
    QCOMPARE(texts.back(), std::string("Session closed"));
    // Without "Shutting down", this close came from the server.
    QVERIFY(!alice->systemHas("Shutting down"));
    QVERIFY(alice->ui.connectVisible && alice->ui.connectEnabled && !alice->ui.disconnectVisible);
    // The keep-alive stops with the session.
    QVERIFY(!alice->session.pingTimer().isActive());
    // The channels and their logs stay until the next Connect.
    QVERIFY(alice->channelNamed(kLobby) != nullptr);
}

// The server dies under a logged-in client and comes back on the same port: the client gets
// back in by itself, with the channels it had and the nick it had chosen.
void ChatDevServerTest::reconnectsWhenTheServerComesBack() {
    auto alice = loggedIn("alice", 16);
    QVERIFY(alice);
    ChatSession::Timing timing;
    timing.reconnect = {100, 400, 60'000};
    // The timing is set before the crash, so the retries use it.
    alice->session.setTiming(timing);
    alice->type("/join #Arena");
    QTRY_VERIFY_WITH_TIMEOUT(alice->channelNamed("#Arena") != nullptr, kDeadlineMs);
    alice->type("before the crash");
    // The nick is changed before the crash; the reconnect has to keep it.
    alice->type("/nick alicia");
    QTRY_VERIFY_WITH_TIMEOUT(
        alice->logHas(alice->channelNamed("#Arena"), "<alice> before the crash"), kDeadlineMs);
    QTRY_COMPARE_WITH_TIMEOUT(alice->session.nickInUse(), std::string("alicia"), kDeadlineMs);

    // Saved before the kill, so the new server can listen on the same port.
    const std::uint16_t port = m_server->port();
    // Killed rather than closed through stdin, so the server goes without a clean goodbye.
    m_server->process.kill();
    QVERIFY(m_server->process.waitForFinished(kDeadlineMs));
    QTRY_VERIFY_WITH_TIMEOUT(alice->session.reconnecting(), kDeadlineMs);
    QVERIFY(alice->systemHas("Session closed"));
    // While it is away the attempts are refused and spaced out.
    QTRY_VERIFY_WITH_TIMEOUT(alice->systemHas("Can't connect. Error #10061 (Connection refused)"),
                             kDeadlineMs);

    m_server = std::make_unique<DevServer>(port);
    // The cached-port logic returns the newly read port only if this server really listened there.
    QCOMPARE(m_server->port(), port);
    // Back in means the arena exists again with a join line under the new nick.
    QTRY_VERIFY_WITH_TIMEOUT(alice->channelNamed("#Arena") != nullptr &&
                                 alice->logHas(alice->channelNamed("#Arena"), "** Joins: alicia"),
                             kDeadlineMs);
    QVERIFY(!alice->session.reconnecting());
    QCOMPARE(alice->session.nickInUse(), std::string("alicia"));
    QCOMPARE(alice->view.tabs, (std::vector<std::string>{"#Korvex", kLobby, "#Arena"}));
    const auto arena = alice->texts(alice->channelNamed("#Arena"));
    // This line marks where the lines from before the reconnect end in memory.
    const auto separator =
        std::find(arena.begin(), arena.end(), std::string(ChatChannels::kRejoinSeparator));
    QVERIFY(separator != arena.end());
    // The old message lies before the separator, and the new join after it.
    QVERIFY(std::find(arena.begin(), separator, "<alice> before the crash") != separator);
    QVERIFY(std::find(separator, arena.end(), "** Joins: alicia") != arena.end());
    QVERIFY(
        alice->logHas(alice->channelNamed(kLobby), std::string(ChatChannels::kRejoinSeparator)));
    // The file holds this session's lines only.
    const auto file = alice->fileLines("#Arena");
    QVERIFY(!file.empty());
    for (const std::string& line : file)
        QVERIFY2(line.find("before the crash") == std::string::npos, line.c_str());

    // And the session works: a message makes the round trip.
    alice->type("after the crash");
    QTRY_VERIFY_WITH_TIMEOUT(
        alice->logHas(alice->channelNamed("#Arena"), "<alicia> after the crash"), kDeadlineMs);
}

// No QApplication is needed here; QTest's waits still run the event loop.
QTEST_GUILESS_MAIN(ChatDevServerTest)
#include "chat_devserver_test.moc"
