// The processing thread's lines about the server itself in the server log
// (subject "TLVV Service"), written only when "IsWriteLog" is on. Never
// throws, so it is safe on failure paths. Thread-safe.
#pragma once

#include <string>

#include "service/log/ServerLog.h"

namespace tlvv {

class CServerContext;

void LogSessionFailure(CServerContext& context, const std::string& strAction,
                       const std::string& strDescription,
                       ELogRepeat eRepeat = ELogRepeat::kWriteEach) noexcept;

}  // namespace tlvv
