// Received chat bytes through the whole model path without widgets or sockets: the socket's
// line cutter (with its line limit), the session's clean-up and decryption, the command table
// and the channel, user and log operations. Also checks that encryption round-trips.
//
// Input: byte 0 selects the mode, the rest is the stream from the server.
//   bit 0      encryption active
//   bit 1      the harness encrypts each cut line first, so decryption succeeds
//   bits 2..7  key length 1..64 (above 56 the whole key)

#include "channels/channels.h"
#include "channels/logfiles.h"
#include "chat/chatsession.h"
#include "chat/defaultsessionkey.h"
#include "chat/lineencryption.h"
#include "net/linecutter.h"
#include "settings/settings.h"

#include "fakechannelview.h"
#include "fakechatui.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace korvex;

constexpr std::size_t kReadSize = 255;     // the socket's read when none is reported
constexpr std::int64_t kLineLimit = 65536; // the socket's default line limit

[[noreturn]] void fail(const char* what, const std::string& line) {
    std::fprintf(stderr, "%s (line of %zu bytes)\n", what, line.size());
    std::abort();
}

void checkRoundTrip(const std::string& line, std::int32_t keyLength, const SessionKeyBytes& key) {
    if (line.empty() || line.front() != '/')
        return;
    const std::string wire = encryptLine(line, keyLength, key);
    if (keyLength <= 0) {
        if (!wire.empty())
            fail("encryptLine without a key gave text", line);
        return;
    }
    if (decryptLine(wire, keyLength, key) != line)
        fail("encryptLine/decryptLine did not give the line back", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    const bool active = (mode & 1) != 0;
    const bool preEncrypt = (mode & 2) != 0;
    const std::int32_t keyLength = 1 + (mode >> 2);
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    SettingsFields settings;
    settings.nickPrimary = "alice";
    settings.nickSecondary = "bob";
    settings.accountName = "alice";
    settings.encryptionLevel = 16;
    test::FakeChannelView view(test::FakeChannelView::Mode::Quiet);
    test::FakeChatUi ui;
    LogFiles files("");
    ChatChannels channels(view, files, [] { return std::string("00:00:00"); });
    ChatSession session(settings, channels, ui);
    session.setClock([] { return std::int64_t{0}; }); // deterministic: no real clock
    session.setLineEncryption(active, keyLength);

    const auto handle = [&](std::string_view raw) {
        std::string line(raw);
        checkRoundTrip(line, session.sessionKeyLength(), session.sessionKey());
        if (session.encryptionActive() && preEncrypt) {
            // Only the bytes before the line end go into the encryption, as a server would.
            std::string body = line;
            while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
                body.pop_back();
            line = encryptLine(body, session.sessionKeyLength(), session.sessionKey()) + "\r\n";
        }
        if (!session.obeyReceivedLine(line))
            session.reportUnobeyedLine();
        checkRoundTrip(session.receivedLine(), session.sessionKeyLength(), session.sessionKey());
    };

    LineCutter cutter;
    for (std::size_t pos = 0; pos < stream.size(); pos += kReadSize) {
        cutter.append(stream.substr(pos, kReadSize));
        while (const auto line = cutter.next())
            handle(*line);
        cutter.compact();
        if (cutter.exceeds(kLineLimit))
            cutter.clear();
    }
    // The peer closes: an unterminated tail is one last line.
    if (cutter.pending() > 0)
        handle(cutter.takeRest());
    return 0;
}
