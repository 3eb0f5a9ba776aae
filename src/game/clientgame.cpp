/*
 * Builds the host, browser switch and detached process the launcher needs. An observer on the
 * channels passes each channel message on to the launcher.
 */
#include "game/clientgame.h"

#include "channels/channels.h"

namespace korvex {

ClientGame::ClientGame(const SettingsFields& settings, ChatSession& chat, ChatChannels& channels,
                       ChatGameHost::OpenSettings openSettings, ChatGameHost::ShowError showError)
    : m_channels(channels),
      m_host(settings, chat, channels, std::move(openSettings), std::move(showError)),
      m_launcher(m_host, m_browserSwitch, m_process) {
    m_channels.setMessageObserver([this](const Channel& channel, std::string_view message) {
        m_launcher.noteChannelMessage(channel.name, message);
    });
}

ClientGame::~ClientGame() {
    // Clears the observer, whose lambda captures this, so the channels never call into a destroyed
    // launcher.
    m_channels.setMessageObserver(nullptr);
}

} // namespace korvex
