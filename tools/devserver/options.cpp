/*
 * Turns the command line into ServerOptions and an accounts file into an AccountTable.
 * parseOptions walks the arguments once, splits "--name=value" into a name and an inline value,
 * and hands each name to one of three local helpers (flag, number, text) that either write the
 * option or set error. The first failure ends parsing with nothing. A final check refuses a
 * command line that turns off both servers. loadAccounts reads the file in chunks up to a size
 * limit and hands the text to parseAccounts, putting the path in front of any error.
 */
#include "options.h"

#include "protocol.h"

#include <arpa/inet.h>

#include <charconv>
#include <climits>
#include <fstream>
#include <functional>
#include <sstream>

namespace korvex::devserver {

namespace {

// The accounts file is held whole in memory; past this many bytes, loading stops with an error
// instead of growing the buffer further.
constexpr std::size_t kMaxAccountsFileSize = 16 * 1024 * 1024;
// These limits are also written out in the error messages and the usage text, so changing one
// means changing those strings too.
constexpr int kMaxMetaServers = 10000;
constexpr int kMaxClientsLimit = 100000;

bool parseSeed(const std::string& text, std::uint64_t& seed) {
    const char* end = text.data() + text.size();
    // from_chars must consume the whole text: "12x" stops at 'x', so ptr differs from end and
    // parsing fails, and anything above 2^64-1 gives result_out_of_range; empty text is refused
    // separately.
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
    // Options are written only after both the address and the port are valid, so a bad value
    // leaves the defaults untouched.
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
            // Without an inline value, the next argument is consumed whatever it looks like, and i
            // moves past it so the outer loop does not read it again as a name.
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        // A flag without a value: sets `target` to `on`.
        auto flag = [&](bool& target, bool on) {
            // Even an empty inline value counts, so "--quiet=" is refused as "--quiet takes no
            // value".
            if (inlineValue) {
                error = name + " takes no value";
                return false;
            }
            target = on;
            return true;
        };
        // A whole number in [min, max] for `target`; `problem` is the error otherwise.
        auto number = [&](int& target, int min, int max, const char* problem) {
            const auto v = value();
            const std::optional<int> n = v ? parseInt32(*v) : std::nullopt;
            // A missing value, a non-number and an out-of-range number all give the same message,
            // the one passed in as problem.
            if (!n || *n < min || *n > max) {
                error = problem;
                return false;
            }
            target = *n;
            return true;
        };
        // Any other value, checked by `valid`.
        auto text = [&](const std::function<bool(const std::string&)>& valid,
                        const char* problem) -> std::optional<std::string> {
            const auto v = value();
            if (!v || !valid(*v)) {
                error = problem;
                return std::nullopt;
            }
            return v;
        };

        bool ok = true;
        if (name == "--help" || name == "-h") {
            ok = flag(options.showHelp, true);
        } else if (name == "--quiet") {
            ok = flag(options.quiet, true);
        } else if (name == "--exit-on-stdin-eof") {
            ok = flag(options.exitOnStdinEof, true);
        } else if (name == "--listen") {
            // parseListen writes listenAddress and port itself when it succeeds, so only the
            // success of the returned value matters here.
            ok = text([&](const std::string& v) { return parseListen(v, options); },
                      "--listen needs IPV4ADDRESS:PORT (port 0..65535)")
                     .has_value();
        } else if (name == "--accounts") {
            const auto v = text([](const std::string& v) { return !v.empty(); },
                                "--accounts needs a file name");
            ok = v.has_value();
            if (ok)
                options.accountsFile = *v;
        } else if (name == "--channel") {
            const auto v = text([](const std::string& v) { return isValidChannelName(v); },
                                "--channel needs a name of 1 to 32 characters without blanks");
            ok = v.has_value();
            if (ok)
                options.defaultChannel = *v;
        } else if (name == "--idle-exit") {
            // INT_MAX as the upper bound means any non-negative count of seconds is accepted.
            ok = number(options.idleExitSeconds, 0, INT_MAX,
                        "--idle-exit needs a number of seconds (0 = never)");
        } else if (name == "--login-timeout") {
            ok = number(options.loginTimeoutSeconds, 0, INT_MAX,
                        "--login-timeout needs a number of seconds (0 = never)");
        } else if (name == "--max-clients") {
            ok = number(options.maxClients, 1, kMaxClientsLimit,
                        "--max-clients needs a number 1..100000");
        } else if (name == "--no-chat") {
            ok = flag(options.chatEnabled, false);
        } else if (name == "--no-meta") {
            ok = flag(options.meta.enabled, false);
        } else if (name == "--meta-loopback-only") {
            ok = flag(options.meta.loopbackOnly, true);
        } else if (name == "--meta-host-address") {
            const auto v = text(
                [](const std::string& v) {
                    in_addr parsed{};
                    return inet_pton(AF_INET, v.c_str(), &parsed) == 1;
                },
                "--meta-host-address needs an IPv4 address");
            ok = v.has_value();
            if (ok)
                options.meta.hostAddress = *v;
        } else if (name == "--meta-port") {
            ok = number(options.meta.port, 0, 65535, "--meta-port needs a port 0..65535");
        } else if (name == "--meta-servers") {
            ok = number(options.meta.serverCount, 0, kMaxMetaServers,
                        "--meta-servers needs a number 0..10000");
        } else if (name == "--meta-seed") {
            // The validator stores the seed as a side effect, so the string that text returns is
            // not used further.
            ok = text([&](const std::string& v) { return parseSeed(v, options.meta.seed); },
                      "--meta-seed needs a number 0..18446744073709551615")
                     .has_value();
        } else if (name == "--meta-step-ms") {
            ok = number(options.meta.stepMs, 1, INT_MAX,
                        "--meta-step-ms needs a number of milliseconds (1 or more)");
        } else {
            // args[i] is quoted rather than name, so the message keeps any "=value" the user
            // typed.
            error = "unknown option: " + args[i];
            ok = false;
        }
        if (!ok)
            return std::nullopt;
    }
    // This is checked only after every argument, so "--no-chat" and "--no-meta" are refused
    // together whatever their order.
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
    // Skipped lines are counted too, so an error's line number matches the line in the file.
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        const std::string_view line = trimmed(raw);
        // The check runs on the trimmed line, so an indented "#" line is also a comment.
        if (line.empty() || line.front() == '#')
            continue;
        // The split is at the first colon, so "a:b:c" gives the name "a" and the password "b:c";
        // an empty password is allowed.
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
        // A repeated name replaces the earlier line's password, because the map is assigned by
        // key.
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
    // The final short read fails the stream, but gcount() is still positive, so its bytes are
    // appended; the loop ends only when a read returns nothing.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(file.gcount()));
        // The size is checked after each append, so the text can grow at most one chunk past the
        // limit before the error.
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
