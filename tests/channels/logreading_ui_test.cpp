// Reading the log on screen, offscreen: wrapping, selection and copy, the find bar, links,
// each log's place, paging and what screen readers get.

#include "channels/channels.h"
#include "channels/logfiles.h"
#include "channels/ui/channeltabrow.h"
#include "channels/ui/channelwidgetsview.h"
#include "channels/ui/findbar.h"
#include "channels/ui/logview.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace korvex {

namespace {

LogLines numbered(int count) {
    LogLines lines;
    for (int i = 0; i < count; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

// A point inside the character cell of a position (its left part, so that it stands for
// the position itself and not the one after it).
QPoint pointOf(const LogView& view, LogPosition position) {
    // cellRect gives a null rect for a position that is not on screen. qFatal then stops the run,
    // rather than sending the event to a point that means something else.
    const QRect cell = view.cellRect(position);
    if (cell.isNull())
        qFatal("position %zu/%zu not in view", position.line, position.offset);
    return {cell.left() + 1, cell.center().y()};
}

void sendMouse(LogView& view, QEvent::Type type, QPoint point, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The event carries both the viewport-local point and its global form. QApplication::sendEvent
    // delivers it synchronously to the viewport, so no turn of the event loop is needed.
    QMouseEvent event(type, QPointF(point), view.viewport()->mapToGlobal(QPointF(point)), button,
                      buttons, modifiers);
    QApplication::sendEvent(view.viewport(), &event);
}

// Press, one move, then release. Qt reports a move with no causing button but the left one held,
// and a release with nothing held.
void drag(LogView& view, QPoint from, QPoint to) {
    sendMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// A drag that never moves. The view must tell it apart from a real drag, since on a click it drops
// the selection or opens an address.
void click(LogView& view, QPoint at) {
    drag(view, at, at);
}

// Only pixels of exactly this colour count; the highlight tests use this to see whether the match
// colours are drawn at all.
int countPixels(const QImage& image, QColor color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color)
                ++count;
    return count;
}

// findChildren searches all descendants by default, so this returns the first T with that
// accessible name anywhere under parent. A missing one ends the run with qFatal.
template <typename T> T* byAccessibleName(const QWidget& parent, const QString& name) {
    for (T* widget : parent.findChildren<T*>())
        if (widget->accessibleName() == name)
            return widget;
    qFatal("no widget named %s", qPrintable(name));
}

} // namespace

// QTest runs each private slot as one test function, in order, under the application that
// QTEST_MAIN creates.
class LogReadingTest final : public QObject {
    Q_OBJECT

private slots:
    // Forty words, word00 to word39. arg pads them with zeros so all have the same width, and they
    // follow a prefix whose 17 bytes set the expected indent.
    void longLinesWrapAtWordsUnderTheMessage() {
        LogView view;
        view.resize(300, 300);
        view.show();
        std::string line = "[12:00:00] <bob> ";
        QStringList words;
        for (int i = 0; i < 40; ++i) {
            const QString word = QStringLiteral("word%1").arg(i, 2, 10, QLatin1Char('0'));
            words << word;
            line += word.toStdString() + " ";
        }
        const LogLines lines = {line, "[12:00:01] <al> short"};
        view.showLog(&lines);
        // Home moves to the first line, so the long line's first row is in view.
        QTest::keyClick(&view, Qt::Key_Home);
        const QStringList rows = view.visibleRows();
        // More than three rows shows that the 300-pixel view did wrap. On failure the rows are
        // printed, joined by '|'.
        QVERIFY2(rows.size() > 3, qPrintable(rows.join('|')));
        QVERIFY(rows.first().startsWith(QStringLiteral("[12:00:00] <bob> word00 ")));
        QStringList shownWords;
        const QString indent(17, QLatin1Char(' '));
        // Each continuation row of the long line must start with the 17 blanks of the nick indent
        // and then a word. Splitting every row on blanks then yields the time, the nick and the
        // words in order.
        for (int r = 0; r < rows.size(); ++r) {
            if (rows[r].startsWith(QStringLiteral("[12:00:01]")))
                break;
            if (r > 0) {
                QVERIFY2(rows[r].startsWith(indent + QStringLiteral("word")), qPrintable(rows[r]));
            }
            shownWords << rows[r].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        shownWords.erase(shownWords.begin(), shownWords.begin() + 2); // time and nick
        QCOMPARE(shownWords, words);                                  // no word was cut
        // visibleLines counts log lines, not screen rows, so the wrapped line and the short one
        // give 2.
        QCOMPARE(view.visibleLines().size(), 2);
    }

    void mouseSelectsAcrossLinesAndCopiesThemWithLineBreaks() {
        LogView view;
        view.resize(400, 200);
        view.show();
        const LogLines lines = {"[12:00:00] <a> first line", "[12:00:01] <b> second",
                                "[12:00:02] <c> third"};
        view.showLog(&lines);
        drag(view, pointOf(view, {0, 15}), pointOf(view, {2, 19}));
        QVERIFY(view.hasSelection());
        const QString expected =
            QStringLiteral("first line\n[12:00:01] <b> second\n[12:00:02] <c> thir");
        QCOMPARE(view.selectedText(), expected);
        // QKeySequence::Copy is the platform's copy shortcut, and the selected text must reach the
        // clipboard unchanged.
        QTest::keySequence(&view, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);

        // Dragging backwards selects the same way.
        drag(view, pointOf(view, {2, 19}), pointOf(view, {0, 15}));
        QCOMPARE(view.selectedText(), expected);

        // Shift+click moves the end that the mouse held; the anchor (2, 19) stays.
        sendMouse(view, QEvent::MouseButtonPress, pointOf(view, {1, 15}), Qt::LeftButton,
                  Qt::LeftButton, Qt::ShiftModifier);
        sendMouse(view, QEvent::MouseButtonRelease, pointOf(view, {1, 15}), Qt::LeftButton,
                  Qt::NoButton, Qt::ShiftModifier);
        QCOMPARE(view.selectedText(), QStringLiteral("second\n[12:00:02] <c> thir"));

        // A plain click drops the selection.
        click(view, pointOf(view, {1, 3}));
        QVERIFY(!view.hasSelection());
    }

    void selectAllCopiesEveryLineAndEscapeDropsIt() {
        LogView view;
        // A 100-pixel-high view shows only a few of the 50 lines, so select-all must also reach
        // lines never drawn.
        view.resize(400, 100);
        view.show();
        const LogLines lines = numbered(50); // more than the view shows
        view.showLog(&lines);
        QTest::keySequence(&view, QKeySequence::SelectAll);
        QTest::keySequence(&view, QKeySequence::Copy);
        // Exactly 50 pieces after splitting on '\n' means no break follows the last line.
        const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(copied.size(), 50);
        QCOMPARE(copied.first(), QStringLiteral("line 0"));
        QCOMPARE(copied.last(), QStringLiteral("line 49"));
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.hasSelection());
    }

    void doubleClickSelectsAWord() {
        LogView view;
        view.resize(400, 100);
        view.show();
        const LogLines lines = {"[12:00:00] <a> hello there world"};
        view.showLog(&lines);
        const QPoint at = pointOf(view, {0, 22}); // inside "there"
        // Qt delivers a double click as press, release, double-click, release. The test sends that
        // same sequence, as a real mouse would.
        sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        sendMouse(view, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(view.selectedText(), QStringLiteral("there"));
    }

    void findBarStepsThroughMatchesAndEscapeCloses() {
        // A real window with a layout puts the view and a second focusable widget in one window,
        // so focus can move between them.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new LogView(&window);
        auto* input = new QLineEdit(&window); // stands for the chat input line
        layout->addWidget(view);
        layout->addWidget(input);
        window.resize(500, 300);
        window.show();
        // Focus only lands in an active window, so the test waits for activation first.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        LogLines lines;
        for (int i = 0; i < 1000; ++i)
            lines.push_back("line " + std::to_string(i) +
                            (i == 100 || i == 500 || i == 900 ? " the Needle is here" : ""));
        view->showLog(&lines);
        input->setFocus();
        // QTRY_VERIFY polls while running the event loop, because focus changes arrive through it.
        QTRY_VERIFY(input->hasFocus());

        // Ctrl+F from the input line opens the bar with the focus in its field.
        QTest::keySequence(input, QKeySequence::Find);
        // Looked up by object name anywhere under the window, since the test does not create the
        // bar itself.
        FindBar* bar = window.findChild<FindBar*>(QStringLiteral("FindBar"));
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        auto* field = byAccessibleName<QLineEdit>(*bar, QStringLiteral("Find"));
        QTRY_VERIFY(field->hasFocus());
        auto* next = byAccessibleName<QToolButton>(*bar, QStringLiteral("Next"));
        auto* previous = byAccessibleName<QToolButton>(*bar, QStringLiteral("Previous"));

        // Typing finds from the view on, wrapping to the top: line 100, brought into view.
        QTest::keyClicks(field, QStringLiteral("needle"));
        QVERIFY(view->currentMatch());
        QCOMPARE(view->currentMatch()->line, 100u);
        QCOMPARE(view->currentMatch()->start, std::string("line 100 the ").size());
        QVERIFY(view->visibleLines().contains(QStringLiteral("line 100 the Needle is here")));
        // Return in the field, the Next button and F3 step forward; the Previous button and
        // Shift+Return step back. Each wraps at the ends of the log.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(view->currentMatch()->line, 500u);
        next->click();
        QCOMPARE(view->currentMatch()->line, 900u);
        QVERIFY(view->visibleLines().contains(QStringLiteral("line 900 the Needle is here")));
        next->click();
        QCOMPARE(view->currentMatch()->line, 100u); // wrapped around
        previous->click();
        QCOMPARE(view->currentMatch()->line, 900u);
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(view->currentMatch()->line, 500u);
        QTest::keyClick(field, Qt::Key_F3);
        QCOMPARE(view->currentMatch()->line, 900u);

        // Nothing found says so.
        field->setText(QStringLiteral("nowhere"));
        QVERIFY(!view->currentMatch());
        QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("FindOutcome"))->text(),
                 QStringLiteral("Not found"));
        // A new match clears the earlier "Not found" text.
        field->setText(QStringLiteral("NEEDLE"));
        QVERIFY(view->currentMatch());
        QVERIFY(bar->findChild<QLabel*>(QStringLiteral("FindOutcome"))->text().isEmpty());

        // Escape closes the bar, drops the highlights and gives the focus back.
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QVERIFY(!view->currentMatch());
        QTRY_VERIFY(input->hasFocus());
    }

    void matchesAreHighlightedWhileTheBarIsOpen() {
        LogView view;
        view.resize(400, 200);
        view.show();
        const LogLines lines = {"[12:00:00] <a> apple pie", "[12:00:01] <b> more apple",
                                "[12:00:02] <c> none"};
        view.showLog(&lines);
        // The two colours the view is expected to paint, compared exactly: one for the current
        // match and one for every other match.
        const QColor current(255, 150, 40);
        const QColor other(255, 232, 96);
        // grab() renders the viewport into a pixmap, so the colours can be counted from the image.
        QCOMPARE(countPixels(view.viewport()->grab().toImage(), current), 0);
        view.openFindBar();
        view.setFindText(QStringLiteral("apple"));
        QCOMPARE(view.currentMatch()->line, 0u);
        const QImage found = view.viewport()->grab().toImage();
        QVERIFY(countPixels(found, current) > 0);
        QVERIFY(countPixels(found, other) > 0); // the other apple
        // Closing the bar must remove both colours, not only the current one.
        view.closeFindBar();
        QCOMPARE(countPixels(view.viewport()->grab().toImage(), current), 0);
        QCOMPARE(countPixels(view.viewport()->grab().toImage(), other), 0);
    }

    void findTextBeyondLatin1MatchesNothing() {
        LogView view;
        view.resize(400, 200);
        view.show();
        // The line holds a real '?', so a lossy Latin-1 form of a character outside Latin-1 would
        // match it.
        const LogLines lines = {"a ? b"};
        view.showLog(&lines);
        view.openFindBar();
        view.setFindText(QStringLiteral("\u20ac")); // would become "?" in Latin-1
        QVERIFY(!view.currentMatch());
        view.setFindText(QStringLiteral("?"));
        QVERIFY(view.currentMatch());
    }

    void clickingAnAddressOpensItAndDraggingDoesNot() {
        LogView view;
        view.resize(600, 200);
        view.show();
        const LogLines lines = {
            "[12:00:00] <a> see https://example.org/x?a=1, or www.trevane.net."};
        view.showLog(&lines);
        std::vector<QUrl> opened;
        // The opener only records the URLs, so the test sees what would be opened without opening
        // anything.
        view.setUrlOpener([&opened](const QUrl& url) { opened.push_back(url); });

        const std::size_t https = lines[0].find("https");
        // Offset https + 5 is the ':' of "https:", inside the address. The URL stops before the
        // ',' after it, and a click opens the address without selecting anything.
        click(view, pointOf(view, {0, https + 5}));
        QCOMPARE(opened.size(), 1u);
        QCOMPARE(opened[0], QUrl(QStringLiteral("https://example.org/x?a=1")));
        QVERIFY(!view.hasSelection());

        const std::size_t www = lines[0].find("www");
        click(view, pointOf(view, {0, www}));
        QCOMPARE(opened.size(), 2u);
        QCOMPARE(opened[1], QUrl(QStringLiteral("http://www.trevane.net")));

        click(view, pointOf(view, {0, 2})); // the time is no link
        drag(view, pointOf(view, {0, https + 1}), pointOf(view, {0, https + 12}));
        QCOMPARE(opened.size(), 2u);
        QCOMPARE(view.selectedText(), QStringLiteral("ttps://exam"));
    }

    void eachLogKeepsItsPlace() {
        LogView view;
        view.resize(400, 200);
        view.show();
        const LogLines a = numbered(1000);
        LogLines b = numbered(500);
        view.showLog(&a);
        QTest::keyClick(&view, Qt::Key_Home);
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.topLine(), 10u);

        // A log not seen before opens at its end.
        view.showLog(&b);
        QVERIFY(view.isAtEnd());
        QCOMPARE(view.visibleLines().last(), QStringLiteral("line 499"));
        b.push_back("b grows");
        // After b grows, logLineAppended tells the view about the new line.
        view.logLineAppended();

        view.showLog(&a);
        QCOMPARE(view.topLine(), 10u);
        QCOMPARE(view.visibleLines().first(), QStringLiteral("line 10"));
        QVERIFY(!view.isAtEnd());

        view.showLog(&b); // left at its end, it follows its new lines
        QCOMPARE(view.visibleLines().last(), QStringLiteral("b grows"));

        // Lines about to go away: their place is forgotten.
        view.showLog(&a);
        view.clearLog();
        view.showLog(&a);
        QVERIFY(view.isAtEnd());
    }

    void tabSwitchesKeepEachChannelsPlace() {
        ChannelTabRow tabs;
        LogView log;
        QListView nicks;
        log.resize(400, 200);
        log.show();
        ChannelWidgetsView view(&tabs, &log, &nicks);
        LogFiles files{QString()};
        // The clock always returns 12:00:00, so every line gets the same time prefix and the
        // expected texts are fixed.
        ChatChannels channels(view, files, [] { return std::string("12:00:00"); });
        view.hookTabSelection(channels);
        for (int i = 0; i < 300; ++i)
            channels.addToLogFormatted(0, "system " + std::to_string(i));
        channels.addChannel(1);
        channels.setChannelName("1 Lobby");
        for (int i = 0; i < 300; ++i)
            channels.addToLog("1 lobby " + std::to_string(i));
        // Runs pending events before the tab buttons are looked up.
        QCoreApplication::processEvents();
        // The buttons are taken in findChildren order, which the test treats as tab order: 0 for
        // the first channel, 1 for the lobby.
        const auto tabButton = [&](int i) { return tabs.findChildren<QAbstractButton*>().at(i); };

        tabButton(0)->click();
        QTest::keyClick(&log, Qt::Key_Home);
        QTest::keyClick(&log, Qt::Key_Down);
        // Home and one Down leave "system 1" at the top of channel 0's log.
        QCOMPARE(log.visibleLines().first(), QStringLiteral("[12:00:00] system 1"));
        tabButton(1)->click();
        // The lobby, never scrolled, shows its end.
        QCOMPARE(log.visibleLines().last(), QStringLiteral("[12:00:00] lobby 299"));
        tabButton(0)->click();
        QCOMPARE(log.visibleLines().first(), QStringLiteral("[12:00:00] system 1"));
    }

    void pageUpAndDownKeepALineOfOverlap() {
        LogView view;
        view.resize(400, 200);
        view.show();
        const LogLines lines = numbered(1000);
        view.showLog(&lines);
        const QStringList atEnd = view.visibleLines();
        view.scrollPageUp();
        QVERIFY(!view.isAtEnd());
        const QStringList pageUp = view.visibleLines();
        // The old top line must still be one of the last two visible lines, while the new top must
        // differ from the old one.
        QVERIFY(pageUp.last() == atEnd.first() ||
                pageUp.at(pageUp.size() - 2) == atEnd.first()); // the old top stays in view
        QVERIFY(pageUp.first() != atEnd.first());
        view.scrollPageDown();
        QVERIFY(view.isAtEnd());
        QCOMPARE(view.visibleLines().last(), QStringLiteral("line 999"));
        for (int i = 0; i < 200; ++i)
            view.scrollPageUp();
        QCOMPARE(view.topLine(), 0u);
    }

    void linesLeavingTheFrontKeepTheViewAndSelection() {
        LogView view;
        view.resize(400, 200);
        view.show();
        LogLines lines = numbered(1000);
        view.showLog(&lines);
        QTest::keyClick(&view, Qt::Key_Home);
        for (int i = 0; i < 100; ++i)
            QTest::keyClick(&view, Qt::Key_Down);
        view.selectRange({101, 0}, {102, 4});
        QCOMPARE(view.selectedText(), QStringLiteral("line 101\nline"));
        lines.dropFront(50);
        view.linesRemovedFromFront(50);
        QCOMPARE(view.topLine(), 50u);
        QCOMPARE(view.visibleLines().first(), QStringLiteral("line 100"));
        QCOMPARE(view.selectedText(), QStringLiteral("line 101\nline"));
    }

    void noticesMoveDownWithNewLogLines() {
        LogView view;
        view.resize(400, 200);
        view.show();
        LogLines lines = {"a", "b"};
        view.showLog(&lines);
        view.appendNotice("notice");
        view.selectRange({2, 0}, {2, 6});
        QCOMPARE(view.selectedText(), QStringLiteral("notice"));
        lines.push_back("c");
        view.logLineAppended();
        QCOMPARE(view.visibleLines(), (QStringList{"a", "b", "c", "notice"}));
        QCOMPARE(view.selectedText(), QStringLiteral("notice"));
    }

    void screenReadersGetAndSetTheSelection() {
        LogView view;
        view.resize(400, 200);
        view.show();
        const LogLines lines = {"[12:00:00] hello", "[12:00:01] there"};
        view.showLog(&lines);
        // This is the interface a screen reader sees. Its text interface counts characters over
        // all lines joined by '\n'.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(iface);
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->selectionCount(), 0);
        // "[12:00:00] hello" is 16 characters, so the break is at 16 and the second line starts at
        // 17. Offset 11 is the 'h' of hello, and 22 lies just after "[12:0".
        text->setSelection(0, 11, 22); // "hello\n[12:0"
        QCOMPARE(view.selectedText(), QStringLiteral("hello\n[12:0"));
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(start, 11);
        QCOMPARE(end, 22);
        QCOMPARE(text->selectionCount(), 1);
        // 17 is the first character of the second line, and a point inside its rect must map back
        // to 17.
        const QRect cell = text->characterRect(17);
        QVERIFY(!cell.isNull());
        QCOMPARE(text->offsetAtPoint(cell.topLeft() + QPoint(1, cell.height() / 2)), 17);
        text->removeSelection(0);
        QVERIFY(!view.hasSelection());
        // This state flag tells screen readers the text can be selected.
        QVERIFY(iface->state().selectableText);
    }

    void aHugeLineIsDrawnSearchedAndSelectedInPieces() {
        LogView view;
        view.resize(400, 200);
        view.show();
        std::string huge = "[12:00:00] <x> ";
        // The huge line is the 15-byte prefix plus 100000 copies of a 14-byte piece: 1400015
        // bytes.
        for (int i = 0; i < 100000; ++i)
            huge += "ab http://a.b ";
        const LogLines lines = {"before", huge, "after"};
        view.showLog(&lines);
        // At the end, the huge line's tail fills the view above the last line.
        const QStringList rows = view.visibleRows();
        QVERIFY(rows.size() > 5);
        QCOMPARE(rows.last(), QStringLiteral("after"));
        // The top row may begin with either word of the repeated piece, so both are accepted.
        QVERIFY(rows.first().trimmed().startsWith(QStringLiteral("ab")) ||
                rows.first().trimmed().startsWith(QStringLiteral("http")));

        view.openFindBar();
        // The first 'a' of the huge line is at 15, right after its prefix.
        view.setFindText(QStringLiteral("a"));
        QCOMPARE(view.currentMatch(), (LogMatch{1, 15, 1})); // from the top line on
        QVERIFY(countPixels(view.viewport()->grab().toImage(), QColor(255, 150, 40)) > 0);
        view.findPrevious(); // wraps to the bottom
        QCOMPARE(view.currentMatch(), (LogMatch{2, 0, 1}));
        view.findPrevious(); // the huge line's last one: the view moves inside the line to it
        QCOMPARE(view.currentMatch()->line, 1u);
        // The last 'a' is in the final "a.b ", four bytes from the end.
        QCOMPARE(view.currentMatch()->start, huge.size() - std::string("a.b ").size());
        // That match's cell must be on screen, so the view has to scroll inside the huge line, not
        // just to its start.
        QVERIFY(!view.cellRect({1, view.currentMatch()->start}).isNull());
        QVERIFY(countPixels(view.viewport()->grab().toImage(), QColor(255, 150, 40)) > 0);
        view.selectAll();
        // Six characters for "before", the huge line, five for "after", and two line breaks.
        QCOMPARE(view.selectedText().size(), static_cast<qsizetype>(6 + 1 + huge.size() + 1 + 5));
    }

    void findBarControlsAreNamedForScreenReaders() {
        LogView view;
        FindBar* bar = view.findBar();
        QCOMPARE(bar->objectName(), QStringLiteral("FindBar"));
        QStringList names;
        // Every focusable child of the bar is listed, and the four expected names must be among
        // them.
        for (QWidget* w : bar->findChildren<QWidget*>())
            if (w->focusPolicy() != Qt::NoFocus)
                names << w->accessibleName();
        for (const char* name : {"Find", "Previous", "Next", "Close find bar"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
    }
};

} // namespace korvex

// QTEST_MAIN creates the application and runs the slots. The Q_OBJECT class is declared in this
// .cpp, so its moc output is included below.
QTEST_MAIN(korvex::LogReadingTest)
#include "logreading_ui_test.moc"
