// Reading the root certificate authority's certificate and private-key files.
//
// Both files are PEM. A certificate file as the manager stores it begins with
// an identifier line before the PEM block; any text before the first PEM
// block is skipped, so such a file reads like a bare one. The files are
// untrusted: anything but a regular file, or a file larger than
// kMaxPemFileSize, is refused unread, and a private key protected by a pass
// phrase is refused rather than prompted for. Thread-safe.
#pragma once

#include <cstddef>
#include <string>

#include "outside/ca/OpenSslPtr.h"

namespace tlvv {

// Far above any certificate or key we write (a few KiB each).
constexpr std::size_t kMaxPemFileSize = 1024 * 1024;

// The whole file, or false when it is missing, not a regular file or too large.
bool ReadPemFile(const std::string& strPath, std::string& strContentOut);

// The first certificate of the file; null when there is none or it cannot be read.
X509Ptr LoadCertificateFile(const std::string& strPath);

// The first private key of the file; null when there is none, it is
// encrypted, or the file cannot be read.
EvpPkeyPtr LoadPrivateKeyFile(const std::string& strPath);

}  // namespace tlvv
