/*
 * Reads a project's pinned children from the component's project file and keeps each project's
 * answer for the length of one request. ReadPinnedVersions checks the physical name, builds the
 * file path and tries ".a" and then ".b". ReadRecords reads the file in chunks and hands each
 * whole record to TakeRecord. Results gather in a local struct and reach the caller only when
 * every record passed. CPinnedVersionLookup caches by folded project path, failures included, and
 * PinnedVersionOf goes from a file to its parent's map and then to the file's own physical name.
 */
#include "service/vss/PinnedVersions.h"

#include <vector>

#include "common/TLVException.h"
#include "common/TLVFile.h"
#include "platform/Paths.h"
#include "service/vss/ItemLookup.h"
#include "service/vss/VssException.h"
#include "service/vss/VssText.h"

namespace tlvv {

namespace {

// Record offsets within one kProjectRecordSize-byte record, as laid out in the header.
constexpr size_t kPinnedOffset = 52;
constexpr size_t kNameOffset = 54;
constexpr size_t kNameLength = 8;
// 1024 records of 64 bytes make a 65536-byte read buffer.
constexpr size_t kRecordsPerRead = 1024;

bool IsPhysicalName(const std::string& strName) {
    if (strName.size() != kNameLength) {
        return false;
    }
    for (char c : strName) {
        if (c < 'A' || c > 'Z') {
            return false;
        }
    }
    return true;
}

// False when no record of the file may be trusted from this one on.
bool TakeRecord(const uint8_t* pRecord, SPinnedVersions& pinned) {
    // The name is folded to capitals first, so lower-case letters in the file are accepted.
    std::string strName(reinterpret_cast<const char*>(pRecord + kNameOffset), kNameLength);
    for (char& c : strName) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (!IsPhysicalName(strName)) {
        return false;
    }
    // Little-endian signed: bytes 0x07 0x00 give 7, and bytes 0xFF 0xFF give 0xFFFF, which reads
    // as -1.
    const auto nPinned = static_cast<int16_t>(static_cast<uint16_t>(pRecord[kPinnedOffset]) |
                                              static_cast<uint16_t>(pRecord[kPinnedOffset + 1]) << 8);
    // For a repeated name, emplace keeps the first record's version.
    pinned.mapPinned.emplace(std::move(strName), nPinned);
    pinned.bAnyPinned = pinned.bAnyPinned || nPinned != 0;
    return true;
}

bool ReadRecords(CTLVFile& file, SPinnedVersions& pinned) {
    std::vector<uint8_t> vecBuffer(kRecordsPerRead * kProjectRecordSize);
    size_t nRecords = 0;
    for (;;) {
        // Reads come back short only at the end of the file, so a partial
        // record can only be the file's last bytes, which count for nothing.
        const uint32_t nRead = file.Read(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size()));
        const size_t nWhole = nRead / kProjectRecordSize;
        // The limit is checked before any record of the chunk is taken, so an oversized file is
        // refused without growing the map past it.
        if (nRecords + nWhole > kMaxProjectRecords) {
            return false;
        }
        for (size_t i = 0; i < nWhole; ++i) {
            if (!TakeRecord(vecBuffer.data() + i * kProjectRecordSize, pinned)) {
                return false;
            }
        }
        nRecords += nWhole;
        // A short read marks the end of the file; a full buffer means reading goes on.
        if (nRead < vecBuffer.size()) {
            return true;
        }
    }
}

}  // namespace

bool ReadPinnedVersions(const std::string& strIniPath, const std::string& strProjectPhysName,
                        SPinnedVersions& pinnedOut) {
    // Cleared first, so every false return leaves an empty result.
    pinnedOut = SPinnedVersions{};
    // The name becomes part of a path: nothing but a physical name may.
    if (!IsPhysicalName(strProjectPhysName)) {
        return false;
    }
    // For example, "/vss/main/srcsafe.ini" with "ZYXWVUTS" leads to ".../vss/main/data/Z/ZYXWVUTS"
    // plus the extension.
    const std::string strBase =
        platform::JoinPath(platform::DirectoryPart(strIniPath),
                           "data/" + strProjectPhysName.substr(0, 1) + "/" + strProjectPhysName);
    CTLVFile file;
    bool bOpen = false;
    // Any failure to open ".a" falls through to ".b"; the first that opens is read.
    for (const char* pszExtension : {".a", ".b"}) {
        try {
            file.Open(strBase + pszExtension, CTLVFile::modeRead | CTLVFile::shareDenyNone);
            bOpen = true;
            break;
        } catch (const CTLVException&) {
        }
    }
    if (!bOpen) {
        return false;
    }
    SPinnedVersions pinned;
    try {
        if (!ReadRecords(file, pinned)) {
            return false;
        }
    } catch (const CTLVException&) {
        return false;
    }
    // Moved out only after the whole file read cleanly.
    pinnedOut = std::move(pinned);
    return true;
}

const SPinnedVersions* CPinnedVersionLookup::ForProject(vss::IVSSItem* pProject) {
    std::string strSpec;
    VssCheck(pProject->get_Spec(&strSpec));
    std::string strKey;
    // Folding each character makes "$/p" and "$/P" share one cache entry.
    for (char c : strSpec) {
        strKey += FoldAscii(c);
    }
    auto it = m_mapProjects.find(strKey);
    if (it == m_mapProjects.end()) {
        SPinnedVersions pinned;
        std::optional<SPinnedVersions> entry;
        if (ReadPinnedVersions(m_strIniPath, PhysicalNameOf(pProject), pinned)) {
            entry = std::move(pinned);
        }
        // A failed read is cached as nullopt, so an unreadable file is not tried again in this
        // request.
        it = m_mapProjects.emplace(std::move(strKey), std::move(entry)).first;
    }
    return it->second ? &*it->second : nullptr;
}

bool CPinnedVersionLookup::PinnedVersionOf(vss::IVSSItem* pFile, int32_t& nPinnedOut) {
    nPinnedOut = 0;
    vss::CVssPtr<vss::IVSSItem> pParent;
    VssCheck(pFile->get_Parent(pParent.Out()));
    // The root has no parent, so it counts as not pinned, with success.
    if (!pParent) {
        return true;
    }
    const SPinnedVersions* pPinned = ForProject(pParent.Get());
    if (pPinned == nullptr) {
        return false;
    }
    // A child missing from the map, or with no physical name (""), reads as not pinned.
    const auto it = pPinned->mapPinned.find(PhysicalNameOf(pFile));
    nPinnedOut = it != pPinned->mapPinned.end() ? it->second : 0;
    return true;
}

}  // namespace tlvv
