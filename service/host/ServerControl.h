// Starting and stopping the server.
//
// StartServer runs the start-up checks in a fixed order (configuration,
// memory layer, log header, network, temporary directory and VSS probe, disk
// cache, ports, host addresses, SSL readiness) and then starts one listening
// thread per (address, port kind), one at a time, waiting up to 10 s for
// each to report. StopServer sets the server's stop flag and waits, for at
// most about 50 s, until the threads started since start-up have ended.
//
// Both run on the thread that owns the server's life (the main thread); they
// are not re-entrant, and StartServer is meant to be called once per
// process. Neither throws.
#pragma once

#include <cstdint>
#include <string>

namespace tlvv {

// True when at least one listener serves its port. strMessageOut is always
// filled: the failing check's text, or the start-up summary. nOption1,
// nOption2 and nDeltaTransfer are passed through to every connection.
bool StartServer(int32_t nOption1, int32_t nOption2, int32_t nDeltaTransfer, std::string& strMessageOut);

// True when every thread started since start-up ended within the limit.
bool StopServer();

}  // namespace tlvv
