/*
 * Registers the in-process server, then answers Newer when the newer database object can be made,
 * otherwise Main or Missing.
 */
#include "service/vss/VssProbe.h"

#include "outside/vss/ComRegistration.h"
#include "service/vss/DatabaseObjects.h"

namespace tlvv {

EVssComponent ProbeVssComponent() {
    vss::RegisterVssInProcessServer();
    if (CreateSecondDatabaseObject()) {
        return EVssComponent::Newer;
    }
    return CreateDatabaseObject() ? EVssComponent::Main : EVssComponent::Missing;
}

}  // namespace tlvv
