// Command 0x2c: the list of database aliases, served without a login so
// that a client can offer the aliases before the user signs in.
#pragma once

#include <cstdint>

#include "wire/WireRequest.h"

namespace tlvv {

class CClientSession;

inline constexpr uint8_t kCommandAliasList = 0x2c;

// Reply: 0, "Completed", the number of aliases and each alias in
// configuration order; or 13015 with the loader's message.
bool HandleAliasList(CClientSession& session, const CWireRequest& request);

// Installs the handlers of the commands this library serves itself.
void RegisterSessionCommands();

}  // namespace tlvv
