#pragma once
// The chat log display: read-only, fixed pitch, drawing only the visible lines of a channel's
// log that it references (never copies). Long lines wrap at the width; the scroll bar moves by
// log line. While the end is in view, appended lines keep it in view.

#include "channels/channelview.h"

#include <QAbstractScrollArea>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace korvex {

class LogView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);

    // The ChannelView log operations. The lines must stay alive until the next showLog or
    // clearLog; they may only grow in between (logLineAppended after each line).
    void showLog(const LogLines* lines); // nullptr shows nothing; drops notices; end in view
    void clearLog() { showLog(nullptr); }
    void logLineAppended();
    void appendNotice(const std::string& text); // after the log lines, until the next showLog

    // The lines at least partly in view, top to bottom, as shown (notices included).
    QStringList visibleLines() const;
    bool isAtEnd() const { return m_atEnd; }
    std::size_t lineCount() const; // log lines plus notices

    void copyVisibleLines() const; // to the clipboard

    // Reading marks: a "new lines below" rule above the first line that came while the log was
    // hidden (kNoLine: none), and lines for which the rule holds on a highlight.
    static constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);
    void setFirstUnreadLine(std::size_t index);
    std::size_t firstUnreadLine() const { return m_firstUnread; }
    void setLineHighlight(std::function<bool(std::string_view)> rule);
    bool isHighlighted(std::size_t index) const; // index as in lineCount()

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    struct Row {
        std::size_t line;  // index in the log lines followed by the notices
        std::size_t start; // first byte of the row within the line
        int y;             // top of the row in the viewport
    };

    const std::string& lineAt(std::size_t index) const;
    std::size_t rowsOf(std::size_t index) const;
    int columns() const;
    int rowsInView() const;
    std::size_t lastPageTop() const;
    std::vector<Row> layoutRows() const;
    void scheduleSync();
    void syncScrollBar();
    void scrollToLine(long long line);
    void updateMetrics();
    void paintReadingMarks(QPainter& painter, const Row& row) const;

    const LogLines* m_lines = nullptr;
    std::vector<std::string> m_notices;
    bool m_atEnd = true;
    bool m_syncPending = false;
    bool m_syncing = false;
    int m_charWidth = 1;
    int m_lineHeight = 1;
    int m_ascent = 0;
    std::size_t m_firstUnread = kNoLine;
    std::function<bool(std::string_view)> m_highlight;
};

} // namespace korvex
