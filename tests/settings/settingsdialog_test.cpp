/*
 * Drives the settings dialog through Qt Test as a user would. It checks the layout, tab order and
 * accessibility texts, and what the dialog writes to an INI file in a fresh temporary directory.
 * makeDialog swaps the file chooser and error box for lambdas that answer from m_chosenFile and
 * record into m_chooserCalls and m_errors. Tests can therefore script the chooser's answer and
 * inspect reported errors without a real file dialog or message box. init resets this state before
 * each test function, and file contents are checked as exact bytes or read back through IniFile
 * and loadSettings.
 */
#include "settings/inifile.h"
#include "settings/settings.h"
#include "settings/ui/settingsdialog.h"
#include "testfiles.h"

#include "buildconfig.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <random>

using korvex::testing::readBytes;
using korvex::testing::writeBytes;

namespace korvex {

// Qt Test runs each private slot as one test function, except init; the helpers and members in the
// plain private section are shared by all of them.
class SettingsDialogTest final : public QObject {
    Q_OBJECT

private:
    // Every test uses this one file name inside the directory that init creates anew, so no test
    // sees another test's file.
    std::string iniPath() const { return m_dir->path().toStdString() + "/Korvex.ini"; }

    // The form with a scripted file dialog and a recorded error box.
    std::unique_ptr<SettingsDialog> makeDialog(const std::string& path) {
        auto form = std::make_unique<SettingsDialog>(path, kSettingsKey);
        // The chooser returns whatever m_chosenFile holds at the moment of the click, so a test
        // sets it before clicking, and an empty string plays the cancelled dialog.
        form->setFileChooser([this](QWidget*) {
            ++m_chooserCalls;
            return m_chosenFile;
        });
        form->setErrorReporter([this](QWidget*, const QString& message) { m_errors << message; });
        return form;
    }
    std::unique_ptr<SettingsDialog> makeDialog() { return makeDialog(iniPath()); }

    // Looks up a descendant by object name and type, and aborts the whole run through qFatal when
    // none matches, so a renamed widget fails at once instead of being dereferenced as null.
    template <typename T> static T* child(const SettingsDialog& form, const char* name) {
        T* widget = form.findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr)
            qFatal("missing widget %s", name);
        return widget;
    }
    static QLineEdit* edit(const SettingsDialog& form, const char* name) {
        return child<QLineEdit>(form, name);
    }
    // BitBtn1 is the object name of the OK button.
    static void clickOk(SettingsDialog& form) {
        QTest::mouseClick(child<QPushButton>(form, "BitBtn1"), Qt::LeftButton);
    }
    // Builds the expected stored form of a password with the same key the dialog gets, so tests
    // can compare file contents without hard-coding encrypted text.
    static std::string storedPassword(const std::string& plain) {
        return encryptStoredValue(plain, kSettingsKey.data(), kSettingsKey.size());
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_chosenFile;
    int m_chooserCalls = 0;
    QStringList m_errors;

private slots:
    // Qt Test calls this before each test function: a new temporary directory gives every test an
    // empty folder, and the chooser answer, call count and errors start blank.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_chosenFile.clear();
        m_chooserCalls = 0;
        m_errors.clear();
    }

    void windowAndWidgets() {
        auto form = makeDialog();
        QCOMPARE(form->windowTitle(), QStringLiteral("Settings"));
        // Equal minimum and maximum sizes fix the window size, and the flag checks below leave
        // only the close button in the title bar.
        QCOMPARE(form->minimumSize(), QSize(322, 395));
        QCOMPARE(form->maximumSize(), QSize(322, 395));
        const Qt::WindowFlags flags = form->windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);

        const struct {
            const char* label;
            const char* text;
            const char* buddy;
        } labels[] = {
            {"Label1", "Korvex", "KorvexAdressEdit"},
            {"Label2", "Port", "KorvexPortEdit"},
            {"Label7", "Metaserver", "MetaServerAdressEdit"},
            {"Label10", "Port", "MetaServerPortEdit"},
            {"Label3", "Nickname", "NickEdit"},
            {"Label9", "Secondary", "SecondaryNickEdit"},
            {"Label5", "Account", "AccountEdit"},
            {"Label4", "Password", "PasswordMaskEdit"},
            {"Label12", "Encryption-strength for communications over Korvex", "EncryptionTrackBar"},
            {"Label13", "Location of Trevane", "TrevanePathEdit"},
            {"LaunchWithLabel", "Launch with (optional)", "LaunchWithEdit"},
        };
        // Each caption must have its edit as buddy, which gives its mnemonic a target, and that
        // edit must carry a non-empty accessible name of its own.
        for (const auto& l : labels) {
            const QLabel* label = child<QLabel>(*form, l.label);
            QCOMPARE(label->text(), QString::fromLatin1(l.text));
            QVERIFY2(label->buddy() != nullptr &&
                         label->buddy()->objectName() == QLatin1String(l.buddy),
                     l.label);
            QVERIFY2(!label->buddy()->accessibleName().isEmpty(), l.buddy);
        }
        QCOMPARE(child<QLabel>(*form, "Label8")->text(),
                 QStringLiteral(
                     "All information is saved in Korvex.ini - important data is encrypted."));
        QCOMPARE(child<QLabel>(*form, "Label8")->geometry().topLeft(), QPoint(0, 376));
        QCOMPARE(child<QWidget>(*form, "ConnectPanel")->geometry(), QRect(0, 0, 322, 369));

        const struct {
            const char* name;
            QRect geometry;
        } placed[] = {
            {"KorvexAdressEdit", {64, 12, 169, 21}},
            {"KorvexPortEdit", {264, 12, 41, 21}},
            {"MetaServerAdressEdit", {64, 40, 169, 21}},
            {"MetaServerPortEdit", {264, 40, 41, 21}},
            {"NickEdit", {64, 72, 89, 21}},
            {"SecondaryNickEdit", {216, 72, 89, 21}},
            {"AccountEdit", {64, 136, 89, 21}},
            {"PasswordMaskEdit", {216, 136, 89, 21}},
            {"EncryptionTrackBar", {8, 184, 259, 37}},
            {"BitLevelStaticText", {270, 186, 37, 17}},
            {"TrevanePathEdit", {16, 244, 273, 21}},
            {"PointOutTrevaneButton", {288, 244, 20, 20}},
            {"LaunchWithEdit", {16, 288, 291, 21}},
            {"NotificationsCheckBox", {16, 314, 290, 21}},
            {"BitBtn1", {81, 336, 75, 25}},
            {"CancelButton", {166, 336, 75, 25}},
        };
        // Each widget's geometry is fixed in pixels relative to its parent, so any layout change
        // must update this table.
        for (const auto& p : placed)
            QCOMPARE(child<QWidget>(*form, p.name)->geometry(), p.geometry);

        QLineEdit* password = edit(*form, "PasswordMaskEdit");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        password->setText(QStringLiteral("ab"));
        // Password echo mode masks every character, so two typed characters display as two
        // asterisks.
        QCOMPARE(password->displayText(), QStringLiteral("**"));
        QVERIFY(edit(*form, "TrevanePathEdit")->isReadOnly());
        QVERIFY(!edit(*form, "LaunchWithEdit")->isReadOnly());
        QVERIFY(edit(*form, "LaunchWithEdit")->accessibleDescription().contains("%command%"));
        // The new rows stay inside the panel, above the buttons.
        QVERIFY(child<QWidget>(*form, "LaunchWithEdit")->geometry().bottom() <
                child<QWidget>(*form, "BitBtn1")->y());
        const auto* bar = child<QSlider>(*form, "EncryptionTrackBar");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 56);
        QCOMPARE(bar->orientation(), Qt::Horizontal);
        QVERIFY(bar->tickPosition() != QSlider::NoTicks);
        // Positions run from 0 to 56, and the marked selection spans positions 0 to 16. At eight
        // bits per position, as the strength labels in other tests show, that is 0 to 128 bit, the
        // figure the description names.
        QVERIFY(bar->accessibleDescription().contains(QStringLiteral("128 bit")));
        const auto* marked = qobject_cast<const SelectionTrackBar*>(bar);
        QVERIFY(marked != nullptr);
        QCOMPARE(std::pair(marked->selectionStart(), marked->selectionEnd()), std::pair(0, 16));
        const auto* ok = child<QPushButton>(*form, "BitBtn1");
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QVERIFY(ok->isDefault());
        QVERIFY(!ok->icon().isNull());
        QCOMPARE(child<QPushButton>(*form, "PointOutTrevaneButton")->text(), QStringLiteral("..."));
    }

    // Whatever font the platform puts in for the dialog's, every caption is whole, all of
    // them in one font, and the strength label shows "448bit" whole beside the track bar.
    void captionsShareOneFontAndFit() {
        auto form = makeDialog();
        // Position 56 puts the largest strength, 448bit, into the label, so the width check below
        // covers it.
        child<QSlider>(*form, "EncryptionTrackBar")->setValue(56);
        form->show();
        // Waiting until the window is exposed lets layout and font resolution run before any size
        // is measured.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const char* captions[] = {"Label1",  "Label2",  "Label7",          "Label10",
                                  "Label3",  "Label9",  "Label5",          "Label4",
                                  "Label12", "Label13", "LaunchWithLabel", "BitLevelStaticText"};
        const QFont shared = child<QLabel>(*form, "Label1")->font();
        for (const char* name : captions) {
            const QLabel* label = child<QLabel>(*form, name);
            QCOMPARE(label->font().pointSizeF(), shared.pointSizeF());
            // A caption counts as whole when the advance of its text in its own font is no wider
            // than the label's contents rectangle.
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <=
                         label->contentsRect().width(),
                     name);
        }
        QCOMPARE(child<QLabel>(*form, "BitLevelStaticText")->text(), QStringLiteral("448bit"));
        // Captions end before the edit they name.
        QVERIFY(child<QLabel>(*form, "Label7")->geometry().right() <
                child<QWidget>(*form, "MetaServerAdressEdit")->x());
        QVERIFY(child<QLabel>(*form, "Label9")->geometry().right() <
                child<QWidget>(*form, "SecondaryNickEdit")->x());
        QVERIFY(!child<QWidget>(*form, "BitLevelStaticText")
                     ->geometry()
                     .intersects(child<QWidget>(*form, "EncryptionTrackBar")->geometry()));
    }

    void focusOrder() {
        auto form = makeDialog();
        form->show();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        const char* order[] = {
            "KorvexAdressEdit",
            "KorvexPortEdit",
            "MetaServerAdressEdit",
            "MetaServerPortEdit",
            "NickEdit",
            "SecondaryNickEdit",
            "AccountEdit",
            "PasswordMaskEdit",
            "EncryptionTrackBar",
            "TrevanePathEdit",
            "PointOutTrevaneButton",
            "LaunchWithEdit",
            "NotificationsCheckBox",
            "BitBtn1",
            "CancelButton",
            "KorvexAdressEdit",
        };
        // Showing the dialog gives focus to the Korvex address edit first, and each Tab moves to
        // the next name in the list. The repeated last entry checks that focus wraps from Cancel
        // back to the start.
        QCOMPARE(QApplication::focusWidget()->objectName(), QLatin1String(order[0]));
        for (std::size_t i = 1; i < std::size(order); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QLatin1String(order[i]));
        }
        form->reject();
    }

    // With no file present the dialog shows built-in defaults. OK then writes every key of all
    // three sections in a fixed order, empty ones included, and stores the empty password as a
    // lone '#'.
    void noFileShowsDefaultsAndOkWritesAllKeys() {
        auto form = makeDialog();
        QCOMPARE(edit(*form, "KorvexAdressEdit")->text(), QLatin1String(build::kDefaultChatHost));
        QCOMPARE(edit(*form, "KorvexPortEdit")->text(), QStringLiteral("27097"));
        QCOMPARE(edit(*form, "MetaServerAdressEdit")->text(),
                 QLatin1String(build::kDefaultMetaServerHost));
        QCOMPARE(edit(*form, "MetaServerPortEdit")->text(), QStringLiteral("5008"));
        for (const char* name : {"NickEdit", "SecondaryNickEdit", "AccountEdit", "PasswordMaskEdit",
                                 "TrevanePathEdit", "LaunchWithEdit"})
            QVERIFY2(edit(*form, name)->text().isEmpty(), name);
        QCOMPARE(child<QSlider>(*form, "EncryptionTrackBar")->value(), 0);
        QCOMPARE(child<QLabel>(*form, "BitLevelStaticText")->text(), QStringLiteral("0bit"));
        QVERIFY(child<QCheckBox>(*form, "NotificationsCheckBox")->isChecked());

        clickOk(*form);
        QCOMPARE(form->result(), int(QDialog::Accepted));
        QVERIFY(form->savedAll());
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(readBytes(iniPath()),
                 "[Servers]\nKorvex.Adress=" + std::string(build::kDefaultChatHost) +
                     "\nKorvex.Port=27097\nMetaServer.Adress=" + build::kDefaultMetaServerHost +
                     "\nMetaServer.Port=5008\n[Profile]\nAccount.Name=\nAccount.Password=#\n"
                     "Nick.Primary=\nNick.Secondary=\nEncryptionLevel=0\nNotifications=1\n"
                     "[Game]\nExePath=\nLaunchWith=\n");
    }

    void editedValuesRoundTrip() {
        // A hand-written file with a comment, an unknown key, a blank line and another section
        // checks that saving updates the known key in place and keeps everything else.
        const std::string before = "; written by hand\n[Servers]\nKorvex.Adress=old\n"
                                   "Custom=keep\n\n[Other]\nx=1\n";
        writeBytes(iniPath(), before);
        auto form = makeDialog();
        edit(*form, "KorvexAdressEdit")->setText(QStringLiteral("chat.example"));
        // A non-numeric port is stored and loaded back exactly as typed; the dialog does not
        // reject it.
        edit(*form, "KorvexPortEdit")->setText(QStringLiteral("not a port"));
        edit(*form, "NickEdit")->setText(QStringLiteral("Hero"));
        edit(*form, "SecondaryNickEdit")->setText(QStringLiteral(" spaced "));
        edit(*form, "AccountEdit")->setText(QStringLiteral("acct"));
        // Blanks and control characters at both ends are stripped before the password is stored,
        // as the expected stored value of "pa ss" shows.
        edit(*form, "PasswordMaskEdit")->setText(QStringLiteral("\t pa ss \x01"));
        child<QSlider>(*form, "EncryptionTrackBar")->setValue(7);
        QCOMPARE(child<QLabel>(*form, "BitLevelStaticText")->text(), QStringLiteral("56bit"));
        m_chosenFile = QStringLiteral("/games/Trevane/trevane.exe");
        // The browse button asks the scripted chooser and puts the returned path into the
        // read-only path edit.
        QTest::mouseClick(child<QPushButton>(*form, "PointOutTrevaneButton"), Qt::LeftButton);
        QCOMPARE(edit(*form, "TrevanePathEdit")->text(), m_chosenFile);
        const QString command =
            QStringLiteral("WINEDEBUG=-all \"/opt/wine 9/bin/wine\" %command% -x");
        edit(*form, "LaunchWithEdit")->setText(command);
        child<QCheckBox>(*form, "NotificationsCheckBox")->setChecked(false);
        clickOk(*form);
        QCOMPARE(form->result(), int(QDialog::Accepted));

        const std::string after = readBytes(iniPath());
        QVERIFY(after.rfind("; written by hand\n[Servers]\nKorvex.Adress=chat.example\n"
                            "Custom=keep\n",
                            0) == 0);
        QVERIFY(after.find("\n\n[Other]\nx=1\n") != std::string::npos);
        QVERIFY(after.find("Account.Password=" + storedPassword("pa ss") + "\n") !=
                std::string::npos);

        // loadSettings takes a random engine, and a fixed seed keeps the run repeatable.
        std::mt19937 random(1);
        SettingsFields fields;
        loadSettings(iniPath(), fields, random);
        QCOMPARE(fields.korvexAddress, std::string("chat.example"));
        QCOMPARE(fields.korvexPort, std::string("not a port"));
        QCOMPARE(fields.nickPrimary, std::string("Hero"));
        QCOMPARE(fields.nickSecondary, std::string("spaced")); // blanks at the ends: INI layout
        QCOMPARE(fields.accountName, std::string("acct"));
        QCOMPARE(fields.accountPassword, std::string("pa ss"));
        QCOMPARE(fields.encryptionLevel, 7);
        QCOMPARE(fields.gameExePath, std::string("/games/Trevane/trevane.exe"));
        QCOMPARE(fields.launchWith, command.toStdString());
        QCOMPARE(fields.notifications, false);

        // The next opening shows what is stored.
        auto again = makeDialog();
        // Opening the form again shows the stored password in plain form in the edit.
        QCOMPARE(edit(*again, "PasswordMaskEdit")->text(), QStringLiteral("pa ss"));
        QCOMPARE(edit(*again, "TrevanePathEdit")->text(), m_chosenFile);
        QCOMPARE(edit(*again, "LaunchWithEdit")->text(), command);
        QCOMPARE(child<QSlider>(*again, "EncryptionTrackBar")->value(), 7);
        QVERIFY(!child<QCheckBox>(*again, "NotificationsCheckBox")->isChecked());
    }

    // A stored level outside 0 to 56 is clamped onto the slider, and unparsable text falls back to
    // 0. The label shows eight bits per position, so 16 gives 128bit. OK then writes the clamped
    // position, not the original text.
    void storedStrength_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::newRow("16") << "16" << 16 << "128bit";
        QTest::newRow("56") << "56" << 56 << "448bit";
        QTest::newRow("100 clamps") << "100" << 56 << "448bit";
        QTest::newRow("-3 clamps") << "-3" << 0 << "0bit";
        QTest::newRow("not a number") << "abc" << 0 << "0bit";
        QTest::newRow("1") << "1" << 1 << "8bit";
    }
    void storedStrength() {
        QFETCH(QString, stored);
        QFETCH(int, position);
        QFETCH(QString, label);
        writeBytes(iniPath(), "[Profile]\nEncryptionLevel=" + stored.toStdString() + "\n");
        auto form = makeDialog();
        QCOMPARE(child<QSlider>(*form, "EncryptionTrackBar")->value(), position);
        QCOMPARE(child<QLabel>(*form, "BitLevelStaticText")->text(), label);
        clickOk(*form);
        // The empty default means a key absent from the file fails the comparison instead of
        // matching by accident.
        QCOMPARE(IniFile(iniPath()).readString("Profile", "EncryptionLevel", ""),
                 std::to_string(position));
    }

    // A screen reader hears the strength itself: the label's text, and the track bar's value
    // in bits.
    void strengthIsReadOutInBits() {
        writeBytes(iniPath(), "[Profile]\nEncryptionLevel=56\n");
        auto form = makeDialog();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto* label = child<QLabel>(*form, "BitLevelStaticText");
        auto* bar = child<QSlider>(*form, "EncryptionTrackBar");
        QAccessibleInterface* labelIface = QAccessible::queryAccessibleInterface(label);
        QAccessibleInterface* barIface = QAccessible::queryAccessibleInterface(bar);
        QVERIFY(labelIface != nullptr && barIface != nullptr);
        QCOMPARE(labelIface->text(QAccessible::Name), QStringLiteral("448bit"));
        QCOMPARE(barIface->role(), QAccessible::Slider);
        QCOMPARE(barIface->text(QAccessible::Name),
                 QStringLiteral("Encryption-strength for communications over Korvex"));
        // The accessible value speaks in bits, not positions: position 56 reads as "448 bit" with
        // a space, while the label text has none.
        QCOMPARE(barIface->text(QAccessible::Value), QStringLiteral("448 bit"));
        QAccessibleValueInterface* value = barIface->valueInterface();
        QVERIFY(value != nullptr);
        QCOMPARE(value->currentValue().toInt(), 448);
        QCOMPARE(value->maximumValue().toInt(), 448);
        // One slider step is eight bits, so the accessible step size is 8.
        QCOMPARE(value->minimumStepSize().toInt(), 8);

        bar->setValue(2);
        QCOMPARE(labelIface->text(QAccessible::Name), QStringLiteral("16bit"));
        QCOMPARE(barIface->text(QAccessible::Value), QStringLiteral("16 bit"));
        // Setting the accessible value in bits moves the slider to that value divided by eight, 64
        // to position 8, and the label follows.
        value->setCurrentValue(64);
        QCOMPARE(bar->value(), 8);
        QCOMPARE(label->text(), QStringLiteral("64bit"));
    }

    void passwordStoredForm_data() {
        QTest::addColumn<QString>("storedBefore");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("storedAfter");
        const auto stored = [](const char* plain) {
            return QString::fromStdString(storedPassword(plain));
        };
        QTest::newRow("kept") << stored("hunter2") << "hunter2"
                              << "hunter2" << stored("hunter2");
        // A trailing blank is dropped before encryption, so typing "secret " stores the same value
        // as "secret".
        QTest::newRow("trailing blank") << "#"
                                        << ""
                                        << "secret " << stored("secret");
        // An emptied or all-blank password is stored as '#', and a stored '#' loads as an empty
        // edit.
        QTest::newRow("emptied") << stored("x") << "x"
                                 << ""
                                 << "#";
        QTest::newRow("only blanks") << "#"
                                     << ""
                                     << "   "
                                     << "#";
        // A plain, unencrypted value in the file shows as an empty edit, so OK overwrites it with
        // '#'.
        QTest::newRow("plain text in file") << "secret"
                                            << ""
                                            << ""
                                            << "#";
    }
    void passwordStoredForm() {
        QFETCH(QString, storedBefore);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QString, storedAfter);
        writeBytes(iniPath(), "[Profile]\nAccount.Password=" + storedBefore.toStdString() + "\n");
        auto form = makeDialog();
        QLineEdit* password = edit(*form, "PasswordMaskEdit");
        QCOMPARE(password->text(), shown);
        password->setText(typed);
        clickOk(*form);
        QCOMPARE(QString::fromStdString(
                     IniFile(iniPath()).readString("Profile", "Account.Password", "<none>")),
                 storedAfter);
    }

    void cancelledFileDialogKeepsPath() {
        // An empty chooser answer leaves the existing path in place, and the call count shows the
        // chooser was still asked exactly once.
        writeBytes(iniPath(), "[Game]\nExePath=/old/trevane.exe\n");
        auto form = makeDialog();
        m_chosenFile.clear(); // the user cancels
        QTest::mouseClick(child<QPushButton>(*form, "PointOutTrevaneButton"), Qt::LeftButton);
        QCOMPARE(m_chooserCalls, 1);
        QCOMPARE(edit(*form, "TrevanePathEdit")->text(), QStringLiteral("/old/trevane.exe"));
    }

    void closingWithoutOkWritesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape key") << QStringLiteral("escape");
        QTest::newRow("close button") << QStringLiteral("close");
        QTest::newRow("cancel button") << QStringLiteral("cancel");
    }
    void closingWithoutOkWritesNothing() {
        QFETCH(QString, how);
        // CRLF line endings let the byte comparison catch any rewrite, even one that only changes
        // the line breaks.
        const std::string before = "[Servers]\r\nKorvex.Adress=keep\r\n";
        writeBytes(iniPath(), before);
        auto form = makeDialog();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        edit(*form, "KorvexAdressEdit")->setText(QStringLiteral("changed"));
        edit(*form, "PasswordMaskEdit")->setText(QStringLiteral("changed"));
        // All three ways of closing must end as Rejected and leave the file as it was, even though
        // fields were edited.
        if (how == QLatin1String("escape"))
            QTest::keyClick(form.get(), Qt::Key_Escape);
        else if (how == QLatin1String("cancel"))
            QTest::mouseClick(child<QPushButton>(*form, "CancelButton"), Qt::LeftButton);
        else
            form->close();
        QVERIFY(!form->isVisible());
        QCOMPARE(form->result(), int(QDialog::Rejected));
        QCOMPARE(readBytes(iniPath()), before);
    }

    void enterInAnEditPressesOk() {
        auto form = makeDialog();
        form->show();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QLineEdit* nick = edit(*form, "NickEdit");
        nick->setFocus();
        nick->setText(QStringLiteral("Enter"));
        // Return in a line edit triggers the default button, which is OK, so the dialog accepts
        // and saves the typed nickname.
        QTest::keyClick(nick, Qt::Key_Return);
        QCOMPARE(form->result(), int(QDialog::Accepted));
        QCOMPARE(IniFile(iniPath()).readString("Profile", "Nick.Primary", ""),
                 std::string("Enter"));
    }

    void refusedWriteReportsAndStillAccepts() {
        // A subfolder the temporary directory does not contain makes the write fail.
        const std::string path = m_dir->path().toStdString() + "/missing/Korvex.ini";
        auto form = makeDialog(path);
        clickOk(*form);
        // A failed write is reported exactly once, naming the path, yet the dialog still closes as
        // Accepted and savedAll returns false.
        QCOMPARE(m_errors, QStringList{QString::fromStdString("Unable to write to " + path)});
        QCOMPARE(form->result(), int(QDialog::Accepted));
        QVERIFY(!form->savedAll());
    }

    void runSettingsDialogReportsOk() {
        // Accept the modal dialog from inside its own loop.
        QTimer::singleShot(0, [] {
            auto* form = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
            QVERIFY(form != nullptr);
            form->findChild<QLineEdit*>(QStringLiteral("NickEdit"))->setText(QStringLiteral("Run"));
            form->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
        });
        QWidget owner;
        // runSettingsDialog returns true on OK, and the dialog created under owner is gone again
        // once it returns.
        QVERIFY(runSettingsDialog(&owner, iniPath(), kSettingsKey));
        QVERIFY(owner.findChildren<SettingsDialog*>().isEmpty()); // destroyed again
        QCOMPARE(IniFile(iniPath()).readString("Profile", "Nick.Primary", ""), std::string("Run"));

        QTimer::singleShot(0, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        // Closing the modal dialog through its window counts as not accepted, so the call returns
        // false.
        QVERIFY(!runSettingsDialog(&owner, iniPath(), kSettingsKey));
    }
};

} // namespace korvex

// QTEST_MAIN creates the QApplication these widget tests need and runs every test slot, and the
// moc include supplies the meta-object code for this class declared in a .cpp file.
QTEST_MAIN(korvex::SettingsDialogTest)
#include "settingsdialog_test.moc"
