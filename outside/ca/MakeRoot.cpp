#include <fcntl.h>
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "outside/ca/OpenSslPtr.h"
#include "outside/ca/RootCa.h"
#include "outside/ca/SubjectName.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

namespace tlvv {
namespace {

bool AddExtension(X509* pCertificate, X509V3_CTX& context, int nNid, const char* pValue) {
    X509ExtensionPtr pExtension(X509V3_EXT_conf_nid(nullptr, &context, nNid, pValue));
    return pExtension && X509_add_ext(pCertificate, pExtension.get(), -1) == 1;
}

X509Ptr BuildCertificate(const SSubjectRecord& subject, EVP_PKEY* pKey, uint32_t nSerial, int nValidityDays) {
    X509Ptr pCertificate(X509_new());
    X509NamePtr pName = SubjectNameFromRecord(subject);
    if (!pCertificate || !pName) {
        return nullptr;
    }
    X509* pCert = pCertificate.get();
    std::time_t tNow = std::time(nullptr);
    if (X509_set_version(pCert, X509_VERSION_3) != 1 ||
        ASN1_INTEGER_set_uint64(X509_get_serialNumber(pCert), nSerial) != 1 ||
        X509_set_subject_name(pCert, pName.get()) != 1 || X509_set_issuer_name(pCert, pName.get()) != 1 ||
        X509_time_adj_ex(X509_getm_notBefore(pCert), 0, 0, &tNow) == nullptr ||
        // Fails when the end lies past what a certificate can state (year 9999).
        X509_time_adj_ex(X509_getm_notAfter(pCert), nValidityDays, 0, &tNow) == nullptr ||
        X509_set_pubkey(pCert, pKey) != 1) {
        return nullptr;
    }
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, pCert, pCert, nullptr, nullptr, 0);
    if (!AddExtension(pCert, context, NID_basic_constraints, "critical,CA:TRUE") ||
        !AddExtension(pCert, context, NID_key_usage,
                      "critical,keyCertSign,cRLSign,digitalSignature,keyEncipherment") ||
        !AddExtension(pCert, context, NID_subject_key_identifier, "hash")) {
        return nullptr;
    }
    if (X509_sign(pCert, pKey, EVP_sha256()) <= 0) {
        return nullptr;
    }
    return pCertificate;
}

// The PEM text a writer produces into memory; empty on failure. A secret's
// memory buffer is wiped when it is freed.
template <typename FWrite>
std::string PemText(bool bSecret, FWrite fnWrite) {
    BioPtr pBio(BIO_new(bSecret ? BIO_s_secmem() : BIO_s_mem()));
    if (!pBio || fnWrite(pBio.get()) != 1) {
        return {};
    }
    char* pData = nullptr;
    const long nLength = BIO_get_mem_data(pBio.get(), &pData);
    return nLength > 0 ? std::string(pData, static_cast<std::size_t>(nLength)) : std::string();
}

// The key file is made owner-only before the key goes in, so the key is
// never readable by others, not even for a moment; the atomic replacement
// keeps those permission bits. A symbolic link in its place is refused.
bool WriteKeyFile(const std::string& strPath, const std::string& strPem) {
    platform::CUniqueFd fd(::open(strPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.IsValid() || ::fchmod(fd.Get(), 0600) != 0 || fd.Close() != 0) {
        return false;
    }
    return platform::WriteFileAtomically(strPath, strPem);
}

int MakeRootFiles(const SSubjectRecord& subject, int nKeyBits, uint32_t nSerial, int nValidityDays,
                  const std::string& strCertPath, const std::string& strKeyPath) {
    EvpPkeyPtr pKey(EVP_RSA_gen(static_cast<unsigned int>(std::max(nKeyBits, kMinRootKeyBits))));
    if (!pKey) {
        return kRootKeyFailed;
    }
    X509Ptr pCertificate = BuildCertificate(subject, pKey.get(), nSerial, nValidityDays);
    if (!pCertificate) {
        return kRootCertificateFailed;
    }
    std::string strKeyPem = PemText(true, [&](BIO* pBio) {
        return PEM_write_bio_PrivateKey(pBio, pKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    const std::string strCertPem =
        PemText(false, [&](BIO* pBio) { return PEM_write_bio_X509(pBio, pCertificate.get()); });
    if (strKeyPem.empty() || strCertPem.empty()) {
        return kRootCertificateFailed;
    }
    const bool bKeyWritten = WriteKeyFile(strKeyPath, strKeyPem);
    OPENSSL_cleanse(strKeyPem.data(), strKeyPem.size());
    if (!bKeyWritten) {
        return kRootWriteFailed;
    }
    if (!platform::WriteFileAtomically(strCertPath, strCertPem)) {
        // A key without its certificate is of no use to anyone.
        platform::DeleteFile(strKeyPath);
        return kRootWriteFailed;
    }
    return kRootOk;
}

}  // namespace

int MakeRoot(const SSubjectRecord& subject, int nKeyBits, uint32_t nSerial, int nValidityDays, int nVersion,
             const std::string& strCertPath, const std::string& strKeyPath) {
    if (nVersion != kRootCertificateVersion || nKeyBits > kMaxRootKeyBits || nValidityDays < 0 ||
        strCertPath.empty() || strKeyPath.empty() || strCertPath == strKeyPath) {
        return kRootBadArgument;
    }
    const int nResult = MakeRootFiles(subject, nKeyBits, nSerial, nValidityDays, strCertPath, strKeyPath);
    // Whatever failed inside the library stays out of the next caller's way.
    ERR_clear_error();
    return nResult;
}

}  // namespace tlvv
