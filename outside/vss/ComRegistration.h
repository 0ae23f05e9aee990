// How the source-control component is installed as the class "VSSDatabase":
// its in-process server, which a program links and announces, and its
// registry entries, which decide whether the class is installed at all and
// whether it offers the newer database interface.
//
// The registry entries live in the machine's registry stand-in, so an
// administrator (vssadmin) or a test can install, take away or downgrade the
// component without touching the programs that use it. Thread-safe.
#pragma once

#include <string>

namespace tlvv::vss {

// The class identifier of the database class.
inline constexpr char kVssDatabaseClsid[] = "{783CD4E4-9D54-11CF-B8EE-00608CC9A71F}";
// The name under which the in-process server is announced; the class's
// "InprocServer32" default value names it.
inline constexpr char kVssInProcessServerName[] = "tlvv-vss-engine";
// Value of the class's key: "1" when the component offers the newer
// database interface, anything else (or none) when it does not.
inline constexpr char kVssNewerInterfaceValue[] = "NewerInterface";

// Announces the in-process server to this program's component creation.
// Objects it makes offer the newer interface when the class's registration
// says so. Cheap to call again.
void RegisterVssInProcessServer();

// Writes the class's registry key (replacing an earlier registration). False
// with errno set when the registry cannot be written.
bool RegisterVssComponent(bool bOfferNewerInterface);

// Removes the class's registry key; removing an absent one succeeds.
bool UnregisterVssComponent();

}  // namespace tlvv::vss
