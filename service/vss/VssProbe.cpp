#include "service/vss/VssProbe.h"

#include "outside/vss/ComRegistration.h"
#include "service/host/ServerState.h"
#include "service/vss/DatabaseObjects.h"

namespace tlvv {

bool ProbeVssComponent() {
    vss::RegisterVssInProcessServer();
    if (CreateSecondDatabaseObject()) {
        SetNewerVssInterfaceAvailable(true);
        return true;
    }
    return static_cast<bool>(CreateDatabaseObject());
}

}  // namespace tlvv
