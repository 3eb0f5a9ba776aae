#include "options.h"

#include "protocol.h"

#include <arpa/inet.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace korvex::devserver {

namespace {

constexpr std::size_t kMaxAccountsFileSize = 16 * 1024 * 1024;
constexpr int kMaxMetaServers = 10000;
constexpr int kMaxClientsLimit = 100000;

bool parseSeed(const std::string& text, std::uint64_t& seed) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, seed);
    return !text.empty() && ec == std::errc() && ptr == end;
}

bool parseListen(const std::string& text, ServerOptions& options) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string address = text.substr(0, colon);
    if (address == "localhost")
        address = "127.0.0.1";
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return false;
    const std::optional<int> port = parseInt32(text.substr(colon + 1));
    if (!port || *port < 0 || *port > 65535)
        return false;
    options.listenAddress = address;
    options.port = *port;
    return true;
}

} // namespace

std::optional<ServerOptions> parseOptions(const std::vector<std::string>& args,
                                          std::string& error) {
    ServerOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != name.npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        auto flag = [&]() {
            if (inlineValue) {
                error = name + " takes no value";
                return false;
            }
            return true;
        };

        if (name == "--help" || name == "-h") {
            if (!flag())
                return std::nullopt;
            options.showHelp = true;
        } else if (name == "--quiet") {
            if (!flag())
                return std::nullopt;
            options.quiet = true;
        } else if (name == "--exit-on-stdin-eof") {
            if (!flag())
                return std::nullopt;
            options.exitOnStdinEof = true;
        } else if (name == "--listen") {
            const auto v = value();
            if (!v || !parseListen(*v, options)) {
                error = "--listen needs IPV4ADDRESS:PORT (port 0..65535)";
                return std::nullopt;
            }
        } else if (name == "--accounts") {
            const auto v = value();
            if (!v || v->empty()) {
                error = "--accounts needs a file name";
                return std::nullopt;
            }
            options.accountsFile = *v;
        } else if (name == "--channel") {
            const auto v = value();
            if (!v || !isValidChannelName(*v)) {
                error = "--channel needs a name of 1 to 32 characters without blanks";
                return std::nullopt;
            }
            options.defaultChannel = *v;
        } else if (name == "--idle-exit") {
            const auto v = value();
            const std::optional<int> seconds = v ? parseInt32(*v) : std::nullopt;
            if (!seconds || *seconds < 0) {
                error = "--idle-exit needs a number of seconds (0 = never)";
                return std::nullopt;
            }
            options.idleExitSeconds = *seconds;
        } else if (name == "--login-timeout") {
            const auto v = value();
            const std::optional<int> seconds = v ? parseInt32(*v) : std::nullopt;
            if (!seconds || *seconds < 0) {
                error = "--login-timeout needs a number of seconds (0 = never)";
                return std::nullopt;
            }
            options.loginTimeoutSeconds = *seconds;
        } else if (name == "--max-clients") {
            const auto v = value();
            const std::optional<int> count = v ? parseInt32(*v) : std::nullopt;
            if (!count || *count < 1 || *count > kMaxClientsLimit) {
                error = "--max-clients needs a number 1..100000";
                return std::nullopt;
            }
            options.maxClients = *count;
        } else if (name == "--no-chat") {
            if (!flag())
                return std::nullopt;
            options.chatEnabled = false;
        } else if (name == "--no-meta") {
            if (!flag())
                return std::nullopt;
            options.meta.enabled = false;
        } else if (name == "--meta-loopback-only") {
            if (!flag())
                return std::nullopt;
            options.meta.loopbackOnly = true;
        } else if (name == "--meta-host-address") {
            const auto v = value();
            in_addr parsed{};
            if (!v || inet_pton(AF_INET, v->c_str(), &parsed) != 1) {
                error = "--meta-host-address needs an IPv4 address";
                return std::nullopt;
            }
            options.meta.hostAddress = *v;
        } else if (name == "--meta-port") {
            const auto v = value();
            const std::optional<int> port = v ? parseInt32(*v) : std::nullopt;
            if (!port || *port < 0 || *port > 65535) {
                error = "--meta-port needs a port 0..65535";
                return std::nullopt;
            }
            options.meta.port = *port;
        } else if (name == "--meta-servers") {
            const auto v = value();
            const std::optional<int> count = v ? parseInt32(*v) : std::nullopt;
            if (!count || *count < 0 || *count > kMaxMetaServers) {
                error = "--meta-servers needs a number 0..10000";
                return std::nullopt;
            }
            options.meta.serverCount = *count;
        } else if (name == "--meta-seed") {
            const auto v = value();
            if (!v || !parseSeed(*v, options.meta.seed)) {
                error = "--meta-seed needs a number 0..18446744073709551615";
                return std::nullopt;
            }
        } else if (name == "--meta-step-ms") {
            const auto v = value();
            const std::optional<int> ms = v ? parseInt32(*v) : std::nullopt;
            if (!ms || *ms < 1) {
                error = "--meta-step-ms needs a number of milliseconds (1 or more)";
                return std::nullopt;
            }
            options.meta.stepMs = *ms;
        } else {
            error = "unknown option: " + args[i];
            return std::nullopt;
        }
    }
    if (!options.chatEnabled && !options.meta.enabled) {
        error = "--no-chat and --no-meta leave nothing to run";
        return std::nullopt;
    }
    return options;
}

std::string usageText() {
    return "usage: korvex-devserver [options]\n"
           "  --listen ADDR:PORT     IPv4 address and port (default 127.0.0.1:27097; port 0 picks "
           "a free one)\n"
           "  --accounts FILE        accept only the accounts of FILE (lines name:password)\n"
           "  --channel NAME         default channel (default #Lobby)\n"
           "  --idle-exit SECONDS    exit after SECONDS without any client (default 0 = never)\n"
           "  --exit-on-stdin-eof    exit when standard input closes\n"
           "  --login-timeout SEC    close connections not logged in after SEC seconds (default "
           "30, 0 = never)\n"
           "  --max-clients N        connections served at once, 1..100000 (default 1000)\n"
           "  --no-chat              run the metaserver only\n"
           "  --no-meta              run the chat server only\n"
           "  --meta-port PORT       metaserver UDP port (default 5008; 0 picks a free one)\n"
           "  --meta-servers N       simulated game servers, 0..10000 (default 50)\n"
           "  --meta-seed N          seed of the simulation (default 1)\n"
           "  --meta-step-ms MS      wall time per simulated game second (default 1000)\n"
           "  --meta-loopback-only   listen on the host name's address only if it is loopback\n"
           "  --meta-host-address A  take A as the host name's address instead of resolving it\n"
           "  The metaserver listens on 127.0.0.1 and on the IPv4 address of the local host\n"
           "  name (a loopback or private LAN address), where clients set to 127.0.0.1 send.\n"
           "  With both servers, --idle-exit and --exit-on-stdin-eof follow the chat server;\n"
           "  with --no-chat, --idle-exit counts the time since the last request.\n"
           "  --quiet                no connection log on standard error\n"
           "  --help                 this text\n";
}

std::optional<AccountTable> parseAccounts(const std::string& text, std::string& error) {
    AccountTable accounts;
    std::istringstream in(text);
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            error = "line " + std::to_string(lineNumber) + ": expected name:password";
            return std::nullopt;
        }
        const std::string_view name = trimmed(line.substr(0, colon));
        if (name.empty()) {
            error = "line " + std::to_string(lineNumber) + ": empty account name";
            return std::nullopt;
        }
        accounts[std::string(name)] = std::string(trimmed(line.substr(colon + 1)));
    }
    return accounts;
}

std::optional<AccountTable> loadAccounts(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(file.gcount()));
        if (text.size() > kMaxAccountsFileSize) {
            error = path + " is too large";
            return std::nullopt;
        }
    }
    std::optional<AccountTable> accounts = parseAccounts(text, error);
    if (!accounts)
        error = path + ": " + error;
    return accounts;
}

} // namespace korvex::devserver
