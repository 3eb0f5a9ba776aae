#pragma once
// The game as a detached process: it is not the client's child, so closing the client leaves
// it running. Its end is seen through a Linux process descriptor where the kernel has them,
// else by asking every 100 ms whether the process still exists.

#include "game/gamelauncher.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QSocketNotifier;

namespace korvex {

class DetachedGameProcess final : public QObject, public GameProcess {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 100;
    // How the end is seen: a process descriptor where the kernel offers one, else polling.
    enum class EndWatch { Best, Polling };

    explicit DetachedGameProcess(QObject* parent = nullptr, EndWatch watch = EndWatch::Best);
    ~DetachedGameProcess() override;

    // Only an existing executable regular file is started; the program is resolved against the
    // client's working directory, never searched for along PATH. The plan's environment is set
    // on top of the client's.
    bool start(const LaunchPlan& plan, const std::string& workDir,
               FinishedHandler onFinished) override;
    void detach() override;

    bool isWatching() const { return m_pid > 0; }
    qint64 pid() const { return m_pid; }

    // Whether a path names a file the client would start.
    static bool isStartableFile(const std::string& program);

private:
    void checkEnded();
    bool hasEnded() const;
    void stopWatching();

    EndWatch m_watch;
    qint64 m_pid = 0;
    int m_pidFd = -1;
    QPointer<QSocketNotifier> m_notifier; // a child; deleted through the event loop
    QTimer m_pollTimer;
    FinishedHandler m_onFinished;
};

} // namespace korvex
