/*
 * Builds the filter panel's widgets in two rows and moves their values to and from FilterSettings.
 * The constructor creates the widgets, lays them out and shows the default settings, and only then
 * connects any signal. After that, any edit to the name, NOT, tri-state or list fields emits
 * settingsEdited. The three controls that are not filter fields keep their own signals. settings()
 * reads the current widget values, and setSettings() writes them back with the field widgets'
 * signals blocked, so restored values are not reported as edits.
 */
#include "browser/ui/filterpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace korvex {
namespace {

// The items are added in array order, so a combo box index equals the position in the
// kXxxFilterItems array, and that index is what FilterSettings stores.
template <std::size_t N>
QComboBox* makeList(QWidget* parent, const char* name, const char* accessibleName,
                    const std::array<const char*, N>& items, int width) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setAccessibleName(QString::fromLatin1(accessibleName));
    for (const char* item : items)
        list->addItem(QString::fromLatin1(item));
    list->setMaxVisibleItems(10);
    list->setMinimumWidth(width);
    return list;
}

QCheckBox* makeCheckBox(QWidget* parent, const char* name, const char* caption, int width) {
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMinimumWidth(width);
    return box;
}

// autoDefault is off so that the button does not take the default-button role when it gets focus.
QPushButton* makeButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumWidth(75);
    button->setAutoDefault(false);
    return button;
}

} // namespace

FilterPanel::FilterPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FilterPanel"));
    setMinimumHeight(58);

    m_filterOnUpdate = makeCheckBox(this, "FilterCheckBox", "Filter List On Update", 121);
    m_filterNow = makeButton(this, "FilterNowButton", "Filter Now");
    m_reset = makeButton(this, "ResetFiltersButton", "Reset Filters");
    m_passworded = makeCheckBox(this, "Filter_PasswordedCheckBox", "Passworded", 81);
    // The third, partially checked state is passed unchanged to FilterSettings through
    // checkState(); the panel gives it no meaning of its own.
    m_passworded->setTristate(true);
    m_fullServer = makeCheckBox(this, "Filter_FullServerCheckBox", "Full Server", 81);
    m_fullServer->setTristate(true);

    auto* nameLabel = new QLabel(QStringLiteral("Name"), this);
    nameLabel->setObjectName(QStringLiteral("Filter_NameLabel"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("Filter_NameEdit"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setFixedWidth(121);
    nameLabel->setBuddy(m_name);
    m_nameNot = makeCheckBox(this, "NameNOTCheckBox", "NOT", 49);
    m_players = makeList(this, "Filter_PlayersComboBox", "Players filter", kPlayersFilterItems, 49);
    m_gameMode =
        makeList(this, "Filter_GameModeComboBox", "Game mode filter", kGameModeFilterItems, 97);
    m_scoreMode =
        makeList(this, "Filter_ScoreModeComboBox", "Score mode filter", kScoreModeFilterItems, 97);
    m_status = makeList(this, "Filter_StatusComboBox", "Status filter", kStatusFilterItems, 97);

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->addWidget(nameLabel, 0, Qt::AlignBottom);
    // Pads the label out to 121 pixels, the fixed width of the name edit below it. This places
    // "Filter List On Update" directly above the NOT box; for example, a label 35 wide gets 86
    // pixels of spacing.
    top->addSpacing(121 - nameLabel->sizeHint().width());
    top->addWidget(m_filterOnUpdate);
    top->addWidget(m_filterNow);
    top->addWidget(m_reset);
    top->addWidget(m_passworded);
    top->addWidget(m_fullServer);
    top->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_name);
    bottom->addWidget(m_nameNot);
    bottom->addWidget(m_players);
    bottom->addWidget(m_gameMode);
    bottom->addWidget(m_scoreMode);
    bottom->addWidget(m_status);
    bottom->addStretch(1);
    rows->addLayout(top);
    rows->addLayout(bottom);

    // This runs before any connect, so the default values never reach settingsEdited.
    setSettings(FilterSettings());

    // One lambda serves every filter field, and the browser re-reads all of settings() on each
    // edit. "Filter List On Update", "Filter Now" and "Reset Filters" are not field edits and keep
    // their own signals.
    const auto edited = [this] { emit settingsEdited(); };
    connect(m_name, &QLineEdit::textChanged, this, edited);
    for (QCheckBox* box : {m_nameNot, m_passworded, m_fullServer})
        connect(box, &QCheckBox::stateChanged, this, edited);
    for (QComboBox* list : {m_players, m_gameMode, m_scoreMode, m_status})
        connect(list, &QComboBox::currentIndexChanged, this, edited);
    connect(m_filterOnUpdate, &QCheckBox::toggled, this, &FilterPanel::filterOnUpdateToggled);
    connect(m_filterNow, &QPushButton::clicked, this, &FilterPanel::filterNowClicked);
    connect(m_reset, &QPushButton::clicked, this, &FilterPanel::resetFiltersClicked);
}

FilterSettings FilterPanel::settings() const {
    FilterSettings settings;
    // Server names are bytes; the test compares them as Latin-1 text.
    settings.name = m_name->text().toLatin1().toStdString();
    settings.nameNot = m_nameNot->isChecked();
    settings.playersIndex = m_players->currentIndex();
    settings.gameModeIndex = m_gameMode->currentIndex();
    settings.scoreModeIndex = m_scoreMode->currentIndex();
    settings.statusIndex = m_status->currentIndex();
    settings.passworded = m_passworded->checkState();
    settings.fullServer = m_fullServer->checkState();
    return settings;
}

// Every field widget is blocked for the whole function, and the blockers release in reverse order
// at the end of scope. "Filter List On Update" is not a FilterSettings field and stays unblocked.
void FilterPanel::setSettings(const FilterSettings& settings) {
    const QSignalBlocker blockName(m_name);
    const QSignalBlocker blockNot(m_nameNot);
    const QSignalBlocker blockPlayers(m_players);
    const QSignalBlocker blockGameMode(m_gameMode);
    const QSignalBlocker blockScoreMode(m_scoreMode);
    const QSignalBlocker blockStatus(m_status);
    const QSignalBlocker blockPassworded(m_passworded);
    const QSignalBlocker blockFull(m_fullServer);
    m_name->setText(QString::fromLatin1(settings.name));
    m_nameNot->setChecked(settings.nameNot);
    const auto choose = [](QComboBox* list, int index) {
        // An index outside the list falls back to the first item; for example, -1, or 7 in a
        // five-item list, both select index 0.
        list->setCurrentIndex(index >= 0 && index < list->count() ? index : 0);
    };
    choose(m_players, settings.playersIndex);
    choose(m_gameMode, settings.gameModeIndex);
    choose(m_scoreMode, settings.scoreModeIndex);
    choose(m_status, settings.statusIndex);
    m_passworded->setCheckState(settings.passworded);
    m_fullServer->setCheckState(settings.fullServer);
}

bool FilterPanel::filterOnUpdate() const {
    return m_filterOnUpdate->isChecked();
}

// The checkbox is not blocked, so a change here emits toggled and filterOnUpdateToggled exactly as
// a click would; setting it to its current value emits nothing.
void FilterPanel::setFilterOnUpdate(bool on) {
    m_filterOnUpdate->setChecked(on);
}

} // namespace korvex
