#pragma once
// The chat log display: read-only, fixed pitch, drawing only the visible lines of a channel's
// log that it references (never copies). Long lines wrap at word boundaries with their
// continuation rows indented under the message text; only lines near the view are wrapped, so
// a log of a million lines costs no more than a short one. The scroll bar moves by log line.
// While the end is in view, appended lines keep it in view.
//
// Reading comforts: mouse selection and copy, Ctrl+F with a find bar under the log, web
// addresses drawn as links that open in the desktop's browser, and each log's place kept
// when another log is shown and this one comes back.

#include "channels/channelview.h"
#include "channels/logsearch.h"
#include "channels/logselection.h"
#include "channels/logwrap.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QPainter;
class QUrl;

namespace korvex {

class FindBar;

class LogView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    explicit LogView(QWidget* parent = nullptr);
    ~LogView() override;

    // The ChannelView log operations. The lines must stay alive until the next showLog or
    // clearLog; they may only grow in between (logLineAppended after each line), or lose lines
    // at the front (linesRemovedFromFront after they left). Showing another log remembers
    // where the reader was in this one; showing it again returns there.
    void showLog(const LogLines* lines); // nullptr shows nothing; drops notices
    void clearLog();                     // the shown lines are about to go away
    void logLineAppended();
    void appendNotice(const std::string& text); // after the log lines, until the next showLog
    void linesRemovedFromFront(std::size_t count);

    // The lines at least partly in view, top to bottom, as shown (notices included).
    QStringList visibleLines() const;
    // The rows in view as drawn: indent blanks, then the row's text.
    QStringList visibleRows() const;
    bool isAtEnd() const { return m_atEnd; }
    std::size_t lineCount() const; // log lines plus notices
    std::size_t topLine() const;

    // Selection, in log positions (notices follow the log lines).
    bool hasSelection() const { return !m_selection.isEmpty(); }
    const LogSelection& selection() const { return m_selection; }
    QString selectedText() const;
    void selectRange(LogPosition anchor, LogPosition cursor);
    // The position nearest to a point of the viewport, and the viewport rectangle of a
    // position's character cell (null when it is not in view).
    LogPosition positionAt(QPoint point) const;
    QRect cellRect(LogPosition position) const;
    void clearSelection();
    // Offsets in the text of visibleLines() joined by line breaks (what screen readers get).
    int visibleTextOffsetOf(LogPosition position) const;
    LogPosition positionAtVisibleTextOffset(int offset) const;

    // Finding: the bar under the log and the match the last step found.
    FindBar* findBar() const { return m_findBar; }
    std::optional<LogMatch> currentMatch() const { return m_match; }

    // What opens a clicked address; the desktop's browser unless replaced (tests).
    void setUrlOpener(UrlOpener opener);

    void copyVisibleLines() const; // to the clipboard

public slots:
    void scrollPageUp();
    void scrollPageDown();
    void copy(); // the selection, or the lines in view when nothing is selected
    void selectAll();
    void openFindBar();
    void closeFindBar();
    void findNext();
    void findPrevious();
    void setFindText(const QString& text); // searches from the current match on

public:
    // Reading marks: a "new lines below" rule above the first line that came while the log was
    // hidden (kNoLine: none), and lines for which the rule holds on a highlight.
    static constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);
    void setFirstUnreadLine(std::size_t index);
    std::size_t firstUnreadLine() const { return m_firstUnread; }
    void setLineHighlight(std::function<bool(std::size_t index)> rule);
    // The first count lines of the log are from an earlier run: drawn in the disabled text
    // colour, read like any other.
    void setEarlierLineCount(std::size_t count);
    std::size_t earlierLineCount() const { return m_earlierLines; }
    bool isHighlighted(std::size_t index) const; // index as in lineCount()

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr int kMargin = 2; // around the text, in pixels
    // One byte, one fixed-pitch cell: control characters are drawn as blanks.
    static QString displayText(std::string_view bytes);

    struct Row {
        std::size_t line;   // index in the log lines followed by the notices
        std::size_t start;  // first byte of the row within the line
        std::size_t end;    // one past the last byte shown
        std::size_t indent; // columns before the text
        int y;              // top of the row in the viewport
    };

    std::string_view lineAt(std::size_t index) const;
    const std::vector<WrapRow>& wrapOf(std::size_t index) const;
    std::size_t rowsOf(std::size_t index) const { return wrapOf(index).size(); }
    int columns() const;
    qreal columnX(std::size_t column) const; // left edge of a column in the viewport
    int rowsInView() const;
    struct TopRow {
        std::size_t line = 0;
        std::size_t skip = 0; // rows of the line above the view
    };
    TopRow endTop() const; // where the view starts when the end is in view
    std::size_t lastPageTop() const;
    std::vector<Row> layoutRows() const;
    static const Row* rowAt(const std::vector<Row>& rows, int y, int lineHeight);
    std::vector<std::size_t> visibleLineIndexes() const;
    std::optional<std::string> linkAt(QPoint point) const;
    void scheduleSync();
    void syncScrollBar();
    void repaintSoon();
    void repaintNow();
    void scrollToLine(long long line);
    void scrollToShow(const LogMatch& match);
    void updateMetrics();
    void observeLogSize();
    void rememberPlace();
    void forgetCaches();
    void selectionChanged();
    void search(LogPosition from, SearchDirection direction);
    void placeFindBar();
    void autoScroll();
    void setOutcome(const QString& text);
    void drawRow(QPainter& painter, const Row& row, const std::vector<TextSpan>& links,
                 const std::vector<TextSpan>& matches);
    void paintReadingMarks(QPainter& painter, const Row& row) const;

    const LogLines* m_lines = nullptr;
    std::size_t m_logSize = 0; // the shown log's size when last looked at
    std::vector<std::string> m_notices;
    bool m_atEnd = true;
    std::size_t m_topSkip = 0; // rows of the top line above the view, off the end
    bool m_syncPending = false;
    bool m_syncing = false;
    // A flood changes the view every turn of the event loop; it is drawn (and told to a screen
    // reader) at most once a frame.
    QTimer m_repaintTimer;
    QElapsedTimer m_sinceRepaint;
    bool m_visibleDataChanged = false;
    qreal m_charWidth = 1; // fractional: rounding would drift over a row
    int m_lineHeight = 1;
    int m_ascent = 0;

    // Wrapped rows of lines near the view, for one width. Notices are keyed from the top down.
    mutable std::unordered_map<std::size_t, std::vector<WrapRow>> m_wrapCache;
    mutable std::size_t m_wrapColumns = 0;

    ScrollMemory m_places;
    LogSelection m_selection;
    bool m_selecting = false;
    std::optional<std::string> m_pressedLink; // pressed on a link, not dragged yet
    QPoint m_pressPoint;
    QTimer m_autoScrollTimer;
    int m_autoScrollStep = 0;
    QPoint m_lastMousePoint;

    FindBar* m_findBar = nullptr; // child widget
    TextFinder m_finder;
    std::optional<LogMatch> m_match;
    QPointer<QWidget> m_focusBeforeFind; // where Escape returns the focus

    UrlOpener m_openUrl;

    // Scratch buffers for painting, kept to avoid allocating per row.
    std::vector<TextSpan> m_linkScratch;
    std::vector<TextSpan> m_matchScratch;
    std::vector<unsigned char> m_styleScratch;
    std::size_t m_firstUnread = kNoLine;
    std::function<bool(std::size_t index)> m_highlight;
    std::size_t m_earlierLines = 0;
};

} // namespace korvex
