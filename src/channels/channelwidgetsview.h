#pragma once
// The channel operations' view over real widgets: a ChannelTabRow as the tab row, a LogView
// and a QListWidget as the nick list.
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

#include <QListWidgetItem>
#include <QMetaObject>
#include <QPointer>

namespace korvex {

class ChatChannels;
class ChannelTabRow;
class LogView;

// A nick list item that sorts without regard to letter case ("Alice", "bob", "carol").
class NickListItem final : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem& other) const override;
};

// Replaces the list's items by these, sorted without regard to letter case; one repaint.
void fillNickList(QListWidget& list, const std::vector<std::string>& items);

class ChannelWidgetsView final : public ChannelView {
public:
    ChannelWidgetsView(ChannelTabRow* tabs, LogView* log, QListWidget* nicks);
    ~ChannelWidgetsView() override;
    ChannelWidgetsView(const ChannelWidgetsView&) = delete;
    ChannelWidgetsView& operator=(const ChannelWidgetsView&) = delete;

    // The user's tab selection runs channels.showSelectedChannel(); undone when this
    // adapter goes.
    void hookTabSelection(ChatChannels& channels);

    int tabCount() const override;
    std::string tabCaption(int index) const override;
    void addTab(const std::string& caption) override;
    void setTabCaption(int index, const std::string& caption) override;
    void removeTab(int index) override;
    int selectedTab() const override;
    void selectTab(int index) override;

    void showLog(const LogLines* lines) override;
    void clearLog() override;
    void logLineAppended() override;
    void appendNotice(const std::string& text) override;

    void setNickList(const std::vector<std::string>& items) override;

private:
    QPointer<ChannelTabRow> m_tabs;
    QPointer<LogView> m_log;
    QPointer<QListWidget> m_nicks;
    QMetaObject::Connection m_tabHook;
};

} // namespace korvex
