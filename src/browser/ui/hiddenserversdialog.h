#pragma once
// "Hidden servers": the addresses the user hid, for unhiding. Modal, made for each use.

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace korvex {

class ServerBrowser;

class HiddenServersDialog final : public QDialog {
    Q_OBJECT
public:
    HiddenServersDialog(ServerBrowser& browser, QWidget* parent = nullptr);

private:
    void fill();
    void unhideSelected();

    ServerBrowser& m_browser;
    QListWidget* m_list = nullptr;
    QPushButton* m_unhide = nullptr;
};

} // namespace korvex
