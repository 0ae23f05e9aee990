// Command 0x2c: the list of database aliases, served without a login so
// that a client can offer the aliases before the user signs in.
#pragma once

#include <cstdint>

#include "wire/CommandCodes.h"
#include "wire/WireRequest.h"

namespace tlvv {

class CClientSession;

// The code under the name registration still uses.

// Reply: 0, "Completed", the number of aliases and each alias in
// configuration order; or 13015 with the loader's message.
bool HandleAliasList(CClientSession& session, const CWireRequest& request);

}  // namespace tlvv
