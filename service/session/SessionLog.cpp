#include "service/session/SessionLog.h"

#include "service/context/ServerState.h"
#include "service/log/ServerLog.h"

namespace tlvv {

void LogSessionFailure(const std::string& strAction, const std::string& strDescription) noexcept {
    try {
        if (ServerConfig().GetGeneralSettings().nWriteLog == 0) {
            return;
        }
        std::string strIgnored;
        CServerLog::Instance().WriteErrorLine(kServiceSubject, strAction, false, strDescription, strIgnored);
    } catch (...) {
        // The server goes on without its log.
    }
}

}  // namespace tlvv
