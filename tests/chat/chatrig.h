/*
 * Builds one complete chat client for tests out of a fake channel view and a fake UI, with its log
 * files kept in a temporary folder that goes away with the rig. The constructor wires the
 * settings, channels and session together, then fills the settings with a loopback address, the
 * given port and nicks made from one name. The helpers read back what the client did: channel logs
 * without their stamps, the files on disk and the socket state. type() sends input the way a user
 * would, through the UI's input field.
 */
#pragma once
// One chat client as the main window would hold it: settings, a recording channel view and
// UI, log files in a temporary folder, the channels and the session.

#include "channels/channels.h"
#include "channels/logfiles.h"
#include "chat/chatsession.h"
#include "net/linesocket.h"
#include "settings/settings.h"

#include "fakechannelview.h"
#include "fakechatui.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace korvex::test {

// Handed to the channels as their clock, so every log stamp is the same and kStampLength can cut
// it off.
inline std::string fixedTime() {
    return "12:00:00";
}
// texts() drops exactly this many characters from the front of each log line.
inline constexpr std::size_t kStampLength = 11; // "[12:00:00] "

class ChatRig final {
public:
    // Members are built in declaration order, so folder, settings, view and ui exist before files,
    // channels and session take them; reordering the fields below would hand out unbuilt objects.
    // A port of 0 is written into the settings as "0".
    explicit ChatRig(const std::string& nick, std::uint16_t port = 0)
        : files(folder.path()), channels(view, files, fixedTime), session(settings, channels, ui) {
        settings.korvexAddress = "127.0.0.1";
        settings.korvexPort = std::to_string(port);
        settings.nickPrimary = nick;
        settings.nickSecondary = nick + "_2";
        settings.accountName = nick;
        settings.accountPassword = "secret";
    }

    Channel* channel(std::int32_t id) const { return channels.list().findById(id); }
    // Linear search by exact, case-sensitive name; the first match wins, and nullptr means there
    // is no such channel.
    Channel* channelNamed(const std::string& name) const {
        for (const auto& c : channels.list().channels()) {
            if (c->name == name)
                return c.get();
        }
        return nullptr;
    }
    // Log lines without their time stamp.
    std::vector<std::string> texts(const Channel* c) const {
        std::vector<std::string> out;
        if (c != nullptr) {
            for (const std::string& line : c->log)
                out.push_back(line.substr(kStampLength));
        }
        return out;
    }
    // These helpers treat channel id 0 as the system channel.
    std::vector<std::string> systemTexts() const { return texts(channel(0)); }
    bool logHas(const Channel* c, const std::string& text) const {
        const auto t = texts(c);
        return std::find(t.begin(), t.end(), text) != t.end();
    }
    bool systemHas(const std::string& text) const { return logHas(channel(0), text); }
    std::string lastSystemText() const {
        const auto t = systemTexts();
        return t.empty() ? std::string() : t.back();
    }
    // The channel's file on disk, split at CR LF.
    std::vector<std::string> fileLines(const std::string& channelName) const {
        // A file that is missing or cannot be opened reads as no lines, so a test cannot tell it
        // apart from an empty file.
        QFile file(files.pathFor(channelName));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = file.readAll();
        std::vector<std::string> lines;
        // Splitting at LF and dropping one trailing CR accepts both LF and CR LF endings. Empty
        // pieces are skipped, including the one after the final newline, so blank lines in the
        // file are lost.
        for (const QByteArray& l : all.split('\n')) {
            if (!l.isEmpty())
                lines.push_back(l.endsWith('\r') ? l.chopped(1).toStdString() : l.toStdString());
        }
        return lines;
    }
    bool connected() const {
        // False before the session has made a socket, and for any socket state other than
        // Connected.
        return session.socket() != nullptr && session.socket()->state() == SocketState::Connected;
    }
    void type(const std::string& text) {
        // The session reads its text from the UI's input field, so the text has to be put there
        // before sendChatInput().
        ui.input = text;
        session.sendChatInput();
    }

    QTemporaryDir folder;
    SettingsFields settings;
    FakeChannelView view;
    FakeChatUi ui;
    LogFiles files;
    ChatChannels channels;
    ChatSession session;
};

} // namespace korvex::test
