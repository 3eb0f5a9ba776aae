#pragma once
// The browser's addresses looked up at start-up: the metaserver's host, then the local
// host's, each off the GUI thread so that a dead name server cannot freeze the window. Both
// go to the browser; then `found` runs, or `failed` with the resolver's message, and the
// lookups end there.

#include "net/hostlookup.h"

#include <functional>
#include <string>

class QObject;

namespace korvex {

class ServerBrowser;

class BrowserStartup final {
public:
    using Found = std::function<void()>;
    using Failed = std::function<void(const std::string& message)>;

    // The callbacks run on the context's thread, from its event loop, at most once.
    BrowserStartup(ServerBrowser& browser, QObject* context)
        : m_browser(browser), m_context(context) {}

    void start(std::string metaServerHost, Found found, Failed failed);
    // Drops a lookup still running: no callback runs afterwards.
    void cancel() { m_lookup.cancel(); }
    bool isPending() const { return m_lookup.isPending(); }

private:
    void lookUpLocalAddress();

    ServerBrowser& m_browser;
    QObject* m_context;
    Found m_found;
    Failed m_failed;
    HostLookup m_lookup; // the metaserver's, then the local host's
};

} // namespace korvex
