// TCP ports for a server under test that nothing else can take first.
//
// A port found free and let go again can be taken by anything before the
// server binds it: another test's server under `ctest -j`, or the local end
// of any connection made on the machine meanwhile. HoldFreePorts therefore
// keeps every port it hands out bound, on all addresses, with SO_REUSEADDR
// and never listening, until this process exits. While it is held the kernel
// gives that port to no connection and to no bind without SO_REUSEADDR, and
// no other caller of HoldFreePorts gets it; a server that binds it with
// SO_REUSEADDR and listens (as ours does) takes it over. A second listener
// on it still fails with EADDRINUSE, and a connection to a held port nobody
// listens on is refused, so "port in use" and "nothing listens" stay testable.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace tlvv::testsupport {

// nCount distinct ports held as described above; fewer when the system
// runs out of sockets.
std::vector<uint16_t> HoldFreePorts(int nCount);

}  // namespace tlvv::testsupport
