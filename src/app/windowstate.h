#pragma once
// What the main window remembers between runs, in Korvex.state beside Korvex.ini (which
// stays the settings dialog's alone): the window's place, the splitter, the server lists'
// columns and sort, the filter panel, the player list's columns and the shown channel. One
// StateFile for the whole window; other parts may keep their own keys in it through
// stateFile() and call noteChange() after setting them.
//
// Changes are written at most once a second, and at once when the window closes. A
// missing or garbled file leaves today's defaults.

#include "settings/rememberedstate.h"
#include "settings/statefile.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <string>

class QMainWindow;
class QSplitter;
class QTreeView;

namespace korvex {

class BrowserPanel;
class ChannelTabRow;
class ChannelWidgetsView;
class ServerBrowser;

class WindowState final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFileName = "Korvex.state";

    struct Parts {
        QMainWindow* window = nullptr;
        QSplitter* splitter = nullptr;
        BrowserPanel* browserPanel = nullptr;
        ServerBrowser* browser = nullptr;
        ChannelTabRow* tabRow = nullptr;
        ChannelWidgetsView* channelView = nullptr;
    };

    WindowState(std::string path, Parts parts, QObject* parent = nullptr);

    StateFile& stateFile() { return m_file; }

    // Reads the file and applies what it holds; call once the widgets are built.
    void restore();
    // Something remembered changed: a write follows within about a second.
    void noteChange();
    // Takes the widgets' state and writes it now (the window closes).
    void saveNow();
    // A tab was added or named: the channel shown last is shown again when it comes back.
    void noteTabNamed(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void capture();
    void writeIfChanged();
    void restoreWindow();
    void restoreHeader(QTreeView& view, std::string_view widthsKey, std::string_view orderKey,
                       int firstColumn);
    void captureHeader(QTreeView& view, std::string_view widthsKey, std::string_view orderKey);
    void restoreBrowser();
    void captureBrowser();

    StateFile m_file;
    Parts m_parts;
    StateWritePace m_pace;
    QElapsedTimer m_clock;
    QTimer m_writeTimer;
    std::string m_shownChannel; // chosen by the user, kept while its tab is away
    bool m_restoring = false;
};

} // namespace korvex
