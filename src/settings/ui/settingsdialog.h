#pragma once
// The modal settings dialog: edits Korvex.ini.

#include "settings/storedvalue.h"

#include <QDialog>
#include <QSlider>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace korvex {

// A horizontal track bar that marks a range of its positions (the usual strengths).
class SelectionTrackBar final : public QSlider {
    Q_OBJECT
public:
    explicit SelectionTrackBar(QWidget* parent = nullptr);
    void setSelection(int start, int end);
    int selectionStart() const { return m_selStart; }
    int selectionEnd() const { return m_selEnd; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_selStart = 0;
    int m_selEnd = 0;
};

// Reads the file into its widgets when created; OK writes them back and accepts, closing in
// any other way (Cancel, Escape, the close button) writes nothing. Widgets carry their object
// names (KorvexAdressEdit, ...).
class SettingsDialog final : public QDialog {
    Q_OBJECT
public:
    // Returns the chosen file, or an empty string when the user cancels.
    using FileChooser = std::function<QString(QWidget* parent)>;
    // Shows a save error to the user.
    using ErrorReporter = std::function<void(QWidget* parent, const QString& message)>;

    SettingsDialog(std::string iniPath, const SettingsKeyBytes& settingsKey,
                   QWidget* parent = nullptr);

    // For tests and embedding; the defaults use QFileDialog and QMessageBox.
    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }
    void setErrorReporter(ErrorReporter reporter) { m_errorReporter = std::move(reporter); }

    // True when the last OK wrote every key.
    bool savedAll() const { return m_savedAll; }

    static QString chooseGameFile(QWidget* parent);

private:
    void loadFromFile();
    void saveAndClose();
    void showEncryptionStrength(int position);
    void chooseGameExecutable();

    std::string m_iniPath;
    SettingsKeyBytes m_key;
    FileChooser m_fileChooser;
    ErrorReporter m_errorReporter;
    bool m_savedAll = false;

    // The widgets the dialog works with after building; the edits are read and written
    // through the settings table, by object name.
    SelectionTrackBar* m_encryptionTrackBar = nullptr;
    QLabel* m_strengthLabel = nullptr;
    QLineEdit* m_gamePathEdit = nullptr;
    QPushButton* m_chooseGameButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

// Creates the dialog owned by owner, runs it modally and destroys it. Returns true when it
// was closed with OK (the caller then reloads its settings). Errors are shown in a message
// box; then the result is false.
bool runSettingsDialog(QWidget* owner, const std::string& iniPath, const SettingsKeyBytes& key);

} // namespace korvex
