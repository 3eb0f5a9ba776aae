#pragma once
// A one-thread Korvex chat server: one poll() loop over non-blocking sockets. The connections
// are handled in chatserver.cpp, the commands, channels and nicks in chatcommands.cpp.

#include "options.h"
#include "pollloop.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::devserver {

class ChatServer final {
public:
    ChatServer(ServerOptions options, AccountTable accounts);
    ~ChatServer();
    ChatServer(const ChatServer&) = delete;
    ChatServer& operator=(const ChatServer&) = delete;

    // Binds and listens; false with a message on failure.
    bool listen(std::string& error);
    int port() const { return m_port; }
    // Runs until stdin closes or the idle time runs out (per the options); returns the exit code.
    int run();

private:
    struct Client;
    struct Channel;
    using Clock = std::chrono::steady_clock;

    void prepareRound(PollLoop::Round& round);
    void handleRound(const PollLoop::Round& round);
    void acceptClients();
    // Out of descriptors: stop polling the listening socket for a while, and say so once.
    void pauseAccepting(int error);
    void closeLateLogins(Clock::time_point now);
    void readFrom(Client& client);
    void writeTo(Client& client);
    void handleWireLine(Client& client, std::string_view wire);
    void dispatch(Client& client, std::string_view line);

    void onProtocol(Client& client, std::string_view args);
    void onEncryptionLevel(Client& client, std::string_view args);
    void onSetNick(Client& client, std::string_view args);
    void onPassword(Client& client, std::string_view args);
    void onNick(Client& client, std::string_view args);
    void onMsg(Client& client, std::string_view args);
    void onJoin(Client& client, std::string_view args);
    void onPart(Client& client, std::string_view args);
    void onTopic(Client& client, std::string_view args);
    void onWho(Client& client, std::string_view args);
    void onGameStatus(Client& client, bool inGame);

    void send(Client& client, std::string_view line);
    void sendError(Client& client, std::string_view text);
    // The channel the id text names when the client is in it; otherwise the client is told.
    Channel* channelOfMember(Client& client, std::string_view idText);
    void sendToMembers(const Channel& channel, std::string_view line);
    // One line to the client and to everyone sharing a channel with it, each once.
    void sendToNeighbours(Client& client, std::string_view line);
    bool claimNick(Client& client, std::string_view nick);
    void releaseNick(Client& client);
    void enterChat(Client& client);
    void joinChannel(Client& client, Channel& channel);
    void leaveChannel(Client& client, int channelId, bool notifyLeaver);
    Channel* findChannel(int id);
    Channel* findChannelByName(std::string_view name);
    int nextChannelId();
    std::string randomKey();

    // Leaves every channel and frees the nick; the socket goes away later.
    void detach(Client& client);
    // Stops reading, sends what is queued, then closes.
    void closeAfterFlush(Client& client, std::string_view reason);
    void drop(Client& client, std::string_view reason);
    void sweep();
    void log(std::string_view text) const;

    ServerOptions m_options;
    AccountTable m_accounts;
    int m_listenFd = -1;
    int m_port = 0;
    std::uint64_t m_nextClientId = 1;
    int m_lastChannelId = 0;
    int m_defaultChannelId = 0;
    std::map<std::uint64_t, std::unique_ptr<Client>> m_clients;
    std::map<int, std::unique_ptr<Channel>> m_channels;
    std::map<std::string, Client*> m_nicks; // lower-case nick -> owner
    std::vector<Client*> m_polled;          // the clients of this poll round, in fds order
    std::mt19937 m_random;
    Clock::time_point m_idleSince;
    Clock::time_point m_acceptPausedUntil = Clock::time_point::min();
    bool m_acceptStarved = false; // said so; cleared once the backlog is drained again
};

} // namespace korvex::devserver
