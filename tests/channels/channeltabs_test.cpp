// The channel tab row and the log's reading marks as a player and a screen reader meet them.

#include "channels/channelmarks.h"
#include "channels/ui/channeltabrow.h"
#include "channels/ui/logview.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <memory>

namespace korvex {

namespace {

ChannelMarks marksOf(int unread, int mentions) {
    ChannelMarks marks;
    for (int i = 0; i < unread; ++i)
        marks.lineArrived(i < mentions);
    return marks;
}

// A window with an input line above the tab row, as in the main window.
struct RowWindow {
    QWidget window;
    QLineEdit* input;
    ChannelTabRow* row;

    explicit RowWindow(int width = 600) {
        auto* layout = new QVBoxLayout(&window);
        input = new QLineEdit(&window);
        row = new ChannelTabRow(&window);
        layout->addWidget(input);
        layout->addWidget(row);
        layout->addStretch(1);
        window.resize(width, 300);
    }
    bool showActive() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    // Where a tab is, in the scroll area's viewport.
    QRect tabInViewport(int index) const {
        const QWidget* tab = row->tabButton(index)->parentWidget();
        QWidget* viewport = row->scrollArea()->viewport();
        return {tab->mapTo(viewport, QPoint(0, 0)), tab->size()};
    }
    bool tabInView(int index) const {
        return row->scrollArea()->viewport()->rect().contains(tabInViewport(index));
    }
};

// The tooltip a pause of the mouse over the widget shows.
QString shownToolTip(QWidget* widget) {
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &help);
    return QToolTip::text();
}

QString longName(int length) {
    QString name = QStringLiteral("#");
    while (name.size() < length)
        name += QLatin1Char(static_cast<char>('a' + name.size() % 26));
    return name;
}

} // namespace

class ChannelTabsTest final : public QObject {
    Q_OBJECT

private slots:
    void longCaptionsElideAndKeepTheirNameForTooltipAndScreenReaders() {
        RowWindow w(600);
        QVERIFY(w.showActive());
        w.row->addTab(QStringLiteral("#Korvex"));
        const QString name = longName(500);
        w.row->addTab(name);
        QTest::qWait(0);
        QApplication::processEvents();

        QAbstractButton* tab = w.row->tabButton(1);
        QCOMPARE(w.row->caption(1), name);
        QVERIFY2(tab->width() < 400, qPrintable(QString::number(tab->width())));
        QVERIFY(tab->text().size() < 60);
        QVERIFY(tab->text().endsWith(QChar(0x2026)));
        QVERIFY(shownToolTip(tab).contains(name));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tab);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::PageTab);
        QCOMPARE(iface->text(QAccessible::Name), name);

        // Nothing in the row asks for more width than a narrow window has.
        QVERIFY(w.row->minimumSizeHint().width() < 300);
        QCOMPARE(w.window.width(), 600);
        w.window.resize(250, 300);
        QTRY_COMPARE(w.window.width(), 250);
    }

    void captionsWithMarkupAndAmpersandsShowAsTyped() {
        RowWindow w;
        QVERIFY(w.showActive());
        w.row->addTab(QStringLiteral("<b>R&D</b>"));
        QApplication::processEvents();
        QCOMPARE(w.row->tabButton(0)->text(), QStringLiteral("<b>R&&D</b>"));
        QVERIFY(shownToolTip(w.row->tabButton(0)).contains(QStringLiteral("&lt;b&gt;R&amp;D")));
    }

    void fiftyTabsScrollInABoundedHeight() {
        RowWindow w(500);
        QVERIFY(w.showActive());
        w.row->addTab(QStringLiteral("#Korvex"));
        QApplication::processEvents();
        const int oneRow = w.row->height();
        for (int i = 1; i < 50; ++i)
            w.row->addTab(QStringLiteral("#channel-%1").arg(i));
        QApplication::processEvents();
        QTRY_VERIFY(w.row->height() > 2 * oneRow);
        QVERIFY2(w.row->height() <= ChannelTabRow::kVisibleRows * (oneRow + 2),
                 qPrintable(QString::number(w.row->height())));
        QVERIFY(w.row->scrollArea()->verticalScrollBar()->maximum() > 0);
        QVERIFY(w.tabInView(0));
        QVERIFY(!w.tabInView(49));
    }

    void everyTabIsReachableByTheRowsKeys() {
        RowWindow w(500);
        QVERIFY(w.showActive());
        for (int i = 0; i < 50; ++i)
            w.row->addTab(QStringLiteral("#channel-%1").arg(i));
        QApplication::processEvents();
        QSignalSpy chosen(w.row, &ChannelTabRow::tabSelectedByUser);

        // One focus stop: Tab from the input line lands on the selected tab.
        w.input->setFocus();
        QTest::keyClick(w.input, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.row->tabButton(0));
        for (int i = 1; i < 50; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            QCOMPARE(w.row->currentIndex(), i);
            QCOMPARE(QApplication::focusWidget(), w.row->tabButton(i));
            QTRY_VERIFY2(w.tabInView(i), qPrintable(QString::number(i)));
        }
        QCOMPARE(chosen.count(), 49);
        QCOMPARE(chosen.last().at(0).toInt(), 49);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right); // wraps
        QCOMPARE(w.row->currentIndex(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(w.row->currentIndex(), 49);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QCOMPARE(w.row->currentIndex(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(w.row->currentIndex(), 49);
        QTRY_VERIFY(w.tabInView(49));
        // Only the selected tab is a focus stop.
        QCOMPARE(w.row->tabButton(49)->focusPolicy(), Qt::TabFocus);
        QCOMPARE(w.row->tabButton(3)->focusPolicy(), Qt::NoFocus);
    }

    void ctrlTabStepsThroughTabsFromAnywhereInTheWindow() {
        RowWindow w(500);
        QVERIFY(w.showActive());
        for (int i = 0; i < 50; ++i)
            w.row->addTab(QStringLiteral("#channel-%1").arg(i));
        w.input->setFocus();
        QSignalSpy chosen(w.row, &ChannelTabRow::tabSelectedByUser);
        for (int i = 1; i < 50; ++i) {
            QTest::keyClick(w.input, Qt::Key_Tab, Qt::ControlModifier);
            QCOMPARE(w.row->currentIndex(), i);
        }
        QTRY_VERIFY(w.tabInView(49));
        QTest::keyClick(w.input, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w.row->currentIndex(), 0);
        QTest::keyClick(w.input, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.row->currentIndex(), 49);
        QCOMPARE(chosen.count(), 51);
        QCOMPARE(QApplication::focusWidget(), w.input); // the keys leave the focus in place
    }

    void everyTabIsReachableByMouse() {
        RowWindow w(500);
        QVERIFY(w.showActive());
        for (int i = 0; i < 50; ++i)
            w.row->addTab(QStringLiteral("#channel-%1").arg(i));
        QApplication::processEvents();
        QSignalSpy chosen(w.row, &ChannelTabRow::tabSelectedByUser);

        // Scrolling the row brings the last tab into view, where a click selects it.
        QScrollBar* bar = w.row->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(w.tabInView(49));
        QWidget* viewport = w.row->scrollArea()->viewport();
        const QPoint centre = w.tabInViewport(49).center();
        QWidget* hit = viewport->childAt(centre);
        QCOMPARE(hit, w.row->tabButton(49));
        QTest::mouseClick(hit, Qt::LeftButton);
        QCOMPARE(w.row->currentIndex(), 49);
        QCOMPARE(chosen.count(), 1);

        // The "all channels" menu lists every tab, marks included, and a choice shows it.
        w.row->setMarks(20, marksOf(3, 1));
        QToolButton* menuButton = w.row->channelMenuButton();
        QCOMPARE(menuButton->accessibleName(), QStringLiteral("All channels"));
        QMenu* menu = menuButton->menu();
        QVERIFY(menu);
        emit menu->aboutToShow();
        const QList<QAction*> entries = menu->actions();
        QCOMPARE(entries.size(), 50);
        QCOMPARE(entries.at(20)->text(), QStringLiteral("#channel-20 (3, 1@)"));
        QVERIFY(entries.at(49)->isChecked());
        entries.at(2)->trigger();
        QCOMPARE(w.row->currentIndex(), 2);
        QCOMPARE(chosen.count(), 2);
        QTRY_VERIFY(w.tabInView(2));
    }

    void marksShowOnTheTabAndTellScreenReaders() {
        RowWindow w;
        QVERIFY(w.showActive());
        w.row->addTab(QStringLiteral("#Korvex"));
        w.row->addTab(QStringLiteral("#Lobby"));
        w.row->addTab(QStringLiteral("#Clan"));
        QApplication::processEvents();
        QAbstractButton* lobby = w.row->tabButton(1);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(lobby);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Description), QString());
        const QColor plain = lobby->palette().color(QPalette::ButtonText);

        w.row->setMarks(1, marksOf(3, 0));
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("3 unread"));
        QTRY_COMPARE(lobby->text(), QStringLiteral("#Lobby (3)"));
        QVERIFY(lobby->font().bold());
        QCOMPARE(lobby->palette().color(QPalette::ButtonText), plain);

        w.row->setMarks(1, marksOf(3, 1));
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("3 unread, 1 mention"));
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("#Lobby"));
        QTRY_COMPARE(lobby->text(), QStringLiteral("#Lobby (3, 1@)"));
        QVERIFY(lobby->palette().color(QPalette::ButtonText) != plain);
        QVERIFY(shownToolTip(lobby).contains(QStringLiteral("3 unread, 1 mention")));
        QCOMPARE(w.row->marks(1), marksOf(3, 1));
        QVERIFY(!w.row->tabButton(2)->font().bold());

        // A flood changes the look once it settles, and marks follow their tab.
        for (int i = 1; i <= 5000; ++i)
            w.row->setMarks(2, marksOf(i % 7 + 1, 0));
        w.row->removeTab(0);
        QTRY_COMPARE(w.row->tabButton(1)->text(), QStringLiteral("#Clan (3)"));
        QCOMPARE(w.row->marks(0), marksOf(3, 1));

        w.row->setMarks(0, ChannelMarks());
        QCOMPARE(QAccessible::queryAccessibleInterface(w.row->tabButton(0))
                     ->text(QAccessible::Description),
                 QString());
        QTRY_COMPARE(w.row->tabButton(0)->text(), QStringLiteral("#Lobby"));
        QVERIFY(!w.row->tabButton(0)->font().bold());
    }

    void aTabIsLeftByItsCloseControlOrItsMenu() {
        RowWindow w;
        QVERIFY(w.showActive());
        w.row->addTab(QStringLiteral("#Korvex"));
        w.row->setLeavable(0, false);
        w.row->addTab(QStringLiteral("#Lobby"));
        w.row->addTab(QStringLiteral("#Clan"));
        QApplication::processEvents();
        QSignalSpy leave(w.row, &ChannelTabRow::leaveRequested);
        QSignalSpy chosen(w.row, &ChannelTabRow::tabSelectedByUser);

        QCOMPARE(w.row->leaveControl(0), nullptr);
        QWidget* close = w.row->leaveControl(2);
        QVERIFY(close);
        QTRY_VERIFY(close->isVisible());
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(leave.count(), 1);
        QCOMPARE(leave.last().at(0).toInt(), 2);
        QCOMPARE(chosen.count(), 0); // leaving does not select
        QAccessibleInterface* closeIface = QAccessible::queryAccessibleInterface(close);
        QVERIFY(closeIface);
        QCOMPARE(closeIface->role(), QAccessible::Button);
        QCOMPARE(closeIface->text(QAccessible::Name), QStringLiteral("Leave channel #Clan"));
        closeIface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(leave.count(), 2);

        // The context menu key on a tab offers "Leave channel".
        QWidget* lobby = w.row->tabButton(1);
        QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                lobby->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(lobby, &byKey);
        auto* menu = w.row->findChild<QMenu*>(QStringLiteral("ChannelTabMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QAction* action = menu->findChild<QAction*>(QStringLiteral("LeaveChannelAction"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("&Leave channel"));
        action->trigger();
        QCOMPARE(leave.count(), 3);
        QCOMPARE(leave.last().at(0).toInt(), 1);
        menu->close();

        // Not for the system channel.
        QTest::qWait(0);
        QApplication::processEvents(QEventLoop::AllEvents);
        QContextMenuEvent onSystem(QContextMenuEvent::Mouse, QPoint(2, 2),
                                   w.row->tabButton(0)->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w.row->tabButton(0), &onSystem);
        QApplication::processEvents();
        for (const QMenu* m : w.row->findChildren<QMenu*>(QStringLiteral("ChannelTabMenu")))
            QVERIFY(!m->isVisible());
        QCOMPARE(leave.count(), 3);
    }

    void logHighlightsMentionsAndDrawsTheSeparator() {
        LogView view;
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const LogLines lines = {"[12:00:00] <ann> hi", "[12:00:00] <ann> bob, look",
                                "[12:00:00] <ann> so", "[12:00:00] <ann> new one",
                                "[12:00:00] <ann> newer"};
        view.showLog(&lines);
        view.setLineHighlight(
            [&lines](std::size_t index) { return lines[index].find("bob") != std::string::npos; });
        view.setFirstUnreadLine(3);
        QCOMPARE(view.firstUnreadLine(), std::size_t{3});
        QVERIFY(view.isHighlighted(1));
        QVERIFY(!view.isHighlighted(0));
        QVERIFY(!view.isHighlighted(99));
        QApplication::processEvents();

        const QImage shot = view.viewport()->grab().toImage();
        const int lineHeight = QFontMetrics(view.font()).lineSpacing();
        const int top = 2; // the view's margin
        const QColor base = view.palette().color(QPalette::Base);
        const QColor mark = view.palette().color(QPalette::Highlight);
        const auto at = [&](int line, int dy) {
            return shot.pixelColor(1, top + line * lineHeight + dy);
        };
        QCOMPARE(at(0, lineHeight / 2), base);
        QVERIFY(at(1, lineHeight / 2) != base); // the mention's row is washed
        QCOMPARE(at(2, lineHeight / 2), base);
        QCOMPARE(at(3, 0), mark); // the rule above the first unread line
        QCOMPARE(at(4, lineHeight / 2), base);

        view.setFirstUnreadLine(LogView::kNoLine);
        view.setLineHighlight({});
        QApplication::processEvents();
        const QImage plain = view.viewport()->grab().toImage();
        QCOMPARE(plain.pixelColor(1, top + 3 * lineHeight), base);
        QCOMPARE(plain.pixelColor(1, top + lineHeight + lineHeight / 2), base);
    }
};

} // namespace korvex

QTEST_MAIN(korvex::ChannelTabsTest)
#include "channeltabs_test.moc"
