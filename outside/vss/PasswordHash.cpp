/*
 * Derives salted PBKDF2-HMAC-SHA256 digests. MakePasswordDigest draws a fresh random salt and
 * stores it with the iteration count, and VerifyPassword later recomputes with those two stored
 * values. Both paths go through Derive, so the digest length and hash are the same when the digest
 * is made and when it is checked.
 */
#include "outside/vss/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace tlvv::vss {

namespace {

// The output is exactly kDigestSize bytes. Every length and the iteration count are narrowed to
// int for OpenSSL. A failed call throws, so no partly filled digest is ever returned.
std::string Derive(const std::string& strPassword, const std::string& strSalt, int64_t nIterations) {
    std::string strDigest(kDigestSize, '\0');
    if (PKCS5_PBKDF2_HMAC(strPassword.data(), static_cast<int>(strPassword.size()),
                          reinterpret_cast<const unsigned char*>(strSalt.data()),
                          static_cast<int>(strSalt.size()), static_cast<int>(nIterations), EVP_sha256(),
                          static_cast<int>(kDigestSize),
                          reinterpret_cast<unsigned char*>(strDigest.data())) != 1) {
        throw std::runtime_error("password digest failed");
    }
    return strDigest;
}

}  // namespace

SPasswordDigest MakePasswordDigest(const std::string& strPassword, int64_t nIterations) {
    SPasswordDigest digest;
    digest.strSalt.assign(kSaltSize, '\0');
    // A new salt for each digest means the same password gives a different digest every time it is
    // set.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(digest.strSalt.data()), static_cast<int>(kSaltSize)) !=
        1) {
        throw std::runtime_error("no random bytes for a password salt");
    }
    digest.nIterations = nIterations;
    digest.strDigest = Derive(strPassword, digest.strSalt, nIterations);
    return digest;
}

bool VerifyPassword(const std::string& strPassword, const SPasswordDigest& stored) {
    // A malformed record is rejected before any PBKDF2 work is done. The bounds also keep the int
    // casts in Derive in range: at most 10,000,000 iterations, and at most 1<<20 = 1,048,576
    // password bytes.
    if (stored.strSalt.size() != kSaltSize || stored.strDigest.size() != kDigestSize ||
        stored.nIterations < kMinIterations || stored.nIterations > kMaxIterations ||
        strPassword.size() > (1u << 20)) {
        return false;
    }
    const std::string strDigest = Derive(strPassword, stored.strSalt, stored.nIterations);
    // CRYPTO_memcmp takes the same time wherever the first differing byte is.
    return CRYPTO_memcmp(strDigest.data(), stored.strDigest.data(), kDigestSize) == 0;
}

}  // namespace tlvv::vss
