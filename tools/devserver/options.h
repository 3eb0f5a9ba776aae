#pragma once
// Command line and accounts file of korvex-devserver.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvex::devserver {

struct ServerOptions final {
    std::string ListenAddress = "127.0.0.1";
    int Port = 27097;
    std::optional<std::string> AccountsFile; // without it every account is accepted
    std::string DefaultChannel = "#Lobby";
    int IdleExitSeconds = 0; // 0: never
    bool ExitOnStdinEof = false;
    bool Quiet = false;
    bool ShowHelp = false;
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
