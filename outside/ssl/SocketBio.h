// The I/O path between a TLS object and its socket descriptor.
//
// It differs from the library's own socket BIO where a server needs it to:
// a write to a peer that has gone away fails with an error instead of
// raising SIGPIPE, and writes can be switched to never block (for the
// parting close_notify, which must not hang on a peer that stopped
// reading). The descriptor is not owned. The method is made once per
// CSSLInterface and shared by all its BIOs; a BIO is used by one thread at a
// time.
#pragma once

#include "outside/ca/OpenSslPtr.h"

namespace tlvv {

// What a socket BIO works on; it must outlive the BIO.
struct SSocketBioState {
    int hSocket = -1;
    bool bNeverBlock = false;
    // Set once a read met the end of the stream, so the TLS layer can tell
    // a closed peer from a failed read.
    bool bEndOfStream = false;
};

// Null when the library cannot make the method.
BioMethodPtr NewSocketBioMethod();

// A BIO of that method over the state; null when it cannot be made.
BioPtr NewSocketBio(const BIO_METHOD* pMethod, SSocketBioState* pState);

}  // namespace tlvv
