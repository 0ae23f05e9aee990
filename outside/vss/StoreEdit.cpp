/*
 * Makes the row-level edits that reshape the tree: creating items under fresh physical names,
 * linking them into projects, checking a new child's name, appending history entries and deleting
 * an item's rows. Each edit writes through the given connection. Project-file marking and
 * transaction control are left to the caller.
 */
#include "outside/vss/StoreEdit.h"

#include <vector>

#include "outside/vss/PhysicalName.h"
#include "outside/vss/SqliteDb.h"
#include "outside/vss/StoreContents.h"
#include "outside/vss/StoreHistory.h"
#include "outside/vss/TextHelpers.h"
#include "outside/vss/VssErrors.h"
#include "outside/vss/VssSession.h"

namespace tlvv::vss {

int64_t CreateItem(CSqliteDb& db, int32_t nType, bool bBinary, bool bLatestOnly) {
    CSqliteStmt taken(db, "SELECT 1 FROM items WHERE physname=?");
    // Random names are drawn and checked against existing items, up to 1000 tries. The lookup is
    // prepared once and reset each round, and running out of tries is reported as damage.
    for (int nAttempt = 0; nAttempt < 1000; ++nAttempt) {
        const std::string strName = RandomPhysicalName();
        taken.Reset();
        taken.Bind(1, strName);
        if (taken.Step()) {
            continue;
        }
        CSqliteStmt(db, "INSERT INTO items(physname, type, binary, latest_only) VALUES(?,?,?,?)")
            .Bind(1, strName)
            .Bind(2, nType)
            .Bind(3, bBinary ? 1 : 0)
            .Bind(4, bLatestOnly ? 1 : 0)
            .Run();
        return db.LastInsertRowId();
    }
    throw CVssError(kVssErrDatabaseDamaged, "no free physical name");
}

int64_t InsertLink(CSqliteDb& db, int64_t nParentId, int64_t nChildId, const std::string& strName,
                   int32_t nPinned) {
    // The name is stored as given, together with its NameKey form.
    CSqliteStmt(db, "INSERT INTO links(parent_id, child_id, name, name_key, pinned) VALUES(?,?,?,?,?)")
        .Bind(1, nParentId)
        .Bind(2, nChildId)
        .Bind(3, strName)
        .Bind(4, NameKey(strName))
        .Bind(5, nPinned)
        .Run();
    return db.LastInsertRowId();
}

void RequireFreeName(CSqliteDb& db, int64_t nParentId, const std::string& strName,
                     const std::string& strSpec) {
    if (!IsValidItemName(strName)) {
        throw CVssError(kVssErrInvalidName, strName);
    }
    std::optional<SLinkRow> existing = FindChild(db, nParentId, strName);
    if (existing) {
        // A deleted child still holds its name, and it is reported as kVssErrDeletedItemExists
        // rather than kVssErrItemExists.
        throw CVssError(existing->bDeleted ? kVssErrDeletedItemExists : kVssErrItemExists, strSpec);
    }
}

int32_t RecordAction(CVssSession& session, int64_t nItemId, const std::string& strAction,
                     const std::string& strComment, std::optional<int64_t> nContentId, int64_t nModTime) {
    SNewVersion entry;
    entry.nItemId = nItemId;
    entry.strAction = strAction;
    // The author is recorded as the session user's name text, not as a user id.
    entry.strUser = session.User().strName;
    entry.nDate = NowUnixSeconds();
    entry.strComment = strComment;
    entry.nContentId = nContentId;
    entry.nModTime = nModTime;
    return AppendVersion(session.Db(), entry);
}

void DeleteItemRows(CSqliteDb& db, int64_t nItemId) {
    // Content ids are collected before the versions are deleted, because afterwards nothing would
    // lead to them. DropContentIfUnused can only find a content unused once those versions are
    // gone. Contents still shared with another item's history survive.
    std::vector<int64_t> vecContents;
    {
        CSqliteStmt stmt(
            db, "SELECT DISTINCT content_id FROM versions WHERE item_id=? AND content_id IS NOT NULL");
        stmt.Bind(1, nItemId);
        while (stmt.Step()) {
            vecContents.push_back(stmt.Int(0));
        }
    }
    CSqliteStmt(db, "DELETE FROM checkouts WHERE item_id=?").Bind(1, nItemId).Run();
    CSqliteStmt(db, "DELETE FROM versions WHERE item_id=?").Bind(1, nItemId).Run();
    for (const int64_t nContent : vecContents) {
        DropContentIfUnused(db, nContent);
    }
    // The item row goes last, after the rows that refer to it.
    CSqliteStmt(db, "DELETE FROM items WHERE id=?").Bind(1, nItemId).Run();
}

}  // namespace tlvv::vss
