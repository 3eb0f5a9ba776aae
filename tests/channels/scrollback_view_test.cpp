// The log display while the oldest lines of the shown channel leave memory, offscreen.

#include "channels/channels.h"
#include "channels/logfiles.h"
#include "channels/ui/channeltabrow.h"
#include "channels/ui/channelwidgetsview.h"
#include "channels/ui/logview.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <string>

namespace korvex {

namespace {

std::string fixedTime() {
    return "12:00:00";
}

// How the log shows "line i" once stamped by fixedTime.
QString shownLine(int i) {
    return QStringLiteral("[12:00:00] line %1").arg(i);
}

} // namespace

// Real widgets: a log view, tab row and nick list behind ChannelWidgetsView. QtTest calls init
// before each test function and cleanup after it, so each test starts with exactly 100 lines in a
// full 100-line log.
class ScrollbackViewTest final : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_tabs = std::make_unique<ChannelTabRow>();
        m_log = std::make_unique<LogView>();
        m_nicks = std::make_unique<QListView>();
        // Shown at 400×200, so only part of the 100 lines is visible and the scroll bar has a
        // range.
        m_log->resize(400, 200);
        m_log->show();
        m_view = std::make_unique<ChannelWidgetsView>(m_tabs.get(), m_log.get(), m_nicks.get());
        m_channels = std::make_unique<ChatChannels>(*m_view, m_files, fixedTime);
        m_channels->setScrollbackLimits({100, std::size_t{1} << 30});
        // m_next is also the number of the next line say() sends.
        for (m_next = 0; m_next < 100; ++m_next)
            say();
        // Lets the view lay out before the tests read positions.
        QCoreApplication::processEvents();
    }
    void cleanup() {
        // The channels go first, then the view they were built on, then the widgets that view was
        // given.
        m_channels.reset();
        m_view.reset();
        m_log.reset();
        m_nicks.reset();
        m_tabs.reset();
    }

    void linesBeingReadStayInViewWhenOlderOnesLeave() {
        QScrollBar* bar = m_log->verticalScrollBar();
        bar->setValue(50);
        QCOMPARE(m_log->visibleLines().first(), shownLine(50));
        QVERIFY(!m_log->isAtEnd());
        // The log is already at its limit, so these lines push old ones out at the front.
        for (int i = 0; i < 30; ++i, ++m_next)
            say();
        QCoreApplication::processEvents();
        const LogLines& log = m_channels->list().findById(0)->log;
        QVERIFY(log.droppedCount() > 0); // lines did leave
        QCOMPARE(QString::fromStdString(log.front()),
                 shownLine(static_cast<int>(log.droppedCount())));
        QCOMPARE(m_log->visibleLines().first(), shownLine(50));
        QVERIFY(!m_log->isAtEnd());
    }

    void theEndStaysInViewAtTheEnd() {
        QVERIFY(m_log->isAtEnd());
        for (int i = 0; i < 250; ++i, ++m_next)
            say();
        QCoreApplication::processEvents();
        const LogLines& log = m_channels->list().findById(0)->log;
        QCOMPARE(log.droppedCount() + log.size(), static_cast<std::uint64_t>(m_next));
        // 105 is the limit plus one sixteenth (100 / 16 = 6 in integer division).
        QVERIFY(log.size() <= 105);
        QCOMPARE(m_log->visibleLines().last(), shownLine(m_next - 1));
        QVERIFY(m_log->isAtEnd());
    }

    void linesThatLeftWhileReadingScrollToTheFirstKept() {
        // Near the top: the 60 lines added push out more lines than lie above this point, so the
        // line being read leaves memory.
        m_log->verticalScrollBar()->setValue(2);
        for (int i = 0; i < 60; ++i, ++m_next)
            say();
        QCoreApplication::processEvents();
        const LogLines& log = m_channels->list().findById(0)->log;
        // The view then shows the oldest line still kept at its top.
        QCOMPARE(m_log->visibleLines().first(), QString::fromStdString(log.front()));
    }

private:
    // Channel 0 is the channel shown in these tests.
    void say() { m_channels->addToLogFormatted(0, "line " + std::to_string(m_next)); }

    std::unique_ptr<ChannelTabRow> m_tabs;
    std::unique_ptr<LogView> m_log;
    std::unique_ptr<QListView> m_nicks;
    std::unique_ptr<ChannelWidgetsView> m_view;
    LogFiles m_files{QString()};
    std::unique_ptr<ChatChannels> m_channels;
    int m_next = 0;
};

} // namespace korvex

QTEST_MAIN(korvex::ScrollbackViewTest)
#include "scrollback_view_test.moc"
