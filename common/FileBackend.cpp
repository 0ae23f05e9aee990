#include "common/FileBackend.h"

#include <atomic>

#include "common/ErrorText.h"

namespace tlvv {
namespace {

// Null means the disk backend. Atomic so that a reader never sees a torn
// pointer; the rules of FileBackend.h keep the backend itself alive.
std::atomic<CFileBackend*> g_pInstalledBackend{nullptr};

}  // namespace

CFileBackend& CurrentFileBackend() {
    CFileBackend* pBackend = g_pInstalledBackend.load(std::memory_order_acquire);
    return pBackend != nullptr ? *pBackend : DiskFileBackend();
}

CFileBackend* InstallFileBackend(CFileBackend* pBackend) {
    return g_pInstalledBackend.exchange(pBackend, std::memory_order_acq_rel);
}

void ThrowFileLayerError(int32_t nOwnCode, const std::string& strPath) {
    ThrowFileError(nOwnCode, strPath, ETextVariant::B);
    // ThrowFileError returns only for code 0, which is no failure to report.
    throw CTLVException(FileErrorText(kFileErrorGeneral, ETextVariant::B), kFileErrorGeneral);
}

void ThrowFileLayerSystemError(int nSystemError, const std::string& strPath) {
    ThrowFileLayerError(OwnCodeForSystemError(nSystemError), strPath);
}

}  // namespace tlvv
