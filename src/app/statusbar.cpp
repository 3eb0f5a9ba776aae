#include "app/statusbar.h"

#include <QLabel>

namespace korvex {

namespace {

struct PanelLook {
    Qt::Alignment alignment;
    int width;
    const char* text;
    const char* description;
};

} // namespace

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("StatusBar1"));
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
    for (int i = 0; i < kPanelCount; ++i) {
        auto* label = new QLabel(QString::fromLatin1(looks[i].text), this);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // Screen readers read the panel text as its name and the role as its description.
        label->setAccessibleDescription(QString::fromLatin1(looks[i].description));
        label->setAlignment(looks[i].alignment | Qt::AlignVCenter);
        label->setFixedWidth(looks[i].width);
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
    m_panels[static_cast<std::size_t>(panel)]->setText(text);
}

} // namespace korvex
