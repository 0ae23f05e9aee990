/*
 * Reads the root certificate through LoadCertificateFile and reports its validity window as
 * automation dates, plus a name copied into the caller's buffer. It returns kRootUnreadable when
 * the certificate cannot be loaded, kRootBadDate when either date cannot be converted, and kRootOk
 * otherwise. On every path after the load, the OpenSSL error queue is cleared.
 */
#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "outside/ca/CertificateFile.h"
#include "outside/ca/OpenSslPtr.h"
#include "outside/ca/RootCa.h"
#include "outside/ca/SubjectName.h"

namespace tlvv {
namespace {

bool ToAutomationDate(const ASN1_TIME* pTime, platform::AutomationDate& dateOut) {
    struct tm tmUtc {};
    if (pTime == nullptr || ASN1_TIME_to_tm(pTime, &tmUtc) != 1) {
        return false;
    }
    // timegm reads the broken-down time as UTC, matching what ASN1_TIME_to_tm produces. Dates that
    // IsValidDate rejects are refused rather than returned.
    const platform::AutomationDate date = platform::TimeToDate(::timegm(&tmUtc));
    if (!platform::IsValidDate(date)) {
        return false;
    }
    dateOut = date;
    return true;
}

std::string CertificateName(X509* pCertificate) {
    const X509_NAME* pSubject = X509_get_subject_name(pCertificate);
    std::string strName = NameAttributeText(pSubject, NID_commonName);
    if (strName.empty()) {
        // A subject with no common name falls back to the whole one-line subject text, which
        // OpenSSL allocates and which must be released with OPENSSL_free.
        if (char* pLine = X509_NAME_oneline(pSubject, nullptr, 0); pLine != nullptr) {
            strName = pLine;
            OPENSSL_free(pLine);
        }
    }
    return strName;
}

}  // namespace

int GetRootInfo(const std::string& strCertPath, char* pNameOut, std::size_t nNameSize,
                platform::AutomationDate& dNotBeforeOut, platform::AutomationDate& dNotAfterOut) {
    X509Ptr pCertificate = LoadCertificateFile(strCertPath);
    if (!pCertificate) {
        return kRootUnreadable;
    }
    platform::AutomationDate dNotBefore = platform::kNullDate;
    platform::AutomationDate dNotAfter = platform::kNullDate;
    if (!ToAutomationDate(X509_get0_notBefore(pCertificate.get()), dNotBefore) ||
        !ToAutomationDate(X509_get0_notAfter(pCertificate.get()), dNotAfter)) {
        ERR_clear_error();
        return kRootBadDate;
    }
    // Truncates to leave room for the terminator. For example, nNameSize 4 with the name "Root CA"
    // yields "Roo". A null buffer or zero size skips the name entirely.
    if (pNameOut != nullptr && nNameSize > 0) {
        const std::string strName = CertificateName(pCertificate.get());
        const std::size_t nCount = std::min(strName.size(), nNameSize - 1);
        std::memcpy(pNameOut, strName.data(), nCount);
        pNameOut[nCount] = '\0';
    }
    // The outputs are assigned only after both dates convert, so a kRootBadDate result leaves the
    // caller's dates unchanged.
    dNotBeforeOut = dNotBefore;
    dNotAfterOut = dNotAfter;
    ERR_clear_error();
    return kRootOk;
}

}  // namespace tlvv
