/*
 * Writes the server's own lines into the server log and swallows every failure, so callers,
 * including catch blocks, can log without a try. LogServiceFailure checks the configuration switch
 * through ServiceLogEnabled, then writes through LogServiceLineAlways, the only function here that
 * touches the log.
 */
#include "service/host/ServiceLog.h"

#include "service/context/ServerContext.h"
#include "service/log/ServerLog.h"

namespace tlvv {

bool ServiceLogEnabled(CServerContext& context) noexcept {
    try {
        // Reads the configuration on every call; if reading throws, the switch counts as off and
        // failure lines are dropped.
        return context.Config().GetGeneralSettings().nWriteLog != 0;
    } catch (...) {
        return false;
    }
}

void LogServiceFailure(CServerContext& context, const std::string& strAction,
                       const std::string& strDescription, ELogRepeat eRepeat) noexcept {
    if (ServiceLogEnabled(context)) {
        LogServiceLineAlways(context, strAction, false, strDescription, eRepeat);
    }
}

void LogServiceLineAlways(CServerContext& context, const std::string& strAction, bool bSuccess,
                          const std::string& strDescription, ELogRepeat eRepeat) noexcept {
    try {
        std::string strIgnored;
        // The log's own message about the write is discarded; only whether the write throws
        // matters here.
        context.Log().WriteErrorLine(kServiceSubject, strAction, bSuccess, strDescription, strIgnored,
                                     eRepeat);
    } catch (...) {
        // Nowhere left to report it.
    }
}

}  // namespace tlvv
