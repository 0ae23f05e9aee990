// Password digests: salted PBKDF2-HMAC-SHA256. The store never holds a
// password in any recoverable form. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace tlvv::vss {

struct SPasswordDigest {
    std::string strSalt;    // kSaltSize random bytes
    std::string strDigest;  // kDigestSize bytes
    int64_t nIterations = 0;
};

constexpr size_t kSaltSize = 16;
constexpr size_t kDigestSize = 32;
constexpr int64_t kDefaultIterations = 100'000;
// Digests read from a database file outside these bounds are refused, so a
// doctored file cannot make a login spin for hours.
constexpr int64_t kMinIterations = 1'000;
constexpr int64_t kMaxIterations = 10'000'000;

SPasswordDigest MakePasswordDigest(const std::string& strPassword, int64_t nIterations = kDefaultIterations);

// Constant-time comparison; false for a malformed stored digest.
bool VerifyPassword(const std::string& strPassword, const SPasswordDigest& stored);

}  // namespace tlvv::vss
