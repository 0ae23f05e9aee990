// Reading the tree: items, the links that place them under projects, and
// the item paths ("$/a/b") those links spell. Rows read from the store are
// checked as they are read (kVssErrDatabaseDamaged when a value is out of its
// range), since the database file is untrusted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlvv::vss {

class CSqliteDb;

struct SItemRow {
    int64_t nId = 0;
    std::string strPhysName;
    int32_t nType = 0;  // kVssItemProject or kVssItemFile
    bool bBinary = false;
    bool bLatestOnly = false;
};

struct SLinkRow {
    int64_t nId = 0;
    int64_t nParentId = 0;
    int64_t nChildId = 0;
    std::string strName;
    bool bDeleted = false;
    int32_t nPinned = 0;  // 0 = not pinned, else 1..32767
};

// Guards walks up the tree against a store whose links form a cycle.
constexpr int kMaxDepth = 1000;

std::optional<SItemRow> FindItem(CSqliteDb& db, int64_t nItemId);
SItemRow LoadItem(CSqliteDb& db, int64_t nItemId);  // kVssErrDatabaseDamaged when missing
std::optional<SLinkRow> FindLink(CSqliteDb& db, int64_t nLinkId);
// The child of a project by name (without regard to case), deleted or not.
std::optional<SLinkRow> FindChild(CSqliteDb& db, int64_t nParentId, const std::string& strName);
// Children in name order.
std::vector<SLinkRow> ListChildren(CSqliteDb& db, int64_t nParentId, bool bIncludeDeleted);
// Every link of an item, in the order they were made.
std::vector<SLinkRow> ListLinks(CSqliteDb& db, int64_t nItemId);
// The link of a project (projects have one; the root none).
std::optional<SLinkRow> ProjectLink(CSqliteDb& db, int64_t nProjectId);

// "$/" for the root, "$/A/B" for others.
std::string ProjectSpec(CSqliteDb& db, int64_t nRootId, int64_t nProjectId);
// The path of the item a link places: its parent's path joined with its name.
std::string LinkSpec(CSqliteDb& db, int64_t nRootId, const SLinkRow& link);
std::string JoinSpec(const std::string& strProjectSpec, const std::string& strName);

// True when nProjectId is nAncestorId or lies below it.
bool IsSameOrBelow(CSqliteDb& db, int64_t nAncestorId, int64_t nProjectId);

// Every project in the subtree of nProjectId (itself first), following
// non-deleted links only unless bIncludeDeleted.
std::vector<int64_t> SubtreeProjects(CSqliteDb& db, int64_t nProjectId, bool bIncludeDeleted);

}  // namespace tlvv::vss
