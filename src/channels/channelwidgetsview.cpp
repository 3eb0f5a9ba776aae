/*
 * Adapts ChannelView to real widgets: a ChannelTabRow, a LogView and a QListWidget, each held by
 * QPointer, so a destroyed widget turns its calls into no-ops or neutral answers (0 tabs, -1
 * selection, empty caption). Tab calls check the index against the row's count before forwarding
 * it. Text crosses in both directions as Latin-1, byte for byte. hookTabSelection ties the row's
 * user selection to ChatChannels::showSelectedChannel, and the destructor undoes that link.
 */
#include "channels/channelwidgetsview.h"

#include "channels/channels.h"
#include "channels/channeltabrow.h"
#include "channels/logview.h"

#include <QListWidget>

#include <memory>

namespace korvex {

namespace {

// Captions and nicks are ANSI bytes.
QString toQString(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

bool NickListItem::operator<(const QListWidgetItem& other) const {
    const QString a = text();
    const QString b = other.text();
    const int folded = a.compare(b, Qt::CaseInsensitive);
    // The case-insensitive order decides first; only names equal apart from case, like "Bob" and
    // "bob", fall back to the case-sensitive compare, which puts "Bob" first.
    return folded != 0 ? folded < 0 : a < b;
}

void fillNickList(QListWidget& list, const std::vector<std::string>& items) {
    list.setUpdatesEnabled(false);
    list.setSortingEnabled(false); // one sort at the end instead of one per item
    list.clear();
    for (const std::string& item : items)
        list.addItem(std::make_unique<NickListItem>(toQString(item)).release()); // list owns it
    list.sortItems(Qt::AscendingOrder);
    list.setSortingEnabled(true); // later items are inserted in order
    list.setUpdatesEnabled(true);
}

ChannelWidgetsView::ChannelWidgetsView(ChannelTabRow* tabs, LogView* log, QListWidget* nicks)
    : m_tabs(tabs), m_log(log), m_nicks(nicks) {
    // Sorting is on from the start, so items inserted later are kept in sorted order.
    if (m_nicks)
        m_nicks->setSortingEnabled(true);
}

ChannelWidgetsView::~ChannelWidgetsView() {
    QObject::disconnect(m_tabHook);
}

void ChannelWidgetsView::hookTabSelection(ChatChannels& channels) {
    // Dropping the earlier link first means a second call never runs showSelectedChannel twice for
    // one selection.
    QObject::disconnect(m_tabHook);
    if (!m_tabs)
        return;
    // The lambda holds channels by reference and ignores the index; with the tab row as context
    // object, the link also ends when the row is destroyed.
    m_tabHook = QObject::connect(m_tabs, &ChannelTabRow::tabSelectedByUser, m_tabs,
                                 [&channels](int) { channels.showSelectedChannel(); });
}

int ChannelWidgetsView::tabCount() const {
    return m_tabs ? m_tabs->count() : 0;
}

std::string ChannelWidgetsView::tabCaption(int index) const {
    if (!m_tabs || index < 0 || index >= m_tabs->count())
        return {};
    return m_tabs->caption(index).toLatin1().toStdString();
}

void ChannelWidgetsView::addTab(const std::string& caption) {
    if (!m_tabs)
        return;
    m_tabs->addTab(toQString(caption));
}

void ChannelWidgetsView::setTabCaption(int index, const std::string& caption) {
    if (!m_tabs || index < 0 || index >= m_tabs->count())
        return;
    m_tabs->setCaption(index, toQString(caption));
}

void ChannelWidgetsView::removeTab(int index) {
    if (!m_tabs || index < 0 || index >= m_tabs->count())
        return;
    m_tabs->removeTab(index);
}

int ChannelWidgetsView::selectedTab() const {
    return m_tabs ? m_tabs->currentIndex() : -1;
}

void ChannelWidgetsView::selectTab(int index) {
    if (!m_tabs || index < 0 || index >= m_tabs->count())
        return;
    m_tabs->setCurrentIndex(index);
}

void ChannelWidgetsView::showLog(const LogLines* lines) {
    if (m_log)
        m_log->showLog(lines);
}

void ChannelWidgetsView::clearLog() {
    if (m_log)
        m_log->clearLog();
}

void ChannelWidgetsView::logLineAppended() {
    if (m_log)
        m_log->logLineAppended();
}

void ChannelWidgetsView::appendNotice(const std::string& text) {
    if (m_log)
        m_log->appendNotice(text);
}

void ChannelWidgetsView::setNickList(const std::vector<std::string>& items) {
    if (m_nicks)
        fillNickList(*m_nicks, items);
}

} // namespace korvex
