// korvex-devserver: a small Korvex chat server for tests and demos.

#include "chatserver.h"
#include "options.h"

#include <csignal>
#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    using namespace korvex::devserver;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const std::optional<ServerOptions> options = parseOptions(args, error);
    if (!options) {
        std::cerr << "korvex-devserver: " << error << "\n" << usageText();
        return 2;
    }
    if (options->showHelp) {
        std::cout << usageText();
        return 0;
    }
    AccountTable accounts;
    if (options->accountsFile) {
        std::optional<AccountTable> loaded = loadAccounts(*options->accountsFile, error);
        if (!loaded) {
            std::cerr << "korvex-devserver: " << error << "\n";
            return 2;
        }
        accounts = std::move(*loaded);
    }
    // A peer that vanishes mid-send must cost one connection, not the process.
    std::signal(SIGPIPE, SIG_IGN);

    ChatServer server(*options, std::move(accounts));
    if (!server.listen(error)) {
        std::cerr << "korvex-devserver: cannot listen on " << error << "\n";
        return 1;
    }
    std::cout << "listening on " << options->listenAddress << ":" << server.port() << std::endl;
    return server.run();
}
