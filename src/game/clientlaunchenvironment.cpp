/*
 * Adapts the running client to the launch interface. The game path and launch command are read
 * from the settings fields at each call, and chat lines go to the chat session's sendEncryptLine.
 * Log text goes to the channels, and the window's settings dialog and error box are called only
 * when they were set.
 */
#include "game/clientlaunchenvironment.h"

#include "browser/serverbrowser.h"
#include "channels/channels.h"
#include "chat/chatsession.h"
#include "settings/settings.h"

#include <QFile>
#include <QStandardPaths>

namespace korvex {

ClientLaunchEnvironment::ClientLaunchEnvironment(const SettingsFields& settings, ChatSession& chat,
                                                 ChatChannels& channels, OpenSettings openSettings,
                                                 ShowError showError)
    : m_settings(settings), m_chat(chat), m_channels(channels),
      m_openSettings(std::move(openSettings)), m_showError(std::move(showError)) {}

std::string ClientLaunchEnvironment::gamePath() const {
    return m_settings.gameExePath;
}

std::string ClientLaunchEnvironment::launchCommand() const {
    return m_settings.launchWith;
}

std::string ClientLaunchEnvironment::findProgram(const std::string& name) const {
    // The name is converted with the local file-name encoding both ways. QStandardPaths gives an
    // empty string when the program is not on the search path, so the result is then empty too.
    const QString found =
        QStandardPaths::findExecutable(QFile::decodeName(QByteArray::fromStdString(name)));
    return QFile::encodeName(found).toStdString();
}

void ClientLaunchEnvironment::askForGamePath() {
    if (m_openSettings)
        m_openSettings();
}

void ClientLaunchEnvironment::sendChatLine(std::string_view line) {
    m_chat.sendEncryptLine(line);
}

void ClientLaunchEnvironment::logToEveryChannel(std::string_view text) {
    m_channels.addToLogFormatted(-1, text);
}

void ClientLaunchEnvironment::logToSystemChannel(std::string_view text) {
    m_channels.addToLogFormatted(0, text);
}

void ClientLaunchEnvironment::reportError(std::string_view message) {
    // An unset handler drops the message without error.
    if (m_showError)
        m_showError(std::string(message));
}

void ServerBrowserSwitch::setBrowserRunning(bool on) {
    if (m_browser != nullptr)
        m_browser->setRunning(on);
}

} // namespace korvex
