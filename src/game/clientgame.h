#pragma once
// The game launch as the client window uses it: the launcher over the real chat session,
// channels and settings, the detached game process and the browser switch. It also hears the
// channel messages, so mentions during a game are counted.

#include "game/chatgamehost.h"
#include "game/detachedgameprocess.h"
#include "game/gamelauncher.h"

namespace korvex {

class ClientGame final {
public:
    // settings, chat and channels must outlive this object.
    ClientGame(const SettingsFields& settings, ChatSession& chat, ChatChannels& channels,
               ChatGameHost::OpenSettings openSettings, ChatGameHost::ShowError showError);
    ~ClientGame();
    ClientGame(const ClientGame&) = delete;
    ClientGame& operator=(const ClientGame&) = delete;

    GameLauncher& launcher() { return m_launcher; }
    // Point it at the window's server browser once there is one.
    ServerBrowserSwitch& browserSwitch() { return m_browserSwitch; }

private:
    ChatChannels& m_channels;
    ChatGameHost m_host;
    ServerBrowserSwitch m_browserSwitch;
    DetachedGameProcess m_process;
    GameLauncher m_launcher;
};

} // namespace korvex
