#pragma once
// Command line and accounts file of korvex-devserver.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvex::devserver {

// The local metaserver's part of the command line.
struct MetaServerOptions final {
    bool enabled = true;
    int port = 5008;
    int serverCount = 50; // up to 10,000
    std::uint64_t seed = 1;
    int stepMs = 1000;         // wall time per simulation step (one second of game time)
    bool loopbackOnly = false; // listen on the host name's address only when it is a loopback one
    std::string hostAddress;   // stands in for the host name's address when set (dotted IPv4)
};

struct ServerOptions final {
    std::string listenAddress = "127.0.0.1";
    int port = 27097;
    std::optional<std::string> accountsFile; // without it every account is accepted
    std::string defaultChannel = "#Lobby";
    int idleExitSeconds = 0; // 0: never
    // A connection that has not logged in by then is closed, so idle ones cannot fill the
    // server; 0: never.
    int loginTimeoutSeconds = 30;
    int maxClients = 1000;
    bool exitOnStdinEof = false;
    bool quiet = false;
    bool showHelp = false;
    bool chatEnabled = true;
    MetaServerOptions meta;
};

// Accepts "--name value" and "--name=value". On failure returns nothing and sets error.
std::optional<ServerOptions> parseOptions(const std::vector<std::string>& args, std::string& error);

std::string usageText();

// Account name -> password.
using AccountTable = std::map<std::string, std::string>;

// Lines "name:password" (split at the first colon, both parts trimmed); empty lines and lines
// starting with "#" are skipped. Other lines without a colon are an error.
std::optional<AccountTable> parseAccounts(const std::string& text, std::string& error);
std::optional<AccountTable> loadAccounts(const std::string& path, std::string& error);

} // namespace korvex::devserver
