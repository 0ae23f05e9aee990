// Which children of a project are pinned, and at what version. The
// automation members do not say; the component's project file does: one
// 64-byte record per child, the pinned version as a little-endian signed
// 16-bit number at byte 52 (0: not pinned) and the child's physical name as
// eight letters at byte 54.
//
// The project file is "<database folder>/data/<first letter>/<NAME>.a" (or,
// when that cannot be opened, ".b"), opened read-only and sharing with every
// other opener. Its bytes are untrusted: records are taken while 64 bytes
// remain, a record whose name is not eight letters A-Z ends the reading as a
// failure, and a file of more than kMaxProjectRecords records is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "outside/vss/VssInterfaces.h"

namespace tlvv {

inline constexpr size_t kProjectRecordSize = 64;
inline constexpr size_t kMaxProjectRecords = size_t{1} << 20;

struct SPinnedVersions {
    std::map<std::string, int32_t> mapPinned;  // child's physical name -> pinned version (0: none)
    bool bAnyPinned = false;
};

// Reads the project file of the project with physical name
// strProjectPhysName in the database whose "srcsafe.ini" is strIniPath.
// False (and an empty result) when neither file opens, the name is not a
// physical name, or the file breaks the rules above.
bool ReadPinnedVersions(const std::string& strIniPath, const std::string& strProjectPhysName,
                        SPinnedVersions& pinnedOut);

// The pinned versions that one request needs, each project's file read at
// most once (by project path, letter case aside). Used by one thread.
class CPinnedVersionLookup {
public:
    explicit CPinnedVersionLookup(std::string strIniPath) : m_strIniPath(std::move(strIniPath)) {}
    CPinnedVersionLookup(const CPinnedVersionLookup&) = delete;
    CPinnedVersionLookup& operator=(const CPinnedVersionLookup&) = delete;

    // The project's map; null when its project file cannot be read.
    // Throws CVssException when the component fails.
    const SPinnedVersions* ForProject(vss::IVSSItem* pProject);

    // The version at which a file is pinned in its parent project (0 when it
    // is not, or for the root). False, with 0, when the parent's project
    // file cannot be read. Throws CVssException when the component fails.
    bool PinnedVersionOf(vss::IVSSItem* pFile, int32_t& nPinnedOut);

private:
    std::string m_strIniPath;
    std::map<std::string, std::optional<SPinnedVersions>> m_mapProjects;  // by folded project path
};

}  // namespace tlvv
