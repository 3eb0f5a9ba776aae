/*
 * Keeps tab captions in a vector, so counting, adding, renaming and removing tabs behave like a
 * real view, while selection, log, notice and nick list calls do nothing.
 */
#pragma once
// A channel view that shows nothing: for benchmarks that measure the channels, not the screen.

#include "channels/channelview.h"

#include <string>
#include <vector>

namespace korvex::bench {

class NullChannelView final : public ChannelView {
public:
    int tabCount() const override { return static_cast<int>(m_tabs.size()); }
    std::string tabCaption(int index) const override { return m_tabs.at(index); }
    void addTab(const std::string& caption) override { m_tabs.push_back(caption); }
    void setTabCaption(int index, const std::string& caption) override {
        m_tabs.at(index) = caption;
    }
    void removeTab(int index) override { m_tabs.erase(m_tabs.begin() + index); }
    // With any tab present the first tab is reported as selected, since selectTab ignores its
    // argument; with no tabs the answer is -1.
    int selectedTab() const override { return m_tabs.empty() ? -1 : 0; }
    void selectTab(int) override {}
    void showLog(const LogLines*) override {}
    void clearLog() override {}
    void logLineAppended() override {}
    void appendNotice(const std::string&) override {}
    void showNickList(NickListModel*) override {}

private:
    std::vector<std::string> m_tabs;
};

} // namespace korvex::bench
