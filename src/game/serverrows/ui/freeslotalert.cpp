#include "game/serverrows/ui/freeslotalert.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>

namespace korvex {

FreeSlotAlert::FreeSlotAlert(QWidget& window, QObject* parent)
    : QObject(parent), m_window(window) {}

FreeSlotAlert::~FreeSlotAlert() {
    delete m_tray;
}

void FreeSlotAlert::alert(const QString& serverName, const QString& address) {
    QApplication::alert(&m_window);
    // Without a tray there is no desktop notification to give; the taskbar alert and the
    // line in "#Korvex" still tell the user.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(m_window.windowIcon(), this);
        m_tray->setToolTip(m_window.windowTitle());
    }
    m_tray->show();
    m_tray->showMessage(QStringLiteral("A slot is free"),
                        serverName + QStringLiteral(" (") + address + QStringLiteral(")"),
                        QSystemTrayIcon::Information);
}

} // namespace korvex
