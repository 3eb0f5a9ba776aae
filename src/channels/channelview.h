#pragma once
// What the channel operations need from the screen: the tab row, the log display and
// the nick list. The main window implements it over its widgets; tests use a fake.

#include "channels/channelmarks.h"
#include "channels/loglines.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex {

class NickListModel;

class ChannelView {
public:
    virtual ~ChannelView() = default;

    // Tab row. Programmatic changes never call back into the channel operations.
    virtual int tabCount() const = 0;
    virtual std::string tabCaption(int index) const = 0;
    // Whether the tab's caption is exactly this text; asked for every line that arrives, so a
    // view may answer without copying the caption.
    virtual bool tabCaptionIs(int index, std::string_view caption) const {
        return tabCaption(index) == caption;
    }
    virtual void addTab(const std::string& caption) = 0; // appended at the end
    virtual void setTabCaption(int index, const std::string& caption) = 0;
    virtual void removeTab(int index) = 0;
    virtual int selectedTab() const = 0; // -1 when there is none
    virtual void selectTab(int index) = 0;

    // Log display. showLog keeps a reference to the channel's lines (no copy); the
    // operations call it again (or clearLog) before those lines go away.
    virtual void showLog(const LogLines* lines) = 0; // nullptr shows nothing; scrolls to the end
    virtual void clearLog() = 0;
    virtual void logLineAppended() = 0; // the shown log grew by one line
    // The shown log's oldest count lines left memory; the others moved up by count.
    virtual void logLinesDropped(std::size_t count) { static_cast<void>(count); }
    virtual void appendNotice(const std::string& text) = 0; // on screen only, gone at next showLog

    // Nick list: shows the model's rows (already sorted) without copying them, and follows
    // its changes. nullptr shows an empty list. The operations call it again before the shown
    // model goes away.
    virtual void showNickList(NickListModel* users) = 0;

    // Reading marks; a view without them may ignore these.
    virtual void setTabMarks(int /*index*/, const ChannelMarks& /*marks*/) {}
    // The system channel's tab offers no way to leave it.
    virtual void setTabLeavable(int /*index*/, bool /*leavable*/) {}
    // In the log just shown, lines from this index on came while it was hidden (the log's size:
    // none did). Told right after each showLog of a channel's lines.
    virtual void markFirstUnreadLine(std::size_t /*index*/) {}
    // In the log just shown, the first count lines are from an earlier run's log file; they
    // are shown greyed. Told right after each showLog of a channel's lines.
    virtual void markEarlierLines(std::size_t /*count*/) {}
    // Lines that speak to the user are highlighted; an empty rule highlights nothing.
    virtual void setLineHighlight(const LineHighlight& /*highlight*/) {}
};

} // namespace korvex
