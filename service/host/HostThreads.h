// The server's own threads: one listening thread per (address, port kind)
// and one connection thread per accepted client. Both are detached; each is
// counted in the context's CServerThreads from just before it is created
// until its last use of the server's state, which is how the stop knows
// they ended.
//
// A listening thread opens the two start-up events by name, reports through
// exactly one of them whether it could bind and listen, then accepts until
// the server's stop flag is set. A connection thread runs the connection
// processing seam for its one client.
//
// The record's context must be set. Start* hand the record over only when
// the thread exists: on true the
// pointer is empty (the thread owns the record from its first instruction),
// on false it still holds the record, and dropping it frees the record (and
// closes a connection's socket).
#pragma once

#include <memory>

#include "service/context/ThreadParams.h"

namespace tlvv {

// The start-up events: a listening thread sets the first after a successful
// listen and the second after a failure to create, bind or listen.
inline constexpr char kListenSuccessEventName[] = "TLV_SUCCESS_EVENT_1232312";
inline constexpr char kListenFailureEventName[] = "TLV_FAILURE_EVENT_12312312312";

bool StartListeningThread(std::unique_ptr<ListenParams>& pParams);
bool StartConnectionThread(std::unique_ptr<ConnectionParams>& pParams);

}  // namespace tlvv
