#pragma once
// What the chat server keeps of a connected client and of a channel; shared by its connection
// handling (chatserver.cpp) and its commands (chatcommands.cpp).

#include "chatserver.h"
#include "protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvex::devserver {

enum class Stage {
    AwaitProtocol, // "/Protocol" sent
    AwaitLevel,    // "/EncryptionLevelRequested" sent
    Login,         // key sent, waiting for nicks, account and password
    NoNick,        // logged in, but no free nick yet
    Chat,
};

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

} // namespace korvex::devserver
