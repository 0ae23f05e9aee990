// A thin RAII layer over one SQLite connection: statements, transactions and
// incremental BLOB access. Every SQLite failure becomes a CVssError
// (kVssErrDatabaseBusy when another writer held the database past the busy
// timeout, kVssErrDatabaseDamaged otherwise), so callers never see raw codes.
//
// One CSqliteDb belongs to one thread at a time; open one per database object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace tlvv::vss {

class CSqliteDb;

class CSqliteStmt {
public:
    CSqliteStmt(CSqliteDb& db, const char* pszSql);
    CSqliteStmt(const CSqliteStmt&) = delete;
    CSqliteStmt& operator=(const CSqliteStmt&) = delete;
    ~CSqliteStmt();

    // Parameters are 1-based; each Bind returns the statement for chaining.
    CSqliteStmt& Bind(int nIndex, int64_t nValue);
    CSqliteStmt& Bind(int nIndex, int nValue) { return Bind(nIndex, static_cast<int64_t>(nValue)); }
    CSqliteStmt& Bind(int nIndex, std::string_view strValue);
    CSqliteStmt& Bind(int nIndex, const char* pszValue) { return Bind(nIndex, std::string_view(pszValue)); }
    CSqliteStmt& Bind(int nIndex, const std::string& strValue) {
        return Bind(nIndex, std::string_view(strValue));
    }
    CSqliteStmt& BindBlob(int nIndex, const void* pData, size_t nSize);
    CSqliteStmt& BindNull(int nIndex);
    CSqliteStmt& Bind(int nIndex, std::optional<int64_t> nValue);

    // Advances; true while a row is available.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();
    void Reset();

    int64_t Int(int nColumn) const;
    std::string Text(int nColumn) const;
    std::string Blob(int nColumn) const;
    bool IsNull(int nColumn) const;

private:
    CSqliteDb& m_db;
    sqlite3_stmt* m_pStmt = nullptr;
};

class CSqliteDb {
public:
    // Opens an existing database file (bCreate false) or creates one. WAL
    // journal, full sync, foreign keys, the busy timeout below.
    CSqliteDb(const std::string& strPath, bool bCreate);
    CSqliteDb(const CSqliteDb&) = delete;
    CSqliteDb& operator=(const CSqliteDb&) = delete;
    ~CSqliteDb();

    static constexpr int kBusyTimeoutMs = 60'000;

    void Exec(const char* pszSql);
    int64_t LastInsertRowId() const;
    int Changes() const;
    sqlite3* Handle() const { return m_pDb; }

    // Throws the CVssError for an SQLite result code.
    [[noreturn]] void Fail(int nCode, std::string_view strWhat) const;

private:
    sqlite3* m_pDb = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when destroyed uncommitted. Takes
// the write lock at once, so a transaction never fails half-way for being
// unable to upgrade a read lock.
class CWriteTransaction {
public:
    explicit CWriteTransaction(CSqliteDb& db);
    CWriteTransaction(const CWriteTransaction&) = delete;
    CWriteTransaction& operator=(const CWriteTransaction&) = delete;
    ~CWriteTransaction();
    void Commit();

private:
    CSqliteDb& m_db;
    bool m_bOpen = false;
};

// A consistent snapshot for several reads (BEGIN DEFERRED ... COMMIT).
class CReadTransaction {
public:
    explicit CReadTransaction(CSqliteDb& db);
    CReadTransaction(const CReadTransaction&) = delete;
    CReadTransaction& operator=(const CReadTransaction&) = delete;
    ~CReadTransaction();

private:
    CSqliteDb& m_db;
    bool m_bOpen = false;
};

// Incremental access to one BLOB cell.
class CSqliteBlob {
public:
    CSqliteBlob(CSqliteDb& db, const char* pszTable, const char* pszColumn, int64_t nRowId, bool bWrite);
    CSqliteBlob(const CSqliteBlob&) = delete;
    CSqliteBlob& operator=(const CSqliteBlob&) = delete;
    ~CSqliteBlob();

    int64_t Size() const;
    void Read(void* pBuffer, int nSize, int64_t nOffset);
    void Write(const void* pBuffer, int nSize, int64_t nOffset);

private:
    CSqliteDb& m_db;
    sqlite3_blob* m_pBlob = nullptr;
};

}  // namespace tlvv::vss
