#pragma once
// Command line and accounts file of korvex-devserver.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvex::devserver {

struct ServerOptions final {
    std::string listenAddress = "127.0.0.1";
    int port = 27097;
    std::optional<std::string> accountsFile; // without it every account is accepted
    std::string defaultChannel = "#Lobby";
    int idleExitSeconds = 0; // 0: never
    bool exitOnStdinEof = false;
    bool quiet = false;
    bool showHelp = false;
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
