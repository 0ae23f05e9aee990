/*
 * Gives a connection record sole ownership of its socket: taking it leaves the invalid marker
 * behind, so the socket is closed at most once.
 */
#include "service/context/ThreadParams.h"

#include <unistd.h>

#include <utility>

namespace tlvv {

ConnectionParams::~ConnectionParams() {
    CloseSocket();
}

int ConnectionParams::TakeSocket() {
    return std::exchange(hSocket, kInvalidSocket);
}

void ConnectionParams::CloseSocket() {
    const int hOwned = TakeSocket();
    if (hOwned != kInvalidSocket) {
        ::close(hOwned);
    }
}

}  // namespace tlvv
