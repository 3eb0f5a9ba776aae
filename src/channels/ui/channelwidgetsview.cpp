/*
 * Puts the ChannelView calls onto a ChannelTabRow, a LogView and a QListView. Each widget is held
 * by a QPointer, so it may be missing or already destroyed; calls then do nothing or return 0, -1
 * or an empty result. Tab calls check the index before forwarding, and they convert between
 * std::string bytes and QString as Latin-1, so a caption set here comes back byte for byte. User
 * selection (selectTabByUser, stepTabByUser) sets the row's current index and then emits
 * tabSelectedByUser itself, which reaches the same showSelectedChannel hook as a click. Log and
 * nick list calls pass straight through.
 */
#include "channels/ui/channelwidgetsview.h"

#include "channels/channels.h"
#include "channels/nicklistmodel.h"
#include "channels/ui/channeltabrow.h"
#include "channels/ui/latin1text.h"
#include "channels/ui/logview.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <algorithm>
#include <memory>

namespace korvex {

namespace {

// Every nick row gets this height whatever the font, so no row is measured on its own.
constexpr int kNickRowHeight = 13;

// Rows of one fixed height: with uniform item sizes the list then never measures its rows.
class FixedRowDelegate final : public QStyledItemDelegate {
public:
    FixedRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}
    // Keeps the base delegate's width and replaces only the height: a hint of 80x17 becomes 80x13.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
    }

private:
    int m_height;
};

} // namespace

void showNickListModel(QListView& list, NickListModel* users) {
    // Returning early leaves the list, its selection and its selection model as they are; the
    // deletion below runs only when the model changes.
    if (list.model() == users)
        return;
    // setModel makes a new selection model and leaves the old one to its caller.
    const std::unique_ptr<QItemSelectionModel> previous(list.selectionModel());
    // The list does not own users; it must outlive its time in the list.
    list.setModel(users);
}

ChannelWidgetsView::ChannelWidgetsView(ChannelTabRow* tabs, LogView* log, QListView* nicks)
    : m_tabs(tabs), m_log(log), m_nicks(nicks) {
    // The nick list is optional; without one nothing is set up.
    if (m_nicks) {
        // Uniform sizes let the view take one row's size for all of them, and the fixed-height
        // delegate makes that hold.
        m_nicks->setUniformItemSizes(true);
        m_nicks->setItemDelegate(new FixedRowDelegate(kNickRowHeight, m_nicks)); // list owns it
    }
}

ChannelWidgetsView::~ChannelWidgetsView() {
    // Ends the hook so a later user selection cannot reach the ChatChannels; this does nothing
    // when the hook was never made.
    QObject::disconnect(m_tabHook);
}

void ChannelWidgetsView::hookTabSelection(ChatChannels& channels) {
    // Any earlier hook is dropped first, so one selection never runs showSelectedChannel twice or
    // on an earlier ChatChannels.
    QObject::disconnect(m_tabHook);
    if (!m_tabs)
        return;
    // The lambda keeps a reference to channels, so channels must outlive the hook. Using m_tabs as
    // the context also ends the connection when the row goes. The index is ignored.
    m_tabHook = QObject::connect(m_tabs, &ChannelTabRow::tabSelectedByUser, m_tabs,
                                 [&channels](int) { channels.showSelectedChannel(); });
}

void ChannelWidgetsView::selectTabByUser(int index) {
    if (!m_tabs || index < 0 || index >= m_tabs->count())
        return;
    // The index is set before the signal, so handlers that read selectedTab already see the new
    // tab.
    m_tabs->setCurrentIndex(index);
    emit m_tabs->tabSelectedByUser(index); // whoever follows the user's clicks follows this too
}

void ChannelWidgetsView::stepTabByUser(int step) {
    const int count = tabCount();
    if (count == 0)
        return;
    // With no tab selected (-1), stepping counts from tab 0.
    const int current = std::max(selectedTab(), 0);
    // The double modulo keeps negative steps in range. With count 5, current 0 and step -1: (-1 %
    // 5 + 5) % 5 = 4, the last tab. With current 4 and step +1 it gives 0.
    selectTabByUser(((current + step) % count + count) % count);
}

int ChannelWidgetsView::tabCount() const {
    return m_tabs ? m_tabs->count() : 0;
}

std::string ChannelWidgetsView::tabCaption(int index) const {
    if (!m_tabs || index < 0 || index >= m_tabs->count())
        return {};
    // Encodes back to the bytes that latin1Text decoded, so a caption added here comes back
    // unchanged.
    return m_tabs->caption(index).toLatin1().toStdString();
}

bool ChannelWidgetsView::tabCaptionIs(int index, std::string_view caption) const {
    // A missing row or an out-of-range index compares as an empty caption.
    if (!m_tabs || index < 0 || index >= m_tabs->count())
        return caption.empty();
    // Captions are Latin-1 text: equal as Latin-1 exactly when their bytes are equal.
    const QString shown = m_tabs->caption(index);
    // Each Latin-1 byte is one QChar, so equal lengths are needed anyway; the size test rejects
    // cheaply, and no std::string is built as in tabCaption.
    return shown.size() == static_cast<qsizetype>(caption.size()) &&
           shown == QLatin1StringView(caption.data(), static_cast<qsizetype>(caption.size()));
}

void ChannelWidgetsView::addTab(const std::string& caption) {
    if (!m_tabs)
        return;
    m_tabs->addTab(latin1Text(caption));
}

void ChannelWidgetsView::setTabCaption(int index, const std::string& caption) {
    if (!m_tabs || index < 0 || index >= m_tabs->count())
        return;
    m_tabs->setCaption(index, latin1Text(caption));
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
    if (!m_log)
        return;
    // The old unread marker is cleared before the switch, so it never lands on the new log's
    // lines; markFirstUnreadLine sets a new one afterwards.
    m_log->setFirstUnreadLine(LogView::kNoLine);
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

void ChannelWidgetsView::logLinesDropped(std::size_t count) {
    if (!m_log)
        return;
    // The view keeps the lines being read, the selection and the find match in place.
    m_log->linesRemovedFromFront(count);
}

void ChannelWidgetsView::appendNotice(const std::string& text) {
    if (m_log)
        m_log->appendNotice(text);
}

void ChannelWidgetsView::showNickList(NickListModel* users) {
    if (m_nicks)
        showNickListModel(*m_nicks, users);
}

void ChannelWidgetsView::setTabMarks(int index, const ChannelMarks& marks) {
    // The index is not checked here; it reaches the row as given.
    if (m_tabs)
        m_tabs->setMarks(index, marks);
}

void ChannelWidgetsView::setTabLeavable(int index, bool leavable) {
    if (m_tabs)
        m_tabs->setLeavable(index, leavable);
}

// With 10 lines (notices included), index 9 marks the last line, and 10 or more clears the marker.
void ChannelWidgetsView::markFirstUnreadLine(std::size_t index) {
    // A mark at the end would land on the next line to arrive, which the user sees come in.
    if (m_log)
        m_log->setFirstUnreadLine(index < m_log->lineCount() ? index : LogView::kNoLine);
}

void ChannelWidgetsView::markEarlierLines(std::size_t count) {
    if (m_log)
        m_log->setEarlierLineCount(count);
}

void ChannelWidgetsView::setLineHighlight(const LineHighlight& highlight) {
    if (m_log)
        m_log->setLineHighlight(highlight);
}

} // namespace korvex
