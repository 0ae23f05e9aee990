/*
 * Stores and queries per-item history in the versions table. Each row gets a per-item number from
 * AppendVersion, which takes the current maximum plus one. Each row also gets a timeline place
 * that starts equal to its seq rowid; branch copies keep their source's places, so one moment
 * lines up across items. Queries share one column list and ReadVersion, which rejects numbers
 * outside 1..INT32_MAX as damage. In the form (?=0 OR number<=?), a bound 0 removes the upper
 * limit.
 */
#include "outside/vss/StoreHistory.h"

#include <ctime>
#include <limits>

#include "outside/vss/SqliteDb.h"
#include "outside/vss/StoreContents.h"
#include "outside/vss/TextHelpers.h"
#include "outside/vss/VssErrors.h"
#include "platform/AutomationDate.h"

namespace tlvv::vss {

namespace {

// The column order fixes the indexes ReadVersion reads, and the trailing space lets a WHERE clause
// follow.
constexpr const char* kColumns =
    "SELECT seq, timeline, item_id, number, action, user, date, comment, label, label_comment, is_label, "
    "content_id, mod_time FROM versions ";

SVersionRow ReadVersion(const CSqliteStmt& stmt) {
    SVersionRow row;
    row.nSeq = stmt.Int(0);
    row.nTimeline = stmt.Int(1);
    row.nItemId = stmt.Int(2);
    const int64_t nNumber = stmt.Int(3);
    if (nNumber < 1 || nNumber > std::numeric_limits<int32_t>::max()) {
        throw CVssError(kVssErrDatabaseDamaged, "a history entry has a bad number");
    }
    row.nNumber = static_cast<int32_t>(nNumber);
    row.strAction = stmt.Text(4);
    row.strUser = stmt.Text(5);
    row.nDate = stmt.Int(6);
    row.strComment = stmt.Text(7);
    row.strLabel = stmt.Text(8);
    row.strLabelComment = stmt.Text(9);
    row.bIsLabel = stmt.Int(10) != 0;
    // A NULL content_id means the contents were not kept, for example after DropOlderContents
    // cleared it. It maps to an empty optional rather than to id 0.
    if (!stmt.IsNull(11)) {
        row.nContentId = stmt.Int(11);
    }
    row.nModTime = stmt.Int(12);
    return row;
}

std::optional<SVersionRow> FirstRow(CSqliteStmt& stmt) {
    if (!stmt.Step()) {
        return std::nullopt;
    }
    return ReadVersion(stmt);
}

}  // namespace

int64_t NowUnixSeconds() {
    std::time_t t = 0;
    // If platform::Now cannot be converted to time_t, the system clock is used instead.
    if (!platform::DateToTime(platform::Now(), t)) {
        t = std::time(nullptr);
    }
    return static_cast<int64_t>(t);
}

int32_t LatestNumber(CSqliteDb& db, int64_t nItemId) {
    CSqliteStmt stmt(db, "SELECT max(number) FROM versions WHERE item_id=?");
    stmt.Bind(1, nItemId);
    // max() over no rows still yields one row holding NULL, which is the case of no entries and
    // returns 0.
    if (!stmt.Step() || stmt.IsNull(0)) {
        return 0;
    }
    const int64_t nNumber = stmt.Int(0);
    if (nNumber < 1 || nNumber > std::numeric_limits<int32_t>::max()) {
        throw CVssError(kVssErrDatabaseDamaged, "a history entry has a bad number");
    }
    return static_cast<int32_t>(nNumber);
}

std::optional<SVersionRow> FindVersion(CSqliteDb& db, int64_t nItemId, int32_t nNumber) {
    CSqliteStmt stmt(db, (std::string(kColumns) + "WHERE item_id=? AND number=?").c_str());
    stmt.Bind(1, nItemId).Bind(2, nNumber);
    return FirstRow(stmt);
}

std::optional<SVersionRow> LatestRealVersion(CSqliteDb& db, int64_t nItemId, int32_t nMaxNumber) {
    // Label entries are skipped, and a nMaxNumber of 0 lifts the upper bound. For example, with
    // entries 1 to 5 where 4 is a label and nMaxNumber is 4, the result is entry 3.
    CSqliteStmt stmt(db,
                     (std::string(kColumns) +
                      "WHERE item_id=? AND is_label=0 AND (?=0 OR number<=?) ORDER BY number DESC LIMIT 1")
                         .c_str());
    stmt.Bind(1, nItemId).Bind(2, nMaxNumber).Bind(3, nMaxNumber);
    return FirstRow(stmt);
}

int32_t AppendVersion(CSqliteDb& db, const SNewVersion& entry) {
    // With no entries, LatestNumber gives 0, so the first entry is numbered 1. An item already at
    // INT32_MAX cannot take another entry.
    const int32_t nLatest = LatestNumber(db, entry.nItemId);
    if (nLatest == std::numeric_limits<int32_t>::max()) {
        throw CVssError(kVssErrDatabaseDamaged, "an item's history is full");
    }
    const int32_t nNumber = nLatest + 1;
    CSqliteStmt insert(
        db,
        "INSERT INTO versions(item_id, number, action, user, date, comment, label, label_comment, "
        "is_label, content_id, mod_time) VALUES(?,?,?,?,?,?,?,?,?,?,?)");
    insert.Bind(1, entry.nItemId)
        .Bind(2, nNumber)
        .Bind(3, entry.strAction)
        .Bind(4, entry.strUser)
        .Bind(5, entry.nDate)
        .Bind(6, CutComment(entry.strComment))
        .Bind(7, entry.strLabel)
        .Bind(8, CutComment(entry.strLabelComment))
        .Bind(9, entry.bIsLabel ? 1 : 0)
        .Bind(10, entry.nContentId)
        .Bind(11, entry.nModTime)
        .Run();
    // The timeline is set after the insert because seq is known only then. A fresh entry's place
    // is therefore its own seq.
    const int64_t nSeq = db.LastInsertRowId();
    CSqliteStmt(db, "UPDATE versions SET timeline=seq WHERE seq=?").Bind(1, nSeq).Run();
    return nNumber;
}

std::vector<SVersionRow> ItemHistory(CSqliteDb& db, int64_t nItemId, int32_t nMaxNumber) {
    CSqliteStmt stmt(
        db, (std::string(kColumns) + "WHERE item_id=? AND (?=0 OR number<=?) ORDER BY number DESC").c_str());
    stmt.Bind(1, nItemId).Bind(2, nMaxNumber).Bind(3, nMaxNumber);
    std::vector<SVersionRow> vecRows;
    while (stmt.Step()) {
        vecRows.push_back(ReadVersion(stmt));
    }
    return vecRows;
}

// Binding 1 in (is_label=0 OR ?) turns the label filter off. For example, with entry 1 at timeline
// 10, label entry 2 at 15 and entry 3 at 20, timeline 16 gives 1 without labels, 2 with labels,
// and no result below 10.
std::optional<int32_t> NumberAtTimeline(CSqliteDb& db, int64_t nItemId, int64_t nTimeline, bool bWithLabels) {
    CSqliteStmt stmt(
        db, "SELECT max(number) FROM versions WHERE item_id=? AND timeline<=? AND (is_label=0 OR ?)");
    stmt.Bind(1, nItemId).Bind(2, nTimeline).Bind(3, bWithLabels ? 1 : 0);
    if (!stmt.Step() || stmt.IsNull(0)) {
        return std::nullopt;
    }
    const int64_t nNumber = stmt.Int(0);
    if (nNumber < 1 || nNumber > std::numeric_limits<int32_t>::max()) {
        throw CVssError(kVssErrDatabaseDamaged, "a history entry has a bad number");
    }
    return static_cast<int32_t>(nNumber);
}

int64_t TimelineAtDate(CSqliteDb& db, int64_t nDate) {
    // The query looks across all items, and 0 stands for a moment before every entry.
    CSqliteStmt stmt(db, "SELECT max(timeline) FROM versions WHERE date<=?");
    stmt.Bind(1, nDate);
    if (!stmt.Step() || stmt.IsNull(0)) {
        return 0;
    }
    return stmt.Int(0);
}

std::optional<SVersionRow> FindLabelEntry(CSqliteDb& db, int64_t nItemId, const std::string& strLabel) {
    // Labels are few per item; compare in code so letter case follows NameKey.
    for (SVersionRow& row : ItemHistory(db, nItemId)) {
        // ItemHistory lists the newest entry first, so the first match is the newest entry with
        // that label.
        if (row.bIsLabel && EqualsNoCase(row.strLabel, strLabel)) {
            return std::move(row);
        }
    }
    return std::nullopt;
}

void CopyHistory(CSqliteDb& db, int64_t nFromItemId, int64_t nToItemId, int32_t nMaxNumber) {
    // Rows are copied whole in one INSERT ... SELECT, keeping timeline and content_id, and each
    // copy gets a new seq. Shared content ids survive DropContentIfUnused until both items'
    // entries are gone. Here nMaxNumber 0 copies nothing rather than everything.
    CSqliteStmt(db,
                "INSERT INTO versions(timeline, item_id, number, action, user, date, comment, label, "
                "label_comment, is_label, content_id, mod_time) "
                "SELECT timeline, ?, number, action, user, date, comment, label, label_comment, is_label, "
                "content_id, mod_time FROM versions WHERE item_id=? AND number<=? ORDER BY number")
        .Bind(1, nToItemId)
        .Bind(2, nFromItemId)
        .Bind(3, nMaxNumber)
        .Run();
}

void DropOlderContents(CSqliteDb& db, int64_t nItemId) {
    // If the newest entry is a label, it carries the contents of the version it labels, so those
    // are the contents kept.
    const int32_t nLatest = LatestNumber(db, nItemId);
    std::optional<SVersionRow> latest = FindVersion(db, nItemId, nLatest);
    std::vector<int64_t> vecDropped;
    CSqliteStmt stmt(db,
                     "SELECT DISTINCT content_id FROM versions WHERE item_id=? AND content_id IS NOT NULL");
    stmt.Bind(1, nItemId);
    while (stmt.Step()) {
        // Every distinct content other than the newest entry's is dropped; when the newest entry
        // has none, all of them are dropped.
        if (!latest || !latest->nContentId || stmt.Int(0) != *latest->nContentId) {
            vecDropped.push_back(stmt.Int(0));
        }
    }
    // References are cleared before DropContentIfUnused runs, because otherwise the item's own
    // entries would keep the contents alive. Contents another item still refers to stay.
    CSqliteStmt clear(db, "UPDATE versions SET content_id=NULL WHERE item_id=? AND content_id=?");
    for (const int64_t nContent : vecDropped) {
        clear.Reset();
        clear.Bind(1, nItemId).Bind(2, nContent).Run();
        DropContentIfUnused(db, nContent);
    }
}

}  // namespace tlvv::vss
