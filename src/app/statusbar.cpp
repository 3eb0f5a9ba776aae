/*
 * Builds the status bar's six panels as StatusPanel labels from a table of looks and keeps them in
 * m_panels, indexed by the Panel enum. Each typed setter goes through setPanelText, which casts
 * the slot back to StatusPanel so that the text and tooltip change together. StatusPanel paints
 * its own shortened text and works out its tooltip again after each text change and each resize.
 */
#include "app/statusbar.h"

#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace korvex {

namespace {

// One row of the constructor's table: the alignment, the width in pixels the panel asks for and
// never exceeds, the starting text and the role that screen readers read.
struct PanelLook {
    Qt::Alignment alignment;
    int width;
    const char* text;
    const char* description;
};

// The width in pixels a panel may shrink to. It is also the width minimumSizeHint reports, so the
// layout can squeeze every panel this far.
constexpr int kNarrowestPanel = 16;

// A panel that gives way when the bar is too narrow for all of them: it shrinks below its
// width and shows its text cut short with "...", the whole text in its tooltip, rather than
// letting the panels run into each other. Screen readers still read the whole text.
class StatusPanel final : public QLabel {
public:
    // The panel asks for its width but accepts anything from 16 up to that width, so the bar takes
    // space from every panel when it is narrow.
    StatusPanel(const QString& text, int width, QWidget* parent)
        : QLabel(text, parent), m_width(width) {
        setMinimumWidth(kNarrowestPanel);
        setMaximumWidth(width);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // Asks for the full table width whatever the text's length, so panels stay the same size while
    // there is room.
    QSize sizeHint() const override { return {m_width, QLabel::sizeHint().height()}; }
    // Reports the narrowest width instead of QLabel's own, so the layout can shrink the panel
    // below the width of its text.
    QSize minimumSizeHint() const override {
        return {kNarrowestPanel, QLabel::minimumSizeHint().height()};
    }
    // The text is set before the tooltip is worked out, because updateToolTip measures text().
    void showText(const QString& text) {
        setText(text);
        updateToolTip();
    }

protected:
    // Replaces QLabel's painting. It draws the sunken frame, then the text shortened with "..." on
    // the right to fit the contents minus a margin on each side, in the label's alignment.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawFrame(&painter);
        const QRect area = contentsRect().adjusted(margin(), 0, -margin(), 0);
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                              shown, foregroundRole());
    }
    void resizeEvent(QResizeEvent* event) override {
        // A resize changes how much room the text has, so the tooltip is worked out again after
        // the base class has handled it.
        QLabel::resizeEvent(event);
        updateToolTip();
    }

private:
    void updateToolTip() {
        // Uses the same room as paintEvent. If the text is 90 pixels wide and the room is 70, the
        // text is cut short and the whole text becomes the tooltip; otherwise an empty tooltip
        // removes any old one.
        const int room = contentsRect().width() - 2 * margin();
        setToolTip(fontMetrics().horizontalAdvance(text()) > room ? text() : QString());
    }

    int m_width;
};

} // namespace

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("StatusBar1"));
    // Fixed at 19 pixels, so the bar does not grow with the font.
    setFixedHeight(19);
    setSizeGripEnabled(false);
    const PanelLook looks[kPanelCount] = {
        {Qt::AlignRight, 80, "0", "UDP bytes sent"},
        {Qt::AlignRight, 80, "0", "UDP bytes received"},
        {Qt::AlignRight, 80, "0", "Chat bytes sent"},
        {Qt::AlignRight, 80, "0", "Chat bytes received"},
        {Qt::AlignHCenter, 80, "Update: OFF", "Server browser"},
        {Qt::AlignHCenter, 50, "Beta", "Release"},
    };
    // The table rows are in Panel enum order, so slot i, the objectName StatusPanel<i> and the
    // enum value all name the same panel.
    for (int i = 0; i < kPanelCount; ++i) {
        auto* label = new StatusPanel(QString::fromLatin1(looks[i].text), looks[i].width, this);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // Screen readers read the panel text as its name and the role as its description.
        label->setAccessibleDescription(QString::fromLatin1(looks[i].description));
        // The vertical centring is added to each row's horizontal alignment.
        label->setAlignment(looks[i].alignment | Qt::AlignVCenter);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        addWidget(label);
        m_panels[static_cast<std::size_t>(i)] = label;
    }
}

void StatusBar::setBrowserBytesSent(std::uint64_t bytes) {
    setPanelText(BrowserSent, QString::number(bytes));
}

void StatusBar::setBrowserBytesReceived(std::uint64_t bytes) {
    setPanelText(BrowserReceived, QString::number(bytes));
}

void StatusBar::setChatBytesSent(std::int64_t bytes) {
    setPanelText(ChatSent, QString::number(bytes));
}

void StatusBar::setChatBytesReceived(std::int64_t bytes) {
    setPanelText(ChatReceived, QString::number(bytes));
}

void StatusBar::setBrowserState(const QString& text) {
    setPanelText(BrowserState, text);
}

void StatusBar::setRelease(const QString& text) {
    setPanelText(Release, text);
}

void StatusBar::setPanelText(Panel panel, const QString& text) {
    // Every slot holds a StatusPanel made in the constructor, so this cast always matches.
    static_cast<StatusPanel*>(m_panels[static_cast<std::size_t>(panel)])->showText(text);
}

} // namespace korvex
