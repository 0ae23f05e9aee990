// The server's lines about itself in the server log: subject "TLVV Service",
// written through the server's log. A failure to write (even for lack of
// memory) is ignored: the server goes on without its log. Thread-safe; none
// of these throws, so they are safe inside exception handlers.
#pragma once

#include <string>

#include "service/log/ServerLog.h"

namespace tlvv {

class CServerContext;

// Whether "IsWriteLog" of the server-wide configuration is on.
bool ServiceLogEnabled(CServerContext& context) noexcept;

// A failed action with its description, only when the log is switched on.
void LogServiceFailure(CServerContext& context, const std::string& strAction,
                       const std::string& strDescription,
                       ELogRepeat eRepeat = ELogRepeat::kWriteEach) noexcept;

// A line written whatever the switch says.
void LogServiceLineAlways(CServerContext& context, const std::string& strAction, bool bSuccess,
                          const std::string& strDescription,
                          ELogRepeat eRepeat = ELogRepeat::kWriteEach) noexcept;

}  // namespace tlvv
