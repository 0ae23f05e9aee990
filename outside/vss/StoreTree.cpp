/*
 * Reads items and links from the store and walks project links up and down the tree. Every row
 * passes through ReadItem or ReadLink, which throw kVssErrDatabaseDamaged for out-of-range values,
 * so callers get either checked rows or an exception. Upward walks follow ProjectLink, a project's
 * oldest link, and are bounded by kMaxDepth. SubtreeProjects walks downward breadth-first and uses
 * a seen set to detect repeats.
 */
#include "outside/vss/StoreTree.h"

#include <unordered_set>

#include "outside/vss/PhysicalName.h"
#include "outside/vss/SqliteDb.h"
#include "outside/vss/TextHelpers.h"
#include "outside/vss/VssErrors.h"

namespace tlvv::vss {

namespace {

// ReadLink reads these columns by position 0..5, so the order here and the indexes there must
// change together.
constexpr const char* kLinkColumns = "id, parent_id, child_id, name, deleted, pinned";

// The type is checked as a raw int64 before narrowing, so a stored 4294967296 is rejected instead
// of truncating to 0.
SItemRow ReadItem(const CSqliteStmt& stmt) {
    SItemRow row;
    row.nId = stmt.Int(0);
    row.strPhysName = stmt.Text(1);
    const int64_t nType = stmt.Int(2);
    row.bBinary = stmt.Int(3) != 0;
    row.bLatestOnly = stmt.Int(4) != 0;
    if (!IsPhysicalName(row.strPhysName) || (nType != 0 && nType != 1)) {
        throw CVssError(kVssErrDatabaseDamaged, "an item record is malformed");
    }
    row.nType = static_cast<int32_t>(nType);
    return row;
}

SLinkRow ReadLink(const CSqliteStmt& stmt) {
    SLinkRow row;
    row.nId = stmt.Int(0);
    row.nParentId = stmt.Int(1);
    row.nChildId = stmt.Int(2);
    row.strName = stmt.Text(3);
    row.bDeleted = stmt.Int(4) != 0;
    const int64_t nPinned = stmt.Int(5);
    // Stored link names must pass the same IsValidItemName rule as names from clients. A pinned
    // value must lie in 0..32767, the range SLinkRow documents.
    if (!IsValidItemName(row.strName) || nPinned < 0 || nPinned > 32767) {
        throw CVssError(kVssErrDatabaseDamaged, "a project entry is malformed");
    }
    row.nPinned = static_cast<int32_t>(nPinned);
    return row;
}

// For example, Sql(kLinkColumns, "WHERE id=?") gives "SELECT id, parent_id, child_id, name,
// deleted, pinned FROM links WHERE id=?".
std::string Sql(const char* pszBefore, const char* pszAfter) {
    return std::string("SELECT ") + pszBefore + " FROM links " + pszAfter;
}

}  // namespace

std::optional<SItemRow> FindItem(CSqliteDb& db, int64_t nItemId) {
    CSqliteStmt stmt(db, "SELECT id, physname, type, binary, latest_only FROM items WHERE id=?");
    stmt.Bind(1, nItemId);
    if (!stmt.Step()) {
        return std::nullopt;
    }
    return ReadItem(stmt);
}

// Used where the id comes from the store itself, so a missing row is reported as damage rather
// than as a bad request.
SItemRow LoadItem(CSqliteDb& db, int64_t nItemId) {
    std::optional<SItemRow> row = FindItem(db, nItemId);
    if (!row) {
        throw CVssError(kVssErrDatabaseDamaged, "a project entry names a missing item");
    }
    return *row;
}

std::optional<SLinkRow> FindLink(CSqliteDb& db, int64_t nLinkId) {
    CSqliteStmt stmt(db, Sql(kLinkColumns, "WHERE id=?").c_str());
    stmt.Bind(1, nLinkId);
    if (!stmt.Step()) {
        return std::nullopt;
    }
    return ReadLink(stmt);
}

std::optional<SLinkRow> FindChild(CSqliteDb& db, int64_t nParentId, const std::string& strName) {
    CSqliteStmt stmt(db, Sql(kLinkColumns, "WHERE parent_id=? AND name_key=?").c_str());
    // The name is folded by NameKey and matched against name_key, so "Foo" finds a link named
    // "foo". Deleted links match too, and the UNIQUE(parent_id, name_key) constraint allows at
    // most one row.
    stmt.Bind(1, nParentId).Bind(2, NameKey(strName));
    if (!stmt.Step()) {
        return std::nullopt;
    }
    return ReadLink(stmt);
}

std::vector<SLinkRow> ListChildren(CSqliteDb& db, int64_t nParentId, bool bIncludeDeleted) {
    CSqliteStmt stmt(
        db, Sql(kLinkColumns, "WHERE parent_id=? AND (deleted=0 OR ?) ORDER BY name_key, id").c_str());
    // The second parameter fills "(deleted=0 OR ?)": binding 1 admits every link, and binding 0
    // admits only live ones.
    stmt.Bind(1, nParentId).Bind(2, bIncludeDeleted ? 1 : 0);
    std::vector<SLinkRow> vecLinks;
    while (stmt.Step()) {
        vecLinks.push_back(ReadLink(stmt));
    }
    return vecLinks;
}

std::vector<SLinkRow> ListLinks(CSqliteDb& db, int64_t nItemId) {
    CSqliteStmt stmt(db, Sql(kLinkColumns, "WHERE child_id=? ORDER BY id").c_str());
    stmt.Bind(1, nItemId);
    std::vector<SLinkRow> vecLinks;
    while (stmt.Step()) {
        vecLinks.push_back(ReadLink(stmt));
    }
    return vecLinks;
}

std::optional<SLinkRow> ProjectLink(CSqliteDb& db, int64_t nProjectId) {
    // The lowest id is the oldest link. For a project it is treated as its one placement; for a
    // file with several links, only the first is returned.
    CSqliteStmt stmt(db, Sql(kLinkColumns, "WHERE child_id=? ORDER BY id LIMIT 1").c_str());
    stmt.Bind(1, nProjectId);
    if (!stmt.Step()) {
        return std::nullopt;
    }
    return ReadLink(stmt);
}

std::string JoinSpec(const std::string& strProjectSpec, const std::string& strName) {
    // Keeps the root's slash from doubling: JoinSpec("$/", "A") gives "$/A", and JoinSpec("$/A",
    // "B") gives "$/A/B".
    if (!strProjectSpec.empty() && strProjectSpec.back() == '/') {
        return strProjectSpec + strName;
    }
    return strProjectSpec + "/" + strName;
}

std::string ProjectSpec(CSqliteDb& db, int64_t nRootId, int64_t nProjectId) {
    std::vector<std::string> vecNames;
    int64_t nCurrent = nProjectId;
    // Names are collected from the child up to the root and then joined in reverse. For B under A
    // under the root, vecNames is {B, A} and the result is "$/A/B". For the root itself the loop
    // does not run, and the result is "$/". A linkless non-root project, or a chain longer than
    // kMaxDepth, throws.
    for (int nDepth = 0; nCurrent != nRootId; ++nDepth) {
        std::optional<SLinkRow> link = ProjectLink(db, nCurrent);
        if (!link || nDepth >= kMaxDepth) {
            throw CVssError(kVssErrDatabaseDamaged, "a project is not connected to the root");
        }
        vecNames.push_back(link->strName);
        nCurrent = link->nParentId;
    }
    std::string strSpec = "$/";
    for (auto it = vecNames.rbegin(); it != vecNames.rend(); ++it) {
        strSpec = JoinSpec(strSpec, *it);
    }
    return strSpec;
}

std::string LinkSpec(CSqliteDb& db, int64_t nRootId, const SLinkRow& link) {
    return JoinSpec(ProjectSpec(db, nRootId, link.nParentId), link.strName);
}

bool IsSameOrBelow(CSqliteDb& db, int64_t nAncestorId, int64_t nProjectId) {
    int64_t nCurrent = nProjectId;
    // The root is not special-cased. Reaching any project without a link returns false, and only
    // running out of kMaxDepth+1 steps is treated as a cycle.
    for (int nDepth = 0; nDepth <= kMaxDepth; ++nDepth) {
        if (nCurrent == nAncestorId) {
            return true;
        }
        std::optional<SLinkRow> link = ProjectLink(db, nCurrent);
        if (!link) {
            return false;
        }
        nCurrent = link->nParentId;
    }
    throw CVssError(kVssErrDatabaseDamaged, "a project is not connected to the root");
}

std::vector<int64_t> SubtreeProjects(CSqliteDb& db, int64_t nProjectId, bool bIncludeDeleted) {
    std::vector<int64_t> vecProjects{nProjectId};
    // The join on items with i.type=0 limits the walk to project children; file links are never
    // queued.
    CSqliteStmt stmt(db,
                     "SELECT l.child_id FROM links l JOIN items i ON i.id=l.child_id "
                     "WHERE l.parent_id=? AND i.type=0 AND (l.deleted=0 OR ?) ORDER BY l.name_key");
    std::unordered_set<int64_t> setSeen{nProjectId};
    // vecProjects doubles as the breadth-first queue. It is indexed rather than iterated because
    // push_back can reallocate it. One prepared statement is reset and rebound for each queued
    // project.
    for (size_t nNext = 0; nNext < vecProjects.size(); ++nNext) {
        stmt.Reset();
        stmt.Bind(1, vecProjects[nNext]).Bind(2, bIncludeDeleted ? 1 : 0);
        while (stmt.Step()) {
            // A project reached twice, whether through a cycle or through two parents, throws.
            // Otherwise the output is the start project followed by each level in name_key order.
            if (!setSeen.insert(stmt.Int(0)).second) {
                throw CVssError(kVssErrDatabaseDamaged, "the project tree has a cycle");
            }
            vecProjects.push_back(stmt.Int(0));
        }
    }
    return vecProjects;
}

}  // namespace tlvv::vss
