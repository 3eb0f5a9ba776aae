#pragma once
// The main window's status bar: six sunken panels, from the left the server browser's bytes
// sent and received, the chat bytes sent in this run and received on this connection, the
// browser state and the release. Callers set a panel by what it shows, never by its number.

#include <QStatusBar>

#include <array>
#include <cstdint>

class QLabel;

namespace korvex {

class StatusBar final : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);

    void setBrowserBytesSent(std::uint64_t bytes);
    void setBrowserBytesReceived(std::uint64_t bytes);
    void setChatBytesSent(std::int64_t bytes);
    void setChatBytesReceived(std::int64_t bytes);
    void setBrowserState(const QString& text); // "Update: OFF", ...
    void setRelease(const QString& text);

private:
    enum Panel { BrowserSent, BrowserReceived, ChatSent, ChatReceived, BrowserState, Release };
    static constexpr int kPanelCount = 6;

    void setPanelText(Panel panel, const QString& text);

    std::array<QLabel*, kPanelCount> m_panels{}; // children of this bar
};

} // namespace korvex
