/*
 * Implements CTLVFile by turning the open flags into an SFileOpenRequest and handing each
 * operation to the COpenFile that the current backend returns. The object's state is m_pFile,
 * where null means closed, and m_strPath, which is used in error texts. Each instance operation
 * first checks IsOpen and otherwise throws code 105 with the stored path. The static path
 * operations need no open object and go straight to CurrentFileBackend(). The destructor and move
 * assignment close through Abort, so they never throw.
 */
#include "common/TLVFile.h"

#include <string>
#include <utility>

#include "common/FileBackend.h"
#include "common/TLVException.h"

namespace tlvv {
namespace {

// Valid combinations only; false for any other.
bool DecodeFlags(uint32_t nFlags, SFileOpenRequest& request) {
    // The low two bits pick the access: 0 read, 1 write, 2 both; 3 is rejected, so Open throws
    // code 1.
    switch (nFlags & 0x3) {
        case CTLVFile::modeRead:
            request.bRead = true;
            break;
        case CTLVFile::modeWrite:
            request.bWrite = true;
            break;
        case CTLVFile::modeReadWrite:
            request.bRead = request.bWrite = true;
            break;
        default:
            return false;
    }
    // Bits 0x10 to 0x40 pick one share mode; 0x50, 0x60 and 0x70 are rejected as invalid.
    switch (nFlags & 0x70) {
        case 0:  // no share mode given: the safe reading is exclusive
        case CTLVFile::shareExclusive:
            request.bDenyRead = request.bDenyWrite = true;
            break;
        case CTLVFile::shareDenyWrite:
            request.bDenyWrite = true;
            break;
        case CTLVFile::shareDenyRead:
            request.bDenyRead = true;
            break;
        case CTLVFile::shareDenyNone:
            break;
        default:
            return false;
    }
    // The function only ever sets fields to true, so it expects a request whose flags start
    // cleared, like the fresh one in Open.
    request.bCreateNew = (nFlags & CTLVFile::modeCreateNew) != 0;
    request.bCreate = request.bCreateNew || (nFlags & CTLVFile::modeCreate) != 0;
    // A new file is empty already.
    request.bTruncate = request.bCreate && !request.bCreateNew && (nFlags & CTLVFile::modeNoTruncate) == 0;
    return true;
}

}  // namespace

CTLVFile::CTLVFile() = default;

CTLVFile::~CTLVFile() {
    Abort();
}

// A moved-from unique_ptr is null, so the source then reports itself closed and keeps no share
// mode.
CTLVFile::CTLVFile(CTLVFile&&) noexcept = default;

// Closes this object's own file first, so its share mode is released before it takes over the
// other's; the self check stops it closing the file it would keep.
CTLVFile& CTLVFile::operator=(CTLVFile&& other) noexcept {
    if (this != &other) {
        Abort();
        m_pFile = std::move(other.m_pFile);
        m_strPath = std::move(other.m_strPath);
    }
    return *this;
}

void CTLVFile::Open(const std::string& strPath, uint32_t nFlags) {
    // Close can throw for the old file; then no new open is tried.
    Close();
    SFileOpenRequest request;
    if (!DecodeFlags(nFlags, request)) {
        ThrowFileLayerError(kFileErrorGeneral, strPath);
    }
    // The path is stored only after the backend opens the file, so a failed open leaves the object
    // closed, because Close has already nulled m_pFile.
    m_pFile = CurrentFileBackend().Open(strPath, request);
    m_strPath = strPath;
}

uint32_t CTLVFile::Read(void* pBuffer, uint32_t nCount) {
    // The check relies on ThrowFileLayerError not returning, as m_pFile is null here.
    if (!IsOpen()) {
        ThrowFileLayerError(kFileErrorInvalidHandle, m_strPath);
    }
    // A zero count returns 0 without asking the backend.
    return nCount == 0 ? 0 : m_pFile->Read(pBuffer, nCount);
}

void CTLVFile::Write(const void* pBuffer, uint32_t nCount) {
    if (!IsOpen()) {
        ThrowFileLayerError(kFileErrorInvalidHandle, m_strPath);
    }
    // Writing zero bytes is a no-op for an open file.
    if (nCount != 0) {
        m_pFile->Write(pBuffer, nCount);
    }
}

uint64_t CTLVFile::Seek(int64_t nOffset, ESeekOrigin origin) {
    if (!IsOpen()) {
        ThrowFileLayerError(kFileErrorInvalidHandle, m_strPath);
    }
    return m_pFile->Seek(nOffset, origin);
}

uint64_t CTLVFile::GetPosition() const {
    if (!IsOpen()) {
        ThrowFileLayerError(kFileErrorInvalidHandle, m_strPath);
    }
    return m_pFile->GetPosition();
}

uint64_t CTLVFile::GetLength() const {
    if (!IsOpen()) {
        ThrowFileLayerError(kFileErrorInvalidHandle, m_strPath);
    }
    return m_pFile->GetLength();
}

void CTLVFile::SetLength(uint64_t nLength) {
    if (!IsOpen()) {
        ThrowFileLayerError(kFileErrorInvalidHandle, m_strPath);
    }
    m_pFile->SetLength(nLength);
}

void CTLVFile::Flush() {
    if (!IsOpen()) {
        ThrowFileLayerError(kFileErrorInvalidHandle, m_strPath);
    }
    m_pFile->Flush();
}

void CTLVFile::Close() {
    if (!IsOpen()) {
        return;
    }
    // The object is closed even when the backend reports a failure.
    std::unique_ptr<COpenFile> pFile = std::move(m_pFile);
    pFile->Close();
}

// Used by the destructor and by move assignment, which must not throw.
void CTLVFile::Abort() noexcept {
    try {
        Close();
    } catch (...) {
        // Abort is for paths that already handle a failure of their own.
    }
}

bool CTLVFile::IsOpen() const {
    return m_pFile != nullptr;
}

// Path operations act on the disk or a memory copy through the backend, whatever this class has
// open.
void CTLVFile::Remove(const std::string& strPath) {
    CurrentFileBackend().Remove(strPath);
}

void CTLVFile::Move(const std::string& strFrom, const std::string& strTo) {
    CurrentFileBackend().Move(strFrom, strTo);
}

void CTLVFile::Release(const std::string& strPath) {
    CurrentFileBackend().Release(strPath);
}

void CTLVFile::FlushPath(const std::string& strPath) {
    CurrentFileBackend().FlushPath(strPath);
}

uint32_t CTLVFile::GetAttributes(const std::string& strPath) {
    return CurrentFileBackend().GetAttributes(strPath);
}

void CTLVFile::SetAttributes(const std::string& strPath, uint32_t nAttributes) {
    CurrentFileBackend().SetAttributes(strPath, nAttributes);
}

platform::SFileTimes CTLVFile::GetTimes(const std::string& strPath) {
    return CurrentFileBackend().GetTimes(strPath);
}

void CTLVFile::SetTimes(const std::string& strPath, const platform::SFileTimes& times) {
    CurrentFileBackend().SetTimes(strPath, times);
}

}  // namespace tlvv
