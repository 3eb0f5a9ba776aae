#include "app/mainwindow.h"

#include "app/statusbar.h"

#include "app/chatnotifications.h"
#include "app/desktopnotifier.h"
#include "app/errorbox.h"
#include "app/focusring.h"
#include "app/windowstate.h"
#include "browser/browserstartup.h"
#include "browser/serverbrowser.h"
#include "browser/sockettransport.h"
#include "browser/ui/browserpanel.h"
#include "channels/channels.h"
#include "channels/logfiles.h"
#include "channels/nicklistmodel.h"
#include "channels/ui/channeltabrow.h"
#include "channels/ui/channelwidgetsview.h"
#include "channels/ui/logview.h"
#include "chat/chatsession.h"
#include "chat/ui/chatinputline.h"
#include "game/gamelaunchwiring.h"
#include "game/serverrows/freeslotwatcher.h"
#include "game/serverrows/ui/chatlinedropfilter.h"
#include "game/serverrows/ui/freeslotalert.h"
#include "game/serverrows/ui/serverrowmenu.h"
#include "net/socketerrors.h"
#include "settings/statefile.h"
#include "settings/ui/settingsdialog.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

#include <arpa/inet.h>

#include <chrono>
#include <exception>

namespace korvex {
namespace {

constexpr int kAddressInUse = 10048;

// What a taken browser port means for the user, said after the socket's own error text.
std::string portTakenExplanation(std::uint16_t port) {
    return "UDP port " + std::to_string(port) +
           " is in use, most likely by another Korvex Client on this computer, so this window "
           "chats but shows no server list.";
}

// The chat line holds Latin-1 text, one character per byte, as it is sent.
std::string toLatin1Bytes(const QString& text) {
    return text.toLatin1().toStdString();
}

} // namespace

QString MainWindow::caption() {
    return QStringLiteral("Korvex Client Public Beta 4");
}

MainWindow::MainWindow(AppPaths paths, std::uint16_t browserLocalPort, QWidget* parent)
    : QMainWindow(parent), m_paths(std::move(paths)), m_udp(std::make_unique<SocketTransport>()),
      m_browser(std::make_unique<ServerBrowser>(*m_udp)) {
    m_browserLocalPort = browserLocalPort;
    m_browser->setLocalPort(browserLocalPort);
    FocusRing::followApplicationFocus();
    buildWidgets();
    buildMenu();
    runStartupSteps();
    buildChannelKeys();
    restoreRememberedState();
    loadServerMarks();
    connectNotifications(); // keeps its modes in the remembered state
    // Typing starts in the chat line.
    m_chatInput->setFocus(Qt::OtherFocusReason);
}

MainWindow::~MainWindow() {
    // Written before anything is torn down; a close has written it already.
    if (m_windowState)
        m_windowState->saveNow();
    m_notifications.reset(); // reads its modes from the remembered state
    m_windowState.reset();
    // A start-up lookup still running is dropped, not waited for.
    if (m_browserStartup)
        m_browserStartup->cancel();
    // Shutdown order: the chat connection closes at once without events, then the
    // channels go, first to last.
    // A game still running is left to itself; the server hears "/TrevaneOFF" first.
    if (m_gameLaunch)
        m_gameLaunch->launcher().shutdown();
    m_notifications.reset();
    m_notifier.reset();
    m_gameLaunch.reset();
    m_serverRowMenu.reset();
    m_freeSlotAlert.reset();
    m_freeSlotWatcher.reset();
    m_chatLineDropFilter.reset();
    if (m_chat)
        m_chat->shutdown();
    m_chat.reset();
    // The browser goes off ("Browser: OFF"); its views go before its models.
    m_browser->setRunning(false);
    delete m_browserPanel;
    m_browserPanel = nullptr;
    m_browser.reset();
    m_udp.reset();
    m_channels.reset();
    m_channelView.reset();
    m_logFiles.reset();
}

std::uint16_t MainWindow::browserBoundPort() const {
    return m_udp->socket().localPort();
}

void MainWindow::buildWidgets() {
    setObjectName(QStringLiteral("cMainForm"));
    resize(811, 627);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    setCentralWidget(central);

    m_splitter = new QSplitter(Qt::Vertical, central);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setHandleWidth(3);
    m_splitter->setOpaqueResize(true);
    m_splitter->setChildrenCollapsible(false);
    centralLayout->addWidget(m_splitter);

    // Upper area: the tab row with the log display and the nick list under it.
    m_channelArea = new QWidget(m_splitter);
    m_channelArea->setObjectName(QStringLiteral("ChatChannelArea"));
    auto* areaLayout = new QVBoxLayout(m_channelArea);
    areaLayout->setContentsMargins(2, 2, 2, 2);
    areaLayout->setSpacing(2);
    m_tabRow = new ChannelTabRow(m_channelArea);
    m_tabRow->setObjectName(QStringLiteral("ChatChannelTabControl"));
    areaLayout->addWidget(m_tabRow);
    auto* logRow = new QHBoxLayout;
    logRow->setSpacing(2);
    m_logView = new LogView(m_channelArea);
    m_logView->setObjectName(QStringLiteral("DisplayMemo"));
    logRow->addWidget(m_logView, 1);
    m_nickList = new QListView(m_channelArea);
    m_nickList->setObjectName(QStringLiteral("NickListBox"));
    m_nickList->setAccessibleName(QStringLiteral("Nick list"));
    m_nickList->setFixedWidth(130);
    m_nickList->setUniformItemSizes(true);
    logRow->addWidget(m_nickList);
    areaLayout->addLayout(logRow, 1);

    // Bottom panel: server browser, chat input line, status bar.
    m_bottomPanel = new QWidget(m_splitter);
    m_bottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    m_bottomPanel->setMinimumHeight(100); // the splitter never leaves it smaller
    auto* bottomLayout = new QVBoxLayout(m_bottomPanel);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);

    m_browserPanel = new BrowserPanel(*m_browser, m_bottomPanel);
    bottomLayout->addWidget(m_browserPanel, 1);

    m_chatInputPanel = new QWidget(m_bottomPanel);
    m_chatInputPanel->setObjectName(QStringLiteral("TypeChatPanel"));
    m_chatInputPanel->setFixedHeight(22);
    auto* typeLayout = new QHBoxLayout(m_chatInputPanel);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    typeLayout->setSpacing(2);
    m_chatInput = new ChatInputLine(m_chatInputPanel);
    m_chatInput->setObjectName(QStringLiteral("SendEditMemo"));
    m_chatInput->setAccessibleName(QStringLiteral("Chat input"));
    m_chatInput->setMaxLength(250);
    typeLayout->addWidget(m_chatInput, 1);
    m_sendButton = new QPushButton(QStringLiteral("Send"), m_chatInputPanel);
    m_sendButton->setObjectName(QStringLiteral("SendChatMsgButton"));
    m_sendButton->setDefault(true);
    typeLayout->addWidget(m_sendButton);
    // A main window has no default button of its own: Enter in the input line presses Send.
    connect(m_chatInput, &QLineEdit::returnPressed, m_sendButton, &QPushButton::click);
    bottomLayout->addWidget(m_chatInputPanel);

    m_statusBar = new StatusBar(m_bottomPanel);
    bottomLayout->addWidget(m_statusBar);

    m_splitter->addWidget(m_channelArea);
    m_splitter->addWidget(m_bottomPanel);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setSizes({627 - 354, 354});

    setTabOrder(m_chatInput, m_sendButton);
}

void MainWindow::buildMenu() {
    QMenuBar* menu = menuBar();
    menu->setObjectName(QStringLiteral("MainMenu1"));
    auto add = [&](const char* name, const char* text, void (MainWindow::*slot)()) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setObjectName(QString::fromLatin1(name));
        if (slot)
            connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // Alt+letter runs a command; screen readers read the captions without the "&".
    m_connectAction = add("Connect1", "&Connect", nullptr);
    m_disconnectAction = add("Disconnect1", "&Disconnect", nullptr);
    m_disconnectAction->setVisible(false);
    m_settingsAction = add("Settings1", "&Settings", &MainWindow::openSettings);
    m_aboutAction = add("About1", "&About", &MainWindow::showAbout);
    m_launchGameAction = add("LaunchTrevane1", "&Launch Trevane", nullptr);

    // F10, like Alt pressed and released alone, hands the keyboard to the menu bar: the arrow
    // keys pick a command, Enter runs it, Escape goes back to where the focus was.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    menuKey->setContext(Qt::WindowShortcut);
    connect(menuKey, &QShortcut::activated, this, [this] {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    });
}

void MainWindow::runStartupSteps() {
    m_settingsKey = kSettingsKey;
    setWindowTitle(caption());
    QGuiApplication::setApplicationDisplayName(caption());
    // A new seed at every start, so the default nicknames ("userN") differ from run to run.
    m_random.seed(static_cast<std::mt19937::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^
        std::chrono::system_clock::now().time_since_epoch().count()));

    // A settings file that cannot be read is reported; the defaults stay.
    try {
        loadSettings();
    } catch (const std::exception& e) {
        showErrorBox(this, QString::fromLocal8Bit(e.what()));
    }

    // The channels start with the system channel "#Korvex".
    m_logFiles = std::make_unique<LogFiles>(m_paths.logFolder);
    m_channelView = std::make_unique<ChannelWidgetsView>(m_tabRow, m_logView, m_nickList);
    m_channels = std::make_unique<ChatChannels>(*m_channelView, *m_logFiles);
    m_channelView->hookTabSelection(*m_channels);
    m_chat = std::make_unique<ChatSession>(m_settings, *m_channels, static_cast<ChatUi&>(*this));
    connect(m_connectAction, &QAction::triggered, m_chat.get(), &ChatSession::connectToServer);
    connect(m_disconnectAction, &QAction::triggered, m_chat.get(),
            &ChatSession::disconnectFromServer);
    connect(m_sendButton, &QPushButton::clicked, m_chat.get(), &ChatSession::sendChatInput);
    connect(m_tabRow, &ChannelTabRow::leaveRequested, m_chat.get(),
            &ChatSession::leaveChannelOfTab);
    m_gameLaunch = std::make_unique<GameLaunchWiring>(
        m_settings, *m_chat, *m_channels, [this] { openSettings(); },
        [this](const std::string& error) { showErrorBox(this, QString::fromLocal8Bit(error)); });
    m_gameLaunch->browserSwitch().setBrowser(m_browser.get());
    GameLauncher* launcher = &m_gameLaunch->launcher();
    connect(m_launchGameAction, &QAction::triggered, launcher, [launcher] { launcher->launch(); });
    connect(launcher, &GameLauncher::gameRunningChanged, m_launchGameAction,
            [this](bool running) { m_launchGameAction->setEnabled(!running); });

    wireChatInput();
    connectBrowser();
    connectServerRows();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The browser starts once the metaserver's and our own address are known; a lookup that
    // fails is shown and leaves the browser off, chat works all the same.
    m_browserStartup = std::make_unique<BrowserStartup>(*m_browser, this);
    m_browserStartup->start(
        m_settings.metaServerAddress, [this] { runStartupStepsAfterLookups(); },
        [this](const std::string& error) { showErrorBox(this, QString::fromLocal8Bit(error)); });
}

void MainWindow::wireChatInput() {
    // Tab completes from the nicks the nick list shows.
    m_chatInput->setNickSource([this] {
        const auto* users = qobject_cast<const NickListModel*>(m_nickList->model());
        return users ? users->nicks() : std::vector<std::string>{};
    });
    connect(m_chatInput, &ChatInputLine::pageUpRequested, m_logView, &LogView::scrollPageUp);
    connect(m_chatInput, &ChatInputLine::pageDownRequested, m_logView, &LogView::scrollPageDown);
    m_chatInput->setNoticeSink(
        [this](const std::string& text) { m_channels->addDirectNotice(text); });
}

void MainWindow::buildChannelKeys() {
    // Ctrl+PgUp and Ctrl+PgDn step through the channel tabs; Alt+1 to Alt+9 pick one (the
    // menu's Alt mnemonics are letters).
    auto addKey = [this](const QKeySequence& keys, auto&& select) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, select);
    };
    addKey(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [this] { m_channelView->stepTabByUser(-1); });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [this] { m_channelView->stepTabByUser(1); });
    for (int n = 1; n <= 9; ++n)
        addKey(QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_0 + n)),
               [this, n] { m_channelView->selectTabByUser(n - 1); });
}

void MainWindow::runStartupStepsAfterLookups() {
    // A port that is taken is reported and the browser stays off; chat works all the same.
    m_browser->setMetaServerPort(m_settings.metaServerPort);
    // The record-handle column of the server lists is never shown, browser on or not.
    m_browserPanel->hideHandleColumn();
    try {
        m_browser->setRunning(true);
    } catch (const SocketError& e) {
        QString message = QString::fromLocal8Bit(e.what());
        if (e.code() == kAddressInUse) {
            const std::string explanation = portTakenExplanation(m_browserLocalPort);
            m_channels->addToLogFormatted(0, "** " + explanation);
            message += QStringLiteral("\n\n") + QString::fromStdString(explanation);
        }
        showErrorBox(this, message);
    } catch (const std::exception& e) {
        showErrorBox(this, QString::fromLocal8Bit(e.what()));
    }
}

void MainWindow::connectBrowser() {
    ServerBrowser* browser = m_browser.get();
    connect(browser, &ServerBrowser::bytesSentChanged, m_statusBar,
            [this](quint64 total) { m_statusBar->setBrowserBytesSent(total); });
    connect(browser, &ServerBrowser::bytesReceivedChanged, m_statusBar,
            [this](quint64 total) { m_statusBar->setBrowserBytesReceived(total); });
    connect(browser, &ServerBrowser::stateTextChanged, m_statusBar, &StatusBar::setBrowserState);
    connect(browser, &ServerBrowser::chatInputFocusRequested, this, &MainWindow::focusInput);
    connect(m_browserPanel, &BrowserPanel::chatInputFocusRequested, this, &MainWindow::focusInput);
    // "Failed to send!" goes on the display only, not into any channel's log.
    connect(browser, &ServerBrowser::logDisplayLine, m_logView,
            [this](const QString& line) { m_logView->appendNotice(line.toStdString()); });
    // A full server list is said in the system channel "#Korvex" (id 0).
    connect(browser, &ServerBrowser::systemNotice, this,
            [this](const QString& text) { m_channels->addToLogFormatted(0, text.toStdString()); });
    connect(m_chat.get(), &ChatSession::localAddressFound, browser,
            [browser](std::uint32_t address) { browser->setLocalAddress(ntohl(address)); });
    // A datagram that upsets the browser is dropped; the socket stays open.
    m_udp->socket().setErrorHandler([](const std::string& message) {
        qWarning("Server browser: datagram dropped: %s", message.c_str());
    });
}

void MainWindow::connectServerRows() {
    m_chatLineDropFilter = std::make_unique<ChatLineDropFilter>(*m_chatInput);
    // Why a server did not go into the line is shown on the display, like other local notes.
    connect(m_chatLineDropFilter.get(), &ChatLineDropFilter::noRoom, m_logView,
            [this](const QString& why) { m_logView->appendNotice(why.toStdString()); });
    m_freeSlotWatcher = std::make_unique<FreeSlotWatcher>(m_browser->fullList(),
                                                          m_browser->filteredList(), *m_channels);
    m_freeSlotAlert = std::make_unique<FreeSlotAlert>(*this);
    connect(m_freeSlotWatcher.get(), &FreeSlotWatcher::slotFreed, m_freeSlotAlert.get(),
            &FreeSlotAlert::alert);
    m_serverRowMenu = std::make_unique<ServerRowMenu>(*m_browser, *m_chatLineDropFilter,
                                                      *m_freeSlotWatcher, *this);
    connect(m_browserPanel, &BrowserPanel::serverMenuRequested, m_serverRowMenu.get(),
            &ServerRowMenu::open);
}

void MainWindow::connectNotifications() {
    m_notifier = std::make_unique<DesktopNotifier>(*this);
    m_notifications =
        std::make_unique<ChatNotifications>(*m_channels, *m_notifier, &stateFile(), [this] {
            NotificationPolicy::Situation situation;
            situation.enabled = m_settings.notifications;
            situation.windowActive =
                m_windowActive ? m_windowActive() : isActiveWindow() && !isMinimized();
            situation.gameRunning = m_gameLaunch && m_gameLaunch->launcher().isGameRunning();
            return situation;
        });
    connect(m_notifier.get(), &DesktopNotifier::activated, this, &MainWindow::showChannelOf);
    m_tabRow->setNotifyModeSource([this](int index) {
        const Channel* channel = m_channels->channelOfTab(index);
        return channel ? m_notifications->policy().mode(channel->name) : kDefaultNotifyMode;
    });
    connect(m_tabRow, &ChannelTabRow::notifyModeChosen, this, [this](int index, NotifyMode mode) {
        if (const Channel* channel = m_channels->channelOfTab(index))
            m_notifications->policy().setMode(channel->name, mode);
    });
}

void MainWindow::showChannelOf(const QString& channel) {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    const std::string name = channel.toLatin1().toStdString();
    for (int i = 0; i < m_tabRow->count(); ++i) {
        if (m_channelView->tabCaption(i) == name) {
            m_channelView->selectTabByUser(i);
            return;
        }
    }
}

void MainWindow::restoreRememberedState() {
    const QString folder = QFileInfo(QString::fromStdString(m_paths.iniPath)).absolutePath();
    const std::string path =
        (folder + QLatin1Char('/') + QLatin1String(WindowState::kFileName)).toStdString();
    m_windowState = std::make_unique<WindowState>(
        path, WindowState::Parts{this, m_splitter, m_browserPanel, m_browser.get(), m_tabRow,
                                 m_channelView.get()});
    m_windowState->restore();
}

void MainWindow::loadServerMarks() {
    const QString folder = QFileInfo(QString::fromStdString(m_paths.iniPath)).absolutePath();
    m_browser->loadServerMarks((folder + QStringLiteral("/KorvexServers.txt")).toStdString());
}

StateFile& MainWindow::stateFile() {
    return m_windowState->stateFile();
}

void MainWindow::rememberedStateChanged() {
    m_windowState->noteChange();
}

void MainWindow::loadSettings() {
    korvex::loadSettings(m_paths.iniPath, m_settings, m_random, m_settingsKey);
    // A new metaserver port counts from the next request; the address from the next start.
    m_browser->setMetaServerPort(m_settings.metaServerPort);
}

void MainWindow::openSettings() {
    if (runSettingsDialog(this, m_paths.iniPath, m_settingsKey))
        loadSettings();
}

void MainWindow::showAbout() {
    QMessageBox::about(this, caption(),
                       caption() +
                           QStringLiteral("\nChat and server browser for Trevane players."));
}

// --- ChatUi ---

void MainWindow::setConnectVisible(bool visible) {
    m_connectAction->setVisible(visible);
}
void MainWindow::setConnectEnabled(bool enabled) {
    m_connectAction->setEnabled(enabled);
}
void MainWindow::setDisconnectVisible(bool visible) {
    m_disconnectAction->setVisible(visible);
}
void MainWindow::setChatBytesSent(std::int64_t bytes) {
    m_statusBar->setChatBytesSent(bytes);
}
void MainWindow::setChatBytesReceived(std::int64_t bytes) {
    m_statusBar->setChatBytesReceived(bytes);
}
std::string MainWindow::inputText() const {
    return toLatin1Bytes(m_chatInput->text());
}
void MainWindow::clearInput() {
    m_chatInput->takeLine();
}
void MainWindow::focusInput() {
    m_chatInput->setFocus(Qt::OtherFocusReason);
}

} // namespace korvex
