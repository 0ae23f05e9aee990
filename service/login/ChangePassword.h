// Command 0x14: a logged-in user changes the password. The alias's policy
// decides whether the new password may be used (complexity, length, the
// remembered earlier passwords); the component then sets it for the user the
// session is logged in as, and the change is recorded for the policy
// (password date and history).
//
// Runs on the session's thread.
#pragma once

#include <cstdint>

#include "wire/CommandCodes.h"
#include "wire/WireRequest.h"

namespace tlvv {

class CClientSession;

// The code under the name registration still uses.
// The code of a new password the policy refuses (the component's own
// invalid-password code).
inline constexpr int32_t kReplyPasswordRefused = static_cast<int32_t>(0x8004D6C9u);

// Request: SRequestRow<ECommand::ChangePassword>, the new password. Reply: 0 "Completed", the policy's refusal,
// or the component's failure; the session check's refusal before a login. A
// user the alias's list no longer names is refused with the policy's code and
// an empty text (the reason stays in the configuration's last error).
bool HandleChangePassword(CClientSession& session, const CWireRequest& request);

}  // namespace tlvv
