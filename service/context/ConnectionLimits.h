// SConnectionLimits: how long a client may keep a connection's thread
// waiting in the middle of something. Start-up leaves the defaults; a test
// shortens them in its context before the connections start. Read without a
// lock by the connection threads, so never changed while they run.
//
// Between requests nothing is limited: clients keep logged-in sessions open
// for hours, and an idle connection costs only its thread.
#pragma once

#include <chrono>

namespace tlvv {

struct SConnectionLimits {
    // The whole greeting, the TLS handshake of the SSL port included,
    // counted from the start of the connection's processing.
    std::chrono::milliseconds greeting{30'000};
    // Before login: a frame, from its first byte to its last.
    std::chrono::milliseconds preLoginFrame{30'000};
    // After login: the longest a frame that has begun may go without a byte.
    std::chrono::milliseconds loggedInStall{300'000};
};

}  // namespace tlvv
