/*
 * CStore opens the store database named by an ini file's folder and remembers the store file's
 * device and inode. RequireFolderUsable can then refuse to go on if that file is replaced. A
 * project whose file needs rewriting is marked in dirty_projects, with a generation that grows on
 * each mark. WriteProjectFile uses the generation to clear only marks that were not renewed while
 * it was writing.
 */
#include "outside/vss/Store.h"

#include <sys/stat.h>

#include "outside/vss/StoreSchema.h"
#include "outside/vss/StoreTree.h"
#include "outside/vss/VssErrors.h"
#include "platform/FileSystem.h"

namespace tlvv::vss {

namespace {

// stat follows symlinks. A missing or non-regular file returns false and leaves both outputs
// untouched.
bool FileIdentity(const std::string& strPath, uint64_t& nDevice, uint64_t& nInode) {
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    nDevice = static_cast<uint64_t>(st.st_dev);
    nInode = static_cast<uint64_t>(st.st_ino);
    return true;
}

}  // namespace

CStore::CStore(const std::string& strIniPath)
    : m_folder(SDatabaseFolder::FromIniPath(strIniPath)), m_settings(ReadDatabaseSettings(strIniPath)) {
    // Checked before opening, so a missing store gets its own message rather than SQLite's open
    // error.
    if (!platform::IsRegularFile(m_folder.StorePath())) {
        throw CVssError::WithText(
            kVssErrCannotOpenDatabase,
            VssErrorText(kVssErrCannotOpenDatabase, strIniPath) + ": the data folder holds no store");
    }
    m_pDb = std::make_unique<CSqliteDb>(m_folder.StorePath(), false);
    FileIdentity(m_folder.StorePath(), m_nStoreDevice, m_nStoreInode);
    {
        CReadTransaction snapshot(*m_pDb);
        // The schema is checked and the root id read within one snapshot.
        m_nRootId = CheckSchema(*m_pDb);
    }
    // Project files left stale by an earlier failed write are retried at open. Errors are
    // swallowed, and the marks remain.
    WriteStaleProjectFiles();
}

// Takes an already open database and root id. It runs no schema check and writes no stale project
// files.
CStore::CStore(const SDatabaseFolder& folder, std::unique_ptr<CSqliteDb> pDb, int64_t nRootId)
    : m_folder(folder),
      m_settings(ReadDatabaseSettings(folder.strIniPath)),
      m_pDb(std::move(pDb)),
      m_nRootId(nRootId) {
    FileIdentity(m_folder.StorePath(), m_nStoreDevice, m_nStoreInode);
}

void CStore::RequireFolderUsable() const {
    // Called only so that it throws when the ini can no longer be read; the result is discarded.
    ReadDatabaseSettings(m_folder.strIniPath);
    uint64_t nDevice = 0;
    uint64_t nInode = 0;
    // A different inode or device means the file at that path was replaced after this store opened
    // it.
    if (!FileIdentity(m_folder.StorePath(), nDevice, nInode) || nDevice != m_nStoreDevice ||
        nInode != m_nStoreInode) {
        throw CVssError::WithText(kVssErrCannotOpenDatabase,
                                  VssErrorText(kVssErrCannotOpenDatabase, m_folder.strIniPath) +
                                      ": the store is no longer the one this session opened");
    }
}

void CStore::MarkProjectChanged(int64_t nProjectId) {
    const SItemRow project = LoadItem(*m_pDb, nProjectId);
    // The first mark inserts generation 1, and each further mark adds one, for example 1 to 2. A
    // conditional delete taken with the old generation then leaves the newer mark in place.
    CSqliteStmt(*m_pDb,
                "INSERT INTO dirty_projects(physname, generation) VALUES(?, 1) "
                "ON CONFLICT(physname) DO UPDATE SET generation=generation+1")
        .Bind(1, project.strPhysName)
        .Run();
}

void CStore::RewriteAllProjectFiles() {
    Change([&] {
        // Marks every item of type 0, one row per physical name, so each project file is rewritten
        // later.
        CSqliteStmt(
            *m_pDb,
            "INSERT INTO dirty_projects(physname, generation) SELECT physname, 1 FROM items WHERE type=0 "
            "ON CONFLICT(physname) DO UPDATE SET generation=generation+1")
            .Run();
    });
}

}  // namespace tlvv::vss
