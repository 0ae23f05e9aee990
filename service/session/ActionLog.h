// The action lines that client operations write to the server log: the
// database alias, the user as subject, the action, and the outcome with, on
// failure, the description. A line is written only when the server writes
// its log at all ("IsWriteLog") and, for actions that have one, the action's
// own switch in "System Log" is on, both as the session's configuration says.
// Lines a connection repeats before its login are written with
// ELogRepeat::kCollapse (see CServerLog).
//
// Never throws, so it is safe on failure paths. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "config/ConfigRecords.h"
#include "service/log/ServerLog.h"

namespace tlvv {

class ConfigStore;

// The switch member of an action, or null for lines that only "IsWriteLog"
// governs.
using LogSwitch = int32_t LogSwitches::*;

void WriteActionLog(CServerLog& log, ConfigStore& config, LogSwitch pSwitch, const std::string& strAlias,
                    const std::string& strUser, const std::string& strAction, bool bSuccess,
                    const std::string& strDescription, ELogRepeat eRepeat = ELogRepeat::kWriteEach) noexcept;

}  // namespace tlvv
