#pragma once
// The main window: builds the widgets, owns the subsystems and wires them together.

#include "chat/chatui.h"
#include "settings/settings.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

class QAction;
class QListView;
class QPushButton;
class QSplitter;

namespace korvex {

class BrowserPanel;
class BrowserStartup;
class ChatNotifications;
class DesktopNotifier;
class StateFile;
class ChannelTabRow;
class ChannelWidgetsView;
class ChatInputLine;
class ChatChannels;
class ChatSession;
class GameLaunchWiring;
class LogFiles;
class LogView;
class ServerBrowser;
class ChatLineDropFilter;
class ServerRowMenu;
class FreeSlotAlert;
class FreeSlotWatcher;
class SocketTransport;
class StatusBar;
class StateFile;
class WindowState;

// Where the window keeps its files; worked out once at start by the program entry.
struct AppPaths {
    std::string iniPath;   // full path of Korvex.ini
    std::string logFolder; // folder of the channel log files
};

// Widgets are private; tests and screen readers find them by their objectName.
class MainWindow final : public QMainWindow, private ChatUi {
    Q_OBJECT
public:
    static constexpr std::uint16_t kBrowserLocalPort = 5009;

    // The server browser binds browserLocalPort (0: any free port, for tests).
    explicit MainWindow(AppPaths paths, std::uint16_t browserLocalPort = kBrowserLocalPort,
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // Rereads Korvex.ini into the settings fields.
    void loadSettings();
    // Runs the settings dialog; OK reloads the settings.
    void openSettings() override;
    void showAbout();
    // The splitter refuses a move that would leave the bottom panel under 100 pixels.
    static bool allowsBottomPanelHeight(int height) { return height >= 100; }

    ChatChannels& channels() { return *m_channels; }
    ChatSession& chat() { return *m_chat; }
    ServerBrowser& browser() { return *m_browser; }
    FreeSlotWatcher& freeSlotWatcher() { return *m_freeSlotWatcher; }
    ServerRowMenu& serverRowMenu() { return *m_serverRowMenu; }
    ChatNotifications& notifications() { return *m_notifications; }
    // Whether the user looks at the window, asked at each chat line; tests set their own.
    void setWindowActiveProbe(std::function<bool()> probe) { m_windowActive = std::move(probe); }
    // The UDP port the browser is bound to, 0 while it is off.
    std::uint16_t browserBoundPort() const;
    const AppPaths& paths() const { return m_paths; }
    const SettingsFields& settings() const { return m_settings; }
    // Korvex.state: what the window remembers between runs. Parts that keep their own keys
    // there call rememberedStateChanged() after setting them.
    StateFile& stateFile();
    void rememberedStateChanged();

    static QString caption();

private:
    void buildWidgets();
    void buildMenu();
    void buildChannelKeys();
    void wireChatInput();
    void runStartupSteps();
    // The start-up steps that need the metaserver and local addresses.
    void runStartupStepsAfterLookups();
    void connectBrowser();
    void connectServerRows();
    void connectNotifications();
    void showChannelOf(const QString& channel);
    // Reads Korvex.state and applies it; from then on changes are written back.
    void restoreRememberedState();
    // The favourite and hidden servers, in KorvexServers.txt beside Korvex.ini.
    void loadServerMarks();

    // ChatUi over the menu, the status bar and the chat input.
    void setConnectVisible(bool visible) override;
    void setConnectEnabled(bool enabled) override;
    void setDisconnectVisible(bool visible) override;
    void setChatBytesSent(std::int64_t bytes) override;
    void setChatBytesReceived(std::int64_t bytes) override;
    std::string inputText() const override;
    void clearInput() override;
    void focusInput() override;

    AppPaths m_paths;
    SettingsFields m_settings; // filled only by loadSettings()
    SettingsKeyBytes m_settingsKey{};
    std::unique_ptr<BrowserStartup> m_browserStartup;     // the browser's start-up lookups
    std::uint16_t m_browserLocalPort = kBrowserLocalPort; // the port the browser binds
    std::mt19937 m_random;
    std::unique_ptr<LogFiles> m_logFiles;
    std::unique_ptr<ChannelWidgetsView> m_channelView;
    std::unique_ptr<ChatChannels> m_channels;
    std::unique_ptr<ChatSession> m_chat;
    // The socket goes after the browser that uses it.
    std::unique_ptr<SocketTransport> m_udp;
    std::unique_ptr<ServerBrowser> m_browser;
    std::unique_ptr<GameLaunchWiring> m_gameLaunch;
    // Server rows into the chat line and the wait for a free slot.
    std::unique_ptr<ChatLineDropFilter> m_chatLineDropFilter;
    std::unique_ptr<FreeSlotWatcher> m_freeSlotWatcher;
    std::unique_ptr<FreeSlotAlert> m_freeSlotAlert;
    std::unique_ptr<ServerRowMenu> m_serverRowMenu;
    std::unique_ptr<WindowState> m_windowState;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<ChatNotifications> m_notifications;
    std::function<bool()> m_windowActive;

    // Widgets, children of the window.
    QAction* m_connectAction = nullptr;
    QAction* m_disconnectAction = nullptr;
    QAction* m_settingsAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_launchGameAction = nullptr;
    QSplitter* m_splitter = nullptr;
    QWidget* m_channelArea = nullptr;
    ChannelTabRow* m_tabRow = nullptr;
    LogView* m_logView = nullptr;
    QListView* m_nickList = nullptr;
    QWidget* m_bottomPanel = nullptr;
    BrowserPanel* m_browserPanel = nullptr;
    QWidget* m_chatInputPanel = nullptr;
    ChatInputLine* m_chatInput = nullptr;
    QPushButton* m_sendButton = nullptr;
    StatusBar* m_statusBar = nullptr;
};

} // namespace korvex
