/*
 * Builds the settings dialog from a table of widget rows, fills the widgets from Korvex.ini, and
 * writes them back when OK is pressed. The constructor makes each row's widget in table order on a
 * raised panel; the note is the one row placed on the dialog itself. It pairs each caption with
 * the next focusable widget as its buddy, chains the focusable widgets into the tab order, and
 * shrinks all captions to one shared font that fits. Loading and saving both walk the settings
 * table and find each widget by the object name its row gave it, picking the number, flag or text
 * member by the widget's type, so the names in both tables must agree. The encryption track bar
 * holds a key length in bytes, and its readout, its accessibility interface and its painted range
 * all show that length as bits, eight per step. runSettingsDialog creates, runs and deletes one
 * dialog, and turns any exception into a message box.
 */
#include "settings/ui/settingsdialog.h"

#include "common/text.h"

#include "settings/inifile.h"
#include "settings/settings.h"

#include <QAbstractSlider>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QCheckBox>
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
    // For example, the byte 0xE9 becomes U+00E9 here, and toLatin1 in toBytes turns it back into
    // the byte 0xE9.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string toBytes(const QString& text) {
    return text.toLatin1().toStdString();
}

// The game path is a file name: use the platform's file name encoding.
QString fromPathBytes(const std::string& bytes) {
    // Loading and saving both go through this pair, so a path passes through the same platform
    // encoding in each direction.
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}
std::string toPathBytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// A text and the room it has.
struct FittedText {
    // The label that receives the shared font.
    QLabel* label;
    // The text that is measured, which may differ from the label's current text: for the strength
    // readout this is the widest value it can show.
    QString widestText;
    // The width in pixels that widestText may take at the chosen font.
    int room;
};

// Captions must fit the fixed layout whatever font the platform substitutes. The panel's
// captions share one font, shrunk only as far as the tightest of them needs, so that no
// caption looks smaller than its neighbours. Captions then take their text's size.
void fitFontTogether(const std::vector<FittedText>& texts, const QFont& base) {
    QFont font = base;
    auto allFit = [&texts](const QFont& f) {
        const QFontMetrics metrics(f);
        return std::all_of(texts.begin(), texts.end(), [&metrics](const FittedText& t) {
            return metrics.horizontalAdvance(t.widestText) <= t.room;
        });
    };
    // The loop steps down in half points from the base font until every text fits or the size
    // reaches 5.0. For example, with an 8 pt base and one caption that fits only at 7 pt, it tries
    // 8, 7.5 and 7, then stops at 7, and every caption gets 7 pt. From 8 pt the floor is reached
    // after six steps, and the font is then used even if some text still does not fit.
    while (font.pointSizeF() > 5.0 && !allFit(font))
        font.setPointSizeF(font.pointSizeF() - 0.5);
    for (const FittedText& t : texts) {
        t.label->setFont(font);
        // A framed label such as the strength readout keeps its fixed geometry. A frameless
        // caption is resized to its size hint, which is why caption rows give no size.
        if (t.label->frameShape() == QFrame::NoFrame)
            t.label->adjustSize();
    }
}

// Track bar positions count key bytes. Position 56 shows 448 bit, and position 16, the end of the
// marked range, shows 128 bit.
constexpr int kEncryptionMax = 56;      // key bytes the server can grant
constexpr int kUsualEncryptionMax = 16; // the marked range, up to 128 bit
constexpr int kBitsPerStep = 8;

// How a widget of the dialog is made.
enum class Make {
    Caption, // a label; the widget on the next row is its buddy
    Edit,
    PasswordEdit,
    PathEdit, // read-only: the game is pointed out with the button beside it
    StrengthTrackBar,
    StrengthReadout, // the chosen strength in bits, beside the track bar
    ChooseGameButton,
    CommandEdit, // the launch command, with an example while empty
    CheckBox,
    OkButton,
    CancelButton,
    Note, // the line under the panel, on the dialog itself
};

// One widget of the dialog. An empty accessibleName or accessibleDescription means that string is
// left unset, because the constructor checks only their first character.
struct WidgetRow {
    Make make;
    const char* objectName;
    const char* text; // caption or button text
    QPoint pos;
    QSize size;   // empty: a caption, sized to its text
    int textRoom; // captions and the note: the width their text may take
    const char* accessibleName = "";
    const char* accessibleDescription = "";
};

// The dialog's widgets in the order they are made, which is also the tab order of those that
// take the focus.
// clang-format off
constexpr WidgetRow kWidgetRows[] = {
    {Make::Caption, "Label1", "Korvex", {8, 14}, {}, 53},
    {Make::Edit, "KorvexAdressEdit", "", {64, 12}, {169, 21}, 0, "Korvex"},
    {Make::Caption, "Label2", "Port", {240, 14}, {}, 22},
    {Make::Edit, "KorvexPortEdit", "", {264, 12}, {41, 21}, 0, "Korvex port"},
    {Make::Caption, "Label7", "Metaserver", {8, 44}, {}, 53},
    {Make::Edit, "MetaServerAdressEdit", "", {64, 40}, {169, 21}, 0, "Metaserver"},
    {Make::Caption, "Label10", "Port", {240, 44}, {}, 22},
    {Make::Edit, "MetaServerPortEdit", "", {264, 40}, {41, 21}, 0, "Metaserver port"},
    {Make::Caption, "Label3", "Nickname", {8, 74}, {}, 53},
    {Make::Edit, "NickEdit", "", {64, 72}, {89, 21}, 0, "Nickname"},
    {Make::Caption, "Label9", "Secondary", {160, 74}, {}, 53},
    {Make::Edit, "SecondaryNickEdit", "", {216, 72}, {89, 21}, 0, "Secondary nickname"},
    {Make::Caption, "Label5", "Account", {8, 138}, {}, 53},
    {Make::Edit, "AccountEdit", "", {64, 136}, {89, 21}, 0, "Account"},
    {Make::Caption, "Label4", "Password", {160, 138}, {}, 53},
    {Make::PasswordEdit, "PasswordMaskEdit", "", {216, 136}, {89, 21}, 0, "Password"},
    {Make::Caption, "Label12", "Encryption-strength for communications over Korvex",
     {8, 168}, {}, 306},
    // Ends short of the strength readout, so that the handle at 448 bit is not hidden under it.
    {Make::StrengthTrackBar, "EncryptionTrackBar", "", {8, 184}, {259, 37}, 0,
     "Encryption-strength for communications over Korvex",
     "Steps of 8 bit, 0 to 448 bit; the marked range is 0 to 128 bit"},
    // No accessible name of its own: a screen reader reads the text ("448bit").
    {Make::StrengthReadout, "BitLevelStaticText", "", {270, 186}, {37, 17}, 0},
    {Make::Caption, "Label13", "Location of Trevane", {16, 230}, {}, 290},
    {Make::PathEdit, "TrevanePathEdit", "", {16, 244}, {273, 21}, 0, "Location of Trevane"},
    {Make::ChooseGameButton, "PointOutTrevaneButton", "...", {288, 244}, {20, 20}, 0,
     "Point out your location of Trevane"},
    {Make::Caption, "LaunchWithLabel", "Launch with (optional)", {16, 274}, {}, 290},
    {Make::CommandEdit, "LaunchWithEdit", "", {16, 288}, {291, 21}, 0, "Launch with",
     "A command line that starts the game; %command% stands for the location of Trevane"},
    {Make::CheckBox, "NotificationsCheckBox", "Desktop notifications of chat lines", {16, 314},
     {290, 21}, 0, "Desktop notifications of chat lines"},
    {Make::OkButton, "BitBtn1", "OK", {81, 336}, {75, 25}, 0, "OK"},
    // Cancel writes nothing, like Escape and the close button.
    {Make::CancelButton, "CancelButton", "Cancel", {166, 336}, {75, 25}, 0, "Cancel"},
    {Make::Note, "Label8", "All information is saved in Korvex.ini - important data is encrypted.",
     {0, 376}, {321, 19}, 321},
};
// clang-format on

QWidget* makeWidget(const WidgetRow& row, QWidget* parent, const QStyle& style) {
    // Only captions, the check box and the buttons use this text. The edits start empty and are
    // filled by loadFromFile.
    const QString text = QString::fromLatin1(row.text);
    switch (row.make) {
    case Make::Caption:
        return new QLabel(text, parent);
    case Make::Edit:
        return new QLineEdit(parent);
    case Make::PasswordEdit: {
        auto* edit = new QLineEdit(parent);
        edit->setEchoMode(QLineEdit::Password);
        // The style sheet sets the mask character, replacing the one the platform style would
        // choose.
        edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
        return edit;
    }
    case Make::PathEdit: {
        auto* edit = new QLineEdit(parent);
        edit->setReadOnly(true);
        return edit;
    }
    case Make::StrengthTrackBar: {
        auto* bar = new SelectionTrackBar(parent);
        // The range is 0 to 56 bytes, moving one byte per arrow key and eight bytes (64 bit) per
        // page step. There is a tick at every position, and the marked range runs from 0 to 16
        // bytes.
        bar->setRange(0, kEncryptionMax);
        bar->setSingleStep(1);
        bar->setPageStep(8);
        bar->setTickPosition(QSlider::TicksBelow);
        bar->setTickInterval(1);
        bar->setSelection(0, kUsualEncryptionMax);
        return bar;
    }
    case Make::StrengthReadout: {
        auto* readout = new QLabel(parent);
        readout->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        readout->setAlignment(Qt::AlignCenter);
        readout->setMargin(0);
        return readout;
    }
    case Make::ChooseGameButton: {
        auto* button = new QPushButton(text, parent);
        // Without autoDefault, this button does not take over Enter when it has the focus, so
        // Enter still reaches OK.
        button->setAutoDefault(false);
        return button;
    }
    case Make::CommandEdit: {
        auto* edit = new QLineEdit(parent);
        edit->setPlaceholderText(QStringLiteral("for example: wine %command%"));
        return edit;
    }
    case Make::CheckBox:
        return new QCheckBox(text, parent);
    case Make::CancelButton: {
        auto* button =
            new QPushButton(style.standardIcon(QStyle::SP_DialogCancelButton), text, parent);
        button->setAutoDefault(false);
        return button;
    }
    case Make::OkButton: {
        auto* button = new QPushButton(style.standardIcon(QStyle::SP_DialogOkButton), text, parent);
        // As the default button, OK receives Enter from any widget in the dialog, including the
        // line edits.
        button->setDefault(true);
        return button;
    }
    case Make::Note: {
        auto* note = new QLabel(text, parent);
        note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The note sits outside the panel and is not among the captions, so it fits its own font
        // against its own room.
        fitFontTogether({{note, text, row.textRoom}}, note->font());
        return note;
    }
    }
    // Every enumerator returns in the switch above. The return below only satisfies compilers that
    // do not treat Q_UNREACHABLE as ending the function.
    Q_UNREACHABLE();
    return nullptr;
}

// The strength track bar as a screen reader sees it: its value in bits ("448 bit"), not
// the key length in bytes that the position holds.
class StrengthTrackBarAccessible final : public QAccessibleWidget,
                                         public QAccessibleValueInterface {
public:
    explicit StrengthTrackBarAccessible(SelectionTrackBar* bar)
        : QAccessibleWidget(bar, QAccessible::Slider) {}

    // Only the Value text is replaced, and it is given in bits. For example, position 16 gives
    // "128 bit". The name, description and other texts come from the widget.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return QString::number(bar()->value() * kBitsPerStep) + QStringLiteral(" bit");
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // Without this cast, assistive tools would not find the value interface and would get only
        // the text.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return bar()->value() * kBitsPerStep; }
    void setCurrentValue(const QVariant& bits) override {
        // Integer division rounds a bit count down to a whole step. For example, 130 bits gives
        // position 16 (128 bit), and setValue then clamps the result into 0 to 56.
        bar()->setValue(bits.toInt() / kBitsPerStep);
    }
    QVariant maximumValue() const override { return bar()->maximum() * kBitsPerStep; }
    QVariant minimumValue() const override { return bar()->minimum() * kBitsPerStep; }
    QVariant minimumStepSize() const override { return bar()->singleStep() * kBitsPerStep; }

private:
    // widget() is the bar passed to the constructor, so this cast always matches the widget's
    // type.
    SelectionTrackBar* bar() const { return static_cast<SelectionTrackBar*>(widget()); }
};

// Qt asks every installed factory about each object that needs an interface. Returning null for
// anything other than a SelectionTrackBar leaves those objects to Qt's own interfaces.
QAccessibleInterface* trackBarAccessibleFactory(const QString&, QObject* object) {
    if (auto* bar = qobject_cast<SelectionTrackBar*>(object))
        return new StrengthTrackBarAccessible(bar); // owned by Qt's accessibility cache
    return nullptr;
}

} // namespace

SelectionTrackBar::SelectionTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // A function-local static is initialised once, so the factory is installed on the first bar's
    // construction and never again, however many bars are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(trackBarAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
}

// The two ends are not checked against the range or against each other. paintEvent draws the mark
// only when end is greater than start.
void SelectionTrackBar::setSelection(int start, int end) {
    m_selStart = start;
    m_selEnd = end;
    update();
}

void SelectionTrackBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);

    // The groove and tick marks are drawn first, then the range, and the handle last in a separate
    // pass, so the handle covers the mark where they meet.
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
    option.activeSubControls = QStyle::SC_None;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    if (m_selEnd > m_selStart) {
        // Map both ends to the centre of the handle at that position, like the ticks.
        const QRect groove =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        // span is how far the handle's left edge can travel. Adding half a handle width gives the
        // handle's centre. For example, with a groove 259 wide starting at 0 and a handle 11 wide,
        // span is 248, value 16 of 0 to 56 maps to 71, and x0 is 0 + 5 + 71 = 76.
        const int span = groove.width() - handle.width();
        const int x0 = groove.left() + handle.width() / 2 +
                       QStyle::sliderPositionFromValue(minimum(), maximum(), m_selStart, span);
        const int x1 = groove.left() + handle.width() / 2 +
                       QStyle::sliderPositionFromValue(minimum(), maximum(), m_selEnd, span);
        // Styles fill the groove up to the handle, so mark the range just under the groove.
        const int y = groove.bottom() + 2;
        const QColor colour = palette().color(QPalette::Highlight);
        // QRect built from two points includes both corners, so the bar is three pixels tall, from
        // y to y+2.
        painter.fillRect(QRect(QPoint(x0, y), QPoint(x1, y + 2)), colour);
        // The two end marks are two pixels wide and rise three pixels above the bar, so the ends
        // of the range stand out.
        painter.fillRect(QRect(QPoint(x0, y - 3), QPoint(x0 + 1, y + 2)), colour);
        painter.fillRect(QRect(QPoint(x1 - 1, y - 3), QPoint(x1, y + 2)), colour);
    }

    option.subControls = QStyle::SC_SliderHandle;
    // The handle is drawn pressed while the user drags it.
    if (isSliderDown())
        option.activeSubControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

// The window flags give a title bar with a close button but no minimise or maximise buttons. The
// default chooser is the QFileDialog below, and the default reporter shows a critical message box
// titled with the application name.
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
    // The pixel positions in kWidgetRows assume this 8 pt font. If the platform substitutes a
    // wider font, fitFontTogether shrinks the captions instead of moving the layout.
    QFont dialogFont(QStringLiteral("MS Sans Serif"), 8);
    dialogFont.setStyleHint(QFont::SansSerif);
    setFont(dialogFont);
    setFixedSize(322, 395);
    setSizeGripEnabled(false);

    // The panel is 369 pixels tall, and the note sits below it at y 376 on the dialog, which is
    // 395 pixels tall.
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("ConnectPanel"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(0, 0, 322, 369);

    std::vector<FittedText> captions;
    std::vector<QWidget*> tabOrder;
    // Holds a caption until the next row that takes focus becomes its buddy.
    QLabel* caption = nullptr; // waiting for its buddy on the next row
    for (const WidgetRow& row : kWidgetRows) {
        // Only the note is parented to the dialog itself; every other widget goes on the panel.
        QWidget* parent = row.make == Make::Note ? static_cast<QWidget*>(this) : panel;
        QWidget* widget = makeWidget(row, parent, *style());
        widget->setObjectName(QString::fromLatin1(row.objectName));
        // A caption has no size yet, so it is only moved here. fitFontTogether gives it its size
        // later.
        if (row.size.isEmpty())
            widget->move(row.pos);
        else
            widget->setGeometry(QRect(row.pos, row.size));
        if (*row.accessibleName != '\0')
            widget->setAccessibleName(QString::fromLatin1(row.accessibleName));
        if (*row.accessibleDescription != '\0')
            widget->setAccessibleDescription(QString::fromLatin1(row.accessibleDescription));
        // Captions wait for a buddy and join the font fitting. The readout is fitted against its
        // widest value "448bit", with two pixels to spare inside its frame. The note is skipped.
        // Every other widget becomes the buddy of the waiting caption and joins the tab order.
        switch (row.make) {
        case Make::Caption:
            caption = static_cast<QLabel*>(widget);
            captions.push_back({caption, caption->text(), row.textRoom});
            break;
        case Make::StrengthReadout:
            captions.push_back(
                {static_cast<QLabel*>(widget),
                 QString::number(kEncryptionMax * kBitsPerStep) + QStringLiteral("bit"),
                 widget->contentsRect().width() - 2});
            break;
        case Make::Note:
            break;
        default:
            // For example, Label12 becomes the buddy of EncryptionTrackBar, while the readout that
            // follows the bar stays without a caption.
            if (caption != nullptr)
                caption->setBuddy(widget);
            caption = nullptr;
            tabOrder.push_back(widget);
            break;
        }
    }
    // Fitting runs after every row exists, so one font is chosen against all the captions at once.
    fitFontTogether(captions, font());
    // Each widget is chained after the one before it, so Tab follows the table from the Korvex
    // address edit down to Cancel.
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // front() relies on the table holding at least one focusable row. The first one,
    // KorvexAdressEdit, receives the initial focus.
    tabOrder.front()->setFocus();

    // These lookups use the objectName strings from kWidgetRows. If a row is renamed without
    // updating its lookup, the lookup returns null and the connects below fail.
    m_encryptionTrackBar = findChild<SelectionTrackBar*>(QStringLiteral("EncryptionTrackBar"));
    m_strengthLabel = findChild<QLabel*>(QStringLiteral("BitLevelStaticText"));
    m_gamePathEdit = findChild<QLineEdit*>(QStringLiteral("TrevanePathEdit"));
    m_chooseGameButton = findChild<QPushButton*>(QStringLiteral("PointOutTrevaneButton"));
    m_okButton = findChild<QPushButton*>(QStringLiteral("BitBtn1"));
    m_cancelButton = findChild<QPushButton*>(QStringLiteral("CancelButton"));

    connect(m_encryptionTrackBar, &QSlider::valueChanged, this,
            &SettingsDialog::showEncryptionStrength);
    connect(m_chooseGameButton, &QPushButton::clicked, this, &SettingsDialog::chooseGameExecutable);
    connect(m_okButton, &QPushButton::clicked, this, &SettingsDialog::saveAndClose);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Loading comes last, because it finds widgets by name and updates the readout through the
    // connection made just above.
    loadFromFile();
}

// The default file chooser. The dialog is modal and accepts only an existing file, and it starts
// with trevane.exe selected under its own filter. It returns the first selected file, or an empty
// string when the user cancels.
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
    // For each setting, the widget is found by name and its type picks the member. A slider reads
    // number, a check box reads flag, and a line edit reads text. If no widget is found,
    // qobject_cast of null gives null and the setting is skipped.
    const SettingsFields fields = readSettings(IniFile(m_iniPath), m_key, nullptr);
    for (const SettingSpec& spec : settingsTable()) {
        QWidget* widget = findChild<QWidget*>(QString::fromLatin1(spec.widgetName));
        if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
            slider->setValue(fields.*spec.number); // clamps into the range
        } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            box->setChecked(fields.*spec.flag);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            const std::string& value = fields.*spec.text;
            // Paths are decoded with the platform's file name encoding, and every other text is
            // decoded one byte per character.
            edit->setText(spec.kind == SettingKind::Path ? fromPathBytes(value) : fromBytes(value));
        }
    }
    // setValue emits valueChanged only when the value changes. A stored 0 equals the bar's
    // starting value, so without this call the readout would stay empty.
    showEncryptionStrength(m_encryptionTrackBar->value());
}

void SettingsDialog::showEncryptionStrength(int position) {
    // For example, position 56 shows "448bit", without the space used by the accessible text.
    m_strengthLabel->setText(QString::number(position * kBitsPerStep) + QStringLiteral("bit"));
}

void SettingsDialog::chooseGameExecutable() {
    // An empty chooser set through setFileChooser leaves the path unchanged, and so does a
    // cancelled choice, which comes back as an empty string.
    const QString chosen = m_fileChooser ? m_fileChooser(this) : QString();
    if (!chosen.isEmpty())
        m_gamePathEdit->setText(chosen);
}

void SettingsDialog::saveAndClose() {
    // The flag is reset first, so an exception thrown below also leaves savedAll false.
    m_savedAll = false;
    try {
        // The fields are filled from the widgets alone, through the same name lookup and type
        // dispatch as loadFromFile, but in the opposite direction.
        SettingsFields fields;
        for (const SettingSpec& spec : settingsTable()) {
            const QWidget* widget = findChild<QWidget*>(QString::fromLatin1(spec.widgetName));
            if (const auto* slider = qobject_cast<const QAbstractSlider*>(widget)) {
                fields.*spec.number = slider->value();
            } else if (const auto* box = qobject_cast<const QCheckBox*>(widget)) {
                fields.*spec.flag = box->isChecked();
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
        // writeSettings reports whether every key was written. On failure, the message names the
        // path decoded with the same file name encoding used for paths.
        m_savedAll = writeSettings(ini, fields, m_key);
        if (!m_savedAll)
            m_errorReporter(this,
                            QStringLiteral("Unable to write to %1")
                                .arg(QFile::decodeName(QByteArray::fromStdString(m_iniPath))));
    } catch (const std::exception& e) {
        // An exception from collecting or writing the values is reported and goes no further than
        // this slot, so the dialog still closes below.
        m_errorReporter(this, QString::fromLocal8Bit(e.what()));
    }
    // Closes with OK even after an error: the caller reloads whatever the file now holds.
    accept();
}

// Any exception from constructing the dialog, including one thrown while loadFromFile runs,
// reaches the catch, is shown, and makes the result false.
bool runSettingsDialog(QWidget* owner, const std::string& iniPath, const SettingsKeyBytes& key) {
    try {
        // Guarded: the owner may be destroyed (and take the dialog along) while it runs.
        QPointer<SettingsDialog> form = new SettingsDialog(iniPath, key, owner);
        const bool accepted = form->exec() == QDialog::Accepted;
        // If the owner destroyed the dialog during exec, the guarded pointer is null by now, and
        // deleting null does nothing.
        delete form.data();
        return accepted;
    } catch (const std::exception& e) {
        QMessageBox::critical(owner, QCoreApplication::applicationName(),
                              QString::fromLocal8Bit(e.what()));
        return false;
    }
}

} // namespace korvex
