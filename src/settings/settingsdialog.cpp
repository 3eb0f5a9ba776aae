/*
 * Builds and runs the settings dialog: a fixed-size window of absolutely placed widgets that shows
 * the settings file's values for editing and writes them back on OK. The constructor lays out the
 * widgets, connects the slider, the browse button and OK, then fills every field from the file at
 * m_iniPath. saveAndClose writes the values back through IniFile, reports failures through
 * m_errorReporter and always closes with OK. SelectionTrackBar is the encryption slider, with a
 * marked range under its groove. runSettingsDialog creates, runs and deletes one dialog.
 */
#include "settings/settingsdialog.h"

#include "common/text.h"

#include "settings/inifile.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>

#include <exception>

namespace korvex {
namespace {

// Values are byte strings; one byte per character both ways keeps them intact.
QString fromBytes(const std::string& bytes) {
    // Latin-1 maps each byte 0..255 to the code unit of the same value, so any byte string from
    // the file shows without loss.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string toBytes(const QString& text) {
    // The reverse of fromBytes; toLatin1 turns characters beyond U+00FF into '?', so only Latin-1
    // text comes back byte for byte.
    return text.toLatin1().toStdString();
}

// The game path is a file name: use the platform's file name encoding.
QString fromPathBytes(const std::string& bytes) {
    // Used only for the game path, which is handled as a file name rather than as raw bytes.
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}
std::string toPathBytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}


// Captions must fit the fixed layout whatever font the platform substitutes: shrink the
// label's font until the widest text it will show fits.
void fitFont(QWidget* widget, const QString& widestText, int width) {
    QFont font = widget->font();
    // Steps down half a point at a time and stops at 5 points even if the text still does not fit;
    // an 8-point font reaches 5 after six steps.
    while (font.pointSizeF() > 5.0 && QFontMetrics(font).horizontalAdvance(widestText) > width)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    widget->setFont(font);
}

QLabel* addLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                 int width) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    fitFont(label, text, width);
    // Resized after the font change so the label takes the size of its smaller text; only its
    // top-left corner is placed.
    label->adjustSize();
    label->move(left, top);
    return label;
}

QLineEdit* addEdit(QWidget* parent, const char* name, const QRect& geometry,
                   const QString& accessibleName, QLabel* buddy) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(geometry);
    edit->setAccessibleName(accessibleName);
    // Links the caption to its edit as its buddy; passing nullptr leaves the label unlinked.
    if (buddy != nullptr)
        buddy->setBuddy(edit);
    return edit;
}

// Each slider step is 8 bits, so 56 steps is the 448 bit shown at the right end.
constexpr int kEncryptionMax = 56;      // key bytes the server can grant
constexpr int kUsualEncryptionMax = 16; // the marked range, up to 128 bit

} // namespace

SelectionTrackBar::SelectionTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void SelectionTrackBar::setSelection(int start, int end) {
    m_selStart = start;
    m_selEnd = end;
    update();
}

// Paints in three passes so the handle ends up on top: groove and ticks first, then the marked
// range, then the handle alone.
void SelectionTrackBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);

    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
    // No active part in this pass, so the groove never looks pressed.
    option.activeSubControls = QStyle::SC_None;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    // An empty or reversed range draws nothing; setSelection accepts any pair.
    if (m_selEnd > m_selStart) {
        // Map both ends to the centre of the handle at that position, like the ticks.
        const QRect groove =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        // sliderPositionFromValue scales a value into 0..span pixels: with range 0..56, span 250
        // and end 16, x1 lands 71 pixels plus half a handle right of the groove's left edge.
        const int span = groove.width() - handle.width();
        const int x0 = groove.left() + handle.width() / 2 +
                       QStyle::sliderPositionFromValue(minimum(), maximum(), m_selStart, span);
        const int x1 = groove.left() + handle.width() / 2 +
                       QStyle::sliderPositionFromValue(minimum(), maximum(), m_selEnd, span);
        // Styles fill the groove up to the handle, so mark the range just under the groove.
        const int y = groove.bottom() + 2;
        const QColor colour = palette().color(QPalette::Highlight);
        // A three-pixel-high bar from x0 to x1, then two end marks two pixels wide that rise three
        // pixels above the bar.
        painter.fillRect(QRect(QPoint(x0, y), QPoint(x1, y + 2)), colour);
        painter.fillRect(QRect(QPoint(x0, y - 3), QPoint(x0 + 1, y + 2)), colour);
        painter.fillRect(QRect(QPoint(x1 - 1, y - 3), QPoint(x1, y + 2)), colour);
    }

    option.subControls = QStyle::SC_SliderHandle;
    // The handle is shown pressed only while it is being dragged.
    if (isSliderDown())
        option.activeSubControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

// m_fileChooser starts as chooseTrevaneFile and m_errorReporter as a critical message box;
// chooseGameExecutable and saveAndClose use only these members.
SettingsDialog::SettingsDialog(std::string iniPath, const SettingsKeyBytes& settingsKey,
                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_iniPath(std::move(iniPath)), m_key(settingsKey), m_fileChooser(&chooseTrevaneFile),
      m_errorReporter([](QWidget* owner, const QString& message) {
          QMessageBox::critical(owner, QCoreApplication::applicationName(), message);
      }) {
    setObjectName(QStringLiteral("cSettingsForm"));
    setWindowTitle(QStringLiteral("Settings"));
    QFont dialogFont(QStringLiteral("MS Sans Serif"), 8);
    dialogFont.setStyleHint(QFont::SansSerif);
    setFont(dialogFont);
    // All geometry below is in absolute pixels inside this 322 by 395 window: the raised panel
    // takes the top 369 rows and the note label the band from 376 down.
    setFixedSize(322, 395);
    setSizeGripEnabled(false);

    m_connectPanel = new QFrame(this);
    m_connectPanel->setObjectName(QStringLiteral("ConnectPanel"));
    m_connectPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_connectPanel->setGeometry(0, 0, 322, 369);
    QWidget* panel = m_connectPanel;

    QLabel* label1 = addLabel(panel, "Label1", QStringLiteral("Korvex"), 8, 14, 53);
    m_korvexAdressEdit = addEdit(panel, "KorvexAdressEdit", QRect(64, 12, 169, 21),
                                 QStringLiteral("Korvex"), label1);
    QLabel* label2 = addLabel(panel, "Label2", QStringLiteral("Port"), 240, 14, 22);
    m_korvexPortEdit = addEdit(panel, "KorvexPortEdit", QRect(264, 12, 41, 21),
                               QStringLiteral("Korvex port"), label2);
    QLabel* label7 = addLabel(panel, "Label7", QStringLiteral("Metaserver"), 8, 44, 53);
    m_metaServerAdressEdit = addEdit(panel, "MetaServerAdressEdit", QRect(64, 40, 169, 21),
                                     QStringLiteral("Metaserver"), label7);
    QLabel* label10 = addLabel(panel, "Label10", QStringLiteral("Port"), 240, 44, 22);
    m_metaServerPortEdit = addEdit(panel, "MetaServerPortEdit", QRect(264, 40, 41, 21),
                                   QStringLiteral("Metaserver port"), label10);
    QLabel* label3 = addLabel(panel, "Label3", QStringLiteral("Nickname"), 8, 74, 53);
    m_nickEdit =
        addEdit(panel, "NickEdit", QRect(64, 72, 89, 21), QStringLiteral("Nickname"), label3);
    QLabel* label9 = addLabel(panel, "Label9", QStringLiteral("Secondary"), 160, 74, 53);
    m_secondaryNickEdit = addEdit(panel, "SecondaryNickEdit", QRect(216, 72, 89, 21),
                                  QStringLiteral("Secondary nickname"), label9);
    QLabel* label5 = addLabel(panel, "Label5", QStringLiteral("Account"), 8, 138, 53);
    m_accountEdit =
        addEdit(panel, "AccountEdit", QRect(64, 136, 89, 21), QStringLiteral("Account"), label5);
    QLabel* label4 = addLabel(panel, "Label4", QStringLiteral("Password"), 160, 138, 53);
    m_passwordMaskEdit = addEdit(panel, "PasswordMaskEdit", QRect(216, 136, 89, 21),
                                 QStringLiteral("Password"), label4);
    // Shown masked; the edit holds the plain text that loadFromFile decrypts.
    m_passwordMaskEdit->setEchoMode(QLineEdit::Password);
    m_passwordMaskEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));

    QLabel* label12 =
        addLabel(panel, "Label12",
                 QStringLiteral("Encryption-strength for communications over Korvex"), 8, 168, 306);
    m_encryptionTrackBar = new SelectionTrackBar(panel);
    m_encryptionTrackBar->setObjectName(QStringLiteral("EncryptionTrackBar"));
    m_encryptionTrackBar->setGeometry(8, 184, 273, 37);
    // 0..56 steps with a page step of 8, so Page Up or Page Down moves 64 bits; a tick marks every
    // step.
    m_encryptionTrackBar->setRange(0, kEncryptionMax);
    m_encryptionTrackBar->setSingleStep(1);
    m_encryptionTrackBar->setPageStep(8);
    m_encryptionTrackBar->setTickPosition(QSlider::TicksBelow);
    m_encryptionTrackBar->setTickInterval(1);
    m_encryptionTrackBar->setSelection(0, kUsualEncryptionMax);
    m_encryptionTrackBar->setAccessibleName(
        QStringLiteral("Encryption-strength for communications over Korvex"));
    m_encryptionTrackBar->setAccessibleDescription(
        QStringLiteral("Steps of 8 bit, 0 to 448 bit; the marked range is 0 to 128 bit"));
    label12->setBuddy(m_encryptionTrackBar);

    m_bitLevelStaticText = new QLabel(panel);
    m_bitLevelStaticText->setObjectName(QStringLiteral("BitLevelStaticText"));
    m_bitLevelStaticText->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_bitLevelStaticText->setAlignment(Qt::AlignCenter);
    m_bitLevelStaticText->setGeometry(274, 186, 33, 17);
    m_bitLevelStaticText->setMargin(0);
    // Sized for "448bit", the widest text showEncryptionStrength produces, inside the 33-pixel
    // label less its frame on both sides.
    fitFont(m_bitLevelStaticText, QStringLiteral("448bit"),
            33 - 2 * m_bitLevelStaticText->frameWidth());
    m_bitLevelStaticText->setAccessibleName(QStringLiteral("Encryption-strength in bit"));

    QLabel* label13 =
        addLabel(panel, "Label13", QStringLiteral("Location of Trevane"), 16, 230, 290);
    m_trevanePathEdit = addEdit(panel, "TrevanePathEdit", QRect(16, 244, 273, 21),
                                QStringLiteral("Location of Trevane"), label13);
    // Read-only, so the path changes only through the browse button.
    m_trevanePathEdit->setReadOnly(true);

    m_pointOutTrevaneButton = new QPushButton(QStringLiteral("..."), panel);
    m_pointOutTrevaneButton->setObjectName(QStringLiteral("PointOutTrevaneButton"));
    m_pointOutTrevaneButton->setGeometry(288, 244, 20, 20);
    // Not auto-default, so Enter triggers the default OK button even while this button has focus.
    m_pointOutTrevaneButton->setAutoDefault(false);
    m_pointOutTrevaneButton->setAccessibleName(
        QStringLiteral("Point out your location of Trevane"));

    m_bitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                                QStringLiteral("OK"), panel);
    m_bitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    m_bitBtn1->setGeometry(120, 336, 75, 25);
    m_bitBtn1->setDefault(true);
    m_bitBtn1->setAccessibleName(QStringLiteral("OK"));

    auto* label8 = new QLabel(
        QStringLiteral("All information is saved in Korvex.ini - important data is encrypted."),
        this);
    label8->setObjectName(QStringLiteral("Label8"));
    label8->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    fitFont(label8, label8->text(), 321);
    label8->setGeometry(0, 376, 321, 395 - 376);

    // Tab order follows the visual order, top to bottom and left to right.
    QWidget::setTabOrder(m_korvexAdressEdit, m_korvexPortEdit);
    QWidget::setTabOrder(m_korvexPortEdit, m_metaServerAdressEdit);
    QWidget::setTabOrder(m_metaServerAdressEdit, m_metaServerPortEdit);
    QWidget::setTabOrder(m_metaServerPortEdit, m_nickEdit);
    QWidget::setTabOrder(m_nickEdit, m_secondaryNickEdit);
    QWidget::setTabOrder(m_secondaryNickEdit, m_accountEdit);
    QWidget::setTabOrder(m_accountEdit, m_passwordMaskEdit);
    QWidget::setTabOrder(m_passwordMaskEdit, m_encryptionTrackBar);
    QWidget::setTabOrder(m_encryptionTrackBar, m_trevanePathEdit);
    QWidget::setTabOrder(m_trevanePathEdit, m_pointOutTrevaneButton);
    QWidget::setTabOrder(m_pointOutTrevaneButton, m_bitBtn1);
    m_korvexAdressEdit->setFocus();

    connect(m_encryptionTrackBar, &QSlider::valueChanged, this,
            &SettingsDialog::showEncryptionStrength);
    connect(m_pointOutTrevaneButton, &QPushButton::clicked, this,
            &SettingsDialog::chooseGameExecutable);
    connect(m_bitBtn1, &QPushButton::clicked, this, &SettingsDialog::saveAndClose);

    // Filled last, once every widget exists and the slider signal is connected.
    loadFromFile();
}

QString SettingsDialog::chooseTrevaneFile(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Point out your location of Trevane"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {QStringLiteral("Trevane Executable (trevane.exe)"), QStringLiteral("All Files (*.*)")});
    dialog.setDefaultSuffix(QStringLiteral("exe"));
    dialog.selectFile(QStringLiteral("trevane.exe"));
    // Cancel, or an accepted dialog with no file, gives an empty string, which
    // chooseGameExecutable ignores.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void SettingsDialog::loadFromFile() {
    namespace k = settingskeys;
    // Each key is read with the same default the main window uses, except the nicknames, which
    // default to empty here instead of a drawn name.
    const IniFile ini(m_iniPath);
    m_korvexAdressEdit->setText(
        fromBytes(ini.readString(k::kServers, k::kKorvexAdress, defaultKorvexAddress())));
    m_korvexPortEdit->setText(
        fromBytes(ini.readString(k::kServers, k::kKorvexPort, kDefaultKorvexPort)));
    m_metaServerAdressEdit->setText(
        fromBytes(ini.readString(k::kServers, k::kMetaServerAdress, defaultMetaServerAddress())));
    m_metaServerPortEdit->setText(
        fromBytes(ini.readString(k::kServers, k::kMetaServerPort, kDefaultMetaServerPort)));
    m_accountEdit->setText(fromBytes(ini.readString(k::kProfile, k::kAccountName, "")));
    m_passwordMaskEdit->setText(fromBytes(
        decryptStoredValue(ini.readString(k::kProfile, k::kAccountPassword, kDefaultStoredPassword),
                           m_key.data(), m_key.size())));
    m_nickEdit->setText(fromBytes(ini.readString(k::kProfile, k::kNickPrimary, "")));
    m_secondaryNickEdit->setText(fromBytes(ini.readString(k::kProfile, k::kNickSecondary, "")));
    // A stored "99" becomes 56 at the clamp below; "abc" or a missing key gives 0.
    const int level =
        parseSettingsInt(ini.readString(k::kProfile, k::kEncryptionLevel, kDefaultEncryptionLevel))
            .value_or(0);
    m_encryptionTrackBar->setValue(level); // clamps into the range
    // Called directly because valueChanged fires only on a change, and a stored 0 on a fresh
    // slider is no change.
    showEncryptionStrength(m_encryptionTrackBar->value());
    m_trevanePathEdit->setText(fromPathBytes(ini.readString(k::kGame, k::kExePath, "")));
}

void SettingsDialog::showEncryptionStrength(int position) {
    // Position 16 shows "128bit" and position 56 shows "448bit".
    m_bitLevelStaticText->setText(QString::number(position * 8) + QStringLiteral("bit"));
}

void SettingsDialog::chooseGameExecutable() {
    // A cleared chooser counts as a cancel; an empty choice keeps the current path.
    const QString chosen = m_fileChooser ? m_fileChooser(this) : QString();
    if (!chosen.isEmpty())
        m_trevanePathEdit->setText(chosen);
}

void SettingsDialog::saveAndClose() {
    namespace k = settingskeys;
    // Cleared first so that an exception or a failed write leaves it false; only a full pass sets
    // it true.
    m_savedAll = false;
    try {
        IniFile ini(m_iniPath);
        // The password goes through trimmed before encryption; the other edits are written exactly
        // as their text converts.
        const std::string password = encryptStoredValue(
            trimmed(toBytes(m_passwordMaskEdit->text())), m_key.data(), m_key.size());
        // Ten keys in settingsTable's order, every value computed before the first write;
        // Notifications and LaunchWith are not among them and keep whatever the file holds.
        const struct {
            std::string_view section;
            std::string_view key;
            std::string value;
        } writes[] = {
            {k::kServers, k::kKorvexAdress, toBytes(m_korvexAdressEdit->text())},
            {k::kServers, k::kKorvexPort, toBytes(m_korvexPortEdit->text())},
            {k::kServers, k::kMetaServerAdress, toBytes(m_metaServerAdressEdit->text())},
            {k::kServers, k::kMetaServerPort, toBytes(m_metaServerPortEdit->text())},
            {k::kProfile, k::kAccountName, toBytes(m_accountEdit->text())},
            {k::kProfile, k::kAccountPassword, password},
            {k::kProfile, k::kNickPrimary, toBytes(m_nickEdit->text())},
            {k::kProfile, k::kNickSecondary, toBytes(m_secondaryNickEdit->text())},
            {k::kProfile, k::kEncryptionLevel, std::to_string(m_encryptionTrackBar->value())},
            {k::kGame, k::kExePath, toPathBytes(m_trevanePathEdit->text())},
        };
        bool ok = true;
        for (const auto& write : writes) {
            // One message, then the loop stops; keys written before the failure stay in the file.
            if (!ini.writeString(write.section, write.key, write.value)) {
                m_errorReporter(this,
                                QStringLiteral("Unable to write to %1")
                                    .arg(QFile::decodeName(QByteArray::fromStdString(m_iniPath))));
                ok = false;
                break;
            }
        }
        m_savedAll = ok;
    } catch (const std::exception& e) {
        // An exception thrown while saving is reported with its text and leaves m_savedAll false.
        m_errorReporter(this, QString::fromLocal8Bit(e.what()));
    }
    // Closes with OK even after an error: the caller reloads whatever the file now holds.
    accept();
}

// Returns true when the dialog closed with OK, which saveAndClose does even after an error;
// closing the window otherwise, or an exception while building or running the dialog, gives false.
bool runSettingsDialog(QWidget* owner, const std::string& iniPath, const SettingsKeyBytes& key) {
    try {
        // Guarded: the owner may be destroyed (and take the dialog along) while it runs.
        QPointer<SettingsDialog> form = new SettingsDialog(iniPath, key, owner);
        const bool accepted = form->exec() == QDialog::Accepted;
        // If the owner destroyed the dialog during exec, the pointer is null and this delete does
        // nothing.
        delete form.data();
        return accepted;
    } catch (const std::exception& e) {
        QMessageBox::critical(owner, QCoreApplication::applicationName(),
                              QString::fromLocal8Bit(e.what()));
        return false;
    }
}

} // namespace korvex
