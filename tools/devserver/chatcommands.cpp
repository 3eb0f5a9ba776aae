// The chat server's commands: the login exchange, channels, nicks and messages.
#include "chatserver.h"

#include "chatserverclient.h"
#include "protocol.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace korvex::devserver {

namespace {

// onJoin refuses a further join once the client holds this many channels, the default channel
// included.
constexpr std::size_t kMaxChannelsPerClient = 32;
constexpr std::size_t kMaxEchoedLength = 64; // of user text quoted back in an error

// Text up to 64 bytes comes back whole; a 100-byte command name comes back as its first 64 bytes.
std::string quote(std::string_view text) {
    return std::string(text.substr(0, kMaxEchoedLength));
}

} // namespace

// Every failure here answers with an /Error line and keeps the connection open, so a line that
// does not decrypt looks to the client just like a malformed one.
void ChatServer::handleWireLine(Client& client, std::string_view wire) {
    std::string line;
    if (client.encrypted) {
        // Only the first keyLength bytes of the stored key are used: at level 3 the line is
        // decrypted with three key bytes.
        const std::string_view key(client.key.data(), static_cast<std::size_t>(client.keyLength));
        std::optional<std::string> decrypted = decryptLine(trimmed(wire), key);
        if (!decrypted) {
            sendError(client, "Line not understood");
            return;
        }
        line = std::move(*decrypted);
    } else {
        line = std::string(trimmed(wire));
    }
    // Checked on the decrypted text: "/" alone is refused, "/x" passes on to dispatch.
    if (line.size() < 2 || line[0] != '/') {
        sendError(client, "Line not understood");
        return;
    }
    // Control characters are checked after decryption, so an encrypted line cannot carry them past
    // this test.
    if (hasControlChars(line)) {
        sendError(client, "Control characters are not allowed");
        return;
    }
    dispatch(client, line);
}

void ChatServer::dispatch(Client& client, std::string_view line) {
    const std::optional<Command> command = splitCommand(line);
    if (!command) {
        sendError(client, "Line not understood");
        return;
    }
    // Command names match in any case ("/JOIN" and "/join" are the same); the arguments keep their
    // case.
    const std::string name = toLower(command->name);
    const std::string_view args = command->args;

    // ping and quit are handled before the stage switch, so they work at every stage, even before
    // /Protocol.
    if (name == "ping") {
        send(client, "/Info Pong");
        return;
    }
    if (name == "quit") {
        closeAfterFlush(client, "quit");
        return;
    }
    const bool exchange = name == "protocol" || name == "encryptionlevel";
    const bool login = name == "setnick" || name == "accountname" || name == "password";
    // A command this stage does not take: the most telling reason first.
    const auto refuse = [&](const std::string& otherwise) {
        // So in the chat stage "/password x" gets "Already logged in" rather than "Unknown
        // command".
        if (login)
            sendError(client, "Already logged in");
        else if (exchange)
            sendError(client, "Unexpected command: " + quote(command->name));
        else
            sendError(client, otherwise);
    };
    // Stages advance AwaitProtocol, AwaitLevel, Login, then Chat or NoNick then Chat; every
    // pre-chat case returns, so the chat commands below only run in Stage::Chat.
    switch (client.stage) {
    case Stage::AwaitProtocol:
        if (name == "protocol")
            onProtocol(client, args);
        else
            sendError(client, "Not logged in");
        return;
    case Stage::AwaitLevel:
        if (name == "encryptionlevel")
            onEncryptionLevel(client, args);
        else
            sendError(client, "Not logged in");
        return;
    case Stage::Login: // takes every login command, so refuse() never names one here
        if (name == "setnick")
            onSetNick(client, args);
        else if (name == "accountname")
            client.account = std::string(args);
        else if (name == "password")
            onPassword(client, args);
        else if (name == "nick")
            onNick(client, args);
        else
            refuse("Not logged in");
        return;
    case Stage::NoNick:
        if (name == "nick")
            onNick(client, args);
        else
            refuse("No nickname: choose one with /nick");
        return;
    case Stage::Chat:
        break;
    }

    if (name == "msg")
        onMsg(client, args);
    else if (name == "join")
        onJoin(client, args);
    else if (name == "part" || name == "leave")
        onPart(client, args);
    else if (name == "nick")
        onNick(client, args);
    else if (name == "topic")
        onTopic(client, args);
    else if (name == "who")
        onWho(client, args);
    else if (name == "trevaneon")
        onGameStatus(client, true);
    else if (name == "trevaneoff")
        onGameStatus(client, false);
    else
        refuse("Unknown command: " + quote(command->name));
}

void ChatServer::onProtocol(Client& client, std::string_view args) {
    if (args != "KX.011") {
        sendError(client, "Unsupported protocol version");
        // The error is sent before the close so the client can still read why it was dropped.
        closeAfterFlush(client, "unsupported protocol version");
        return;
    }
    client.stage = Stage::AwaitLevel;
    send(client, "/EncryptionLevelRequested");
}

void ChatServer::onEncryptionLevel(Client& client, std::string_view args) {
    // Unparsable text counts as 0; the result is clamped to [0, kKeyLength], so "-5" and "abc"
    // both grant 0 and leave encryption off.
    const int requested = parseInt32(args).value_or(0);
    const int granted = std::clamp(requested, 0, static_cast<int>(kKeyLength));
    send(client, "/EncryptionLevelSet " + std::to_string(granted));
    // From here on both directions use the first `granted` bytes of the current key.
    client.keyLength = granted;
    client.encrypted = granted >= 1;
    const std::string key = randomKey();
    send(client, "/Key " + key); // still under the old key bytes
    // The new random key replaces the old one only after /Key went out; /SecurityID and every
    // later line use it.
    client.key = key;
    // The id is drawn from [1, INT_MAX], so it is never 0 or negative.
    std::uniform_int_distribution<int> securityId(1, INT_MAX);
    send(client, "/SecurityID " + std::to_string(securityId(m_random)));
    client.stage = Stage::Login;
}

void ChatServer::onSetNick(Client& client, std::string_view args) {
    // The head is the wanted nick and the whole rest the fallback: with "alice bob" and alice
    // taken the client gets bob, while "alice bob carol" tries "bob carol" as one nick.
    const HeadAndRest nicks = splitHead(args);
    for (const std::string_view nick : {nicks.head, nicks.rest}) {
        if (isValidNick(nick) && claimNick(client, nick))
            return;
    }
    // Failing both drops any nick claimed by an earlier /SetNick, leaving client.nick empty, which
    // onPassword turns into Stage::NoNick.
    releaseNick(client);
    sendError(client, "Nickname in use");
}

void ChatServer::onPassword(Client& client, std::string_view args) {
    // Without an accounts file every password is accepted; with one, the account name must be
    // known and the password must match exactly.
    if (m_options.accountsFile) {
        const auto account = m_accounts.find(client.account);
        if (account == m_accounts.end() || account->second != args) {
            sendError(client, "Login failed");
            closeAfterFlush(client, "login failed for account '" + quote(client.account) + "'");
            return;
        }
    }
    log("client #" + std::to_string(client.id) + " logged in (account '" + quote(client.account) +
        "')");
    if (client.nick.empty())
        client.stage = Stage::NoNick; // "Nickname in use" was already sent
    else
        enterChat(client);
}

void ChatServer::onNick(Client& client, std::string_view args) {
    // Unlike /SetNick, the whole argument is taken as one nick.
    const std::string wanted(args);
    if (!isValidNick(wanted)) {
        sendError(client, "Illegal nick: " + quote(wanted));
        return;
    }
    // The comparison keeps case, so alice to Alice goes on; claimNick allows it because the
    // lowercased key already belongs to this client.
    if (wanted == client.nick)
        return;
    const std::string old = client.nick;
    if (!claimNick(client, wanted)) {
        sendError(client, "Nickname in use");
        return;
    }
    // In Stage::Login the change is silent; from NoNick it enters chat; in chat the client and
    // everyone sharing a channel see "/Nick old new".
    if (client.stage == Stage::NoNick)
        enterChat(client);
    else if (client.stage == Stage::Chat)
        sendToNeighbours(client, "/Nick " + old + " " + wanted);
}

// An unparsable id, an unknown channel and a channel the client is not in all give the same error,
// sent here, so callers just return on nullptr.
ChatServer::Channel* ChatServer::channelOfMember(Client& client, std::string_view idText) {
    const std::optional<int> id = parseInt32(idText);
    Channel* channel = id ? findChannel(*id) : nullptr;
    if (channel == nullptr || !client.inChannel(*id)) {
        sendError(client, "You are not in that channel");
        return nullptr;
    }
    return channel;
}

void ChatServer::sendToMembers(const Channel& channel, std::string_view line) {
    // Members get the line in join order, the sender included.
    for (Client* member : channel.members)
        send(*member, line);
}

void ChatServer::onMsg(Client& client, std::string_view args) {
    const HeadAndRest parts = splitHead(args);
    const Channel* channel = channelOfMember(client, parts.head);
    if (channel == nullptr)
        return;
    if (parts.rest.empty())
        return; // an empty input line sends an empty message: nothing to show
    // For example "/Msg 3 <alice> hi", which the sender receives too.
    sendToMembers(*channel, "/Msg " + std::to_string(channel->id) + " <" + client.nick + "> " +
                                std::string(parts.rest));
}

void ChatServer::onJoin(Client& client, std::string_view args) {
    if (!isValidChannelName(args)) {
        sendError(client, "Invalid channel name");
        return;
    }
    // Names match in any case: joining "Lobby" while "lobby" exists joins that channel, which
    // keeps its first spelling.
    Channel* channel = findChannelByName(args);
    if (channel != nullptr && client.inChannel(channel->id)) {
        sendError(client, "You are already in that channel");
        return;
    }
    // Checked before a channel is created, so a refused join leaves no empty channel behind.
    if (client.channels.size() >= kMaxChannelsPerClient) {
        sendError(client, "Too many channels");
        return;
    }
    // m_channels owns the channel through the unique_ptr; the raw pointer stays valid after the
    // move because it points at the heap object.
    if (channel == nullptr) {
        auto created = std::make_unique<Channel>();
        created->id = nextChannelId();
        created->name = std::string(args);
        channel = created.get();
        m_channels.emplace(created->id, std::move(created));
    }
    joinChannel(client, *channel);
}

void ChatServer::onPart(Client& client, std::string_view args) {
    // Only the first word is read as the id; anything after it is ignored.
    const std::optional<int> id = parseInt32(splitHead(args).head);
    if (!id || !client.inChannel(*id)) {
        sendError(client, "You are not in that channel");
        return;
    }
    leaveChannel(client, *id, true);
}

void ChatServer::onTopic(Client& client, std::string_view args) {
    const HeadAndRest parts = splitHead(args);
    Channel* channel = channelOfMember(client, parts.head);
    if (channel == nullptr)
        return;
    // The rest is kept verbatim; "/topic 3" with no text clears the topic, and every member, the
    // setter too, gets the new one.
    channel->topic = std::string(parts.rest);
    sendToMembers(*channel, "/ChanTopic " + std::to_string(channel->id) + " " + channel->topic);
}

void ChatServer::onWho(Client& client, std::string_view args) {
    // Unlike /msg and /topic, /who needs no membership: any existing channel id is listed, nicks
    // in join order.
    const std::optional<int> id = parseInt32(splitHead(args).head);
    const Channel* channel = id ? findChannel(*id) : nullptr;
    if (channel == nullptr) {
        sendError(client, "No such channel");
        return;
    }
    std::string line = "/Info Users in " + channel->name + ":";
    for (const Client* member : channel->members)
        line += " " + member->nick;
    send(client, line);
}

void ChatServer::onGameStatus(Client& client, bool inGame) {
    // Stored so that joinChannel can tell later newcomers who is playing.
    client.inGame = inGame;
    sendToNeighbours(client, (inGame ? "/TrevaneON " : "/TrevaneOFF ") + client.nick);
}

void ChatServer::sendError(Client& client, std::string_view text) {
    send(client, "/Error " + std::string(text));
}

void ChatServer::sendToNeighbours(Client& client, std::string_view line) {
    // The client comes first, then each member of each of its channels once: a neighbour sharing
    // two channels gets the line a single time.
    std::vector<Client*> targets{&client};
    std::set<const Client*> seen{&client};
    for (const int id : client.channels) {
        if (Channel* channel = findChannel(id)) {
            for (Client* member : channel->members) {
                if (seen.insert(member).second)
                    targets.push_back(member);
            }
        }
    }
    for (Client* target : targets)
        send(*target, line);
}

bool ChatServer::claimNick(Client& client, std::string_view nick) {
    // m_nicks is keyed by the lowercased nick, so nicks are unique regardless of case, while
    // client.nick keeps the spelling asked for.
    const std::string key = toLower(nick);
    const auto owner = m_nicks.find(key);
    if (owner != m_nicks.end() && owner->second != &client)
        return false;
    // The old key is freed before the new one is taken: alice to bob erases "alice" and maps
    // "bob".
    releaseNick(client);
    m_nicks[key] = &client;
    client.nick = std::string(nick);
    return true;
}

void ChatServer::releaseNick(Client& client) {
    if (client.nick.empty())
        return;
    // The map entry is erased only when it points to this client, but client.nick is cleared in
    // either case.
    const auto owner = m_nicks.find(toLower(client.nick));
    if (owner != m_nicks.end() && owner->second == &client)
        m_nicks.erase(owner);
    client.nick.clear();
}

void ChatServer::enterChat(Client& client) {
    client.stage = Stage::Chat;
    send(client, "/Info Welcome to Korvex, " + client.nick + ".");
    // leaveChannel never erases the default channel, so normally it exists here.
    if (Channel* lobby = findChannel(m_defaultChannelId))
        joinChannel(client, *lobby);
}

void ChatServer::joinChannel(Client& client, Channel& channel) {
    // The newcomer is added before the lines go out, so its own /Join is among the member list it
    // receives, after /JoinDone, /ChanName and /ChanTopic.
    channel.members.push_back(&client);
    client.channels.push_back(channel.id);
    const std::string id = std::to_string(channel.id);
    send(client, "/JoinDone " + id);
    send(client, "/ChanName " + id + " " + channel.name);
    send(client, "/ChanTopic " + id + " " + channel.topic);
    for (const Client* member : channel.members)
        send(client, "/Join " + id + " " + member->nick);
    // The join lines carry no game status; tell the newcomer who is playing.
    for (const Client* member : channel.members) {
        if (member->inGame)
            send(client, "/TrevaneON " + member->nick);
    }
    // Existing members then learn of the newcomer, and of its game status when it is playing.
    for (Client* member : channel.members) {
        if (member == &client)
            continue;
        send(*member, "/Join " + id + " " + client.nick);
        if (client.inGame)
            send(*member, "/TrevaneON " + client.nick);
    }
}

void ChatServer::leaveChannel(Client& client, int channelId, bool notifyLeaver) {
    // The id leaves the client's list even when the channel no longer exists.
    std::erase(client.channels, channelId);
    const auto found = m_channels.find(channelId);
    if (found == m_channels.end())
        return;
    Channel& channel = *found->second;
    // Removed before the /Part lines, so the leaver never gets /Part; it gets /PartDone only when
    // notifyLeaver is set.
    std::erase(channel.members, &client);
    const std::string id = std::to_string(channelId);
    for (Client* member : channel.members)
        send(*member, "/Part " + id + " " + client.nick);
    if (notifyLeaver)
        send(client, "/PartDone " + id);
    // An empty channel other than the default one is deleted; found is still valid because nothing
    // was erased since the lookup.
    if (channel.members.empty() && channelId != m_defaultChannelId)
        m_channels.erase(found);
}

ChatServer::Channel* ChatServer::findChannel(int id) {
    const auto found = m_channels.find(id);
    return found == m_channels.end() ? nullptr : found->second.get();
}

ChatServer::Channel* ChatServer::findChannelByName(std::string_view name) {
    // A linear scan over all channels, comparing lowercased names.
    const std::string wanted = toLower(name);
    for (auto& [id, channel] : m_channels) {
        if (toLower(channel->name) == wanted)
            return channel.get();
    }
    return nullptr;
}

int ChatServer::nextChannelId() {
    // Ids stay positive: 0 is the client's own system channel.
    do {
        // Counts up past ids in use and wraps from INT_MAX to 1: with 5 last used and 6 taken, the
        // result is 7.
        m_lastChannelId = m_lastChannelId == INT_MAX ? 1 : m_lastChannelId + 1;
    } while (m_channels.contains(m_lastChannelId));
    return m_lastChannelId;
}

std::string ChatServer::randomKey() {
    // Letters and digits survive the client's trimming and argument splitting unchanged.
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // sizeof counts the terminating NUL, so 62 characters give sizeof 63 and a top index of 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string key(kKeyLength, ' ');
    for (char& c : key)
        c = alphabet[pick(m_random)];
    return key;
}

void ChatServer::detach(Client& client) {
    // The flag makes detach run once, however often it is called.
    if (client.detached)
        return;
    client.detached = true;
    // A copy, because leaveChannel erases from client.channels while this loop walks it.
    const std::vector<int> channels = client.channels;
    // The leaver is not told; the remaining members still get /Part.
    for (const int id : channels)
        leaveChannel(client, id, false);
    // The nick is released last so the /Part lines above still carry it.
    releaseNick(client);
}

} // namespace korvex::devserver
