// The host seams as a running server fills them (the struct itself lives
// with the server context, service/context/HostSeams.h).
#pragma once

#include "service/context/HostSeams.h"

namespace tlvv {

// The defaults: no memory layer, the VSS component probe, no disk cache, the
// root certificate reader of the certificate library, and the processing
// thread (greeting and request loop).
SHostSeams DefaultHostSeams();

}  // namespace tlvv
