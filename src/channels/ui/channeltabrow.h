#pragma once
// The channel tab row: button-style tabs that wrap onto several rows when they do not fit, like
// a multi-line tab control. QTabBar cannot wrap, hence this small widget. Past a few rows the
// tabs scroll, and the "all channels" button lists every tab, so none is ever out of reach and
// the row never widens the window: captions elide, the full name stays in the tooltip and the
// accessible name. Tabs show their channel's unread and mention marks and, except where the
// channel cannot be left, a close control.
//
// Keys: Left/Right, Home/End on a tab; Ctrl+Tab and Ctrl+Shift+Tab anywhere in the window; the
// context menu key (or Shift+F10) on a tab offers "Leave channel" and the channel's
// notification mode ("Notify: every line / mentions / never").

#include "channels/channelmarks.h"
#include "channels/notifymode.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QMenu;
class QScrollArea;
class QToolButton;

namespace korvex {

class ChannelTab;
class FlowLayout;

class ChannelTabRow final : public QWidget {
    Q_OBJECT
public:
    // Rows of tabs in view at once; more rows scroll.
    static constexpr int kVisibleRows = 4;
    // Characters of a caption shown before it is elided (in average character widths).
    static constexpr int kCaptionChars = 24;

    explicit ChannelTabRow(QWidget* parent = nullptr);
    ~ChannelTabRow() override;

    int count() const { return static_cast<int>(m_tabs.size()); }
    QString caption(int index) const;
    void addTab(const QString& caption);
    void setCaption(int index, const QString& caption);
    void removeTab(int index);
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index); // programmatic: emits nothing

    void setMarks(int index, const ChannelMarks& marks);
    ChannelMarks marks(int index) const;
    void setLeavable(int index, bool leavable); // tabs can be left unless told otherwise
    bool isLeavable(int index) const;

    // The user's choice by other means (keys, the channel menu): selects and tells.
    void selectByUser(int index);
    void selectNextByUser(int step); // wraps around at either end

    // The notification mode a tab's menu shows as chosen; without a source it offers none.
    using NotifyModeSource = std::function<NotifyMode(int index)>;
    void setNotifyModeSource(NotifyModeSource source) { m_notifyMode = std::move(source); }

    // Parts of a tab, for the keyboard, tests and screen readers.
    QAbstractButton* tabButton(int index) const;
    QWidget* leaveControl(int index) const; // nullptr when the tab cannot be left
    QToolButton* channelMenuButton() const { return m_menuButton; }
    QScrollArea* scrollArea() const { return m_scroll; }

signals:
    void tabSelectedByUser(int index);
    void tabAdded(int index);
    void tabRenamed(int index);
    void leaveRequested(int index);
    void notifyModeChosen(int index, korvex::NotifyMode mode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ChannelTab* tabAt(int index) const; // nullptr when out of range
    int indexOf(const QObject* part) const;
    void tabClicked(int index);
    void syncChecked();
    void scheduleRefresh();
    void scheduleMarksRefresh();
    void refresh();
    void fitHeight();
    void fillChannelMenu();
    void showTabMenu(int index, const QPoint& globalPos);
    bool handleTabKey(int index, const QKeyEvent& event);

    QScrollArea* m_scroll;
    QWidget* m_strip; // the tabs, inside the scroll area
    FlowLayout* m_layout;
    QToolButton* m_menuButton;
    QMenu* m_channelMenu;
    std::vector<ChannelTab*> m_tabs; // owned by the strip (Qt parent)
    int m_current = -1;
    bool m_refreshPending = false;
    // New marks alone (a flood into hidden channels) redraw the row at most once a frame.
    QTimer* m_marksTimer = nullptr;
    QElapsedTimer m_sinceMarksRefresh;
    bool m_revealCurrent = false;
    NotifyModeSource m_notifyMode;
};

} // namespace korvex
