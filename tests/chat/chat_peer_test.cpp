// The session over loopback against a scripted peer that sends exact bytes: framing and
// clean-up of received lines, the opening exchange with a strength granted before the key,
// abrupt closes, refused and unresolvable connects, host names looked up in the background,
// the chat input on the wire, shutdown.

#include "chat/defaultsessionkey.h"
#include "chat/lineencryption.h"
#include "crypto/base64.h"
#include "crypto/blowfish.h"

#include "chatrig.h"
#include "fakenameserver.h"
#include "unansweredport.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

using namespace korvex;
using namespace korvex::test;

namespace {

constexpr int kDeadlineMs = 20000; // safety net only; the waits end as soon as the state is there

// A listening socket on 127.0.0.1 that accepts clients and records what the latest one
// sends.
class ScriptedPeer final {
public:
    ScriptedPeer() {
        server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            client = server.nextPendingConnection();
            ++connections;
            received.clear();
            QObject::connect(client, &QTcpSocket::readyRead, client, [this, c = client] {
                if (c == client)
                    received += client->readAll();
            });
        });
    }
    std::uint16_t port() const { return server.serverPort(); }
    void send(const QByteArray& bytes) {
        client->write(bytes);
        client->flush();
    }
    // Received lines without CR LF.
    QList<QByteArray> lines() const {
        QList<QByteArray> out = received.split('\n');
        out.removeLast(); // the unterminated rest
        for (QByteArray& l : out) {
            if (l.endsWith('\r'))
                l.chop(1);
        }
        return out;
    }

    QTcpServer server;
    QTcpSocket* client = nullptr; // child of the server
    int connections = 0;
    QByteArray received;
};

// Connects a rig to the peer and waits until both sides see the connection.
bool connectTo(ChatRig& rig, ScriptedPeer& peer) {
    rig.settings.korvexPort = std::to_string(peer.port());
    rig.session.connectToServer();
    return QTest::qWaitFor([&] { return peer.client != nullptr && rig.connected(); }, kDeadlineMs);
}

QByteArray wireLine(const std::string& line) {
    return QByteArray::fromStdString(line + "\r\n");
}

std::string errorLine(const std::string& rest) {
    return "** ERROR: Couldn't obey requested cmd from server: " + rest;
}

const std::string kRefusedAdvice = "Is the chat server running? Settings holds its address.";
const std::string kTimedOutAdvice = "The chat server did not answer. Is its address in Settings "
                                    "right, and does no firewall stand in the way?";
const std::string kNotFoundAdvice = "No chat server of that name was found. Check its address in "
                                    "Settings and your network connection.";
const std::string kResetAdvice = "The chat server or the network cut the connection. If this "
                                 "keeps happening, check your network connection.";

// Short timers, so that a test waits for the event, not for the real minutes.
ChatSession::Timing quickTiming() {
    ChatSession::Timing timing;
    timing.connectTimeoutMs = 200;
    timing.reconnect = {50, 200, 60'000};
    timing.rejoinWaitMs = 5'000;
    return timing;
}

// The peer logs the rig in (plain lines) and puts it into channels: "<id> <name>" each.
void logIn(ScriptedPeer& peer, const std::vector<std::string>& channels) {
    QByteArray lines = "/Key abc\r\n";
    for (const std::string& c : channels) {
        const QByteArray idAndName = QByteArray::fromStdString(c);
        lines += "/JoinDone " + idAndName.left(idAndName.indexOf(' ')) + "\r\n";
        lines += "/ChanName " + idAndName + "\r\n";
    }
    peer.send(lines);
}

// How many of the system channel's texts match the pattern.
int countSystem(const ChatRig& rig, const QString& pattern) {
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    int n = 0;
    for (const std::string& text : rig.systemTexts())
        n += re.match(QString::fromStdString(text)).hasMatch() ? 1 : 0;
    return n;
}

bool menuIsIdle(const ChatRig& rig) {
    return rig.ui.connectVisible && rig.ui.connectEnabled && !rig.ui.disconnectVisible;
}
// Between two attempts: Connect tries at once, Disconnect stops trying.
bool menuIsWaiting(const ChatRig& rig) {
    return rig.ui.connectVisible && rig.ui.connectEnabled && rig.ui.disconnectVisible;
}

} // namespace

class ChatPeerTest final : public QObject {
    Q_OBJECT
private slots:
    void receivedLines_data();
    void receivedLines();
    void fragmentsAcrossReads();
    void overLongLines();
    void strengthBeforeKey_data();
    void strengthBeforeKey();
    void peerClosesWithFragment();
    void floodOfUnobeyedLinesThenClose();
    void floodSummaryComesByItself();
    void peerResets();
    void refusedConnectTwice();
    void unansweredConnectTimesOut();
    void unansweredConnectIsCancelledAtOnce();
    void silentServerIsNoticed();
    void answeringServerStaysConnected();
    void lostSessionReconnectsAndRejoins();
    void failedAttemptsBackOffUntilDisconnect();
    void connectDuringTheWaitTriesAtOnce();
    void rejoinIsBounded();
    void endsOnPurposeAreNotRetried_data();
    void endsOnPurposeAreNotRetried();
    void unknownHost();
    void hostNameIsLookedUpBeforeConnecting();
    void unknownHostNameLogsTheResolverMessage();
    void disconnectEndsAHangingLookup();
    void shutdownDuringALookupRaisesNothing();
    void connectWhileConnectedDoesNothing();
    void chatInputOnTheWire();
    void disconnectDropsLateFragment();
    void shutdownRaisesNothing();
};

void ChatPeerTest::receivedLines_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("logged"); // last text in the system channel

    QTest::newRow("empty line") << QByteArray("\r\n") << QString::fromStdString(errorLine(""));
    QTest::newRow("no slash") << QByteArray("hello there\r\n")
                              << QString::fromStdString(errorLine("hello there"));
    QTest::newRow("unknown") << QByteArray("/Bogus 1 2\r\n")
                             << QString::fromStdString(errorLine("/Bogus 1 2"));
    QTest::newRow("CR inside") << QByteArray("/Info a\rb\r\n") << "a b";
    QTest::newRow("lone LF") << QByteArray("/Info a\nb\r\n") << "a b";
    QTest::newRow("blanks and controls") << QByteArray("\x01\t /Info  x  \x02\r\n") << "x";
    QTest::newRow("colon separator") << QByteArray("/INFO:colon\r\n") << "colon";
    QTest::newRow("cut to 500") << QByteArray("/Info " + QByteArray(600, 'q') + "\r\n")
                                << QString(500, 'q');
    QTest::newRow("encrypted while plain")
        << wireLine(encryptLine("/Info hidden", 8, kDefaultSessionKey))
        << QString::fromStdString(errorLine(encryptLine("/Info hidden", 8, kDefaultSessionKey)));
}

void ChatPeerTest::receivedLines() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, logged);
    ScriptedPeer peer;
    ChatRig rig("alice");
    QVERIFY(connectTo(rig, peer));
    peer.send(bytes + "/Info end\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(rig.lastSystemText() == "end", kDeadlineMs);
    const auto texts = rig.systemTexts();
    QCOMPARE(QString::fromStdString(texts.at(texts.size() - 2)), logged);
    QVERIFY(rig.connected());
    // Panel 3 counts the bytes of this connection.
    QCOMPARE(rig.ui.receivedText, std::to_string(bytes.size() + 11));
}

void ChatPeerTest::fragmentsAcrossReads() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    QVERIFY(connectTo(rig, peer));
    const QByteArray pieces[] = {"/Inf", "o one\r", "\n/Info t", "wo\r\n/In", "fo three\r\n"};
    for (const QByteArray& piece : pieces) {
        peer.send(piece);
        QTest::qWait(0); // let the client read what has come so far
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.lastSystemText() == "three", kDeadlineMs);
    const std::vector<std::string> expected = {"Connecting to 127.0.0.1:" + rig.settings.korvexPort,
                                               "Session connected", "one", "two", "three"};
    QCOMPARE(rig.systemTexts(), expected);
}

void ChatPeerTest::overLongLines() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    QVERIFY(connectTo(rig, peer));
    // More than the socket's 65,536-byte line limit without a line end: what was buffered is
    // dropped, the rest of that line arrives as a line of its own, and the session goes on.
    peer.send(QByteArray(70000, 'a'));
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.socket()->readCount() == 70000, kDeadlineMs);
    peer.send("aaaa\r\n/Info after\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(rig.lastSystemText() == "after", kDeadlineMs);
    const auto texts = rig.systemTexts();
    const std::string tail = texts.at(texts.size() - 2);
    const std::string prefix = errorLine("");
    QVERIFY(tail.rfind(prefix, 0) == 0);
    const std::string rest = tail.substr(prefix.size());
    QVERIFY2(rest.size() <= 70004 - 65537, std::to_string(rest.size()).c_str());
    QVERIFY(rest.size() >= 4);
    QVERIFY(rest.find_first_not_of('a') == std::string::npos);
    QVERIFY(rig.connected());
}

void ChatPeerTest::strengthBeforeKey_data() {
    QTest::addColumn<int>("strength");
    QTest::addColumn<QByteArray>("keyText");
    QTest::newRow("no key text, 16 bytes") << 16 << QByteArray();
    QTest::newRow("short key, 16 bytes") << 16 << QByteArray("0123456789");
    QTest::newRow("full key, 56 bytes") << 56 << QByteArray("K").repeated(56);
    QTest::newRow("long key, 8 bytes") << 8 << QByteArray("abcdefgh").repeated(9);
}

void ChatPeerTest::strengthBeforeKey() {
    QFETCH(int, strength);
    QFETCH(QByteArray, keyText);
    ScriptedPeer peer;
    ChatRig rig("alice");
    rig.settings.encryptionLevel = strength;
    QVERIFY(connectTo(rig, peer));

    peer.send("/Protocol\r\n/EncryptionLevelRequested\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(peer.lines().size(), 2, kDeadlineMs);
    QCOMPARE(peer.lines().at(0), QByteArray("/protocol KX.011"));
    QCOMPARE(peer.lines().at(1), "/encryptionLevel " + QByteArray::number(strength));

    // Granted in plain; from then on the key is the default key's prefix until the server's
    // key text replaces its leading bytes.
    peer.send("/EncryptionLevelSet " + QByteArray::number(strength) + "\r\n");
    std::string before(reinterpret_cast<const char*>(kDefaultSessionKey.data()), strength);
    std::string keyLine = "/Key " + keyText.toStdString();
    blowfishEncryptString(keyLine, before);
    peer.send(QByteArray::fromStdString("#" + base64Encode(keyLine) + "\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(peer.lines().size(), 5, kDeadlineMs);

    std::string after(reinterpret_cast<const char*>(kDefaultSessionKey.data()), 56);
    after.replace(0, std::min<std::size_t>(keyText.size(), 56), keyText.left(56).toStdString());
    after.resize(strength);
    const char* expected[] = {"/setnick alice alice_2", "/accountname alice", "/password secret"};
    for (int i = 0; i < 3; ++i) {
        const QByteArray wire = peer.lines().at(2 + i);
        QVERIFY(wire.startsWith('#'));
        std::string plain = base64Decode(wire.mid(1).toStdString());
        blowfishDecryptString(plain, after);
        QCOMPARE(QByteArray::fromStdString(plain), QByteArray(expected[i]));
    }
    QVERIFY(rig.systemHas("** Encryption: " + std::to_string(strength * 8) + " bit"));
    QVERIFY(rig.session.encryptionActive());

    // Lines from the server now count only when encrypted with the same key.
    std::string info = "/Info secret";
    blowfishEncryptString(info, after);
    peer.send("/Info plain\r\n" + QByteArray::fromStdString("#" + base64Encode(info) + "\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.lastSystemText() == "secret", kDeadlineMs);
    QVERIFY(rig.systemHas(errorLine("")));
}

void ChatPeerTest::peerClosesWithFragment() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    QVERIFY(connectTo(rig, peer));
    QVERIFY(rig.ui.disconnectVisible);
    peer.send("/Info last words");
    peer.client->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.socket() == nullptr, kDeadlineMs);
    const auto texts = rig.systemTexts();
    QCOMPARE(texts.at(texts.size() - 2), std::string("last words"));
    QCOMPARE(texts.back(), std::string("Session closed"));
    QVERIFY(rig.ui.connectVisible && rig.ui.connectEnabled && !rig.ui.disconnectVisible);
    QVERIFY(!rig.session.pingTimer().isActive());
}

void ChatPeerTest::floodOfUnobeyedLinesThenClose() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    // One instant for the whole flood, so the burst limit alone decides what is written.
    rig.session.setClock([] { return std::int64_t{42}; });
    QVERIFY(connectTo(rig, peer));
    peer.send("/JoinDone 3\r\n/ChanName 3 #side\r\n");
    QByteArray flood;
    for (int i = 0; i < 2000; ++i)
        flood += "/Bogus " + QByteArray::number(i) + "\r\n";
    peer.send(flood + "/Msg 3 after the flood\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(rig.logHas(rig.channel(3), "after the flood"), kDeadlineMs);
    peer.client->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.socket() == nullptr, kDeadlineMs);

    // The summary of the counted lines comes before "Session closed", in every channel.
    std::vector<std::string> expected;
    for (int i = 0; i < 5; ++i)
        expected.push_back(errorLine("/Bogus " + std::to_string(i)));
    expected.push_back("** ERROR: ... and 1 995 more lines that could not be obeyed");
    expected.push_back("Session closed");
    auto system = rig.systemTexts();
    // The session was in a channel, so it is tried again; that notice comes last.
    QVERIFY(!system.empty() && system.back().starts_with("** Connection lost ("));
    system.pop_back();
    QVERIFY(system.size() >= expected.size());
    QCOMPARE(
        std::vector<std::string>(system.end() - static_cast<long>(expected.size()), system.end()),
        expected);
    expected.insert(expected.begin() + 5, "after the flood");
    QCOMPARE(rig.texts(rig.channel(3)), expected);
    QCOMPARE(rig.fileLines("#side").size(), expected.size());
}

void ChatPeerTest::floodSummaryComesByItself() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    QVERIFY(connectTo(rig, peer));
    QByteArray flood;
    for (int i = 0; i < 50; ++i)
        flood += "/Bogus\r\n";
    peer.send(flood);
    // The real clock and the session's timer: the summary follows within about a second
    // although the server has gone quiet.
    QTRY_VERIFY_WITH_TIMEOUT(rig.lastSystemText().starts_with("** ERROR: ... and "), kDeadlineMs);
    QVERIFY(rig.lastSystemText().ends_with(" more lines that could not be obeyed"));
    QVERIFY(rig.connected());
}

void ChatPeerTest::peerResets() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    QVERIFY(connectTo(rig, peer));
    // Linger on with no time: closing sends a reset instead of a FIN.
    const linger hard{1, 0};
    QVERIFY(::setsockopt(static_cast<int>(peer.client->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                         &hard, sizeof hard) == 0);
    peer.client->abort();
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.socket() == nullptr, kDeadlineMs);
    // The reason first, then what to do, then the usual line; never logged in, so no retry.
    const auto texts = rig.systemTexts();
    QVERIFY(texts.size() >= 3);
    QCOMPARE(std::vector<std::string>(texts.end() - 3, texts.end()),
             (std::vector<std::string>{"Connection lost. Error #10054 (Connection reset by peer)",
                                       kResetAdvice, "Session closed"}));
    QVERIFY(menuIsIdle(rig));
    QVERIFY(!rig.session.reconnectTimer().isActive());
    QCOMPARE(rig.session.sendEncryptLine("/ping"), 0);
}

void ChatPeerTest::refusedConnectTwice() {
    std::uint16_t closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(QHostAddress::LocalHost), 0));
        closedPort = probe.serverPort();
    }
    ChatRig rig("alice", closedPort);
    for (int attempt = 0; attempt < 2; ++attempt) {
        rig.session.connectToServer();
        QVERIFY(!rig.ui.connectEnabled);
        QTRY_VERIFY_WITH_TIMEOUT(rig.session.socket() == nullptr, kDeadlineMs);
        const auto texts = rig.systemTexts();
        QCOMPARE(texts.at(texts.size() - 3),
                 std::string("Can't connect. Error #10061 (Connection refused)"));
        QCOMPARE(texts.at(texts.size() - 2), kRefusedAdvice);
        QCOMPARE(texts.back(), std::string("Session closed"));
        QVERIFY(!rig.session.reconnectTimer().isActive());
        QVERIFY(rig.ui.connectVisible && rig.ui.connectEnabled && !rig.ui.disconnectVisible);
    }
}

void ChatPeerTest::unknownHost() {
    ChatRig rig("alice", 27097);
    rig.settings.korvexAddress = "no-such-host.invalid";
    rig.session.connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.socket() == nullptr, 60000);
    const std::string prefix = "Socket Error: ESocketException: connect: WSocketResolveHost: "
                               "Cannot convert host address 'no-such-host.invalid'";
    const auto texts = rig.systemTexts();
    QCOMPARE(texts.size(), std::size_t{2});
    QVERIFY2(texts.front().rfind(prefix, 0) == 0, texts.front().c_str());
    QCOMPARE(texts.back(), kNotFoundAdvice);
    QVERIFY(rig.ui.connectVisible && rig.ui.connectEnabled && !rig.ui.disconnectVisible);
    QCOMPARE(rig.ui.focusCount, 0);
}

void ChatPeerTest::hostNameIsLookedUpBeforeConnecting() {
    FakeNameServer names;
    names.answer("chat.test", "127.0.0.1");
    names.hang("chat.test");
    ScriptedPeer peer;
    ChatRig rig("alice", peer.port());
    rig.settings.korvexAddress = "chat.test";
    rig.session.connectToServer();
    QVERIFY(names.waitUntilHanging(1));
    // While the name server thinks, the attempt can be abandoned; nothing is logged yet.
    QVERIFY(!rig.ui.connectVisible && !rig.ui.connectEnabled && rig.ui.disconnectVisible);
    QVERIFY(rig.session.socket() != nullptr);
    QCOMPARE(rig.systemTexts(), std::vector<std::string>{});
    QCOMPARE(rig.ui.focusCount, 0);
    names.release();
    QTRY_VERIFY_WITH_TIMEOUT(rig.connected(), kDeadlineMs);
    const std::string target = "Connecting to chat.test:" + std::to_string(peer.port());
    QCOMPARE(rig.systemTexts(), (std::vector<std::string>{target, "Session connected"}));
    QCOMPARE(rig.ui.focusCount, 1);
    QVERIFY(!rig.ui.connectVisible && rig.ui.disconnectVisible);
}

void ChatPeerTest::unknownHostNameLogsTheResolverMessage() {
    FakeNameServer names;
    ChatRig rig("alice", 27097);
    rig.settings.korvexAddress = "nowhere.test";
    rig.session.connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.socket() == nullptr, kDeadlineMs);
    QCOMPARE(rig.systemTexts(),
             (std::vector<std::string>{"Socket Error: ESocketException: connect: "
                                       "WSocketResolveHost: Cannot convert host address "
                                       "'nowhere.test', Error #11001",
                                       kNotFoundAdvice}));
    QVERIFY(rig.ui.connectVisible && rig.ui.connectEnabled && !rig.ui.disconnectVisible);
    QCOMPARE(rig.ui.focusCount, 0);
}

void ChatPeerTest::disconnectEndsAHangingLookup() {
    FakeNameServer names;
    names.answer("chat.test", "127.0.0.1");
    names.hang("chat.test");
    ScriptedPeer peer;
    ChatRig rig("alice", peer.port());
    rig.settings.korvexAddress = "chat.test";
    rig.session.connectToServer();
    QVERIFY(names.waitUntilHanging(1));
    rig.session.disconnectFromServer();
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.socket() == nullptr, kDeadlineMs);
    const std::vector<std::string> ended{"Shutting down", "Session closed"};
    QCOMPARE(rig.systemTexts(), ended);
    QVERIFY(rig.ui.connectVisible && rig.ui.connectEnabled && !rig.ui.disconnectVisible);
    QVERIFY(!rig.session.pingTimer().isActive());

    // The late answer starts nothing.
    names.release();
    QVERIFY(names.waitUntilAnswered(1));
    QTest::qWait(100);
    QCOMPARE(rig.systemTexts(), ended);
    QVERIFY(peer.client == nullptr);
    QVERIFY(rig.session.socket() == nullptr);
}

void ChatPeerTest::shutdownDuringALookupRaisesNothing() {
    FakeNameServer names;
    names.answer("chat.test", "127.0.0.1");
    names.hang("chat.test");
    ScriptedPeer peer;
    ChatRig rig("alice", peer.port());
    rig.settings.korvexAddress = "chat.test";
    rig.session.connectToServer();
    QVERIFY(names.waitUntilHanging(1));
    rig.session.shutdown(); // the window closes: nothing waits for the name server
    QVERIFY(rig.session.socket() == nullptr);
    names.release();
    QVERIFY(names.waitUntilAnswered(1));
    QTest::qWait(100);
    QCOMPARE(rig.systemTexts(), std::vector<std::string>{});
    QVERIFY(peer.client == nullptr);
}

void ChatPeerTest::connectWhileConnectedDoesNothing() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    QVERIFY(connectTo(rig, peer));
    LineSocket* socket = rig.session.socket();
    const std::size_t logged = rig.systemTexts().size();
    rig.session.connectToServer();
    QCOMPARE(rig.session.socket(), socket);
    QCOMPARE(rig.systemTexts().size(), logged);
}

void ChatPeerTest::chatInputOnTheWire() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    QVERIFY(connectTo(rig, peer));
    peer.send("/JoinDone 3\r\n/ChanName 3 Hall\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(rig.channels.currentChannelId(), 3, kDeadlineMs);

    rig.type("  hello  ");
    QCOMPARE(rig.ui.input, std::string());
    rig.type("");
    rig.type("/NICK x-y");
    rig.type("/nick");
    rig.type("/Nick bob_2");
    rig.session.sendPing();
    const QList<QByteArray> expected = {"/msg:3 hello", "/msg:3 ", "/nick", "/Nick bob_2", "/ping"};
    QTRY_COMPARE_WITH_TIMEOUT(peer.lines(), expected, kDeadlineMs);
    QVERIFY(rig.logHas(rig.channel(3), "Illegal nick: x-y, cannot change to it."));
    // Panel 2: every line sent counts its length plus CR LF.
    qsizetype total = 0;
    for (const QByteArray& line : expected)
        total += line.size() + 2;
    QCOMPARE(rig.ui.sentText, std::to_string(total));
    QCOMPARE(rig.session.sentBytesTotal(), total);
}

void ChatPeerTest::disconnectDropsLateFragment() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    QVERIFY(connectTo(rig, peer));
    peer.send("/Info first\r\n/Info late");
    QTRY_VERIFY_WITH_TIMEOUT(rig.lastSystemText() == "first", kDeadlineMs);
    rig.session.disconnectFromServer();
    QCOMPARE(rig.lastSystemText(), std::string("Shutting down"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.socket() == nullptr, kDeadlineMs);
    const auto texts = rig.systemTexts();
    const std::vector<std::string> tail(texts.end() - 3, texts.end());
    QCOMPARE(tail, (std::vector<std::string>{"first", "Shutting down", "Session closed"}));
    QVERIFY(rig.ui.connectVisible && rig.ui.connectEnabled && !rig.ui.disconnectVisible);
    QTRY_VERIFY_WITH_TIMEOUT(peer.client->state() != QAbstractSocket::ConnectedState, kDeadlineMs);
}

void ChatPeerTest::shutdownRaisesNothing() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    QVERIFY(connectTo(rig, peer));
    const auto before = rig.systemTexts();
    rig.session.shutdown();
    QVERIFY(rig.session.socket() == nullptr);
    QVERIFY(!rig.session.pingTimer().isActive());
    QTRY_VERIFY_WITH_TIMEOUT(peer.client->state() != QAbstractSocket::ConnectedState, kDeadlineMs);
    QCoreApplication::processEvents();
    QCOMPARE(rig.systemTexts(), before);
    QVERIFY(peer.received.isEmpty());
}

// A server that never answers the connect (its SYNs vanish): the attempt gives up by itself
// with the usual error line and a word on what to do.
void ChatPeerTest::unansweredConnectTimesOut() {
    UnansweredPort silent;
    QVERIFY(silent.port() != 0);
    ChatRig rig("alice", static_cast<std::uint16_t>(silent.port()));
    rig.session.setTiming(quickTiming());
    QElapsedTimer clock;
    clock.start();
    rig.session.connectToServer();
    QVERIFY(!rig.ui.connectVisible && rig.ui.disconnectVisible);
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.socket() == nullptr, kDeadlineMs);
    qInfo("connect timeout of 200 ms observed after %lld ms", clock.elapsed());
    const std::vector<std::string> expected{"Connecting to 127.0.0.1:" + silent.portText(),
                                            "Can't connect. Error #10060 (Connection timed out)",
                                            kTimedOutAdvice, "Session closed"};
    QCOMPARE(rig.systemTexts(), expected);
    QVERIFY(menuIsIdle(rig));
    QVERIFY(!rig.session.reconnectTimer().isActive());
    // The real limit is half a minute.
    QCOMPARE(ChatSession::Timing{}.connectTimeoutMs, 30'000);
}

// Disconnect during such an attempt ends it at once, long before any timeout.
void ChatPeerTest::unansweredConnectIsCancelledAtOnce() {
    UnansweredPort silent;
    QVERIFY(silent.port() != 0);
    ChatRig rig("alice", static_cast<std::uint16_t>(silent.port()));
    rig.session.connectToServer();
    QTest::qWait(100);
    QVERIFY(rig.session.socket() != nullptr);
    QCOMPARE(rig.session.socket()->state(), SocketState::Connecting);
    QVERIFY(rig.ui.disconnectVisible);
    QElapsedTimer clock;
    clock.start();
    rig.session.disconnectFromServer();
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.socket() == nullptr, kDeadlineMs);
    qInfo("cancel of a hanging connect took %lld ms", clock.elapsed());
    const std::vector<std::string> expected{"Connecting to 127.0.0.1:" + silent.portText(),
                                            "Shutting down", "Session closed"};
    QCOMPARE(rig.systemTexts(), expected);
    QVERIFY(menuIsIdle(rig));
    QTest::qWait(50);
    QCOMPARE(rig.systemTexts(), expected);
}

// The keep-alive goes out and nothing comes back: the connection is closed with the reason.
void ChatPeerTest::silentServerIsNoticed() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    ChatSession::Timing timing = quickTiming();
    timing.pingIntervalMs = 50;
    timing.silenceLimitMs = 150;
    rig.session.setTiming(timing);
    QVERIFY(connectTo(rig, peer));
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.socket() == nullptr, kDeadlineMs);
    QVERIFY(peer.lines().size() >= 2); // pings that went unanswered
    for (const QByteArray& line : peer.lines())
        QCOMPARE(line, QByteArray("/ping"));
    const auto texts = rig.systemTexts();
    QCOMPARE(std::vector<std::string>(texts.end() - 2, texts.end()),
             (std::vector<std::string>{"Connection lost: the chat server stopped answering",
                                       "Session closed"}));
    QVERIFY(menuIsIdle(rig)); // never logged in: nothing to go back to
    QTRY_VERIFY_WITH_TIMEOUT(peer.client->state() != QAbstractSocket::ConnectedState, kDeadlineMs);
}

void ChatPeerTest::answeringServerStaysConnected() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    ChatSession::Timing timing = quickTiming();
    timing.pingIntervalMs = 40;
    timing.silenceLimitMs = 150;
    rig.session.setTiming(timing);
    QVERIFY(connectTo(rig, peer));
    int answered = 0;
    QObject::connect(peer.client, &QTcpSocket::readyRead, peer.client, [&] {
        while (answered < peer.lines().size()) {
            ++answered;
            peer.send("/Info Pong\r\n");
        }
    });
    // Many silence limits long: each answer ends the wait that its ping began.
    QTRY_VERIFY_WITH_TIMEOUT(answered >= 20, kDeadlineMs);
    QVERIFY(rig.connected());
    QVERIFY(rig.systemHas("Pong"));
    QVERIFY(!rig.systemHas("Connection lost: the chat server stopped answering"));
}

// Lost after login: the client says so, tries again by itself, asks for the nick it had and
// joins the channels again; a channel back under its name shows its old lines above a
// separator, while its file starts afresh.
void ChatPeerTest::lostSessionReconnectsAndRejoins() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    rig.session.setTiming(quickTiming());
    QVERIFY(connectTo(rig, peer));
    logIn(peer, {"1 #Lobby", "2 #Side"});
    peer.send("/Msg 2 <bob> before\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(rig.logHas(rig.channelNamed("#Side"), "<bob> before"), kDeadlineMs);
    rig.type("/nick alicia");
    peer.send("/Nick alice alicia\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(rig.session.nickInUse(), std::string("alicia"), kDeadlineMs);

    peer.client->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.socket() == nullptr || peer.connections == 2, kDeadlineMs);
    QCOMPARE(countSystem(rig,
                         "\\*\\* Connection lost \\(the chat server closed the connection\\)\\. "
                         "Next attempt at \\d\\d:\\d\\d:\\d\\d \\(in 1 s\\)\\."),
             1);
    QVERIFY(rig.session.reconnecting());

    // The next attempt comes by itself; the old channels go, as at every Connect.
    QTRY_VERIFY_WITH_TIMEOUT(peer.connections == 2 && rig.connected(), kDeadlineMs);
    QCOMPARE(rig.view.tabs, std::vector<std::string>{"#Korvex"});
    peer.send("/Key abc\r\n");
    const QList<QByteArray> login = {"/setnick alice alice_2", "/accountname alice",
                                     "/password secret", "/nick alicia"};
    QTRY_COMPARE_WITH_TIMEOUT(peer.lines(), login, kDeadlineMs);
    // The server puts us in its default channel; the others are asked for then.
    peer.send("/JoinDone 5\r\n/ChanName 5 #Lobby\r\n/Nick alice alicia\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(peer.lines().size(), 5, kDeadlineMs);
    QCOMPARE(peer.lines().back(), QByteArray("/join #Side"));
    QVERIFY(!rig.session.reconnecting());
    QVERIFY(rig.systemHas("** Reconnected. Joining again: #Side"));
    QCOMPARE(rig.session.nickInUse(), std::string("alicia"));
    QVERIFY(!rig.ui.connectVisible && rig.ui.disconnectVisible);
    peer.send("/JoinDone 6\r\n/ChanName 6 #Side\r\n/Msg 6 <bob> after\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(rig.logHas(rig.channelNamed("#Side"), "<bob> after"), kDeadlineMs);

    const std::string separator(ChatChannels::kRejoinSeparator);
    QCOMPARE(
        rig.texts(rig.channelNamed("#Side")),
        (std::vector<std::string>{"<bob> before", "Session closed", separator, "<bob> after"}));
    QCOMPARE(rig.texts(rig.channelNamed("#Lobby")),
             (std::vector<std::string>{"Session closed", separator}));
    QCOMPARE(rig.fileLines("#Side"), std::vector<std::string>{"[12:00:00] <bob> after"});
    QCOMPARE(rig.view.tabs, (std::vector<std::string>{"#Korvex", "#Lobby", "#Side"}));
    // Nothing more is asked for, and no further attempt is pending.
    QTest::qWait(100);
    QCOMPARE(peer.connections, 2);
    QCOMPARE(peer.lines().size(), 5);
    QVERIFY(!rig.session.reconnectTimer().isActive());
}

// A server that stays away: every failed attempt is reported with the next one's time, the
// waits grow, and Disconnect between two attempts stops them.
void ChatPeerTest::failedAttemptsBackOffUntilDisconnect() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    rig.session.setTiming(quickTiming());
    QVERIFY(connectTo(rig, peer));
    logIn(peer, {"1 #Lobby"});
    QTRY_VERIFY_WITH_TIMEOUT(rig.channelNamed("#Lobby") != nullptr, kDeadlineMs);
    peer.server.close(); // refused from now on
    peer.client->disconnectFromHost();

    const QString failed = "\\*\\* Reconnect failed \\(Connection refused\\)\\. Next attempt at "
                           "\\d\\d:\\d\\d:\\d\\d \\(in 1 s\\)\\.";
    QTRY_VERIFY_WITH_TIMEOUT(
        countSystem(rig, failed) >= 3 && rig.session.reconnectTimer().isActive(), kDeadlineMs);
    QVERIFY(menuIsWaiting(rig));
    // Each attempt: the error line, what to do, the close.
    QCOMPARE(countSystem(rig, "Can't connect\\. Error #10061 \\(Connection refused\\)"),
             countSystem(rig, QRegularExpression::escape(QString::fromStdString(kRefusedAdvice))));
    // Grown to this test's cap of 200 ms, less at most a fifth of jitter.
    QVERIFY(rig.session.reconnectTimer().interval() >= 160);
    QVERIFY(rig.session.reconnectTimer().interval() <= 200);
    rig.session.disconnectFromServer();
    QCOMPARE(rig.lastSystemText(), std::string("** Reconnecting stopped."));
    QVERIFY(menuIsIdle(rig));
    QVERIFY(!rig.session.reconnecting());
    const std::size_t logged = rig.systemTexts().size();
    QTest::qWait(400);
    QCOMPARE(rig.systemTexts().size(), logged);
}

// Connect while a reconnect waits: tried at once, and a success ends the waiting.
void ChatPeerTest::connectDuringTheWaitTriesAtOnce() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    ChatSession::Timing timing = quickTiming();
    timing.reconnect = {60'000, 60'000, 60'000};
    rig.session.setTiming(timing);
    QVERIFY(connectTo(rig, peer));
    logIn(peer, {"1 #Lobby", "3 #Side"});
    QTRY_VERIFY_WITH_TIMEOUT(rig.channelNamed("#Side") != nullptr, kDeadlineMs);
    peer.client->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.reconnectTimer().isActive(), kDeadlineMs);
    QVERIFY(menuIsWaiting(rig));
    rig.session.connectToServer();
    QVERIFY(!rig.session.reconnectTimer().isActive());
    QVERIFY(rig.session.socket() != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(peer.connections == 2 && rig.connected(), kDeadlineMs);
    logIn(peer, {"7 #Lobby"});
    QTRY_COMPARE_WITH_TIMEOUT(peer.lines().size(), 4, kDeadlineMs);
    QCOMPARE(peer.lines().back(), QByteArray("/join #Side")); // the nick was the primary one
    QVERIFY(!rig.session.reconnecting());
}

// A server that had put the client into very many channels cannot make it flood the next one.
void ChatPeerTest::rejoinIsBounded() {
    ScriptedPeer peer;
    ChatRig rig("alice");
    rig.session.setTiming(quickTiming());
    QVERIFY(connectTo(rig, peer));
    std::vector<std::string> many;
    for (int id = 1; id <= 400; ++id)
        many.push_back(std::to_string(id) + " #c" + std::to_string(id));
    logIn(peer, many);
    QTRY_VERIFY_WITH_TIMEOUT(rig.channelNamed("#c400") != nullptr, kDeadlineMs);
    peer.client->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(peer.connections == 2 && rig.connected(), kDeadlineMs);
    logIn(peer, {"1 #c1"});
    const int expected = 3 + static_cast<int>(ChatSession::kMaxRejoinChannels) - 1;
    QTRY_COMPARE_WITH_TIMEOUT(peer.lines().size(), expected, kDeadlineMs);
    QCOMPARE(peer.lines().at(3), QByteArray("/join #c2"));
    QCOMPARE(peer.lines().back(), "/join #c" + QByteArray::number(ChatSession::kMaxRejoinChannels));
    QTest::qWait(50);
    QCOMPARE(peer.lines().size(), expected);
}

void ChatPeerTest::endsOnPurposeAreNotRetried_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Disconnect") << "disconnect";
    QTest::newRow("typed /quit") << "quit";
    QTest::newRow("login refused") << "refused";
}

// Disconnect, a typed "/quit" and a server that closes before letting us in are no losses.
void ChatPeerTest::endsOnPurposeAreNotRetried() {
    QFETCH(QString, how);
    ScriptedPeer peer;
    ChatRig rig("alice");
    rig.session.setTiming(quickTiming());
    QVERIFY(connectTo(rig, peer));
    if (how == "refused") {
        peer.send("/Key abc\r\n/Error Login failed\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(peer.lines().size(), 3, kDeadlineMs);
        peer.client->disconnectFromHost();
    } else {
        logIn(peer, {"1 #Lobby"});
        QTRY_VERIFY_WITH_TIMEOUT(rig.channelNamed("#Lobby") != nullptr, kDeadlineMs);
        if (how == "disconnect") {
            rig.session.disconnectFromServer();
        } else {
            rig.type("/quit");
            QTRY_VERIFY_WITH_TIMEOUT(peer.lines().contains("/quit"), kDeadlineMs);
            peer.client->disconnectFromHost();
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.session.socket() == nullptr, kDeadlineMs);
    QCOMPARE(rig.lastSystemText(), std::string("Session closed"));
    QVERIFY(menuIsIdle(rig));
    QVERIFY(!rig.session.reconnecting());
    QTest::qWait(150);
    QCOMPARE(peer.connections, 1);
    QCOMPARE(rig.lastSystemText(), std::string("Session closed"));
}

QTEST_GUILESS_MAIN(ChatPeerTest)
#include "chat_peer_test.moc"
