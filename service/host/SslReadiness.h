// Whether the SSL port can be served: the configuration names a root CA
// whose certificate can be read and is valid now. Fills the context's SSL
// material on the way. Every failure writes its line to the server log
// whatever "IsWriteLog" says, because a silently missing SSL port is hard to
// explain otherwise. Start-up only (not thread-safe).
#pragma once

namespace tlvv {

class CServerContext;

bool CheckSslReadiness(CServerContext& context);

}  // namespace tlvv
