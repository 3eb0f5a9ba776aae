/*
 * Resolves the metaserver host and then the local address, one after the other. Each callback
 * stores its address on the browser and either starts the next lookup or calls found. A failure
 * calls failed with the error text and ends the chain. m_lookup holds whichever lookup is running.
 */
#include "browser/browserstartup.h"

#include "browser/serverbrowser.h"

#include <arpa/inet.h>

#include <utility>

namespace korvex {

void BrowserStartup::start(std::string metaServerHost, Found found, Failed failed) {
    m_found = std::move(found);
    m_failed = std::move(failed);
    m_lookup = HostLookup::lookup(std::move(metaServerHost), m_context,
                                  [this](const HostLookupResult& meta) {
                                      if (!meta.ok()) {
                                          m_failed(meta.error->what());
                                          return;
                                      }
                                      // ntohl turns the network-order address into host order.
                                      m_browser.setMetaServerAddress(ntohl(meta.address));
                                      lookUpLocalAddress();
                                  });
}

void BrowserStartup::lookUpLocalAddress() {
    m_lookup = HostLookup::lookupLocalAddress(m_context, [this](const HostLookupResult& local) {
        if (!local.ok()) {
            m_failed(local.error->what());
            return;
        }
        m_browser.setLocalAddress(ntohl(local.address));
        m_found();
    });
}

} // namespace korvex
