/*
 * Checks that socketErrorFromErrno maps POSIX errno values onto the classic numeric socket error
 * codes, and that socketErrorDescription gives each code its fixed text. One table drives both
 * calls, so each row checks the mapping and then the text of the mapped code.
 */
#include "net/socketerrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace korvex {
namespace {

TEST(SocketErrors, ErrnoMapsOntoClassicCodesWithTheirTexts) {
    // Each row pairs an errno with the code it must map to and the text that code must describe;
    // the zero row checks that "no error" stays 0.
    struct Row {
        int err;
        int code;
        const char* text;
    };
    const std::vector<Row> rows = {
        {0, 0, "No Error"},
        {ECONNREFUSED, 10061, "Connection refused"},
        {ETIMEDOUT, 10060, "Connection timed out"},
        {ENETUNREACH, 10051, "Network is unreachable"},
        {EHOSTUNREACH, 10065, "No route to host"},
        {ECONNRESET, 10054, "Connection reset by peer"},
        {ENOTCONN, 10057, "Socket is not connected"},
        {EPIPE, 10058, "Can't send after socket shutdown"},
        {EADDRINUSE, 10048, "Address already in use"},
        {EACCES, 10013, "Permission denied"},
        {EINVAL, 10022, "Invalid argument"},
        {EMFILE, 10024, "Too many open files"},
        {EWOULDBLOCK, 10035, "Operation would block"},
        {EINPROGRESS, 10036, "Operation now in progress"},
        {EAFNOSUPPORT, 10047, "Address family not supported by protocol family"},
    };
    for (const Row& r : rows) {
        // The streamed errno names the failing row, since a check inside a loop otherwise reports
        // only the two values.
        EXPECT_EQ(socketErrorFromErrno(r.err), r.code) << "errno " << r.err;
        EXPECT_EQ(socketErrorDescription(r.code), r.text) << r.code;
    }
    EXPECT_EQ(socketErrorDescription(11001), "Host not found");
    EXPECT_EQ(socketErrorDescription(11004), "No Data");
    // Codes outside the table, and an errno such as ENOENT passed straight in without mapping,
    // must fall back to the same "Not a WinSock error" text.
    EXPECT_EQ(socketErrorDescription(12345), "Not a WinSock error");
    EXPECT_EQ(socketErrorDescription(ENOENT), "Not a WinSock error");
}

} // namespace
} // namespace korvex
