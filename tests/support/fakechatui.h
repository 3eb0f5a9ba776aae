#pragma once
// Stand-ins for the main window's widgets: a channel view that records what it was told and
// a chat UI with a plain input text.

#include "channels/channelview.h"
#include "channels/nicklistmodel.h"
#include "chat/chatui.h"

#include <functional>
#include <string>
#include <vector>

namespace korvex::test {

class FakeChannelView final : public ChannelView {
public:
    int tabCount() const override { return static_cast<int>(tabs.size()); }
    std::string tabCaption(int index) const override { return tabs.at(index); }
    void addTab(const std::string& caption) override { tabs.push_back(caption); }
    void setTabCaption(int index, const std::string& caption) override { tabs.at(index) = caption; }
    void removeTab(int index) override {
        tabs.erase(tabs.begin() + index);
        if (selected >= tabCount())
            selected = tabCount() - 1;
    }
    int selectedTab() const override { return selected; }
    void selectTab(int index) override { selected = index; }

    void showLog(const LogLines* lines) override {
        shown = lines;
        notices.clear();
    }
    void clearLog() override { shown = nullptr; }
    void logLineAppended() override { ++appendedLines; }
    void logLinesDropped(std::size_t count) override { droppedLines += count; }
    void appendNotice(const std::string& text) override { notices.push_back(text); }
    void showNickList(NickListModel* users) override { nickModel = users; }
    // What the nick list shows, in row order.
    std::vector<std::string> nicks() const {
        return nickModel ? nickModel->items() : std::vector<std::string>{};
    }

    std::vector<std::string> tabs;
    int selected = -1;
    const LogLines* shown = nullptr;
    int appendedLines = 0;
    std::size_t droppedLines = 0;
    std::vector<std::string> notices;
    const NickListModel* nickModel = nullptr;
};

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
