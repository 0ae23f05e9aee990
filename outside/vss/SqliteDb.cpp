/*
 * Wraps one sqlite3 connection together with its prepared statements, transaction scopes and BLOB
 * handles. Every non-OK result code is passed to CSqliteDb::Fail, which turns it into an
 * exception. The transaction classes are scope guards: leaving scope without a Commit rolls back a
 * write, while a read snapshot is simply ended. Statements, transactions and BLOBs hold a
 * reference to their CSqliteDb, so they must be destroyed before it.
 */
#include "outside/vss/SqliteDb.h"

#include <sqlite3.h>

#include <string>

#include "outside/vss/VssErrors.h"

namespace tlvv::vss {

CSqliteDb::CSqliteDb(const std::string& strPath, bool bCreate) {
    // NOMUTEX leaves the connection with no internal locking. Without bCreate, a missing file
    // makes the open fail.
    const int nFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (bCreate ? SQLITE_OPEN_CREATE : 0);
    const int nRc = sqlite3_open_v2(strPath.c_str(), &m_pDb, nFlags, nullptr);
    if (nRc != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails. So the message comes from the
        // handle when there is one, and the handle is closed before the throw.
        std::string strMessage = m_pDb ? sqlite3_errmsg(m_pDb) : sqlite3_errstr(nRc);
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        throw CVssError::WithText(kVssErrCannotOpenDatabase,
                                  VssErrorText(kVssErrCannotOpenDatabase, strPath) + ": " + strMessage);
    }
    // Extended codes are turned on, so Fail masks them down to the primary code.
    sqlite3_extended_result_codes(m_pDb, 1);
    // Waits up to 60 seconds for another connection's lock before SQLITE_BUSY is reported.
    sqlite3_busy_timeout(m_pDb, kBusyTimeoutMs);
    // A damaged or foreign file must fail cleanly rather than let a statement run wild.
    sqlite3_db_config(m_pDb, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // With the schema untrusted, views and triggers stored in the file cannot call functions that
    // are not marked innocuous.
    sqlite3_db_config(m_pDb, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // A constructor that throws never runs the destructor, so the handle has to be closed here
    // before the exception is rethrown.
    try {
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        Exec("PRAGMA foreign_keys=ON");
        Exec("PRAGMA cell_size_check=ON");
    } catch (...) {
        sqlite3_close_v2(m_pDb);
        m_pDb = nullptr;
        throw;
    }
}

CSqliteDb::~CSqliteDb() {
    sqlite3_close_v2(m_pDb);
}

void CSqliteDb::Fail(int nCode, std::string_view strWhat) const {
    // Masking gives the primary code. For example, the extended code 517 & 0xFF = 5, which is
    // SQLITE_BUSY. A busy error carries no detail; the text is kept only for the damaged case.
    const int nPrimary = nCode & 0xFF;
    std::string strDetail(strWhat);
    strDetail += ": ";
    strDetail += m_pDb ? sqlite3_errmsg(m_pDb) : sqlite3_errstr(nCode);
    if (nPrimary == SQLITE_BUSY || nPrimary == SQLITE_LOCKED) {
        throw CVssError(kVssErrDatabaseBusy, {});
    }
    if (nPrimary == SQLITE_NOMEM) {
        throw std::bad_alloc();
    }
    throw CVssError(kVssErrDatabaseDamaged, strDetail);
}

void CSqliteDb::Exec(const char* pszSql) {
    char* pszError = nullptr;
    const int nRc = sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, &pszError);
    // The error text is freed at once. Fail reads the message again through sqlite3_errmsg.
    sqlite3_free(pszError);
    if (nRc != SQLITE_OK) {
        Fail(nRc, pszSql);
    }
}

int64_t CSqliteDb::LastInsertRowId() const {
    return sqlite3_last_insert_rowid(m_pDb);
}

int CSqliteDb::Changes() const {
    return sqlite3_changes(m_pDb);
}

CSqliteStmt::CSqliteStmt(CSqliteDb& db, const char* pszSql) : m_db(db) {
    const int nRc = sqlite3_prepare_v2(db.Handle(), pszSql, -1, &m_pStmt, nullptr);
    if (nRc != SQLITE_OK) {
        db.Fail(nRc, pszSql);
    }
}

CSqliteStmt::~CSqliteStmt() {
    sqlite3_finalize(m_pStmt);
}

CSqliteStmt& CSqliteStmt::Bind(int nIndex, int64_t nValue) {
    sqlite3_bind_int64(m_pStmt, nIndex, nValue);
    return *this;
}

CSqliteStmt& CSqliteStmt::Bind(int nIndex, std::string_view strValue) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may go out of scope once Bind
    // returns.
    sqlite3_bind_text64(m_pStmt, nIndex, strValue.data(), strValue.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

CSqliteStmt& CSqliteStmt::BindBlob(int nIndex, const void* pData, size_t nSize) {
    // A null pointer would bind SQL NULL, so "" is passed for a zero-length value to keep it an
    // empty BLOB.
    sqlite3_bind_blob64(m_pStmt, nIndex, nSize ? pData : "", nSize, SQLITE_TRANSIENT);
    return *this;
}

CSqliteStmt& CSqliteStmt::BindNull(int nIndex) {
    sqlite3_bind_null(m_pStmt, nIndex);
    return *this;
}

CSqliteStmt& CSqliteStmt::Bind(int nIndex, std::optional<int64_t> nValue) {
    return nValue ? Bind(nIndex, *nValue) : BindNull(nIndex);
}

// SQLITE_ROW returns true and SQLITE_DONE returns false. Any other code goes to Fail, which never
// returns.
bool CSqliteStmt::Step() {
    const int nRc = sqlite3_step(m_pStmt);
    if (nRc == SQLITE_ROW) {
        return true;
    }
    if (nRc == SQLITE_DONE) {
        return false;
    }
    m_db.Fail(nRc, sqlite3_sql(m_pStmt));
}

void CSqliteStmt::Run() {
    // Steps until SQLITE_DONE, and any rows are thrown away.
    while (Step()) {
    }
}

void CSqliteStmt::Reset() {
    sqlite3_reset(m_pStmt);
    // Bindings are cleared as well, so every parameter must be bound again before the next Step.
    // An unbound parameter reads as NULL.
    sqlite3_clear_bindings(m_pStmt);
}

int64_t CSqliteStmt::Int(int nColumn) const {
    return sqlite3_column_int64(m_pStmt, nColumn);
}

std::string CSqliteStmt::Text(int nColumn) const {
    const auto* pText = sqlite3_column_text(m_pStmt, nColumn);
    // The byte count is read after sqlite3_column_text, so it matches the converted text. SQL NULL
    // gives an empty string.
    const int nSize = sqlite3_column_bytes(m_pStmt, nColumn);
    return pText ? std::string(reinterpret_cast<const char*>(pText), static_cast<size_t>(nSize))
                 : std::string();
}

std::string CSqliteStmt::Blob(int nColumn) const {
    const void* pData = sqlite3_column_blob(m_pStmt, nColumn);
    const int nSize = sqlite3_column_bytes(m_pStmt, nColumn);
    return pData ? std::string(static_cast<const char*>(pData), static_cast<size_t>(nSize)) : std::string();
}

bool CSqliteStmt::IsNull(int nColumn) const {
    return sqlite3_column_type(m_pStmt, nColumn) == SQLITE_NULL;
}

CWriteTransaction::CWriteTransaction(CSqliteDb& db) : m_db(db) {
    m_db.Exec("BEGIN IMMEDIATE");
    // The flag is set only after BEGIN succeeds, so a failed BEGIN never triggers a ROLLBACK.
    m_bOpen = true;
}

CWriteTransaction::~CWriteTransaction() {
    if (m_bOpen) {
        // The result is ignored because a destructor may not throw here.
        sqlite3_exec(m_db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void CWriteTransaction::Commit() {
    // If COMMIT throws, m_bOpen stays true and the destructor rolls the transaction back.
    m_db.Exec("COMMIT");
    m_bOpen = false;
}

CReadTransaction::CReadTransaction(CSqliteDb& db) : m_db(db) {
    m_db.Exec("BEGIN DEFERRED");
    m_bOpen = true;
}

CReadTransaction::~CReadTransaction() {
    if (m_bOpen) {
        // Ending a read-only snapshot with COMMIT releases its read lock; there are no changes to
        // undo.
        sqlite3_exec(m_db.Handle(), "COMMIT", nullptr, nullptr, nullptr);
    }
}

CSqliteBlob::CSqliteBlob(CSqliteDb& db, const char* pszTable, const char* pszColumn, int64_t nRowId,
                         bool bWrite)
    : m_db(db) {
    const int nRc =
        sqlite3_blob_open(db.Handle(), "main", pszTable, pszColumn, nRowId, bWrite ? 1 : 0, &m_pBlob);
    if (nRc != SQLITE_OK) {
        // The handle is closed before Fail throws, because a constructor that throws never runs
        // the destructor.
        sqlite3_blob_close(m_pBlob);
        m_pBlob = nullptr;
        db.Fail(nRc, "opening stored contents");
    }
}

CSqliteBlob::~CSqliteBlob() {
    sqlite3_blob_close(m_pBlob);
}

int64_t CSqliteBlob::Size() const {
    return sqlite3_blob_bytes(m_pBlob);
}

void CSqliteBlob::Read(void* pBuffer, int nSize, int64_t nOffset) {
    // A range reaching past the end of the BLOB is an SQLite error, which becomes a
    // damaged-database exception.
    const int nRc = sqlite3_blob_read(m_pBlob, pBuffer, nSize, static_cast<int>(nOffset));
    if (nRc != SQLITE_OK) {
        m_db.Fail(nRc, "reading stored contents");
    }
}

void CSqliteBlob::Write(const void* pBuffer, int nSize, int64_t nOffset) {
    // Writes in place and cannot change the BLOB's size, so writing past the end fails in the same
    // way.
    const int nRc = sqlite3_blob_write(m_pBlob, pBuffer, nSize, static_cast<int>(nOffset));
    if (nRc != SQLITE_OK) {
        m_db.Fail(nRc, "writing stored contents");
    }
}

}  // namespace tlvv::vss
