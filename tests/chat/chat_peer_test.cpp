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

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

using namespace korvex;
using namespace korvex::test;

namespace {

constexpr int kDeadlineMs = 20000; // safety net only; the waits end as soon as the state is there

// A listening socket on 127.0.0.1 that accepts one client and records what it sends.
class ScriptedPeer final {
public:
    ScriptedPeer() {
        server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            client = server.nextPendingConnection();
            QObject::connect(client, &QTcpSocket::readyRead, client,
                             [this] { received += client->readAll(); });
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
    const auto system = rig.systemTexts();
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
    QCOMPARE(rig.lastSystemText(), std::string("Session closed"));
    QVERIFY(rig.ui.connectVisible && rig.ui.connectEnabled && !rig.ui.disconnectVisible);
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
        QCOMPARE(texts.at(texts.size() - 2),
                 std::string("Can't connect. Error #10061 (Connection refused)"));
        QCOMPARE(texts.back(), std::string("Session closed"));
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
    QVERIFY2(rig.lastSystemText().rfind(prefix, 0) == 0, rig.lastSystemText().c_str());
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
             std::vector<std::string>{"Socket Error: ESocketException: connect: "
                                      "WSocketResolveHost: Cannot convert host address "
                                      "'nowhere.test', Error #11001"});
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

QTEST_GUILESS_MAIN(ChatPeerTest)
#include "chat_peer_test.moc"
