#pragma once
// Socket failures in the classic numbering (10061 "Connection refused", 11001 "Host not
// found", ...), which is what the chat log has always shown, whatever the platform.

#include <stdexcept>
#include <string>

namespace korvex {

// A refused request or a failed socket call, with its classic error code (0 when none).
class SocketError final : public std::runtime_error {
public:
    explicit SocketError(const std::string& message, int code = 0)
        : std::runtime_error(message), m_code(code) {}
    int code() const { return m_code; }
    // The class name the chat log shows in "Socket Error: <name>: ..." lines.
    static constexpr const char* className() { return "ESocketException"; }

private:
    int m_code;
};

// Resolver failures.
inline constexpr int kHostNotFound = 11001;
inline constexpr int kTryAgain = 11002;
inline constexpr int kNoRecovery = 11003;
inline constexpr int kNoData = 11004;

// Text of a code in the classic numbering; "Not a WinSock error" for any other number.
std::string socketErrorDescription(int code);
// Maps a POSIX errno value onto that numbering (values without a match pass through).
int socketErrorFromErrno(int err);

} // namespace korvex
