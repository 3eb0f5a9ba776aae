#include "chatserver.h"

#include "chat/defaultsessionkey.h"
#include "protocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>

namespace korvex::devserver {

namespace {

constexpr std::size_t kMaxQueuedOutput = 1024 * 1024; // a client that stops reading is dropped
constexpr std::size_t kMaxChannelsPerClient = 32;
constexpr std::size_t kReadChunk = 16384;
constexpr int kReadsPerWakeup = 4; // so one busy client cannot starve the others
constexpr int kAcceptsPerWakeup = 64;
constexpr auto kCloseLinger = std::chrono::seconds(5);
// Long enough that a process out of descriptors idles, short enough that a freed one is
// used soon.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(500);
constexpr std::size_t kMaxEchoedLength = 64; // of user text quoted back in an error

enum class Stage {
    AwaitProtocol, // "/Protocol" sent
    AwaitLevel,    // "/EncryptionLevelRequested" sent
    Login,         // key sent, waiting for nicks, account and password
    NoNick,        // logged in, but no free nick yet
    Chat,
};

std::string quote(std::string_view text) {
    return std::string(text.substr(0, kMaxEchoedLength));
}

std::string peerName(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

} // namespace

struct ChatServer::Client final {
    int fd = -1;
    std::uint64_t id = 0;
    std::string peer;
    LineReader input;
    std::string output;
    std::size_t outputOffset = 0;
    Stage stage = Stage::AwaitProtocol;
    std::string key; // 56 bytes; the line key is its first keyLength bytes
    int keyLength = 0;
    bool encrypted = false;
    std::string nick;
    std::string account;
    bool inGame = false;
    std::vector<int> channels; // in join order
    bool closing = false;      // no more commands; flush, then close
    bool shutdownSent = false;
    Clock::time_point closeDeadline;
    Clock::time_point loginDeadline = Clock::time_point::max();
    bool dead = false; // socket is gone or to be closed now
    bool detached = false;

    std::size_t queued() const { return output.size() - outputOffset; }
    bool loggedIn() const { return stage == Stage::NoNick || stage == Stage::Chat; }
    bool inChannel(int id) const {
        return std::find(channels.begin(), channels.end(), id) != channels.end();
    }
};

struct ChatServer::Channel final {
    int id = 0;
    std::string name;
    std::string topic;
    std::vector<Client*> members; // in join order
};

ChatServer::ChatServer(ServerOptions options, AccountTable accounts)
    : m_options(std::move(options)), m_accounts(std::move(accounts)),
      m_random(std::random_device{}()) {
    auto lobby = std::make_unique<Channel>();
    lobby->id = nextChannelId();
    lobby->name = m_options.defaultChannel;
    lobby->topic = "Korvex development server";
    m_defaultChannelId = lobby->id;
    m_channels.emplace(lobby->id, std::move(lobby));
}

ChatServer::~ChatServer() {
    for (auto& [id, client] : m_clients) {
        if (client->fd >= 0)
            ::close(client->fd);
    }
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool ChatServer::listen(std::string& error) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_options.port));
    if (inet_pton(AF_INET, m_options.listenAddress.c_str(), &address.sin_addr) != 1) {
        error = "bad address " + m_options.listenAddress;
        return false;
    }
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 128) != 0) {
        error = m_options.listenAddress + ":" + std::to_string(m_options.port) + ": " +
                std::strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    return true;
}

int ChatServer::run() {
    m_idleSince = Clock::now();
    std::vector<pollfd> fds;
    std::vector<Client*> owners; // owners[i] belongs to fds[i]; null for listen and stdin
    while (true) {
        fds.clear();
        owners.clear();
        const Clock::time_point now = Clock::now();
        Clock::time_point wakeAt = Clock::time_point::max();
        const bool acceptPaused = now < m_acceptPausedUntil;
        if (acceptPaused)
            wakeAt = m_acceptPausedUntil;
        fds.push_back({m_listenFd, static_cast<short>(acceptPaused ? 0 : POLLIN), 0});
        owners.push_back(nullptr);
        const std::size_t stdinIndex = fds.size();
        if (m_options.exitOnStdinEof) {
            fds.push_back({STDIN_FILENO, POLLIN, 0});
            owners.push_back(nullptr);
        }
        if (m_options.idleExitSeconds > 0 && m_clients.empty()) {
            wakeAt =
                std::min(wakeAt, m_idleSince + std::chrono::seconds(m_options.idleExitSeconds));
            if (now >= wakeAt) {
                log("no client for " + std::to_string(m_options.idleExitSeconds) + " s, exiting");
                return 0;
            }
        }
        for (auto& [id, client] : m_clients) {
            short events = POLLIN; // closing clients too: their EOF ends the linger
            if (client->queued() > 0)
                events |= POLLOUT;
            fds.push_back({client->fd, events, 0});
            owners.push_back(client.get());
            if (client->closing)
                wakeAt = std::min(wakeAt, client->closeDeadline);
            else if (!client->loggedIn())
                wakeAt = std::min(wakeAt, client->loginDeadline);
        }
        int timeoutMs = -1;
        if (wakeAt != Clock::time_point::max()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count() + 1;
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
        }

        if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            log(std::string("poll: ") + std::strerror(errno));
            return 1;
        }

        if (m_options.exitOnStdinEof && fds[stdinIndex].revents != 0) {
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN) ||
                (fds[stdinIndex].revents & POLLNVAL) != 0) {
                log("standard input closed, exiting");
                return 0;
            }
        }
        if ((fds[0].revents & POLLIN) != 0)
            acceptClients();
        for (std::size_t i = 0; i < fds.size(); ++i) {
            Client* client = owners[i];
            const short revents = fds[i].revents;
            if (client == nullptr || revents == 0)
                continue;
            if ((revents & POLLNVAL) != 0) {
                drop(*client, "invalid socket");
                continue;
            }
            if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                readFrom(*client);
            if (!client->dead && (revents & POLLOUT) != 0)
                writeTo(*client);
        }
        const Clock::time_point after = Clock::now();
        for (auto& [id, client] : m_clients) {
            if (client->closing && !client->dead && after >= client->closeDeadline)
                drop(*client, "did not close in time");
        }
        closeLateLogins(after);
        sweep();
    }
}

void ChatServer::acceptClients() {
    for (int i = 0; i < kAcceptsPerWakeup; ++i) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pauseAccepting(errno);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Only an empty backlog proves a descriptor was free: a full table fails
                // even when nobody is waiting.
                if (m_acceptStarved) {
                    m_acceptStarved = false;
                    log("accepting connections again");
                }
            } else {
                log(std::string("accept: ") + std::strerror(errno));
            }
            return;
        }
        if (m_clients.size() >= static_cast<std::size_t>(m_options.maxClients)) {
            static constexpr char full[] = "/Error Server full\r\n";
            [[maybe_unused]] const ssize_t ignored =
                ::send(fd, full, sizeof full - 1, MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->id = m_nextClientId++;
        client->peer = peerName(address);
        client->key.assign(kDefaultSessionKey.begin(), kDefaultSessionKey.end());
        if (m_options.loginTimeoutSeconds > 0)
            client->loginDeadline =
                Clock::now() + std::chrono::seconds(m_options.loginTimeoutSeconds);
        Client& ref = *client;
        m_clients.emplace(ref.id, std::move(client));
        log("client #" + std::to_string(ref.id) + " connected from " + ref.peer);
        send(ref, "/Protocol");
    }
}

void ChatServer::pauseAccepting(int error) {
    // The connection stays in the backlog; polling for it now would only spin.
    m_acceptPausedUntil = Clock::now() + kAcceptBackoff;
    if (m_acceptStarved)
        return;
    m_acceptStarved = true;
    log(std::string("accept: ") + std::strerror(error) +
        "; new connections wait until descriptors are free (retrying every " +
        std::to_string(std::chrono::milliseconds(kAcceptBackoff).count()) + " ms)");
}

void ChatServer::closeLateLogins(Clock::time_point now) {
    for (auto& [id, client] : m_clients) {
        if (client->dead || client->closing || client->loggedIn() || now < client->loginDeadline)
            continue;
        // Told why, if its socket takes the line at once; the slot is freed now either way.
        sendError(*client, "Login timed out");
        writeTo(*client);
        drop(*client,
             "did not log in within " + std::to_string(m_options.loginTimeoutSeconds) + " s");
    }
}

void ChatServer::readFrom(Client& client) {
    char buffer[kReadChunk];
    for (int round = 0; round < kReadsPerWakeup && !client.dead; ++round) {
        const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (n == 0) {
            drop(client, client.closing ? "closed" : "closed by peer");
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                drop(client, std::string("receive failed: ") + std::strerror(errno));
            return;
        }
        if (client.closing)
            continue; // no more commands; read only to see the peer's close
        client.input.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        while (!client.dead && !client.closing) {
            const std::optional<LineReader::Item> item = client.input.next();
            if (!item)
                break;
            if (item->kind == LineReader::Event::TooLong)
                sendError(client, "Line too long");
            else
                handleWireLine(client, item->text);
        }
        if (static_cast<std::size_t>(n) < sizeof buffer)
            return;
    }
}

void ChatServer::writeTo(Client& client) {
    while (client.queued() > 0) {
        const ssize_t n = ::send(client.fd, client.output.data() + client.outputOffset,
                                 client.queued(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                drop(client, std::string("send failed: ") + std::strerror(errno));
            break;
        }
        client.outputOffset += static_cast<std::size_t>(n);
    }
    if (client.outputOffset == client.output.size()) {
        client.output.clear();
        client.outputOffset = 0;
    } else if (client.outputOffset > client.output.size() / 2) {
        client.output.erase(0, client.outputOffset);
        client.outputOffset = 0;
    }
}

void ChatServer::handleWireLine(Client& client, std::string_view wire) {
    std::string line;
    if (client.encrypted) {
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
    if (line.size() < 2 || line[0] != '/') {
        sendError(client, "Line not understood");
        return;
    }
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
    const std::string name = toLower(command->name);
    const std::string_view args = command->args;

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
    case Stage::Login:
        if (name == "setnick")
            onSetNick(client, args);
        else if (name == "accountname")
            client.account = std::string(args);
        else if (name == "password")
            onPassword(client, args);
        else if (name == "nick")
            onNick(client, args);
        else if (exchange)
            sendError(client, "Unexpected command: " + quote(command->name));
        else
            sendError(client, "Not logged in");
        return;
    case Stage::NoNick:
        if (name == "nick")
            onNick(client, args);
        else if (login)
            sendError(client, "Already logged in");
        else if (exchange)
            sendError(client, "Unexpected command: " + quote(command->name));
        else
            sendError(client, "No nickname: choose one with /nick");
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
    else if (login)
        sendError(client, "Already logged in");
    else if (exchange)
        sendError(client, "Unexpected command: " + quote(command->name));
    else
        sendError(client, "Unknown command: " + quote(command->name));
}

void ChatServer::onProtocol(Client& client, std::string_view args) {
    if (args != "KX.011") {
        sendError(client, "Unsupported protocol version");
        closeAfterFlush(client, "unsupported protocol version");
        return;
    }
    client.stage = Stage::AwaitLevel;
    send(client, "/EncryptionLevelRequested");
}

void ChatServer::onEncryptionLevel(Client& client, std::string_view args) {
    const int requested = parseInt32(args).value_or(0);
    const int granted = std::clamp(requested, 0, static_cast<int>(kKeyLength));
    send(client, "/EncryptionLevelSet " + std::to_string(granted));
    // From here on both directions use the first `granted` bytes of the current key.
    client.keyLength = granted;
    client.encrypted = granted >= 1;
    const std::string key = randomKey();
    send(client, "/Key " + key); // still under the old key bytes
    client.key = key;
    std::uniform_int_distribution<int> securityId(1, INT_MAX);
    send(client, "/SecurityID " + std::to_string(securityId(m_random)));
    client.stage = Stage::Login;
}

void ChatServer::onSetNick(Client& client, std::string_view args) {
    const HeadAndRest nicks = splitHead(args);
    for (const std::string_view nick : {nicks.head, nicks.rest}) {
        if (isValidNick(nick) && claimNick(client, nick))
            return;
    }
    releaseNick(client);
    sendError(client, "Nickname in use");
}

void ChatServer::onPassword(Client& client, std::string_view args) {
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
    const std::string wanted(args);
    if (!isValidNick(wanted)) {
        sendError(client, "Illegal nick: " + quote(wanted));
        return;
    }
    if (wanted == client.nick)
        return;
    const std::string old = client.nick;
    if (!claimNick(client, wanted)) {
        sendError(client, "Nickname in use");
        return;
    }
    if (client.stage == Stage::NoNick)
        enterChat(client);
    else if (client.stage == Stage::Chat)
        sendToNeighbours(client, "/Nick " + old + " " + wanted);
}

void ChatServer::onMsg(Client& client, std::string_view args) {
    const HeadAndRest parts = splitHead(args);
    const std::optional<int> id = parseInt32(parts.head);
    Channel* channel = id ? findChannel(*id) : nullptr;
    if (channel == nullptr || !client.inChannel(*id)) {
        sendError(client, "You are not in that channel");
        return;
    }
    if (parts.rest.empty())
        return; // an empty input line sends an empty message: nothing to show
    const std::string line =
        "/Msg " + std::to_string(*id) + " <" + client.nick + "> " + std::string(parts.rest);
    for (Client* member : channel->members)
        send(*member, line);
}

void ChatServer::onJoin(Client& client, std::string_view args) {
    if (!isValidChannelName(args)) {
        sendError(client, "Invalid channel name");
        return;
    }
    Channel* channel = findChannelByName(args);
    if (channel != nullptr && client.inChannel(channel->id)) {
        sendError(client, "You are already in that channel");
        return;
    }
    if (client.channels.size() >= kMaxChannelsPerClient) {
        sendError(client, "Too many channels");
        return;
    }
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
    const std::optional<int> id = parseInt32(splitHead(args).head);
    if (!id || !client.inChannel(*id)) {
        sendError(client, "You are not in that channel");
        return;
    }
    leaveChannel(client, *id, true);
}

void ChatServer::onTopic(Client& client, std::string_view args) {
    const HeadAndRest parts = splitHead(args);
    const std::optional<int> id = parseInt32(parts.head);
    Channel* channel = id ? findChannel(*id) : nullptr;
    if (channel == nullptr || !client.inChannel(*id)) {
        sendError(client, "You are not in that channel");
        return;
    }
    channel->topic = std::string(parts.rest);
    const std::string line = "/ChanTopic " + std::to_string(*id) + " " + channel->topic;
    for (Client* member : channel->members)
        send(*member, line);
}

void ChatServer::onWho(Client& client, std::string_view args) {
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
    client.inGame = inGame;
    sendToNeighbours(client, (inGame ? "/TrevaneON " : "/TrevaneOFF ") + client.nick);
}

void ChatServer::send(Client& client, std::string_view line) {
    if (client.dead || client.shutdownSent)
        return;
    std::string text(line);
    // The client cuts lines at CR LF only, so neither may appear inside one.
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (client.encrypted) {
        text = encryptLine(
            text, std::string_view(client.key.data(), static_cast<std::size_t>(client.keyLength)));
    }
    if (client.queued() + text.size() + 2 > kMaxQueuedOutput) {
        drop(client, "send queue full");
        return;
    }
    client.output += text;
    client.output += "\r\n";
}

void ChatServer::sendError(Client& client, std::string_view text) {
    send(client, "/Error " + std::string(text));
}

void ChatServer::sendToNeighbours(Client& client, std::string_view line) {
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
    const std::string key = toLower(nick);
    const auto owner = m_nicks.find(key);
    if (owner != m_nicks.end() && owner->second != &client)
        return false;
    releaseNick(client);
    m_nicks[key] = &client;
    client.nick = std::string(nick);
    return true;
}

void ChatServer::releaseNick(Client& client) {
    if (client.nick.empty())
        return;
    const auto owner = m_nicks.find(toLower(client.nick));
    if (owner != m_nicks.end() && owner->second == &client)
        m_nicks.erase(owner);
    client.nick.clear();
}

void ChatServer::enterChat(Client& client) {
    client.stage = Stage::Chat;
    send(client, "/Info Welcome to Korvex, " + client.nick + ".");
    if (Channel* lobby = findChannel(m_defaultChannelId))
        joinChannel(client, *lobby);
}

void ChatServer::joinChannel(Client& client, Channel& channel) {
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
    for (Client* member : channel.members) {
        if (member == &client)
            continue;
        send(*member, "/Join " + id + " " + client.nick);
        if (client.inGame)
            send(*member, "/TrevaneON " + client.nick);
    }
}

void ChatServer::leaveChannel(Client& client, int channelId, bool notifyLeaver) {
    std::erase(client.channels, channelId);
    const auto found = m_channels.find(channelId);
    if (found == m_channels.end())
        return;
    Channel& channel = *found->second;
    std::erase(channel.members, &client);
    const std::string id = std::to_string(channelId);
    for (Client* member : channel.members)
        send(*member, "/Part " + id + " " + client.nick);
    if (notifyLeaver)
        send(client, "/PartDone " + id);
    if (channel.members.empty() && channelId != m_defaultChannelId)
        m_channels.erase(found);
}

ChatServer::Channel* ChatServer::findChannel(int id) {
    const auto found = m_channels.find(id);
    return found == m_channels.end() ? nullptr : found->second.get();
}

ChatServer::Channel* ChatServer::findChannelByName(std::string_view name) {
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
        m_lastChannelId = m_lastChannelId == INT_MAX ? 1 : m_lastChannelId + 1;
    } while (m_channels.contains(m_lastChannelId));
    return m_lastChannelId;
}

std::string ChatServer::randomKey() {
    // Letters and digits survive the client's trimming and argument splitting unchanged.
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string key(kKeyLength, ' ');
    for (char& c : key)
        c = alphabet[pick(m_random)];
    return key;
}

void ChatServer::detach(Client& client) {
    if (client.detached)
        return;
    client.detached = true;
    const std::vector<int> channels = client.channels;
    for (const int id : channels)
        leaveChannel(client, id, false);
    releaseNick(client);
}

void ChatServer::closeAfterFlush(Client& client, std::string_view reason) {
    if (client.closing || client.dead)
        return;
    client.closing = true;
    client.closeDeadline = Clock::now() + kCloseLinger;
    log("client #" + std::to_string(client.id) + " closing: " + std::string(reason));
}

void ChatServer::drop(Client& client, std::string_view reason) {
    if (client.dead)
        return;
    // Only marked here: the caller may be walking a member list that leaving would change.
    client.dead = true;
    client.output.clear();
    client.outputOffset = 0;
    log("client #" + std::to_string(client.id) + " disconnected: " + std::string(reason));
}

void ChatServer::sweep() {
    // Leaving sends lines to others, which may overflow their queues and end them too.
    bool again = true;
    while (again) {
        again = false;
        for (auto& [id, client] : m_clients) {
            if ((client->dead || client->closing) && !client->detached) {
                detach(*client);
                again = true;
            }
        }
    }
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        Client& client = *it->second;
        if (client.closing && !client.dead && !client.shutdownSent && client.queued() == 0) {
            // Half-close, then wait for the peer's close so the last lines are not reset away.
            ::shutdown(client.fd, SHUT_WR);
            client.shutdownSent = true;
        }
        if (client.dead) {
            ::close(client.fd);
            it = m_clients.erase(it);
            m_idleSince = Clock::now();
        } else {
            ++it;
        }
    }
    if (!m_clients.empty())
        m_idleSince = Clock::now();
}

void ChatServer::log(std::string_view text) const {
    if (m_options.quiet)
        return;
    std::fprintf(stderr, "korvex-devserver: %.*s\n", static_cast<int>(text.size()), text.data());
}

} // namespace korvex::devserver
