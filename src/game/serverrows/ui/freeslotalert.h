#pragma once
// Tells the user that a slot is free while the window may be in the background: the
// window's taskbar alert, and a desktop notification where the desktop has a tray.

#include <QObject>
#include <QPointer>

class QSystemTrayIcon;
class QWidget;

namespace korvex {

class FreeSlotAlert final : public QObject {
    Q_OBJECT
public:
    // The window must outlive this object.
    explicit FreeSlotAlert(QWidget& window, QObject* parent = nullptr);
    ~FreeSlotAlert() override;

    void alert(const QString& serverName, const QString& address);

private:
    QWidget& m_window;
    QPointer<QSystemTrayIcon> m_tray;
};

} // namespace korvex
