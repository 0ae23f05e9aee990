// The pace of login attempts as a connection meets it: the attempt's source
// address and its wait for that address's turn (the context's CLoginDelays
// says how long). Runs on the session's thread.
#pragma once

#include <string>

namespace tlvv {

class CServerContext;

// The peer's IP address as text ("127.0.0.2"); empty when the socket has
// none (every such attempt then shares one pace).
std::string PeerAddressOf(int hSocket);

// Waits until an attempt from strAddress may be served, in slices short
// enough to notice the server's stop. True: serve it now. False: the server
// is stopping, and the connection should end without a reply.
bool AwaitLoginTurn(CServerContext& context, const std::string& strAddress);

}  // namespace tlvv
