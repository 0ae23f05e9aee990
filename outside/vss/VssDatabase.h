// The database object, and the factory that makes one. A database object is
// closed until Open succeeds; members other than Open then fail with
// kVssErrDatabaseNotOpen. Objects it handed out keep working after it is
// released or opened again: they hold the connection they were made with.
#pragma once

#include "outside/vss/VssInterfaces.h"

namespace tlvv::vss {

// Makes a database object and hands out its first reference (as
// IVssUnknown; ask it for IVSSDatabase). With bNewerInterface it also offers
// IVSSDatabaseNewer, and the items and check-outs it makes offer their newer
// interfaces.
HRESULT CreateVssDatabaseObject(bool bNewerInterface, IVssUnknown** ppObject);

// The same, as a ready IVSSDatabase.
CVssPtr<IVSSDatabase> CreateVssDatabase(bool bNewerInterface);

}  // namespace tlvv::vss
