// ChatChannels: the users of the channels and the nick list that shows them.

#include "channels/channels.h"

#include "channels/channeltext.h"

#include <utility>

namespace korvex {

using channeltext::kMaxNickLength;

void ChatChannels::addUserToChannel(std::string_view idAndNick) {
    std::string_view nick;
    Channel* channel = channelOfArgs(idAndNick, kMaxNickLength, RestRule::NotEmpty, nick);
    if (!channel)
        return;
    channel->users->addUser(nick);
    std::string line = "** Joins: ";
    line.append(nick);
    addToLogFormatted(channel->id, line);
    if (isShown(*channel))
        updateNickList(*channel);
}

void ChatChannels::removeUserFromChannel(std::string_view idAndNick) {
    std::string_view nick;
    Channel* channel = channelOfArgs(idAndNick, kMaxNickLength, RestRule::NotEmpty, nick);
    if (!channel)
        return;
    if (channel->users->removeUser(nick)) {
        std::string line = "** Parts: ";
        line.append(nick);
        addToLogFormatted(channel->id, line);
    }
    if (isShown(*channel))
        updateNickList(*channel);
}

void ChatChannels::renameUserInChannels(std::string_view oldNick, std::string_view newNick) {
    for (std::size_t i = 0; i < m_list->channels().size(); ++i) {
        Channel& channel = *m_list->channels()[i];
        if (!channel.users->renameUser(oldNick, newNick))
            continue;
        std::string line = "** ";
        line.append(oldNick);
        line += " is now known as ";
        line.append(newNick);
        addToLogFormatted(channel.id, line);
        if (isShown(channel))
            updateNickList(channel);
    }
}

void ChatChannels::setGameStatusUserInChannels(std::string_view nick, bool inGame) {
    for (const auto& channel : m_list->channels()) {
        if (channel->users->setUserPlaying(nick, inGame) && isShown(*channel))
            updateNickList(*channel);
    }
}

void ChatChannels::updateNickList(const Channel& channel) {
    // The model already holds the rows in order and tells the view of each change, so a
    // refresh only makes sure the view shows this channel's model.
    m_view.showNickList(channel.users.get());
    m_shownUsers = channel.users.get();
    if (m_droppedUsers && m_droppedUsers.get() != m_shownUsers)
        m_droppedUsers.reset();
}

void ChatChannels::clearNickList() {
    m_view.showNickList(nullptr);
    m_shownUsers = nullptr;
    m_droppedUsers.reset();
}

void ChatChannels::dropUsers(std::unique_ptr<NickListModel> users) {
    // The nick list keeps showing a list that goes away until its next refresh, as the
    // list box kept its items.
    if (users && users.get() == m_shownUsers)
        m_droppedUsers = std::move(users);
}
} // namespace korvex
