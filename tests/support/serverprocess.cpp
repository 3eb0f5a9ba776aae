/*
 * Starts the server program at DEVSERVER_PATH for tests and talks to it as a chat client.
 * ServerProcess wires the child's stdin and stdout to pipes and reads the child's first output
 * line for its port. It closes stdin and waits for the child when destroyed. ChatClient is a
 * blocking TCP client for CRLF lines. After the server sets an encryption level, it sends and
 * reads each line as "#" plus Base64 of Blowfish. login() drives the handshake, and
 * applyServerLine keeps the level and key in step with the server's lines. That is why each server
 * line is applied before it is answered.
 */
#include "serverprocess.h"

#include "chat/defaultsessionkey.h"
#include "crypto/base64.h"
#include "crypto/blowfish.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

// posix_spawn passes the test process's environment to the child through environ.
extern char** environ;

namespace korvex::test {

namespace {

// Gives the exit code only for a normal exit. Death by a signal, a waitpid error or reaching the
// limit gives nullopt. At the limit the child is killed and reaped, so no zombie is left.
std::optional<int> waitChild(pid_t pid, int safetySeconds) {
    // Polling with a generous limit: the limit is only a safety net for a hung child.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(safetySeconds);
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        // EINTR retries, and any other waitpid error ends the wait.
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// argv holds pointers into args, which lives until posix_spawn returns. A negative stdoutFd leaves
// the child's stdout inherited, and an empty stderrPath leaves its stderr inherited.
pid_t spawn(const std::vector<std::string>& options, int stdinFd, int stdoutFd,
            const std::string& stderrPath = {}) {
    std::vector<std::string> args{DEVSERVER_PATH};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the target descriptor, so the child keeps stdin and stdout
    // although the pipe ends are O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (!stderrPath.empty()) {
        // stderr goes to a new or truncated file that only the owner can read or write.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = -1;
    // posix_spawn reports failure through its return value, not errno, and the pid is then set to
    // -1.
    if (::posix_spawn(&pid, DEVSERVER_PATH, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& options, const ServerLaunch& launch) {
    int in[2];
    int out[2];
    // Close-on-exec, so that a second server never holds the first one's stdin open.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    std::vector<std::string> all = options;
    if (launch.quiet)
        all.push_back("--quiet");
    // The parent closes the child's pipe ends at once. The child then sees end of input when
    // m_stdin closes, and nextLine sees end of stream when the child's stdout closes.
    m_pid = spawn(all, in[0], out[1], launch.stderrPath);
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    if (m_pid < 0)
        return;

    const std::optional<std::string> line = nextLine();
    if (!line)
        return;
    const std::string prefix = "listening on 127.0.0.1:";
    const std::string metaPrefix = "metaserver on 127.0.0.1:";
    if (line->starts_with(prefix))
        m_port = std::atoi(line->c_str() + prefix.size());
    else if (line->starts_with(metaPrefix))
        m_metaPort = std::atoi(line->c_str() + metaPrefix.size());
}

// Reads one byte at a time, so nothing past the newline is taken from the pipe and later lines
// stay readable. Each byte may take up to 10 seconds. Timeout, end of stream or no pipe gives
// nullopt, and the newline is dropped.
std::optional<std::string> ServerProcess::nextLine() {
    std::string line;
    while (line.empty() || line.back() != '\n') {
        pollfd p{m_stdout, POLLIN, 0};
        if (m_stdout < 0 || ::poll(&p, 1, 10000) <= 0)
            return std::nullopt;
        char c = 0;
        if (::read(m_stdout, &c, 1) != 1)
            return std::nullopt;
        line += c;
    }
    line.pop_back();
    return line;
}

ServerProcess::~ServerProcess() {
    // stdin is closed before waiting, so a child that ends at end of input can exit. waitForExit
    // still kills it at its safety limit.
    closeStdin();
    // A child already waited for has m_pid of -1 and is not waited for again.
    if (m_pid > 0 && !m_exitCode)
        waitForExit();
    if (m_stdout >= 0)
        ::close(m_stdout);
}

void ServerProcess::closeStdin() {
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
}

std::optional<int> ServerProcess::waitForExit(int safetySeconds) {
    if (m_pid <= 0)
        return std::nullopt;
    m_exitCode = waitChild(m_pid, safetySeconds);
    // Clearing m_pid makes later calls return nullopt at once, and the destructor skips the wait.
    m_pid = -1;
    return m_exitCode;
}

// The child reads and writes /dev/null, its stderr is inherited, and it has 10 seconds to exit.
std::optional<int> runServerToExit(const std::vector<std::string>& options) {
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    std::vector<std::string> all = options;
    all.push_back("--quiet");
    const pid_t pid = spawn(all, devNull, devNull);
    ::close(devNull);
    if (pid < 0)
        return std::nullopt;
    return waitChild(pid, 10);
}

// m_key starts as the default session key, and a "/Key" line from the server overwrites its first
// bytes later.
ChatClient::ChatClient(int port) {
    std::copy(kDefaultSessionKey.begin(), kDefaultSessionKey.end(), m_key.begin());
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    // Safety net only: a missing line fails the test after this long instead of hanging it.
    timeval timeout{5, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const int yes = 1; // the login lines go out as separate small writes
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // If connect fails, m_fd is -1: sends do nothing and reads give "<eof>".
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

ChatClient::~ChatClient() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// Partial sends loop for the rest, and any error other than EINTR stops the sending silently.
void ChatClient::sendRaw(std::string_view bytes) {
    while (m_fd >= 0 && !bytes.empty()) {
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ChatClient::send(std::string_view line) {
    // The CRLF is added after encryption, so it stays readable on the wire.
    sendRaw((m_encrypted ? encrypt(line) : std::string(line)) + "\r\n");
}

// Returns one line without its CRLF, keeping the bytes after it in m_buffer for the next call. A
// receive timeout, end of stream or error gives nullopt.
std::optional<std::string> ChatClient::readWire() {
    while (true) {
        const std::size_t end = m_buffer.find("\r\n");
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 2);
            return line;
        }
        if (m_fd < 0)
            return std::nullopt;
        char chunk[65536];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string ChatClient::read() {
    const std::optional<std::string> wire = readWire();
    if (!wire)
        return "<eof>";
    if (!m_encrypted)
        return *wire;
    const std::optional<std::string> line = decrypt(*wire);
    // A line that does not decrypt comes back as "<bad:" plus the raw wire text and ">", so the
    // test can see it.
    return line ? *line : "<bad:" + *wire + ">";
}

bool ChatClient::waitReadable(int ms) {
    // Buffered bytes count as readable even when they do not yet hold a full line.
    if (!m_buffer.empty())
        return true;
    pollfd p{m_fd, POLLIN, 0};
    return m_fd >= 0 && ::poll(&p, 1, ms) > 0;
}

std::string ChatClient::readUntil(std::string_view prefix) {
    while (true) {
        // Lines before the prefix are dropped, and "<eof>" also ends the loop so it cannot spin
        // forever.
        std::string line = read();
        if (line == "<eof>" || line.starts_with(prefix))
            return line;
    }
}

bool ChatClient::readsEof() {
    while (true) {
        // Complete lines are discarded. The result is true only if the stream ended with no
        // partial line left in the buffer.
        if (!readWire())
            return m_buffer.empty();
    }
}

std::string ChatClient::encrypt(std::string_view line) const {
    std::string bytes(line);
    // Only the first min(level, 56) key bytes are used: level 16 uses 16 bytes, and 60 is capped
    // at 56.
    const std::string key(m_key.begin(), m_key.begin() + std::min(m_keyLength, 56));
    blowfishEncryptString(bytes, key);
    return "#" + base64Encode(bytes);
}

std::optional<std::string> ChatClient::decrypt(std::string_view wire) const {
    // Decrypting needs the "#" mark and a level of at least 1. Empty Base64 output also gives
    // nullopt.
    if (wire.empty() || wire[0] != '#' || m_keyLength < 1)
        return std::nullopt;
    std::string bytes = base64Decode(wire.substr(1));
    if (bytes.empty())
        return std::nullopt;
    const std::string key(m_key.begin(), m_key.begin() + std::min(m_keyLength, 56));
    blowfishDecryptString(bytes, key);
    // Every protocol line starts with "/", so decrypted text without it is taken as a wrong key or
    // damage.
    if (bytes.empty() || bytes[0] != '/')
        return std::nullopt;
    return bytes;
}

void ChatClient::applyServerLine(std::string_view line) {
    if (line.starts_with("/EncryptionLevelSet ")) {
        // "/EncryptionLevelSet " is 20 characters, so "/EncryptionLevelSet 16" gives 16. A level
        // of 0 or text that is not a number turns encryption off.
        m_keyLength = std::atoi(std::string(line.substr(20)).c_str());
        m_encrypted = m_keyLength >= 1;
    } else if (line.starts_with("/Key ")) {
        m_serverKeyText = std::string(line.substr(5));
        // "/Key " is 5 characters. The key text overwrites at most m_key.size() bytes, and any
        // bytes it does not reach keep their default.
        for (std::size_t i = 0; i < m_key.size() && i < m_serverKeyText.size(); ++i)
            m_key[i] = static_cast<unsigned char>(m_serverKeyText[i]);
    }
}

// Answers the server in order: "/Protocol", then the level request, then "/Key" with nick, account
// and password. After the login is sent, server lines other than "/SecurityID" are collected. It
// ends on "/Error", "<eof>", a "<bad:...>" line, or "/Join" with the lobby id and the welcomed
// name.
std::vector<std::string> ChatClient::login(std::string_view nick, std::string_view secondary,
                                           std::string_view level, std::string_view account,
                                           std::string_view password) {
    std::vector<std::string> lines;
    // The server leads; answer each of its lines the way the client does.
    bool sentLogin = false;
    std::string welcomed;
    std::string lobbyId;
    while (true) {
        const std::string line = read();
        if (line == "<eof>" || line.starts_with("<bad:")) {
            lines.push_back(line);
            return lines;
        }
        // The line is applied before it is answered, so the reply to "/Key" already uses the new
        // key bytes.
        applyServerLine(line);
        if (line == "/Protocol") {
            send("/protocol KX.011");
        } else if (line == "/EncryptionLevelRequested") {
            send("/encryptionLevel " + std::string(level));
        } else if (line.starts_with("/Key ")) {
            send("/setnick " + std::string(nick) + " " + std::string(secondary));
            send("/accountname " + std::string(account));
            send("/password " + std::string(password));
            sentLogin = true;
        } else if (sentLogin && !line.starts_with("/SecurityID ")) {
            lines.push_back(line);
            if (line.starts_with("/Error "))
                return lines;
            if (line.starts_with("/Info Welcome to Korvex, ") && line.ends_with("."))
                welcomed = line.substr(25, line.size() - 26);
            if (line.starts_with("/JoinDone "))
                lobbyId = line.substr(10);
            if (!welcomed.empty() && line == "/Join " + lobbyId + " " + welcomed) {
                // m_nick takes the name from the welcome line, not the nick asked for.
                m_nick = welcomed;
                return lines;
            }
        }
    }
}

void ChatClient::abort() {
    if (m_fd < 0)
        return;
    // A zero-second linger makes close() send a reset, as LoopbackPeer::reset does.
    linger hard{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(m_fd);
    m_fd = -1;
}

// SO_RCVBUF sets the receive buffer size, and the call's result is not checked.
void ChatClient::setReceiveBuffer(int bytes) {
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

} // namespace korvex::test
