/*
 * Gives a login attempt its source address and holds it until that address may be served.
 * PeerAddressOf turns the socket's peer into text, and AwaitLoginTurn takes that text and asks the
 * context's login delays for the address's turn, sleeping between asks. An empty address from
 * PeerAddressOf is still a valid key.
 */
#include "service/login/LoginPace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "service/context/ServerContext.h"

namespace tlvv {

namespace {

// Every other wait of a connection notices a stop within 300 ms.
constexpr std::chrono::milliseconds kWaitSlice{250};

}  // namespace

std::string PeerAddressOf(int hSocket) {
    sockaddr_storage address{};
    socklen_t nLength = sizeof(address);
    // An unconnected or failed socket gives empty text rather than an error.
    if (::getpeername(hSocket, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        return std::string();
    }
    char szText[INET6_ADDRSTRLEN] = {};
    const void* pAddress = nullptr;
    // Only IPv4 and IPv6 peers give text; any other address family, such as a local socket, gives
    // empty text.
    if (address.ss_family == AF_INET) {
        pAddress = &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr;
    } else if (address.ss_family == AF_INET6) {
        pAddress = &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
    } else {
        return std::string();
    }
    return ::inet_ntop(address.ss_family, pAddress, szText, sizeof(szText)) != nullptr ? std::string(szText)
                                                                                       : std::string();
}

// The stop check comes before each ask, so a stopping server returns false even when a turn is
// free. A positive wait sleeps at most one slice and then asks again: a 600 ms wait sleeps 250 ms
// and then calls TakeTurn anew.
bool AwaitLoginTurn(CServerContext& context, const std::string& strAddress) {
    for (;;) {
        if (context.IsStopping()) {
            return false;
        }
        const std::chrono::milliseconds wait = context.LoginDelays().TakeTurn(strAddress);
        if (wait.count() <= 0) {
            return true;
        }
        std::this_thread::sleep_for(std::min(wait, kWaitSlice));
    }
}

}  // namespace tlvv
