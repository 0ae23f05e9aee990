// Starting and stopping the server.
//
// Both work on the server context the caller owns; it must outlive the
// server's threads, which StopServer's true guarantees.
//
// StartServer runs the start-up checks in a fixed order (configuration,
// memory layer, log header, network, temporary directory and VSS probe, disk
// cache, ports, host addresses, SSL readiness) and then starts one listening
// thread per (address, port kind), one at a time, waiting up to 10 s for
// each to report. StopServer sets the server's stop flag and waits, for at
// most about 50 s, until the server's own listening and connection threads
// have ended (the context's CServerThreads count, not the process's
// threads: a library's or a sanitizer's thread must not hold up the stop).
//
// Both run on the thread that owns the server's life (the main thread); they
// are not re-entrant, and StartServer is meant to be called once per
// process. Neither throws.
#pragma once

#include <cstdint>
#include <string>

namespace tlvv {

class CServerContext;

// True when at least one listener serves its port. strMessageOut is always
// filled: the failing check's text, or the start-up summary. nOption1,
// nOption2 and nDeltaTransfer are passed through to every connection.
bool StartServer(CServerContext& context, int32_t nOption1, int32_t nOption2, int32_t nDeltaTransfer, std::string& strMessageOut);

// True when every thread started since start-up ended within the limit.
bool StopServer(CServerContext& context);

}  // namespace tlvv
