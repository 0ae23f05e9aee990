/*
 * Reads and writes check-out rows, each joined with its holder's current user name. The three
 * lookups share one column list and one row reader, so fields come back in the same order wherever
 * a row is read. The writers are single statements that run in whatever transaction the caller
 * holds. A stored version outside 0..INT32_MAX is reported as database damage rather than
 * narrowed.
 */
#include "outside/vss/StoreCheckouts.h"

#include <limits>

#include "outside/vss/SqliteDb.h"
#include "outside/vss/TextHelpers.h"
#include "outside/vss/VssErrors.h"

namespace tlvv::vss {

namespace {

// The column order fixes the indexes ReadCheckout uses (0 is id, 9 is version), and the trailing
// space lets a WHERE clause be appended directly. Because of the inner join, a check-out whose
// user row is missing is not returned.
constexpr const char* kColumns =
    "SELECT c.id, c.item_id, c.user_id, u.name, c.date, c.local_spec, c.machine, c.project, c.comment, "
    "c.version "
    "FROM checkouts c JOIN users u ON u.id=c.user_id ";

SCheckoutRow ReadCheckout(const CSqliteStmt& stmt) {
    SCheckoutRow row;
    row.nId = stmt.Int(0);
    row.nItemId = stmt.Int(1);
    row.nUserId = stmt.Int(2);
    row.strUser = stmt.Text(3);
    row.nDate = stmt.Int(4);
    row.strLocalSpec = stmt.Text(5);
    row.strMachine = stmt.Text(6);
    row.strProject = stmt.Text(7);
    row.strComment = stmt.Text(8);
    const int64_t nVersion = stmt.Int(9);
    // Version 0 passes here, unlike history numbers, which must be at least 1. A value that would
    // not fit int32_t is reported as damage instead of being truncated.
    if (nVersion < 0 || nVersion > std::numeric_limits<int32_t>::max()) {
        throw CVssError(kVssErrDatabaseDamaged, "a check-out record is malformed");
    }
    row.nVersion = static_cast<int32_t>(nVersion);
    return row;
}

}  // namespace

std::vector<SCheckoutRow> ListCheckouts(CSqliteDb& db, int64_t nItemId) {
    // ORDER BY c.id lists the holders in the order their check-outs were inserted.
    CSqliteStmt stmt(db, (std::string(kColumns) + "WHERE c.item_id=? ORDER BY c.id").c_str());
    stmt.Bind(1, nItemId);
    std::vector<SCheckoutRow> vecRows;
    while (stmt.Step()) {
        vecRows.push_back(ReadCheckout(stmt));
    }
    return vecRows;
}

std::optional<SCheckoutRow> FindCheckout(CSqliteDb& db, int64_t nItemId, int64_t nUserId) {
    // Only the first matching row is read. Under the one-check-out-per-user-and-file rule, that
    // first row is the only row.
    CSqliteStmt stmt(db, (std::string(kColumns) + "WHERE c.item_id=? AND c.user_id=?").c_str());
    stmt.Bind(1, nItemId).Bind(2, nUserId);
    if (!stmt.Step()) {
        return std::nullopt;
    }
    return ReadCheckout(stmt);
}

std::optional<SCheckoutRow> FindCheckoutById(CSqliteDb& db, int64_t nCheckoutId) {
    CSqliteStmt stmt(db, (std::string(kColumns) + "WHERE c.id=?").c_str());
    stmt.Bind(1, nCheckoutId);
    if (!stmt.Step()) {
        return std::nullopt;
    }
    return ReadCheckout(stmt);
}

// The id is left to the database. row.strUser is not stored because reads take the name from the
// users join. The comment is passed through CutComment before it is stored.
void InsertCheckout(CSqliteDb& db, const SCheckoutRow& row) {
    CSqliteStmt(
        db,
        "INSERT INTO checkouts(item_id, user_id, date, local_spec, machine, project, comment, version) "
        "VALUES(?,?,?,?,?,?,?,?)")
        .Bind(1, row.nItemId)
        .Bind(2, row.nUserId)
        .Bind(3, row.nDate)
        .Bind(4, row.strLocalSpec)
        .Bind(5, row.strMachine)
        .Bind(6, row.strProject)
        .Bind(7, CutComment(row.strComment))
        .Bind(8, row.nVersion)
        .Run();
}

void DeleteCheckout(CSqliteDb& db, int64_t nCheckoutId) {
    CSqliteStmt(db, "DELETE FROM checkouts WHERE id=?").Bind(1, nCheckoutId).Run();
}

void SetCheckoutVersion(CSqliteDb& db, int64_t nCheckoutId, int32_t nVersion) {
    CSqliteStmt(db, "UPDATE checkouts SET version=? WHERE id=?").Bind(1, nVersion).Bind(2, nCheckoutId).Run();
}

void SetCheckoutLocalSpec(CSqliteDb& db, int64_t nCheckoutId, const std::string& strLocal) {
    CSqliteStmt(db, "UPDATE checkouts SET local_spec=? WHERE id=?")
        .Bind(1, strLocal)
        .Bind(2, nCheckoutId)
        .Run();
}

void SetCheckoutMachine(CSqliteDb& db, int64_t nCheckoutId, const std::string& strMachine) {
    CSqliteStmt(db, "UPDATE checkouts SET machine=? WHERE id=?")
        .Bind(1, strMachine)
        .Bind(2, nCheckoutId)
        .Run();
}

// One prepared statement is reset and rebound for each project, and the loop stops at the first
// hit. An empty vector gives false. Only one links level is searched, so files in subprojects are
// not seen.
bool AnyCheckedOutBelow(CSqliteDb& db, const std::vector<int64_t>& vecProjects) {
    CSqliteStmt stmt(
        db, "SELECT 1 FROM links l JOIN checkouts c ON c.item_id=l.child_id WHERE l.parent_id=? LIMIT 1");
    for (const int64_t nProject : vecProjects) {
        stmt.Reset();
        stmt.Bind(1, nProject);
        if (stmt.Step()) {
            return true;
        }
    }
    return false;
}

}  // namespace tlvv::vss
