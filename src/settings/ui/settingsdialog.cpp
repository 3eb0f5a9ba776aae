#include "settings/ui/settingsdialog.h"

#include "common/text.h"

#include "settings/inifile.h"
#include "settings/settings.h"

#include <QAbstractSlider>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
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

#include <algorithm>
#include <exception>
#include <vector>

namespace korvex {
namespace {

// Values are byte strings; one byte per character both ways keeps them intact.
QString fromBytes(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string toBytes(const QString& text) {
    return text.toLatin1().toStdString();
}

// The game path is a file name: use the platform's file name encoding.
QString fromPathBytes(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}
std::string toPathBytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Captions must fit the fixed layout whatever font the platform substitutes: shrink the
// font until the widest text it will show fits.
void fitFont(QWidget* widget, const QString& widestText, int width) {
    QFont font = widget->font();
    while (font.pointSizeF() > 5.0 && QFontMetrics(font).horizontalAdvance(widestText) > width)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    widget->setFont(font);
}

// A text and the room it has on the panel.
struct FittedText {
    QLabel* label;
    QString widestText;
    int room;
};

// The panel's captions share one font, shrunk only as far as the tightest of them needs, so
// that no caption looks smaller than its neighbours. Captions then take their text's size.
void fitFontTogether(const std::vector<FittedText>& texts, const QFont& base) {
    QFont font = base;
    auto allFit = [&texts](const QFont& f) {
        const QFontMetrics metrics(f);
        return std::all_of(texts.begin(), texts.end(), [&metrics](const FittedText& t) {
            return metrics.horizontalAdvance(t.widestText) <= t.room;
        });
    };
    while (font.pointSizeF() > 5.0 && !allFit(font))
        font.setPointSizeF(font.pointSizeF() - 0.5);
    for (const FittedText& t : texts) {
        t.label->setFont(font);
        if (t.label->frameShape() == QFrame::NoFrame)
            t.label->adjustSize();
    }
}

QLabel* addLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                 int room, std::vector<FittedText>& captions) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    captions.push_back({label, text, room});
    return label;
}

QLineEdit* addEdit(QWidget* parent, const char* name, const QRect& geometry,
                   const QString& accessibleName, QLabel* buddy) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(geometry);
    edit->setAccessibleName(accessibleName);
    if (buddy != nullptr)
        buddy->setBuddy(edit);
    return edit;
}

constexpr int kEncryptionMax = 56;      // key bytes the server can grant
constexpr int kUsualEncryptionMax = 16; // the marked range, up to 128 bit
constexpr int kBitsPerStep = 8;

// The strength track bar as a screen reader sees it: its value in bits ("448 bit"), not
// the key length in bytes that the position holds.
class StrengthTrackBarAccessible final : public QAccessibleWidget,
                                         public QAccessibleValueInterface {
public:
    explicit StrengthTrackBarAccessible(SelectionTrackBar* bar)
        : QAccessibleWidget(bar, QAccessible::Slider) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QString::number(bar()->value() * kBitsPerStep) + QStringLiteral(" bit");
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return bar()->value() * kBitsPerStep; }
    void setCurrentValue(const QVariant& bits) override {
        bar()->setValue(bits.toInt() / kBitsPerStep);
    }
    QVariant maximumValue() const override { return bar()->maximum() * kBitsPerStep; }
    QVariant minimumValue() const override { return bar()->minimum() * kBitsPerStep; }
    QVariant minimumStepSize() const override { return bar()->singleStep() * kBitsPerStep; }

private:
    SelectionTrackBar* bar() const { return static_cast<SelectionTrackBar*>(widget()); }
};

QAccessibleInterface* trackBarAccessibleFactory(const QString&, QObject* object) {
    if (auto* bar = qobject_cast<SelectionTrackBar*>(object))
        return new StrengthTrackBarAccessible(bar); // owned by Qt's accessibility cache
    return nullptr;
}

} // namespace

SelectionTrackBar::SelectionTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(trackBarAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
}

void SelectionTrackBar::setSelection(int start, int end) {
    m_selStart = start;
    m_selEnd = end;
    update();
}

void SelectionTrackBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);

    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
    option.activeSubControls = QStyle::SC_None;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    if (m_selEnd > m_selStart) {
        // Map both ends to the centre of the handle at that position, like the ticks.
        const QRect groove =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        const int span = groove.width() - handle.width();
        const int x0 = groove.left() + handle.width() / 2 +
                       QStyle::sliderPositionFromValue(minimum(), maximum(), m_selStart, span);
        const int x1 = groove.left() + handle.width() / 2 +
                       QStyle::sliderPositionFromValue(minimum(), maximum(), m_selEnd, span);
        // Styles fill the groove up to the handle, so mark the range just under the groove.
        const int y = groove.bottom() + 2;
        const QColor colour = palette().color(QPalette::Highlight);
        painter.fillRect(QRect(QPoint(x0, y), QPoint(x1, y + 2)), colour);
        painter.fillRect(QRect(QPoint(x0, y - 3), QPoint(x0 + 1, y + 2)), colour);
        painter.fillRect(QRect(QPoint(x1 - 1, y - 3), QPoint(x1, y + 2)), colour);
    }

    option.subControls = QStyle::SC_SliderHandle;
    if (isSliderDown())
        option.activeSubControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

SettingsDialog::SettingsDialog(std::string iniPath, const SettingsKeyBytes& settingsKey,
                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_iniPath(std::move(iniPath)), m_key(settingsKey), m_fileChooser(&chooseGameFile),
      m_errorReporter([](QWidget* owner, const QString& message) {
          QMessageBox::critical(owner, QCoreApplication::applicationName(), message);
      }) {
    setObjectName(QStringLiteral("cSettingsForm"));
    setWindowTitle(QStringLiteral("Settings"));
    QFont dialogFont(QStringLiteral("MS Sans Serif"), 8);
    dialogFont.setStyleHint(QFont::SansSerif);
    setFont(dialogFont);
    setFixedSize(322, 395);
    setSizeGripEnabled(false);

    m_connectPanel = new QFrame(this);
    m_connectPanel->setObjectName(QStringLiteral("ConnectPanel"));
    m_connectPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_connectPanel->setGeometry(0, 0, 322, 369);
    QWidget* panel = m_connectPanel;

    std::vector<FittedText> captions;
    QLabel* chatHostLabel =
        addLabel(panel, "Label1", QStringLiteral("Korvex"), 8, 14, 53, captions);
    m_chatHostEdit = addEdit(panel, "KorvexAdressEdit", QRect(64, 12, 169, 21),
                             QStringLiteral("Korvex"), chatHostLabel);
    QLabel* chatPortLabel =
        addLabel(panel, "Label2", QStringLiteral("Port"), 240, 14, 22, captions);
    m_chatPortEdit = addEdit(panel, "KorvexPortEdit", QRect(264, 12, 41, 21),
                             QStringLiteral("Korvex port"), chatPortLabel);
    QLabel* metaServerHostLabel =
        addLabel(panel, "Label7", QStringLiteral("Metaserver"), 8, 44, 53, captions);
    m_metaServerHostEdit = addEdit(panel, "MetaServerAdressEdit", QRect(64, 40, 169, 21),
                                   QStringLiteral("Metaserver"), metaServerHostLabel);
    QLabel* metaServerPortLabel =
        addLabel(panel, "Label10", QStringLiteral("Port"), 240, 44, 22, captions);
    m_metaServerPortEdit = addEdit(panel, "MetaServerPortEdit", QRect(264, 40, 41, 21),
                                   QStringLiteral("Metaserver port"), metaServerPortLabel);
    QLabel* nickLabel = addLabel(panel, "Label3", QStringLiteral("Nickname"), 8, 74, 53, captions);
    m_nickEdit =
        addEdit(panel, "NickEdit", QRect(64, 72, 89, 21), QStringLiteral("Nickname"), nickLabel);
    QLabel* secondaryNickLabel =
        addLabel(panel, "Label9", QStringLiteral("Secondary"), 160, 74, 53, captions);
    m_secondaryNickEdit = addEdit(panel, "SecondaryNickEdit", QRect(216, 72, 89, 21),
                                  QStringLiteral("Secondary nickname"), secondaryNickLabel);
    QLabel* accountLabel =
        addLabel(panel, "Label5", QStringLiteral("Account"), 8, 138, 53, captions);
    m_accountEdit = addEdit(panel, "AccountEdit", QRect(64, 136, 89, 21), QStringLiteral("Account"),
                            accountLabel);
    QLabel* passwordLabel =
        addLabel(panel, "Label4", QStringLiteral("Password"), 160, 138, 53, captions);
    m_passwordEdit = addEdit(panel, "PasswordMaskEdit", QRect(216, 136, 89, 21),
                             QStringLiteral("Password"), passwordLabel);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));

    QLabel* strengthCaption = addLabel(
        panel, "Label12", QStringLiteral("Encryption-strength for communications over Korvex"), 8,
        168, 306, captions);
    m_encryptionTrackBar = new SelectionTrackBar(panel);
    m_encryptionTrackBar->setObjectName(QStringLiteral("EncryptionTrackBar"));
    // Ends short of the strength label, so that the handle at 448 bit is not hidden under it.
    m_encryptionTrackBar->setGeometry(8, 184, 259, 37);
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
    strengthCaption->setBuddy(m_encryptionTrackBar);

    m_strengthLabel = new QLabel(panel);
    m_strengthLabel->setObjectName(QStringLiteral("BitLevelStaticText"));
    m_strengthLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_strengthLabel->setAlignment(Qt::AlignCenter);
    m_strengthLabel->setGeometry(270, 186, 37, 17);
    m_strengthLabel->setMargin(0);
    captions.push_back(
        {m_strengthLabel, QStringLiteral("448bit"), m_strengthLabel->contentsRect().width() - 2});
    // No accessible name of its own: a screen reader reads the text ("448bit").

    QLabel* gamePathLabel =
        addLabel(panel, "Label13", QStringLiteral("Location of Trevane"), 16, 230, 290, captions);
    m_gamePathEdit = addEdit(panel, "TrevanePathEdit", QRect(16, 244, 273, 21),
                             QStringLiteral("Location of Trevane"), gamePathLabel);
    m_gamePathEdit->setReadOnly(true);
    fitFontTogether(captions, font());

    m_chooseGameButton = new QPushButton(QStringLiteral("..."), panel);
    m_chooseGameButton->setObjectName(QStringLiteral("PointOutTrevaneButton"));
    m_chooseGameButton->setGeometry(288, 244, 20, 20);
    m_chooseGameButton->setAutoDefault(false);
    m_chooseGameButton->setAccessibleName(QStringLiteral("Point out your location of Trevane"));

    m_okButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                                 QStringLiteral("OK"), panel);
    m_okButton->setObjectName(QStringLiteral("BitBtn1"));
    m_okButton->setGeometry(81, 336, 75, 25);
    m_okButton->setDefault(true);
    m_okButton->setAccessibleName(QStringLiteral("OK"));

    // Cancel writes nothing, like Escape and the close button.
    m_cancelButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                     QStringLiteral("Cancel"), panel);
    m_cancelButton->setObjectName(QStringLiteral("CancelButton"));
    m_cancelButton->setGeometry(166, 336, 75, 25);
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->setAccessibleName(QStringLiteral("Cancel"));

    auto* storageNote = new QLabel(
        QStringLiteral("All information is saved in Korvex.ini - important data is encrypted."),
        this);
    storageNote->setObjectName(QStringLiteral("Label8"));
    storageNote->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    fitFont(storageNote, storageNote->text(), 321);
    storageNote->setGeometry(0, 376, 321, 395 - 376);

    QWidget::setTabOrder(m_chatHostEdit, m_chatPortEdit);
    QWidget::setTabOrder(m_chatPortEdit, m_metaServerHostEdit);
    QWidget::setTabOrder(m_metaServerHostEdit, m_metaServerPortEdit);
    QWidget::setTabOrder(m_metaServerPortEdit, m_nickEdit);
    QWidget::setTabOrder(m_nickEdit, m_secondaryNickEdit);
    QWidget::setTabOrder(m_secondaryNickEdit, m_accountEdit);
    QWidget::setTabOrder(m_accountEdit, m_passwordEdit);
    QWidget::setTabOrder(m_passwordEdit, m_encryptionTrackBar);
    QWidget::setTabOrder(m_encryptionTrackBar, m_gamePathEdit);
    QWidget::setTabOrder(m_gamePathEdit, m_chooseGameButton);
    QWidget::setTabOrder(m_chooseGameButton, m_okButton);
    QWidget::setTabOrder(m_okButton, m_cancelButton);
    m_chatHostEdit->setFocus();

    connect(m_encryptionTrackBar, &QSlider::valueChanged, this,
            &SettingsDialog::showEncryptionStrength);
    connect(m_chooseGameButton, &QPushButton::clicked, this, &SettingsDialog::chooseGameExecutable);
    connect(m_okButton, &QPushButton::clicked, this, &SettingsDialog::saveAndClose);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    loadFromFile();
}

QString SettingsDialog::chooseGameFile(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Point out your location of Trevane"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {QStringLiteral("Trevane Executable (trevane.exe)"), QStringLiteral("All Files (*.*)")});
    dialog.setDefaultSuffix(QStringLiteral("exe"));
    dialog.selectFile(QStringLiteral("trevane.exe"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void SettingsDialog::loadFromFile() {
    const SettingsFields fields = readSettings(IniFile(m_iniPath), m_key, nullptr);
    for (const SettingSpec& spec : settingsTable()) {
        QWidget* widget = findChild<QWidget*>(QString::fromLatin1(spec.widgetName));
        if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
            slider->setValue(fields.*spec.number); // clamps into the range
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            const std::string& value = fields.*spec.text;
            edit->setText(spec.kind == SettingKind::Path ? fromPathBytes(value) : fromBytes(value));
        }
    }
    showEncryptionStrength(m_encryptionTrackBar->value());
}

void SettingsDialog::showEncryptionStrength(int position) {
    m_strengthLabel->setText(QString::number(position * kBitsPerStep) + QStringLiteral("bit"));
}

void SettingsDialog::chooseGameExecutable() {
    const QString chosen = m_fileChooser ? m_fileChooser(this) : QString();
    if (!chosen.isEmpty())
        m_gamePathEdit->setText(chosen);
}

void SettingsDialog::saveAndClose() {
    m_savedAll = false;
    try {
        SettingsFields fields;
        for (const SettingSpec& spec : settingsTable()) {
            const QWidget* widget = findChild<QWidget*>(QString::fromLatin1(spec.widgetName));
            if (const auto* slider = qobject_cast<const QAbstractSlider*>(widget)) {
                fields.*spec.number = slider->value();
            } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
                const QString text = edit->text();
                if (spec.kind == SettingKind::Path)
                    fields.*spec.text = toPathBytes(text);
                else if (spec.kind == SettingKind::Password)
                    fields.*spec.text = trimmed(toBytes(text));
                else
                    fields.*spec.text = toBytes(text);
            }
        }
        IniFile ini(m_iniPath);
        m_savedAll = writeSettings(ini, fields, m_key);
        if (!m_savedAll)
            m_errorReporter(this,
                            QStringLiteral("Unable to write to %1")
                                .arg(QFile::decodeName(QByteArray::fromStdString(m_iniPath))));
    } catch (const std::exception& e) {
        m_errorReporter(this, QString::fromLocal8Bit(e.what()));
    }
    // Closes with OK even after an error: the caller reloads whatever the file now holds.
    accept();
}

bool runSettingsDialog(QWidget* owner, const std::string& iniPath, const SettingsKeyBytes& key) {
    try {
        // Guarded: the owner may be destroyed (and take the dialog along) while it runs.
        QPointer<SettingsDialog> form = new SettingsDialog(iniPath, key, owner);
        const bool accepted = form->exec() == QDialog::Accepted;
        delete form.data();
        return accepted;
    } catch (const std::exception& e) {
        QMessageBox::critical(owner, QCoreApplication::applicationName(),
                              QString::fromLocal8Bit(e.what()));
        return false;
    }
}

} // namespace korvex
