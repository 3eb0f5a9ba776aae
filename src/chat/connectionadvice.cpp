/*
 * Maps a socket error code to a hint for the user, with several codes sharing one text. Any other
 * code, 0 included, gives an empty view, and logAdvice then logs no line at all.
 */
#include "chat/connectionadvice.h"

#include "net/socketerrors.h"

namespace korvex {

std::string_view connectionAdvice(int code) {
    switch (code) {
    case 10061: // refused
        return "Is the chat server running? Settings holds its address.";
    case 10060: // timed out
        return "The chat server did not answer. Is its address in Settings right, and does no "
               "firewall stand in the way?";
    case 10054: // reset
        return "The chat server or the network cut the connection. If this keeps happening, "
               "check your network connection.";
    case 10050: // network down
    case 10051: // network unreachable
    case 10065: // no route to host
        return "The chat server cannot be reached. Check your network connection and the "
               "server's address in Settings.";
    // Failed host lookups get the same advice as a wrong address.
    case kHostNotFound:
    case kTryAgain:
    case kNoRecovery:
    case kNoData:
        return "No chat server of that name was found. Check its address in Settings and your "
               "network connection.";
    default:
        return {};
    }
}

} // namespace korvex
