// Owning pointers for the OpenSSL objects the certificate code (and the SSL
// channel, for its own objects) holds, so every object is freed on every
// path. Each pointer owns one reference.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace tlvv {

template <typename T, void (*Free)(T*)>
struct SOpenSslFree {
    void operator()(T* pObject) const { Free(pObject); }
};

// BIO_free returns a result; the owner has nothing to do with it.
inline void FreeBio(BIO* pBio) {
    BIO_free(pBio);
}

using X509Ptr = std::unique_ptr<X509, SOpenSslFree<X509, X509_free>>;
using X509NamePtr = std::unique_ptr<X509_NAME, SOpenSslFree<X509_NAME, X509_NAME_free>>;
using X509ExtensionPtr = std::unique_ptr<X509_EXTENSION, SOpenSslFree<X509_EXTENSION, X509_EXTENSION_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, SOpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, SOpenSslFree<BIO, FreeBio>>;
using BioMethodPtr = std::unique_ptr<BIO_METHOD, SOpenSslFree<BIO_METHOD, BIO_meth_free>>;

}  // namespace tlvv
