/*
 * Builds the launcher over the client's environment, the browser switch and the detached process,
 * and registers a channel observer that forwards mentions to it.
 */
#include "game/gamelaunchwiring.h"

#include "channels/channels.h"

namespace korvex {

// Members are built in declaration order, so the environment, switch and process exist before the
// launcher takes references to them.
GameLaunchWiring::GameLaunchWiring(const SettingsFields& settings, ChatSession& chat,
                                   ChatChannels& channels,
                                   ClientLaunchEnvironment::OpenSettings openSettings,
                                   ClientLaunchEnvironment::ShowError showError)
    : m_channels(channels),
      m_environment(settings, chat, channels, std::move(openSettings), std::move(showError)),
      m_launcher(m_environment, m_browserSwitch, m_process) {
    // The observer is keyed by this so that the destructor can remove the same entry before the
    // lambda's captured this dies.
    m_channels.setMessageObserver(this,
                                  [this](const Channel& channel, std::string_view, bool mention) {
                                      if (mention)
                                          m_launcher.noteMention(channel.name);
                                  });
}

GameLaunchWiring::~GameLaunchWiring() {
    m_channels.setMessageObserver(this, nullptr);
}

} // namespace korvex
