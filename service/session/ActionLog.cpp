/*
 * Writes one action line to the server log, unless the general setting or the action's own switch
 * turns lines off. Any exception from reading settings or writing the line is swallowed, which
 * keeps the function noexcept.
 */
#include "service/session/ActionLog.h"

#include "config/ConfigStore.h"
#include "service/log/ServerLog.h"

namespace tlvv {

void WriteActionLog(CServerLog& log, ConfigStore& config, LogSwitch pSwitch, const std::string& strAlias,
                    const std::string& strUser, const std::string& strAction, bool bSuccess,
                    const std::string& strDescription, ELogRepeat eRepeat) noexcept {
    try {
        if (config.GetGeneralSettings().nWriteLog == 0) {
            return;
        }
        // pSwitch selects one field of the log switches; null skips this check, and a field
        // holding 0 suppresses the line.
        if (pSwitch != nullptr && config.GetLogSwitches().*pSwitch == 0) {
            return;
        }
        std::string strIgnored;
        log.WriteEventLine(strAlias, strUser, strAction, bSuccess, strDescription, strIgnored, eRepeat);
    } catch (...) {
        // The operation goes on without its line.
    }
}

}  // namespace tlvv
