// Making a session's copy of the configuration current, once per session.
//
// The first time a session needs the configuration (the alias list, a
// login), its copy is taken from the server-wide store when the file has not
// changed since that store read it, and otherwise loaded from the file, after
// which the server-wide store takes over the fresh values. Either way the
// copy is not refreshed again for the rest of the session. The compression
// settings and the temporary directory are then applied to both buffers.
#pragma once

#include <string>

namespace tlvv {

class CClientSession;

// Result code of a reply whose configuration copy could not be loaded.
inline constexpr int32_t kReplyConfigurationUnreadable = 13015;

// True when the copy is current. False with the loader's message when the
// file could not be read; the failure is logged ("Read server setttings
// info") when the server writes its log, and the copy stays unloaded so the
// next request tries again.
bool EnsureSessionConfig(CClientSession& session, std::string& strError);

}  // namespace tlvv
