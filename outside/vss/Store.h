// CStore: one open database — its folder, settings and one SQLite
// connection — and the rule that every change is one transaction whose
// project files are brought up to date right after it commits.
//
// Project files are derived data. A change marks the projects whose children
// it touches (in the same transaction, so the mark commits with the change);
// after the commit every marked project file is rewritten from the committed
// state under the database's project-file lock and its mark cleared. A crash
// between commit and rewrite leaves the mark, and the next change or the next
// open rewrites the file. Readers of project files need no lock: each file is
// replaced atomically.
//
// A CStore belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "outside/vss/DatabaseFolder.h"
#include "outside/vss/SqliteDb.h"

namespace tlvv::vss {

class CStore {
public:
    // Opens an existing database by its srcsafe.ini path and repairs stale
    // project files. Throws kVssErrCannotOpenDatabase or kVssErrDatabaseDamaged.
    explicit CStore(const std::string& strIniPath);
    // Adopts a connection that the caller has just created a database in.
    CStore(const SDatabaseFolder& folder, std::unique_ptr<CSqliteDb> pDb, int64_t nRootId);
    CStore(const CStore&) = delete;
    CStore& operator=(const CStore&) = delete;

    const SDatabaseFolder& Folder() const { return m_folder; }
    const SDatabaseSettings& Settings() const { return m_settings; }
    CSqliteDb& Db() { return *m_pDb; }
    int64_t RootId() const { return m_nRootId; }

    // Runs f inside one write transaction, commits, then writes the project
    // files that f marked. f's exception rolls everything back.
    template <class F>
    auto Change(F&& f) {
        CWriteTransaction transaction(*m_pDb);
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            transaction.Commit();
            WriteStaleProjectFiles();
        } else {
            auto result = f();
            transaction.Commit();
            WriteStaleProjectFiles();
            return result;
        }
    }

    // Marks a project's file as needing a rewrite (inside Change).
    void MarkProjectChanged(int64_t nProjectId);
    // Rewrites every marked project file from committed state. Failures to
    // write leave the marks for a later attempt and are not reported: the
    // change they follow has committed.
    void WriteStaleProjectFiles() noexcept;
    // Marks and rewrites every project file (repair after damage).
    void RewriteAllProjectFiles();

    // Throws kVssErrCannotOpenDatabase unless the folder can still be used:
    // srcsafe.ini readable, and the store at its path the very file this
    // connection opened. The connection alone would go on working on a
    // removed or replaced folder, unseen by everyone else.
    void RequireFolderUsable() const;

private:
    // Rewrites (or, for a project that is gone, removes) one marked file.
    void WriteProjectFile(const std::string& strPhysName);

    SDatabaseFolder m_folder;
    SDatabaseSettings m_settings;
    std::unique_ptr<CSqliteDb> m_pDb;
    int64_t m_nRootId = 0;
    // The store file's identity when it was opened (0/0: unknown).
    uint64_t m_nStoreDevice = 0;
    uint64_t m_nStoreInode = 0;
};

}  // namespace tlvv::vss
