#pragma once
// The one stand-in for the main window's chat controls: it records the menu states, the byte
// counts as the status bar would show them and the focus requests, with a plain input text.

#include "chat/chatui.h"

#include <cstdint>
#include <functional>
#include <string>

namespace korvex::test {

class FakeChatUi final : public ChatUi {
public:
    void setConnectVisible(bool visible) override { connectVisible = visible; }
    void setConnectEnabled(bool enabled) override { connectEnabled = enabled; }
    void setDisconnectVisible(bool visible) override { disconnectVisible = visible; }
    void setChatBytesSent(std::int64_t bytes) override { sentText = std::to_string(bytes); }
    void setChatBytesReceived(std::int64_t bytes) override { receivedText = std::to_string(bytes); }
    std::string inputText() const override { return input; }
    void clearInput() override { input.clear(); }
    void focusInput() override { ++focusCount; }
    void openSettings() override {
        ++settingsOpened;
        if (onSettings)
            onSettings();
    }

    bool connectVisible = true;
    bool connectEnabled = true;
    bool disconnectVisible = false;
    std::string sentText;
    std::string receivedText;
    std::string input;
    int focusCount = 0;
    int settingsOpened = 0;
    std::function<void()> onSettings; // what "OK" in the dialog does to the settings
};

} // namespace korvex::test
