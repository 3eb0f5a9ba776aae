#pragma once
// What the game launch needs, taken from the running client: the game path from the settings,
// the chat session's send path and the channel logs. The settings dialog and the error box are
// the window's, handed in as functions.

#include "game/gamelauncher.h"

#include <functional>
#include <string>

namespace korvex {

class ChatChannels;
class ChatSession;
class ServerBrowser;
struct SettingsFields;

class ClientLaunchEnvironment final : public GameLaunchEnvironment {
public:
    using OpenSettings = std::function<void()>;
    using ShowError = std::function<void(const std::string& message)>;

    // settings, chat and channels must outlive this object.
    ClientLaunchEnvironment(const SettingsFields& settings, ChatSession& chat,
                            ChatChannels& channels, OpenSettings openSettings, ShowError showError);

    std::string gamePath() const override;
    std::string launchCommand() const override;
    std::string findProgram(const std::string& name) const override;
    void askForGamePath() override;
    void sendChatLine(std::string_view line) override;
    void logToEveryChannel(std::string_view text) override;
    void logToSystemChannel(std::string_view text) override;
    void reportError(std::string_view message) override;

private:
    const SettingsFields& m_settings;
    ChatSession& m_chat;
    ChatChannels& m_channels;
    OpenSettings m_openSettings;
    ShowError m_showError;
};

// The server browser's on/off switch; without a browser (none set yet) it does nothing.
class ServerBrowserSwitch final : public BrowserSwitch {
public:
    explicit ServerBrowserSwitch(ServerBrowser* browser = nullptr) : m_browser(browser) {}
    void setBrowser(ServerBrowser* browser) { m_browser = browser; }
    void setBrowserRunning(bool on) override;

private:
    ServerBrowser* m_browser;
};

} // namespace korvex
