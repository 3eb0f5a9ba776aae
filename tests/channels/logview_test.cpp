// The log display widget, the nick list and the widget adapter, offscreen.

#include "channels/channels.h"
#include "channels/logfiles.h"
#include "channels/nicklistmodel.h"
#include "channels/ui/channeltabrow.h"
#include "channels/ui/channelwidgetsview.h"
#include "channels/ui/logview.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QScrollBar>
#include <QTest>

namespace korvex {

namespace {

LogLines numbered(int count) {
    LogLines lines;
    for (int i = 0; i < count; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

// Reads the rows through whatever model the list currently shows, and gives an empty list when it
// has none. This lets tests see model switches as well as row changes.
QStringList texts(const QListView& list) {
    QStringList result;
    const QAbstractItemModel* model = list.model();
    for (int i = 0; model && i < model->rowCount(); ++i)
        result << model->index(i, 0).data().toString();
    return result;
}

} // namespace

// Qt Test class run by QTEST_MAIN. Each private slot is one test, and the generated moc file
// included at the end is what Q_OBJECT needs.
class LogViewTest final : public QObject {
    Q_OBJECT

private slots:
    void showsTheEndAfterShowLog() {
        LogView view;
        view.resize(400, 200);
        view.show();
        const LogLines lines = numbered(1000);
        // showLog takes a pointer. Later tests push onto the same vector and only call
        // logLineAppended, so the view reads the caller's lines rather than its own copy.
        view.showLog(&lines);
        const QStringList shown = view.visibleLines();
        QVERIFY(shown.size() > 3);
        QVERIFY(shown.size() < 100);
        QCOMPARE(shown.last(), QStringLiteral("line 999"));
        QCOMPARE(shown.first(), QStringLiteral("line %1").arg(1000 - shown.size()));
        QVERIFY(view.isAtEnd());
    }

    void appendedLinesKeepTheEndInViewOnlyAtTheEnd() {
        LogView view;
        view.resize(400, 200);
        view.show();
        LogLines lines = numbered(100);
        view.showLog(&lines);
        lines.push_back("new 1");
        view.logLineAppended();
        lines.push_back("new 2");
        view.logLineAppended();
        QCOMPARE(view.visibleLines().last(), QStringLiteral("new 2"));
        // The scroll bar is compared only after pending events run, because its value may be
        // updated through the event loop.
        QCoreApplication::processEvents();
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());

        // Scrolled up, appended lines leave the view where it is.
        QTest::keyClick(&view, Qt::Key_Home);
        QCOMPARE(view.visibleLines().first(), QStringLiteral("line 0"));
        QVERIFY(!view.isAtEnd());
        lines.push_back("new 3");
        view.logLineAppended();
        QCoreApplication::processEvents();
        // While scrolled away from the end, an appended line must not move the top row.
        QCOMPARE(view.visibleLines().first(), QStringLiteral("line 0"));

        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.visibleLines().first(), QStringLiteral("line 1"));
        // PageDown moves by more than the single line that Down does.
        QTest::keyClick(&view, Qt::Key_PageDown);
        QVERIFY(view.visibleLines().first() != QStringLiteral("line 1"));
        QTest::keyClick(&view, Qt::Key_End);
        QVERIFY(view.isAtEnd());
        QCOMPARE(view.visibleLines().last(), QStringLiteral("new 3"));
    }

    void wheelScrollsByLines() {
        LogView view;
        view.resize(400, 200);
        view.show();
        const LogLines lines = numbered(100);
        view.showLog(&lines);
        const QString firstAtEnd = view.visibleLines().first();
        // An angle delta of (0, 120) is one wheel notch away from the user, that is, upward. It
        // goes to the viewport, where a scroll area receives wheel events.
        QWheelEvent up(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &up);
        QVERIFY(!view.isAtEnd());
        QVERIFY(view.visibleLines().first() != firstAtEnd);
    }

    void longLinesWrapAtTheWidth() {
        LogView view;
        view.resize(200, 300);
        view.show();
        // At 200 pixels wide, the 2000 characters wrap into more rows than fit beneath "short".
        const LogLines lines = {"short", std::string(2000, 'w'), "last"};
        view.showLog(&lines);
        // The long line takes many rows; at the end, its tail and "last" are in view.
        QCOMPARE(view.visibleLines().last(), QStringLiteral("last"));
        QTest::keyClick(&view, Qt::Key_Home);
        QCOMPARE(view.visibleLines().first(), QStringLiteral("short"));
        // The wrapped line counts once in visibleLines even though it fills every remaining row.
        QCOMPARE(view.visibleLines().size(), 2); // the wrapped line fills the rest
    }

    void noticesFollowTheLogAndGoOnShowLog() {
        LogView view;
        view.resize(400, 200);
        view.show();
        const LogLines lines = {"a", "b"};
        view.showLog(&lines);
        // A notice is shown after the log lines but is not part of the caller's vector. That is
        // why the next showLog drops it.
        view.appendNotice("Not connected");
        QCOMPARE(view.visibleLines(), (QStringList{"a", "b", "Not connected"}));
        view.showLog(&lines);
        QCOMPARE(view.visibleLines(), (QStringList{"a", "b"}));
        view.clearLog();
        QVERIFY(view.visibleLines().isEmpty());
    }

    void accessibleTextIsTheShownLines() {
        LogView view;
        view.resize(400, 200);
        view.show();
        const LogLines lines = {"[12:00:00] hello", "[12:00:01] there"};
        view.showLog(&lines);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Chat log"));
        // The accessible value is the shown lines joined by '\n'. That gives 16 + 1 + 16 = 33
        // characters, the count checked below.
        QCOMPARE(iface->text(QAccessible::Value),
                 QStringLiteral("[12:00:00] hello\n[12:00:01] there"));
        QVERIFY(iface->state().readOnly);
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 33);
        QCOMPARE(text->text(0, 16), QStringLiteral("[12:00:00] hello"));
    }

    // Lines from an earlier run are drawn in the disabled text colour and read as any other;
    // the count follows lines leaving the front and goes with another log.
    void earlierLinesAreGreyedButRead() {
        LogView view;
        view.resize(400, 200);
        // Fixed colours make the pixel thresholds independent of the platform style: disabled text
        // is gray 160, and normal text is black on white.
        QPalette colours = view.palette();
        colours.setColor(QPalette::Active, QPalette::Text, Qt::black);
        colours.setColor(QPalette::Inactive, QPalette::Text, Qt::black);
        colours.setColor(QPalette::Disabled, QPalette::Text, QColor(160, 160, 160));
        colours.setColor(QPalette::Base, Qt::white);
        view.setPalette(colours);
        view.show();
        // The widget must be exposed before grab() gives real rendered pixels.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const LogLines lines = {"[11:00:00] MMMMMMMM", "** ---- separator ----",
                                "[12:00:00] MMMMMMMM"};
        view.showLog(&lines);
        view.setEarlierLineCount(1);

        // The darkest pixel of each row: grey text never gets darker than its colour.
        const QImage image = view.viewport()->grab().toImage();
        // Each log line is taken to fill one font-height band. Row 0 is the earlier line and row 2
        // the current one; the separator row is not checked.
        const int rowHeight = view.fontMetrics().height();
        const auto darkest = [&](int row) {
            int value = 255;
            for (int y = row * rowHeight; y < (row + 1) * rowHeight && y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    value = std::min(value, qGray(image.pixel(x, y)));
            return value;
        };
        QVERIFY2(darkest(0) >= 150, qPrintable(QString::number(darkest(0))));
        QVERIFY2(darkest(2) < 100, qPrintable(QString::number(darkest(2))));

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(iface->text(QAccessible::Value).startsWith("[11:00:00] MMMMMMMM\n"));

        // Removing one line from the front takes the earlier count from 1 to 0, and a different
        // log resets it to 0 whatever it was.
        view.linesRemovedFromFront(1);
        QCOMPARE(view.earlierLineCount(), std::size_t{0});
        view.setEarlierLineCount(2);
        const LogLines other = numbered(3);
        view.showLog(&other);
        QCOMPARE(view.earlierLineCount(), std::size_t{0});
    }

    void copyPutsTheShownLinesOnTheClipboard() {
        LogView view;
        view.resize(400, 200);
        view.show();
        const LogLines lines = {"one", "two"};
        view.showLog(&lines);
        // The standard Copy shortcut copies the shown lines joined by '\n', as in the accessible
        // value.
        QTest::keySequence(&view, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("one\ntwo"));
    }

    void nickListSortsWithoutRegardToCase() {
        QListView list;
        NickListModel users;
        for (const char* nick : {"bob", "Alice", "carol", "alan"})
            users.addUser(nick);
        // A playing user is shown with " (playing)" appended. Order ignores case, which puts
        // "alan" before "Alice".
        users.setUserPlaying("alan", true);
        showNickListModel(list, &users);
        QCOMPARE(texts(list), (QStringList{"alan (playing)", "Alice", "bob", "carol"}));
        users.addUser("Bert"); // stays sorted
        QCOMPARE(texts(list), (QStringList{"alan (playing)", "Alice", "Bert", "bob", "carol"}));
        NickListModel other;
        // The list is given the model itself, so changes to the new model show with no further
        // call, and nullptr leaves the list empty.
        showNickListModel(list, &other); // switched without copying
        QVERIFY(texts(list).isEmpty());
        QCOMPARE(list.model(), &other);
        showNickListModel(list, nullptr);
        QVERIFY(texts(list).isEmpty());
    }

    void adapterDrivesTheWidgetsAndOnlyUserSelectionCallsBack() {
        ChannelTabRow tabs;
        LogView log;
        QListView nicks;
        log.resize(400, 200);
        log.show();
        // The adapter is built over the three widgets it drives; the check that follows shows it
        // turns on uniform item sizes for the nick list.
        ChannelWidgetsView view(&tabs, &log, &nicks);
        QVERIFY(nicks.uniformItemSizes());
        LogFiles files{QString()};
        // An empty log directory path and a clock that always returns "12:00:00" make the log
        // lines predictable.
        ChatChannels channels(view, files, [] { return std::string("12:00:00"); });
        view.hookTabSelection(channels);
        // The channels start with one tab, channel 0, already current.
        QCOMPARE(tabs.count(), 1);
        QCOMPARE(tabs.currentIndex(), 0);

        channels.addChannel(1);
        // Messages carry the channel id first: "1 R&D" names channel 1, and the tab caption is
        // only the name.
        channels.setChannelName("1 R&D");
        QCOMPARE(view.tabCaption(1), std::string("R&D"));
        // Adding channel 1 makes its tab current from code, and the channels object agrees.
        QCOMPARE(tabs.currentIndex(), 1);
        QCOMPARE(channels.currentChannelId(), 1);
        channels.addUserToChannel("1 bob");
        channels.addUserToChannel("1 Alice");
        channels.addUserToChannel("1 carol");
        QCOMPARE(texts(nicks), (QStringList{"Alice", "bob", "carol"}));
        QCOMPARE(nicks.sizeHintForRow(0), 13);
        channels.addToLog("1 in R&D");
        // addToLog prefixes the clock's time in brackets.
        QCOMPARE(log.visibleLines().last(), QStringLiteral("[12:00:00] in R&D"));

        // Clicking a tab's button goes through the same path as a user click. Through
        // hookTabSelection, that is what switches the current channel.
        const auto tabButton = [&](int i) { return tabs.findChildren<QAbstractButton*>().at(i); };
        tabButton(0)->click(); // as the user does
        QCOMPARE(channels.currentChannelId(), 0);
        QVERIFY(texts(nicks).isEmpty());
        QVERIFY(!log.visibleLines().contains(QStringLiteral("[12:00:00] in R&D")));

        tabButton(1)->click();
        QCOMPARE(channels.currentChannelId(), 1);
        QVERIFY(channels.removeChannel(1));
        // Removing the current channel leaves one tab and falls back to channel 0.
        QCOMPARE(tabs.count(), 1);
        QCOMPARE(channels.currentChannelId(), 0);
    }
};

} // namespace korvex

QTEST_MAIN(korvex::LogViewTest)
#include "logview_test.moc"
