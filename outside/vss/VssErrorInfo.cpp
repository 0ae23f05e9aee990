/*
 * Keeps the thread's last failure in a thread-local optional; reading it moves the value out and
 * empties the slot, so a second read returns false.
 */
#include "outside/vss/VssErrorInfo.h"

#include <optional>
#include <utility>

namespace tlvv::vss {

namespace {
thread_local std::optional<SVssErrorInfo> t_errorInfo;
}

void SetVssErrorInfo(HRESULT hr, std::string strDescription) {
    t_errorInfo = SVssErrorInfo{hr, std::move(strDescription)};
}

void ClearVssErrorInfo() {
    t_errorInfo.reset();
}

bool GetVssErrorInfo(SVssErrorInfo& infoOut) {
    if (!t_errorInfo) {
        return false;
    }
    infoOut = std::move(*t_errorInfo);
    t_errorInfo.reset();
    return true;
}

}  // namespace tlvv::vss
