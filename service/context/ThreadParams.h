// The records handed from the starting thread to a listening thread and from
// a listening thread to a connection thread.
//
// Each record travels as a std::unique_ptr and is released only once the
// receiving thread exists, which takes ownership at its first instruction;
// if the thread cannot be started, the record stays with the sender and is
// freed there. A ConnectionParams owns its accepted socket until someone
// takes it (TakeSocket), so a connection that is never served is still
// closed. Records are plain data, used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "service/context/ConnectionCount.h"
#include "wire/PortKind.h"
#include "wire/Socket.h"

namespace tlvv {

class CServerContext;

// One listening thread's assignment.
struct ListenParams {
    // The server the listener belongs to; it outlives the thread.
    CServerContext* pContext = nullptr;
    PortKind nKind = PortKind::Unsecure;
    std::string strTempDirectory;
    std::string strAddress;  // dotted IPv4; empty: any local address
    uint16_t nPort = 0;
    // Passed through unchanged to every connection (they reach the client).
    int32_t nOption1 = 0;
    int32_t nOption2 = 0;
    int32_t nDeltaTransfer = 0;
};

// One accepted connection.
struct ConnectionParams {
    ConnectionParams() = default;
    // Closes the socket unless it was taken.
    ~ConnectionParams();
    ConnectionParams(const ConnectionParams&) = delete;
    ConnectionParams& operator=(const ConnectionParams&) = delete;

    // The accepted socket; the caller owns it from now on.
    int TakeSocket();
    void CloseSocket();

    int hSocket = kInvalidSocket;
    // The server the connection belongs to (its stop flag, configuration,
    // log, command table); it outlives the thread.
    CServerContext* pContext = nullptr;
    PortKind nKind = PortKind::Unsecure;
    std::string strTempDirectory;
    int32_t nOption1 = 0;
    int32_t nOption2 = 0;
    int32_t nDeltaTransfer = 0;
    // The connection's place in the server's count of open connections,
    // given back with the record when the connection's thread ends.
    CConnectionCount::CSlot connectionSlot;
};

}  // namespace tlvv
