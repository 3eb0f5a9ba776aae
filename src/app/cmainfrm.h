#pragma once
// The main window: builds the widgets, owns the subsystems and wires them together.

#include "chat/chatui.h"
#include "settings/settings.h"

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTimer;
class QTreeWidget;

namespace korvex {

class ChannelTabRow;
class ChannelWidgetsView;
class ChatChannels;
class ChatSession;
class LogFiles;
class LogView;

// Where the window keeps its files; worked out once at start by the program entry.
struct AppPaths {
    std::string iniPath;   // full path of Korvex.ini
    std::string logFolder; // folder of the channel log files
};

class TcMainForm final : public QMainWindow, private ChatUi {
    Q_OBJECT
public:
    static constexpr int kStatusPanels = 6;

    explicit TcMainForm(AppPaths paths, QWidget* parent = nullptr); // FormCreate
    ~TcMainForm() override;                                          // FormDestroy

    // Settings fields, filled only by LoadSettings.
    SettingsFields Settings;
    std::array<std::uint8_t, 56> SettingsKey{};
    std::uint32_t MetaServerIP = 0; // network order
    std::uint32_t LocalIP = 0;      // network order

    void LoadSettings();
    void Settings1Click() override;
    void About1Click();
    // The splitter refuses a move that would leave the bottom panel under 100 pixels.
    static bool Splitter1CanResize(int newBottomPanelHeight) { return newBottomPanelHeight >= 100; }

    ChatChannels& channels() { return *m_channels; }
    ChatSession& chat() { return *m_chat; }
    const AppPaths& paths() const { return m_paths; }
    QString statusPanelText(int panel) const;
    void setStatusPanelText(int panel, const QString& text);

    static QString caption();

private:
    void buildWidgets();
    void buildMenu();
    void runStartupSteps();

    // ChatUi over the menu, the status bar and the chat input.
    void setConnectVisible(bool visible) override;
    void setConnectEnabled(bool enabled) override;
    void setDisconnectVisible(bool visible) override;
    void setSentBytesText(const std::string& text) override;
    void setReceivedBytesText(const std::string& text) override;
    std::string inputText() const override;
    void clearInput() override;
    void focusInput() override;

    AppPaths m_paths;
    std::mt19937 m_random;
    std::unique_ptr<LogFiles> m_logFiles;
    std::unique_ptr<ChannelWidgetsView> m_channelView;
    std::unique_ptr<ChatChannels> m_channels;
    std::unique_ptr<ChatSession> m_chat;

public:
    // Widgets, named as the screen readers and tests find them.
    QAction* Connect1 = nullptr;
    QAction* Disconnect1 = nullptr;
    QAction* Settings1 = nullptr;
    QAction* About1 = nullptr;
    QAction* LaunchTrevane1 = nullptr;
    QWidget* ChatChannelArea = nullptr;
    ChannelTabRow* ChatChannelTabControl = nullptr;
    LogView* DisplayMemo = nullptr;
    QListWidget* NickListBox = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* BottomPanel = nullptr;
    QGroupBox* ServerListGroupBox = nullptr;
    QTreeWidget* ServerListView = nullptr;
    QWidget* TypeChatPanel = nullptr;
    QLineEdit* SendEditMemo = nullptr;
    QPushButton* SendChatMsgButton = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    std::array<QLabel*, kStatusPanels> StatusPanels{};
    QTimer* RequestServerListTimer = nullptr;
};

} // namespace korvex
