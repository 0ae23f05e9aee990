/*
 * Builds the running server's seams: memory setup and disk cache do nothing, the VSS probe and
 * connection processing call their real functions, and root-certificate reading wraps a buffer
 * call.
 */
#include "service/host/HostSeams.h"

#include "outside/ca/RootCa.h"
#include "service/session/ProcessingThread.h"
#include "service/vss/VssProbe.h"

namespace tlvv {

SHostSeams DefaultHostSeams() {
    SHostSeams seams;
    seams.fnSetUpMemory = [](int32_t, int32_t, int32_t, int32_t) {};
    seams.fnProbeVss = [] { return ProbeVssComponent(); };
    seams.fnStartDiskCache = [](const std::string&, uint64_t, int32_t, int32_t) {};
    seams.fnGetRootInfo = [](const std::string& strCertPath, std::string& strInfoOut,
                             platform::AutomationDate& dNotBeforeOut, platform::AutomationDate& dNotAfterOut) {
        // Zero-filled so strInfoOut is a terminated string even when GetRootInfo writes nothing
        // into it.
        char szName[kRootNameSize] = {};
        const int nResult = GetRootInfo(strCertPath, szName, sizeof(szName), dNotBeforeOut, dNotAfterOut);
        strInfoOut = szName;
        return nResult;
    };
    seams.fnProcessConnection = [](ConnectionParams& params) { ProcessConnection(params); };
    return seams;
}


}  // namespace tlvv
