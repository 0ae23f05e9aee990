// The connection greeting as both ends see it: the bare values exchanged
// before the first frame, and the rule that tells a new client (one that
// sends and expects the newer request fields) from an older one.
//
// Order of the greeting ("in" from the client, "out" to it; integers are
// big-endian, raw integers 4 bytes little-endian, strings a big-endian count
// and the bytes):
//    1 in   integer kGreetingMagic
//    2 out  integer kGreetingMagic
//    3 out  string  kServerVersionList
//    4 out  raw     the delta-transfer flag
//    5 out  integer the port kind (0 plain, 1 Blowfish, 2 SSL)
//    6 out  string  the root CA's identifier ("" without a root CA)
//    7 out  raw     0
//    8 out  integer 0
//    9 in   string  the client's version
//   10 out  integer option 1
//   11 out  integer option 2
//   12 out  raw     1
//   13 out  integer the VSS-6 flag, to new clients only
//   14 in   raw     SSL port only: 1 asks for the certificate text
//   15 out  string  SSL port only, after a 1: the certificate text
//   16      SSL port only: the TLS handshake, the server accepting
//
// Header only and free of state, so the client library can include it
// without linking the server. Thread-safe.
#pragma once

#include <strings.h>

#include <cstdint>
#include <string>

namespace tlvv {

inline constexpr int32_t kGreetingMagic = static_cast<int32_t>(0xA3F5E53Cu);
inline constexpr char kServerVersionList[] = "6.1,6.2";
inline constexpr char kNewClientVersion[] = "6.2";
inline constexpr int32_t kGreetingReserved = 0;
inline constexpr int32_t kGreetingOptionsEnd = 1;
// Step 14: the SSL client's request for the certificate text.
inline constexpr int32_t kAskCertificateText = 1;

// The comparison is deliberately textual (ignoring case), not numeric:
// deployed clients were matched this way, so "6.10" counts as older than
// "6.2" and "7" as newer. Both ends must agree or the request fields fall
// out of step.
inline bool IsNewClientVersion(const std::string& strVersion) {
    return ::strcasecmp(strVersion.c_str(), kNewClientVersion) >= 0;
}

}  // namespace tlvv
