/*
 * Decides at start-up whether the SSL port may be served. It checks, in turn, the root CA entry in
 * the configuration, the certificate details from the host seam, the certificate's validity window
 * against the current time, and the certificate text. Each failed check logs one line and returns
 * false at once, so later checks do not run. The context's SSL material is cleared first and
 * filled in as the checks pass.
 */
#include "service/host/SslReadiness.h"

#include <new>
#include <string>

#include "common/TLVException.h"
#include "common/TLVFile.h"
#include "platform/AutomationDate.h"
#include "service/context/HostSeams.h"
#include "service/context/ServerContext.h"
#include "service/host/ServiceLog.h"

namespace tlvv {

namespace {

// The start of the certificate file as text: at most kMaxCertificateText
// bytes, ending at the first NUL.
std::string ReadCertificateText(const std::string& strCertPath) {
    CTLVFile file;
    file.Open(strCertPath, CTLVFile::modeRead | CTLVFile::shareDenyNone);
    // The buffer is sized to the limit, then cut to the bytes actually read and to the first NUL:
    // for example, 1200 bytes read with a NUL at offset 800 give 800 characters.
    std::string strText(kMaxCertificateText, '\0');
    const uint32_t nRead = file.Read(strText.data(), static_cast<uint32_t>(strText.size()));
    strText.resize(nRead);
    const size_t nNul = strText.find('\0');
    if (nNul != std::string::npos) {
        strText.resize(nNul);
    }
    return strText;
}

}  // namespace

bool CheckSslReadiness(CServerContext& context) {
    SslMaterial& material = context.MutableSsl();
    // Cleared first, so a failed check never leaves material from an earlier call. A failure after
    // the fields below are set leaves the paths and identifier filled in but no certificate text.
    material = SslMaterial{};

    RootCAEntry entry;
    std::string strIdentifier;
    std::string strError;
    context.Config().GetRootCA(entry, &strIdentifier, strError);
    // All three values are required; if any is empty, the check stops before the seam is asked.
    if (entry.strCertPath.empty() || entry.strKeyPath.empty() || strIdentifier.empty()) {
        LogServiceLineAlways(context, "Get SSL Root CA Info", false, "Can't get correct SSL Root CA info");
        return false;
    }
    material.strCertPath = entry.strCertPath;
    material.strKeyPath = entry.strKeyPath;
    material.strIdentifier = strIdentifier;

    std::string strInfo;
    platform::AutomationDate dNotBefore = platform::kNullDate;
    platform::AutomationDate dNotAfter = platform::kNullDate;
    if (context.Seams().fnGetRootInfo(material.strCertPath, strInfo, dNotBefore, dNotAfter) != 0) {
        LogServiceLineAlways(context, "Get SSL CA Root info", false, "Error getting SSL CA Root info");
        return false;
    }

    const platform::AutomationDate dNow = platform::Now();
    // Both ends count as valid: a current time equal to dNotBefore or to dNotAfter passes.
    if (dNow > dNotAfter || dNow < dNotBefore) {
        LogServiceLineAlways(context, "Get SSL Root CA info", false, "SSL Root CA expires");
        return false;
    }

    // Only CTLVException and bad_alloc are caught here; any other throw leaves this function.
    try {
        material.strCertificateText = ReadCertificateText(material.strCertPath);
    } catch (const CTLVException& e) {
        LogServiceLineAlways(context, "Get SSL Root CA info", false, e.GetErrorMessage());
        return false;
    } catch (const std::bad_alloc&) {
        LogServiceLineAlways(context, "Get SSL Root CA info", false, "Out of memory");
        return false;
    }
    return true;
}

}  // namespace tlvv
