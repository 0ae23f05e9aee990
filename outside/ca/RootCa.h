// The root certificate authority behind the SSL port.
//
// MakeRoot generates an RSA key pair and a self-signed CA certificate and
// writes them as PEM files; GetRootInfo reads a certificate file back. The
// certificate file may carry an identifier line before its PEM block, as the
// manager stores it. Both functions are thread-safe and keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "outside/ca/SubjectRecord.h"
#include "platform/AutomationDate.h"

namespace tlvv {

enum ERootResult : int {
    kRootOk = 0,
    kRootBadArgument = 1,
    kRootKeyFailed = 2,
    kRootCertificateFailed = 3,
    kRootWriteFailed = 4,
    // GetRootInfo: the file is missing, too large or holds no certificate.
    kRootUnreadable = 5,
    // GetRootInfo: a validity date lies outside the automation-date range.
    kRootBadDate = 6,
};

// Shorter keys are raised to this: TLS libraries refuse them by default.
constexpr int kMinRootKeyBits = 2048;
// Longer keys are refused: generating one would hold the caller for hours.
constexpr int kMaxRootKeyBits = 16384;
// The only certificate version made (X.509 v3: the CA extensions need it).
constexpr int kRootCertificateVersion = 3;
// The size of the name buffer callers of GetRootInfo pass.
constexpr std::size_t kRootNameSize = 260;

// Writes a new root: an RSA key of nKeyBits (at least kMinRootKeyBits), a
// certificate with the record's subject as subject and issuer, serial
// nSerial, valid from now for nValidityDays days (0: it expires at once),
// with basicConstraints CA:TRUE, keyUsage keyCertSign, cRLSign,
// digitalSignature and keyEncipherment (both critical) and a subject key
// identifier, signed with SHA-256. The key file (unencrypted PKCS#8) is
// readable by its owner only; each file is replaced atomically, the key
// first, and the key file is removed again when the certificate cannot be
// written. Returns kRootOk or another ERootResult.
int MakeRoot(const SSubjectRecord& subject, int nKeyBits, uint32_t nSerial, int nValidityDays, int nVersion,
             const std::string& strCertPath, const std::string& strKeyPath);

// Reads the certificate's validity as local automation dates and its name
// (the subject's common name, else the whole subject on one line), cut to
// nNameSize - 1 bytes and zero-terminated; pNameOut may be null when the
// name is not wanted. Returns kRootOk, or another ERootResult with nothing
// written.
int GetRootInfo(const std::string& strCertPath, char* pNameOut, std::size_t nNameSize,
                platform::AutomationDate& dNotBeforeOut, platform::AutomationDate& dNotAfterOut);

}  // namespace tlvv
