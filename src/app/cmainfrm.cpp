/*
 * Builds the main window and connects it to the chat subsystem. The constructor runs three steps
 * in fixed order: buildWidgets creates the widgets, buildMenu adds the menu actions, and
 * runStartupSteps loads settings, creates the log files, channel view, channels and chat session,
 * and resolves the addresses. The window also serves as the session's ChatUi, turning its calls
 * into changes to the menu actions, two status panels and the input line. Text crosses between
 * std::string and QString as Latin-1, one byte per character.
 */
#include "app/cmainfrm.h"

#include "channels/channeltabrow.h"
#include "app/errorbox.h"
#include "channels/channels.h"
#include "channels/channelwidgetsview.h"
#include "chat/chatsession.h"
#include "channels/logfiles.h"
#include "channels/logview.h"
#include "net/hostlookup.h"
#include "net/socketerrors.h"
#include "settings/csettingsfrm.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>
#include <clocale>
#include <exception>

namespace korvex {
namespace {

QString toQ(const std::string& bytes)
{
    // Each byte becomes the character with the same code, and the explicit size keeps embedded
    // zero bytes.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string fromQ(const QString& text)
{
    // Reverses toQ for characters up to code 255; characters outside Latin-1 do not come back as
    // their original bytes.
    return text.toLatin1().toStdString();
}

// Header labels in column order; column 0 is hidden at the end of runStartupSteps.
const char* const kServerColumns[] = {"#",      "P",      "Name",     "Players", "Specs",
                                      "Mode",   "Status", "GameTime", "Address", "Version"};

} // namespace

// Used as the window title, the application display name and the About box title and text.
QString TcMainForm::caption() { return QStringLiteral("Korvex Client Public Beta 4"); }

TcMainForm::TcMainForm(AppPaths paths, QWidget* parent)
    : QMainWindow(parent), m_paths(std::move(paths))
{
    // Widgets come first because buildMenu and runStartupSteps reach them through the member
    // pointers; for example, the chat session is wired to Connect1 and SendChatMsgButton.
    buildWidgets();
    buildMenu();
    runStartupSteps();
}

TcMainForm::~TcMainForm()
{
    // Shutdown order: the chat connection closes at once without events, then the
    // channels go, first to last.
    if (m_chat)
        m_chat->Shutdown();
    // Members are released in the reverse of their creation order in runStartupSteps: the session
    // before the channels passed to it, and the channels before the view and log files passed to
    // them.
    m_chat.reset();
    m_channels.reset();
    m_channelView.reset();
    m_logFiles.reset();
}

void TcMainForm::buildWidgets()
{
    setObjectName(QStringLiteral("cMainForm"));
    // The starting size; the splitter sizes set below are worked out from the same height of 627.
    resize(811, 627);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    setCentralWidget(central);

    Splitter1 = new QSplitter(Qt::Vertical, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setOpaqueResize(true);
    Splitter1->setChildrenCollapsible(false);
    centralLayout->addWidget(Splitter1);

    // Upper area: the tab row with the log display and the nick list under it.
    ChatChannelArea = new QWidget(Splitter1);
    ChatChannelArea->setObjectName(QStringLiteral("ChatChannelArea"));
    auto* areaLayout = new QVBoxLayout(ChatChannelArea);
    areaLayout->setContentsMargins(2, 2, 2, 2);
    areaLayout->setSpacing(2);
    ChatChannelTabControl = new ChannelTabRow(ChatChannelArea);
    ChatChannelTabControl->setObjectName(QStringLiteral("ChatChannelTabControl"));
    areaLayout->addWidget(ChatChannelTabControl);
    auto* logRow = new QHBoxLayout;
    logRow->setSpacing(2);
    DisplayMemo = new LogView(ChatChannelArea);
    DisplayMemo->setObjectName(QStringLiteral("DisplayMemo"));
    logRow->addWidget(DisplayMemo, 1);
    NickListBox = new QListWidget(ChatChannelArea);
    NickListBox->setObjectName(QStringLiteral("NickListBox"));
    NickListBox->setAccessibleName(QStringLiteral("Nick list"));
    // The nick list stays 130 pixels wide, and the log, added with stretch 1, takes the rest of
    // the row.
    NickListBox->setFixedWidth(130);
    NickListBox->setSortingEnabled(true);
    NickListBox->setUniformItemSizes(true);
    logRow->addWidget(NickListBox);
    areaLayout->addLayout(logRow, 1);

    // Bottom panel: server browser, chat input line, status bar.
    BottomPanel = new QWidget(Splitter1);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    BottomPanel->setMinimumHeight(100); // the splitter never leaves it smaller
    auto* bottomLayout = new QVBoxLayout(BottomPanel);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);

    ServerListGroupBox = new QGroupBox(QStringLiteral("Active Servers"), BottomPanel);
    ServerListGroupBox->setObjectName(QStringLiteral("ServerListGroupBox"));
    auto* groupLayout = new QVBoxLayout(ServerListGroupBox);
    ServerListView = new QTreeWidget(ServerListGroupBox);
    ServerListView->setObjectName(QStringLiteral("ServerListView"));
    ServerListView->setAccessibleName(QStringLiteral("Active Servers"));
    ServerListView->setRootIsDecorated(false);
    QStringList headers;
    for (const char* column : kServerColumns)
        headers << QString::fromLatin1(column);
    ServerListView->setHeaderLabels(headers);
    groupLayout->addWidget(ServerListView);
    bottomLayout->addWidget(ServerListGroupBox, 1);

    TypeChatPanel = new QWidget(BottomPanel);
    TypeChatPanel->setObjectName(QStringLiteral("TypeChatPanel"));
    TypeChatPanel->setFixedHeight(22);
    auto* typeLayout = new QHBoxLayout(TypeChatPanel);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    typeLayout->setSpacing(2);
    SendEditMemo = new QLineEdit(TypeChatPanel);
    SendEditMemo->setObjectName(QStringLiteral("SendEditMemo"));
    SendEditMemo->setAccessibleName(QStringLiteral("Chat input"));
    // Text beyond 250 characters cannot be typed or pasted into the input line.
    SendEditMemo->setMaxLength(250);
    typeLayout->addWidget(SendEditMemo, 1);
    SendChatMsgButton = new QPushButton(QStringLiteral("Send"), TypeChatPanel);
    SendChatMsgButton->setObjectName(QStringLiteral("SendChatMsgButton"));
    SendChatMsgButton->setDefault(true);
    typeLayout->addWidget(SendChatMsgButton);
    // A main window has no default button of its own: Enter in the input line presses Send.
    connect(SendEditMemo, &QLineEdit::returnPressed, SendChatMsgButton, &QPushButton::click);
    bottomLayout->addWidget(TypeChatPanel);

    StatusBar1 = new QStatusBar(BottomPanel);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    struct PanelSpec {
        Qt::Alignment alignment;
        int width;
        const char* text;
        const char* name;
    };
    // One entry per status panel, in index order: setSentBytesText and setReceivedBytesText write
    // to indexes 2 and 3, so the order here fixes which labels they change.
    const PanelSpec panels[kStatusPanels] = {
        {Qt::AlignRight, 80, "0", "UDP bytes sent"},
        {Qt::AlignRight, 80, "0", "UDP bytes received"},
        {Qt::AlignRight, 80, "0", "Chat bytes sent"},
        {Qt::AlignRight, 80, "0", "Chat bytes received"},
        {Qt::AlignHCenter, 80, "Update: OFF", "Server browser"},
        {Qt::AlignHCenter, 50, "Beta", "Release"},
    };
    for (int i = 0; i < kStatusPanels; ++i) {
        auto* label = new QLabel(QString::fromLatin1(panels[i].text), StatusBar1);
        // Object names run from StatusPanel0 to StatusPanel5, matching the index into
        // StatusPanels.
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // Screen readers read the panel text as its name and the role as its description.
        label->setAccessibleDescription(QString::fromLatin1(panels[i].name));
        label->setAlignment(panels[i].alignment | Qt::AlignVCenter);
        label->setFixedWidth(panels[i].width);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        StatusBar1->addWidget(label);
        StatusPanels[static_cast<size_t>(i)] = label;
    }
    bottomLayout->addWidget(StatusBar1);

    Splitter1->addWidget(ChatChannelArea);
    Splitter1->addWidget(BottomPanel);
    // On a window resize, the chat area with stretch 1 takes the height change while the bottom
    // panel with stretch 0 keeps its size.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    // Starting split: 627 - 354 = 273 pixels for the chat area and 354 for the bottom panel, which
    // together make the window's starting height.
    Splitter1->setSizes({627 - 354, 354});

    RequestServerListTimer = new QTimer(this);
    RequestServerListTimer->setObjectName(QStringLiteral("RequestServerListTimer"));
    // Ten-second interval; the timer is only created here, not started.
    RequestServerListTimer->setInterval(10000);

    setTabOrder(SendEditMemo, SendChatMsgButton);
}

void TcMainForm::buildMenu()
{
    QMenuBar* MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Adds a named top-level action. A null slot leaves the action unconnected here; Connect1 and
    // Disconnect1 are connected to the chat session in runStartupSteps once the session exists.
    auto add = [&](const char* name, const char* text, void (TcMainForm::*slot)()) {
        QAction* action = MainMenu1->addAction(QString::fromLatin1(text));
        action->setObjectName(QString::fromLatin1(name));
        if (slot)
            connect(action, &QAction::triggered, this, slot);
        return action;
    };
    Connect1 = add("Connect1", "Connect", nullptr);
    Disconnect1 = add("Disconnect1", "Disconnect", nullptr);
    // Stays hidden until the session calls setDisconnectVisible.
    Disconnect1->setVisible(false);
    Settings1 = add("Settings1", "Settings", &TcMainForm::Settings1Click);
    About1 = add("About1", "About", &TcMainForm::About1Click);
    LaunchTrevane1 = add("LaunchTrevane1", "Launch Trevane", nullptr);
}

void TcMainForm::runStartupSteps()
{
    // 1. The settings key, 2. the caption, 3. the random generator.
    SettingsKey = korvex::SettingsKey;
    setObjectName(QStringLiteral("cMainForm"));
    setWindowTitle(caption());
    QGuiApplication::setApplicationDisplayName(caption());
    // Seeded from two clocks combined with XOR, so runs started at different times get different
    // sequences; the generator is then handed to the settings loader.
    m_random.seed(static_cast<std::mt19937::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^
        std::chrono::system_clock::now().time_since_epoch().count()));

    // 4. Settings. A file that cannot be read is reported; the defaults stay.
    try {
        LoadSettings();
    } catch (const std::exception& e) {
        ShowErrorBox(this, QString::fromLocal8Bit(e.what()));
    }

    // 5. One number format whatever the locale says: "." for decimals.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());

    // 6. Channels with the system channel "#Korvex".
    m_logFiles = std::make_unique<LogFiles>(m_paths.logFolder);
    m_channelView =
        std::make_unique<ChannelWidgetsView>(ChatChannelTabControl, DisplayMemo, NickListBox);
    // The channels are built on the view and log files, so those two must exist first; the tab row
    // is hooked to the channels only after they exist.
    m_channels = std::make_unique<ChatChannels>(*m_channelView, *m_logFiles);
    m_channelView->hookTabSelection(*m_channels);
    // The session gets the settings loaded in step 4 and the window itself as its ChatUi; the cast
    // names the privately inherited base.
    m_chat = std::make_unique<ChatSession>(Settings, *m_channels, static_cast<ChatUi&>(*this));
    connect(Connect1, &QAction::triggered, m_chat.get(), &ChatSession::ConnectButtonClick);
    connect(Disconnect1, &QAction::triggered, m_chat.get(), &ChatSession::DisconnectButtonClick);
    connect(SendChatMsgButton, &QPushButton::clicked, m_chat.get(),
            &ChatSession::SendChatMsgButtonClick);

    // Centres the window on the primary screen's usable area; with no primary screen the window
    // keeps its position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // 8. The metaserver and local addresses; a failure ends the start-up steps here.
    try {
        // resolveHost reports failure by exception. If the metaserver lookup throws, LocalIP is
        // not resolved and keeps its value, and the column below is not hidden.
        MetaServerIP = resolveHost(Settings.MetaServerAdress);
        LocalIP = resolveHost(resolveLocalAddress());
    } catch (const std::exception& e) {
        ShowErrorBox(this, QString::fromLocal8Bit(e.what()));
        return;
    }

    // 10. The record-handle column of the server list is never shown.
    ServerListView->setColumnHidden(0, true);
}

void TcMainForm::LoadSettings()
{
    // Called at start-up and again after an accepted settings dialog. An exception passes to the
    // caller, and at start-up runStartupSteps shows it in an error box.
    korvex::LoadSettings(m_paths.iniPath, Settings, m_random, SettingsKey);
}

void TcMainForm::Settings1Click()
{
    // Settings are reread from the file only when the dialog returns true.
    if (RunSettingsDialog(this, m_paths.iniPath, SettingsKey))
        LoadSettings();
}

void TcMainForm::About1Click()
{
    QMessageBox::about(this, caption(),
                       caption() + QStringLiteral("\nChat and server browser for Trevane players."));
}

QString TcMainForm::statusPanelText(int panel) const
{
    // An out-of-range panel gives an empty string.
    if (panel < 0 || panel >= kStatusPanels)
        return {};
    return StatusPanels[static_cast<size_t>(panel)]->text();
}

void TcMainForm::setStatusPanelText(int panel, const QString& text)
{
    // Out-of-range indexes are ignored.
    if (panel >= 0 && panel < kStatusPanels)
        StatusPanels[static_cast<size_t>(panel)]->setText(text);
}


} // namespace korvex

namespace korvex {

// --- ChatUi ---

void TcMainForm::setConnectVisible(bool visible) { Connect1->setVisible(visible); }
void TcMainForm::setConnectEnabled(bool enabled) { Connect1->setEnabled(enabled); }
void TcMainForm::setDisconnectVisible(bool visible) { Disconnect1->setVisible(visible); }
// Panel 2 is the chat bytes sent label; panel 3 on the next line is the chat bytes received label.
void TcMainForm::setSentBytesText(const std::string& text) { setStatusPanelText(2, toQ(text)); }
void TcMainForm::setReceivedBytesText(const std::string& text) { setStatusPanelText(3, toQ(text)); }
// Returns the input as Latin-1 bytes, the reverse of toQ.
std::string TcMainForm::inputText() const { return fromQ(SendEditMemo->text()); }
void TcMainForm::clearInput() { SendEditMemo->clear(); }
void TcMainForm::focusInput() { SendEditMemo->setFocus(Qt::OtherFocusReason); }

} // namespace korvex
