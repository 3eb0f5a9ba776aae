#pragma once
// korvex-devserver as a child process, and a blocking test client that speaks the chat protocol
// the way the Korvex client does (its own encryption code, not the server's).

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::test {

// How the server process is started, beyond its options.
struct ServerLaunch final {
    bool quiet = true;      // adds --quiet
    std::string stderrPath; // the server's standard error goes to this file when set
};

// Runs the server with the given options (plus --quiet by default); reads the port from its
// first line (the chat server's, or the metaserver's when it runs alone).
// The server's stdin is a pipe held here, so it also dies with the test when started with
// --exit-on-stdin-eof.
class ServerProcess final {
public:
    explicit ServerProcess(const std::vector<std::string>& options,
                           const ServerLaunch& launch = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return m_port; } // 0 when the server did not come up
    pid_t pid() const { return m_pid; }
    // The metaserver's port when its line came first (--no-chat), else 0.
    int metaPort() const { return m_metaPort; }
    // The next line the server printed; nothing at its end or after ten seconds.
    std::optional<std::string> nextLine();
    void closeStdin();
    // Exit code once the process has ended; nothing if it still runs after the safety limit.
    std::optional<int> waitForExit(int safetySeconds = 10);

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_port = 0;
    int m_metaPort = 0;
    std::optional<int> m_exitCode;
};

// Runs the server to its end with these options and returns its exit code (nothing when it
// had to be killed).
std::optional<int> runServerToExit(const std::vector<std::string>& options);

class ChatClient final {
public:
    explicit ChatClient(int port);
    ~ChatClient();
    ChatClient(const ChatClient&) = delete;
    ChatClient& operator=(const ChatClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    void sendRaw(std::string_view bytes);
    // One command line, encrypted while encryption is on, with CR LF.
    void send(std::string_view line);
    // Next wire line without CR LF; nothing on EOF, error or the receive time-out.
    std::optional<std::string> readWire();
    // Next command line, decrypted while encryption is on; "<eof>" when the connection ended,
    // "<bad:...>" for a line that should have been encrypted and was not, or did not decrypt.
    std::string read();
    // Reads until a line starting with prefix; returns it, or "<eof>".
    std::string readUntil(std::string_view prefix);
    // True when the server closed the connection (reads up to EOF).
    bool readsEof();
    // Drives the opening exchange and the login like the Korvex client; returns every line
    // received after the password, up to and including the own "/Join" in the default
    // channel, or up to an error.
    std::vector<std::string> login(std::string_view nick, std::string_view secondary = {},
                                   std::string_view level = "0", std::string_view account = "acct",
                                   std::string_view password = "pw");
    // True when something (a line or the end) arrives within ms.
    bool waitReadable(int ms);
    // Reset instead of an orderly close.
    void abort();
    void setReceiveBuffer(int bytes);

    // The line key as the client keeps it; a test may swap it to send under another key.
    using lineKey = std::array<unsigned char, 56>;
    const lineKey& key() const { return m_key; }
    void setKey(const lineKey& key) { m_key = key; }

    std::string encrypt(std::string_view line) const;
    std::optional<std::string> decrypt(std::string_view wire) const;
    void applyServerLine(std::string_view line); // EncryptionLevelSet and Key

private:
    lineKey m_key{};
    int m_keyLength = 0;
    bool m_encrypted = false;
    std::string m_serverKeyText;
    std::string m_nick;
    int m_fd = -1;
    std::string m_buffer;
};

} // namespace korvex::test
