// ChatSession: the server's side of the login exchange, the encryption level, the session key
// and the nick it gives.
#include "chat/chatsession.h"

#include "channels/channels.h"
#include "common/text.h"
#include "net/linesocket.h"
#include "settings/settings.h"

#include <algorithm>
#include <string>

namespace korvex {

void ChatSession::encryptionLevelRequested() {
    sendEncryptLine("/encryptionLevel " + std::to_string(m_settings.encryptionLevel));
}

void ChatSession::encryptionLevelSet(std::int32_t level) {
    m_sessionKeyLength = level;
    m_encryptionActive = level >= 1;
    m_undecryptableRun = 0;
    m_outOfStepReported = false;
    m_channels.addToLogFormatted(-1, encryptionNotice(level));
}

void ChatSession::key(std::string_view keyText) {
    applyKeyText(m_sessionKey, keyText);
    if (!isValidNick(m_settings.nickPrimary) || !isValidNick(m_settings.nickSecondary)) {
        m_channels.addToLogFormatted(-1, "Closing connection client-side - illegal Nick-name.");
        m_closeRequested = true;
        if (m_socket)
            m_socket->closeLater();
        return;
    }
    sendEncryptLine("/setnick " + m_settings.nickPrimary + " " + m_settings.nickSecondary);
    sendEncryptLine("/accountname " + m_settings.accountName);
    sendEncryptLine("/password " + m_settings.accountPassword);
    m_nickInUse = m_settings.nickPrimary;
    if (!m_reconnecting)
        return;
    // Ask again for the nick of the lost session; the server has just given the primary one
    // (or the secondary when that was taken).
    if (!m_rejoinNick.empty() && !sameTextIgnoringCase(m_rejoinNick, m_settings.nickPrimary) &&
        isValidNick(m_rejoinNick)) {
        m_requestedNick = m_rejoinNick;
        sendEncryptLine("/nick " + m_rejoinNick);
    }
    // The channels are joined again once the server has put us in its first one (or after a
    // while, for a server that puts us in none), so none is joined twice.
    m_rejoinDue = true;
    m_rejoinTimer.start(std::max(0, m_timing.rejoinWaitMs));
}

void ChatSession::nickChanged(std::string_view oldNick, std::string_view newNick) {
    const bool wasOurs = !m_nickInUse.empty() && sameTextIgnoringCase(oldNick, m_nickInUse);
    const bool asked = !m_requestedNick.empty() && sameTextIgnoringCase(newNick, m_requestedNick);
    if (!wasOurs && !asked)
        return;
    m_nickInUse.assign(newNick);
    m_requestedNick.clear();
}

} // namespace korvex
