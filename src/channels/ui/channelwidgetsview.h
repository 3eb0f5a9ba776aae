#pragma once
// The channel operations' view over real widgets: a ChannelTabRow as the tab row, a LogView
// and a QListView as the nick list, showing the shown channel's NickListModel.
//
// The window creates the widgets (tab shape, expanding, layout are its business), then this
// adapter, then ChatChannels over it, and then hooks the user's tab selection:
//
//     m_channelView = std::make_unique<ChannelWidgetsView>(tabBar, logView, nickList);
//     m_channels = std::make_unique<ChatChannels>(*m_channelView, *m_logFiles);
//     m_channelView->hookTabSelection(*m_channels);
//
// Declare the adapter (and the LogFiles) before the ChatChannels member so that ChatChannels
// goes first on destruction. Programmatic tab changes emit nothing, so only the user's clicks
// and keys reach showSelectedChannel.

#include "channels/channelview.h"

#include <QMetaObject>
#include <QPointer>

class QListView;

namespace korvex {

class ChatChannels;
class ChannelTabRow;
class LogView;

// Shows users (nullptr: an empty list) in the nick list without copying it; the old selection
// model goes with the old model. Nothing happens when the list already shows users.
void showNickListModel(QListView& list, NickListModel* users);

class ChannelWidgetsView final : public ChannelView {
public:
    // Sets the nick list up for long lists: uniform 13-pixel rows.
    ChannelWidgetsView(ChannelTabRow* tabs, LogView* log, QListView* nicks);
    ~ChannelWidgetsView() override;
    ChannelWidgetsView(const ChannelWidgetsView&) = delete;
    ChannelWidgetsView& operator=(const ChannelWidgetsView&) = delete;

    // The user's tab selection runs channels.showSelectedChannel(); undone when this
    // adapter goes.
    void hookTabSelection(ChatChannels& channels);
    // Selects a tab from the keyboard as a click on it would: index from 0; a step goes
    // round the row (+1 next, -1 previous). Out-of-range indexes do nothing.
    void selectTabByUser(int index);
    void stepTabByUser(int step);

    int tabCount() const override;
    std::string tabCaption(int index) const override;
    bool tabCaptionIs(int index, std::string_view caption) const override;
    void addTab(const std::string& caption) override;
    void setTabCaption(int index, const std::string& caption) override;
    void removeTab(int index) override;
    int selectedTab() const override;
    void selectTab(int index) override;

    void showLog(const LogLines* lines) override;
    void clearLog() override;
    void logLineAppended() override;
    void logLinesDropped(std::size_t count) override;
    void appendNotice(const std::string& text) override;

    void showNickList(NickListModel* users) override;

    void setTabMarks(int index, const ChannelMarks& marks) override;
    void setTabLeavable(int index, bool leavable) override;
    void markFirstUnreadLine(std::size_t index) override;
    void markEarlierLines(std::size_t count) override;
    void setLineHighlight(const LineHighlight& highlight) override;

private:
    QPointer<ChannelTabRow> m_tabs;
    QPointer<LogView> m_log;
    QPointer<QListView> m_nicks;
    QMetaObject::Connection m_tabHook;
};

} // namespace korvex
