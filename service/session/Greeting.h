// The server's half of the connection greeting (the exchange of bare values
// before the first frame, see GreetingProtocol.h), ending on the SSL port
// with the TLS handshake.
//
// Used by the processing thread on the connection's own thread.
#pragma once

#include <cstdint>
#include <string>

#include "service/context/ServerContext.h"

namespace tlvv {

class CClientSession;

// What the greeting tells a client beyond the session's own values.
struct SGreetingSettings {
    int32_t nDeltaTransfer = 0;
    // The root CA: identifier and certificate text for the greeting, files
    // for the handshake.
    SslMaterial ssl;
    // Whether the component offers the newer database interface.
    bool bNewerVssInterface = false;
};

// The settings of the running server.
SGreetingSettings ServerGreetingSettings(const CServerContext& context, int32_t nDeltaTransfer);

// Runs the greeting; on success the session holds the client's version and
// the VSS-6 flag and, on the SSL port, the socket is in SSL mode. False on
// any failed send or receive, a wrong magic, a failed handshake or a
// greeting that takes longer than the context's limit (handshake included):
// the connection is then to end without a reply (only a failed handshake is
// logged, and not when the server is stopping).
bool RunGreeting(CClientSession& session, const SGreetingSettings& settings);

}  // namespace tlvv
