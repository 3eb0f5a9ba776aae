#pragma once
// A ChannelView that behaves like a tab control and records what the screen would show.

#include "channels/channelview.h"
#include "channels/nicklistmodel.h"

#include <string>
#include <vector>

namespace korvex::test {

class FakeChannelView final : public ChannelView {
public:
    int tabCount() const override { return static_cast<int>(tabs.size()); }
    std::string tabCaption(int index) const override {
        return index >= 0 && index < tabCount() ? tabs[static_cast<std::size_t>(index)]
                                                : std::string();
    }
    void addTab(const std::string& caption) override {
        tabs.push_back(caption);
        tabMarks.emplace_back();
        leavable.push_back(true);
        if (selected < 0)
            selected = 0; // a tab bar selects its first tab by itself
    }
    void setTabCaption(int index, const std::string& caption) override {
        if (index >= 0 && index < tabCount())
            tabs[static_cast<std::size_t>(index)] = caption;
    }
    void removeTab(int index) override {
        if (index < 0 || index >= tabCount())
            return;
        tabs.erase(tabs.begin() + index);
        tabMarks.erase(tabMarks.begin() + index);
        leavable.erase(leavable.begin() + index);
        // Like QTabBar: a removed selected tab hands the selection to its right neighbour,
        // or to the left one when it was the last.
        if (index < selected)
            --selected;
        else if (index == selected)
            selected = std::min(selected, tabCount() - 1);
    }
    int selectedTab() const override { return selected; }
    void selectTab(int index) override {
        if (index >= 0 && index < tabCount())
            selected = index;
    }

    void showLog(const LogLines* lines) override {
        shown = lines;
        notices.clear();
        ++showLogCalls;
    }
    void clearLog() override { showLog(nullptr); }
    void logLineAppended() override { ++appendedCalls; }
    void logLinesDropped(std::size_t count) override { droppedLines += count; }
    void appendNotice(const std::string& text) override { notices.push_back(text); }
    void showNickList(NickListModel* users) override {
        nickModel = users;
        ++nickListCalls;
    }
    void setTabMarks(int index, const ChannelMarks& marks) override {
        if (index >= 0 && index < tabCount())
            tabMarks[static_cast<std::size_t>(index)] = marks;
    }
    void setTabLeavable(int index, bool canLeave) override {
        if (index >= 0 && index < tabCount())
            leavable[static_cast<std::size_t>(index)] = canLeave;
    }
    void markFirstUnreadLine(std::size_t index) override { firstUnread = index; }
    void setLineHighlight(const LineHighlight& highlight) override { lineHighlight = highlight; }

    // What the nick list shows, in row order.
    std::vector<std::string> nickList() const {
        return nickModel ? nickModel->items() : std::vector<std::string>{};
    }

    // What the log display shows: the referenced lines, then the notices.
    std::vector<std::string> display() const {
        std::vector<std::string> lines = shown ? shown->toVector() : std::vector<std::string>{};
        lines.insert(lines.end(), notices.begin(), notices.end());
        return lines;
    }
    std::string selectedCaption() const { return tabCaption(selected); }

    std::vector<std::string> tabs;
    std::vector<ChannelMarks> tabMarks; // one per tab
    std::vector<bool> leavable;         // one per tab
    std::size_t firstUnread = 0;        // as told after the last showLog
    LineHighlight lineHighlight;
    int selected = -1;
    const LogLines* shown = nullptr;
    std::vector<std::string> notices;
    const NickListModel* nickModel = nullptr;
    int showLogCalls = 0;
    int appendedCalls = 0;
    std::size_t droppedLines = 0;
    int nickListCalls = 0;
};

} // namespace korvex::test
