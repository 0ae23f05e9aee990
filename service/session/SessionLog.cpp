/*
 * Writes a session failure under the service subject, but only when the general settings turn
 * logging on. Any exception from reading the settings or writing the line is swallowed, so failure
 * paths can call it freely.
 */
#include "service/session/SessionLog.h"

#include "service/context/ServerContext.h"
#include "service/log/ServerLog.h"

namespace tlvv {

void LogSessionFailure(CServerContext& context, const std::string& strAction,
                       const std::string& strDescription, ELogRepeat eRepeat) noexcept {
    try {
        if (context.Config().GetGeneralSettings().nWriteLog == 0) {
            return;
        }
        std::string strIgnored;
        context.Log().WriteErrorLine(kServiceSubject, strAction, false, strDescription, strIgnored, eRepeat);
    } catch (...) {
        // The server goes on without its log.
    }
}

}  // namespace tlvv
