#include "game/detachedgameprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace korvex {
namespace {

// A descriptor that becomes readable when the process ends; -1 where there is none.
int openProcessDescriptor(qint64 pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    return fd >= 0 ? static_cast<int>(fd) : -1;
#else
    (void)pid;
    return -1;
#endif
}

QString fromLocal(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

DetachedGameProcess::DetachedGameProcess(QObject* parent, EndWatch watch)
    : QObject(parent), m_watch(watch) {
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &DetachedGameProcess::checkEnded);
}

DetachedGameProcess::~DetachedGameProcess() {
    stopWatching();
}

bool DetachedGameProcess::isStartableFile(const std::string& program) {
    if (program.empty())
        return false;
    const QFileInfo info(fromLocal(program));
    return info.isFile() && info.isExecutable();
}

bool DetachedGameProcess::start(const LaunchPlan& plan, const std::string& workDir,
                                FinishedHandler onFinished) {
    stopWatching();
    const std::string& program = plan.program;
    if (!isStartableFile(program))
        return false;
    // Absolute, so that a relative path still names the same file once the game runs
    // in its own folder.
    const QString absoluteProgram = QFileInfo(fromLocal(program)).absoluteFilePath();
    const QString folder =
        workDir.empty() ? QDir::currentPath() : QFileInfo(fromLocal(workDir)).absoluteFilePath();
    QProcess process;
    process.setProgram(absoluteProgram);
    process.setWorkingDirectory(folder);
    QStringList arguments;
    for (const std::string& argument : plan.arguments)
        arguments << fromLocal(argument);
    process.setArguments(arguments);
    if (!plan.environment.empty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : plan.environment)
            environment.insert(fromLocal(name), fromLocal(value));
        process.setProcessEnvironment(environment);
    }
    qint64 pid = 0;
    if (!process.startDetached(&pid) || pid <= 0)
        return false; // also when the folder is missing or exec fails

    m_pid = pid;
    m_onFinished = std::move(onFinished);
    m_pidFd = m_watch == EndWatch::Best ? openProcessDescriptor(pid) : -1;
    if (m_pidFd >= 0) {
        m_notifier = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &DetachedGameProcess::checkEnded);
    } else {
        m_pollTimer.start();
    }
    return true;
}

void DetachedGameProcess::detach() {
    stopWatching();
}

bool DetachedGameProcess::hasEnded() const {
    if (m_pid <= 0)
        return true;
    const auto pid = static_cast<pid_t>(m_pid);
    // Where the client is the reaper of orphans (pid 1 in a container, a subreaper), the
    // ended game is a zombie of ours: collect it, or it would seem to run forever.
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid)
        return true;
    if (m_pidFd >= 0) {
        pollfd p{m_pidFd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

void DetachedGameProcess::checkEnded() {
    if (!hasEnded())
        return;
    FinishedHandler handler = std::move(m_onFinished);
    stopWatching();
    if (handler)
        handler();
}

void DetachedGameProcess::stopWatching() {
    m_pollTimer.stop();
    // Often called from the notifier's own signal: it goes once that has returned.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_pidFd >= 0) {
        ::close(m_pidFd);
        m_pidFd = -1;
    }
    m_pid = 0;
    m_onFinished = nullptr;
}

} // namespace korvex
