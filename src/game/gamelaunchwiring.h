#pragma once
// The game launcher wired to the running client: it owns the launcher together with its real
// environment (chat session, channels, settings), the detached game process and the browser
// switch, and passes the channel messages on, so mentions during a game are counted.

#include "game/clientlaunchenvironment.h"
#include "game/detachedgameprocess.h"
#include "game/gamelauncher.h"

namespace korvex {

class GameLaunchWiring final {
public:
    // settings, chat and channels must outlive this object.
    GameLaunchWiring(const SettingsFields& settings, ChatSession& chat, ChatChannels& channels,
                     ClientLaunchEnvironment::OpenSettings openSettings,
                     ClientLaunchEnvironment::ShowError showError);
    ~GameLaunchWiring();
    GameLaunchWiring(const GameLaunchWiring&) = delete;
    GameLaunchWiring& operator=(const GameLaunchWiring&) = delete;

    GameLauncher& launcher() { return m_launcher; }
    // Point it at the window's server browser once there is one.
    ServerBrowserSwitch& browserSwitch() { return m_browserSwitch; }

private:
    ChatChannels& m_channels;
    ClientLaunchEnvironment m_environment;
    ServerBrowserSwitch m_browserSwitch;
    DetachedGameProcess m_process;
    GameLauncher m_launcher;
};

} // namespace korvex
