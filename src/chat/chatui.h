#pragma once
// What the chat session needs from the main window: the Connect/Disconnect menu states, the
// two byte-count panels of the status bar, the chat input and the settings dialog. The main
// window implements it over its widgets; tests use a fake.

#include <cstdint>
#include <string>

namespace korvex {

class ChatUi {
public:
    virtual ~ChatUi() = default;

    // "Connect" and "Disconnect" menu commands (Connect1, Disconnect1).
    virtual void setConnectVisible(bool visible) = 0;
    virtual void setConnectEnabled(bool enabled) = 0;
    virtual void setDisconnectVisible(bool visible) = 0;

    // Status bar: the chat bytes sent in this run and received on this connection.
    virtual void setChatBytesSent(std::int64_t bytes) = 0;
    virtual void setChatBytesReceived(std::int64_t bytes) = 0;

    // The one-line chat input (SendEditMemo).
    virtual std::string inputText() const = 0;
    // The typed line was taken (sent or refused as a nick): the input empties and the line
    // joins the input history.
    virtual void clearInput() = 0;
    virtual void focusInput() = 0;

    // Shows the settings dialog modally and returns when it has closed; on OK the window
    // reloads the settings fields the session holds a reference to.
    virtual void openSettings() = 0;
};

} // namespace korvex
