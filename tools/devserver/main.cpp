// korvex-devserver: a small Korvex chat server for tests and demos.

#include "chatserver.h"
#include "metaserver.h"
#include "options.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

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
    if (options->chatEnabled && !server.listen(error)) {
        std::cerr << "korvex-devserver: cannot listen on " << error << "\n";
        return 1;
    }
    std::unique_ptr<MetaServer> meta;
    if (options->meta.enabled) {
        meta = std::make_unique<MetaServer>(options->meta, options->quiet);
        if (!meta->open(error)) {
            std::cerr << "korvex-devserver: metaserver cannot listen on " << error << "\n";
            if (!options->chatEnabled)
                return 1;
            // Another copy may hold the port; chat alone is still worth having.
            meta.reset();
        }
    }
    if (options->chatEnabled)
        std::cout << "listening on " << options->listenAddress << ":" << server.port() << "\n";
    if (meta) {
        for (const std::string& address : meta->addresses())
            std::cout << "metaserver on " << address << ":" << meta->port() << "\n";
    }
    std::cout.flush();

    if (!options->chatEnabled)
        return meta->run({options->idleExitSeconds, options->exitOnStdinEof});
    if (!meta)
        return server.run();
    // The two share nothing, so the metaserver gets a loop thread of its own; the chat
    // server's rules decide when the process ends.
    std::thread metaThread([&meta] {
        try {
            meta->run({});
        } catch (const std::exception& e) {
            std::cerr << "korvex-devserver: metaserver stopped: " << e.what() << "\n";
        }
    });
    const int code = server.run();
    meta->stop();
    metaThread.join();
    return code;
}
