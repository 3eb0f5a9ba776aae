#pragma once
// The one stand-in for the main window's channel view. It behaves like the tab row (the first
// tab added is selected, a removed selected tab hands the selection on as QTabBar does) and,
// unless quiet, records what the screen would show. A tab index out of range is a fault of the
// caller and throws. Quiet keeps only the tabs, for benchmarks and fuzzing.

#include "channels/channelview.h"
#include "channels/nicklistmodel.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace korvex::test {

class FakeChannelView final : public ChannelView {
public:
    enum class Mode { Recording, Quiet };
    explicit FakeChannelView(Mode mode = Mode::Recording) : m_quiet(mode == Mode::Quiet) {}

    int tabCount() const override { return static_cast<int>(tabs.size()); }
    std::string tabCaption(int index) const override { return tabs.at(checked(index)); }
    void addTab(const std::string& caption) override {
        tabs.push_back(caption);
        tabMarks.emplace_back();
        leavable.push_back(true);
        if (selected < 0)
            selected = 0; // a tab bar selects its first tab by itself
    }
    void setTabCaption(int index, const std::string& caption) override {
        tabs.at(checked(index)) = caption;
    }
    void removeTab(int index) override {
        const std::size_t at = checked(index);
        tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(at));
        tabMarks.erase(tabMarks.begin() + static_cast<std::ptrdiff_t>(at));
        leavable.erase(leavable.begin() + static_cast<std::ptrdiff_t>(at));
        // Like QTabBar: a removed selected tab hands the selection to its right neighbour,
        // or to the left one when it was the last.
        if (index < selected)
            --selected;
        else if (index == selected)
            selected = std::min(selected, tabCount() - 1);
    }
    int selectedTab() const override { return selected; }
    void selectTab(int index) override {
        if (index >= 0 && index < tabCount()) // a tab bar ignores other indexes
            selected = index;
    }

    void showLog(const LogLines* lines) override {
        if (m_quiet)
            return;
        shown = lines;
        notices.clear();
        ++showLogCalls;
    }
    void clearLog() override { showLog(nullptr); }
    void logLineAppended() override { ++appendedCalls; }
    void logLinesDropped(std::size_t count) override { droppedLines += count; }
    void appendNotice(const std::string& text) override {
        if (!m_quiet)
            notices.push_back(text);
    }
    void showNickList(NickListModel* users) override {
        if (m_quiet)
            return;
        nickModel = users;
        ++nickListCalls;
    }
    void setTabMarks(int index, const ChannelMarks& marks) override {
        tabMarks.at(checked(index)) = marks;
    }
    void setTabLeavable(int index, bool canLeave) override {
        leavable.at(checked(index)) = canLeave;
    }
    void markFirstUnreadLine(std::size_t index) override { firstUnread = index; }
    void markEarlierLines(std::size_t count) override { earlierLines = count; }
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
    std::string selectedCaption() const {
        return selected >= 0 ? tabCaption(selected) : std::string();
    }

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
    std::size_t earlierLines = 0; // greyed at the top of the shown log
    int nickListCalls = 0;

private:
    // A negative index becomes one past any size, so at() throws.
    static std::size_t checked(int index) {
        return index < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(index);
    }

    bool m_quiet;
};

} // namespace korvex::test
