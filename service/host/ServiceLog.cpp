#include "service/host/ServiceLog.h"

#include "service/context/ServerState.h"
#include "service/log/ServerLog.h"

namespace tlvv {

bool ServiceLogEnabled() noexcept {
    try {
        return ServerConfig().GetGeneralSettings().nWriteLog != 0;
    } catch (...) {
        return false;
    }
}

void LogServiceFailure(const std::string& strAction, const std::string& strDescription) noexcept {
    if (ServiceLogEnabled()) {
        LogServiceLineAlways(strAction, false, strDescription);
    }
}

void LogServiceLineAlways(const std::string& strAction, bool bSuccess,
                          const std::string& strDescription) noexcept {
    try {
        std::string strIgnored;
        CServerLog::Instance().WriteErrorLine(kServiceSubject, strAction, bSuccess, strDescription,
                                              strIgnored);
    } catch (...) {
        // Nowhere left to report it.
    }
}

}  // namespace tlvv
