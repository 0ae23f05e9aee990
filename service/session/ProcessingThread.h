// The processing thread: serves one accepted connection from the greeting
// to its end. It creates the session, greets the client, makes the message
// buffers of the port kind and runs the request loop: receive a frame, read
// the command code and fields, dispatch (CommandTable.h), until the client
// closes, the server stops, a handler reports the connection unusable, a
// code has no handler, or the client breaks a limit: a frame larger than a
// stranger may send, or a greeting or frame that takes too long (the
// context's SConnectionLimits).
//
// The session is released on every path: when an exception escapes (a
// request shorter than its fields, a body that does not unpack, lack of
// memory) the socket is closed and the end clean-up has run before the
// exception reaches the caller, which logs it.
//
// Runs on the connection's own thread; connections share nothing here.
#pragma once

#include "service/context/ThreadParams.h"

namespace tlvv {

// Takes the socket out of the record and serves it until the connection
// ends.
void ProcessConnection(ConnectionParams& params);

}  // namespace tlvv
