// Making the source-control component's database objects through component
// creation: the class "VSSDatabase", made in any context it registered for,
// asked first for its basic interface and then for the database interface
// wanted. Whether the class is installed, and whether it offers the newer
// database interface, is the machine's registration, not this program's.
//
// Any failure leaves no object. The objects are used by one thread at a
// time (the thread of the session that holds them); the functions here are
// thread-safe.
#pragma once

#include <cstdint>

#include "outside/vss/VssInterfaces.h"

namespace tlvv {

// In-process server, in-process handler, local server, remote server.
inline constexpr uint32_t kVssCreateContext = 23;

// The main database object (IVSSDatabase); empty on failure, with the
// result code in *pResult when given.
vss::CVssPtr<vss::IVSSDatabase> CreateDatabaseObject(vss::HRESULT* pResult = nullptr);

// The second database object, through the newer database interface; empty
// when the component does not offer it (or is not installed).
vss::CVssPtr<vss::IVSSDatabaseNewer> CreateSecondDatabaseObject(vss::HRESULT* pResult = nullptr);

}  // namespace tlvv
