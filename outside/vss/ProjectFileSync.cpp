// The part of CStore that brings project files up to date (see Store.h).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "outside/vss/FileLock.h"
#include "outside/vss/PhysicalName.h"
#include "outside/vss/ProjectFile.h"
#include "outside/vss/Store.h"
#include "outside/vss/StoreTree.h"
#include "outside/vss/VssErrors.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace tlvv::vss {

namespace {

std::vector<SProjectRecord> ChildRecords(CSqliteDb& db, int64_t nProjectId) {
    std::vector<SProjectRecord> vecRecords;
    for (const SLinkRow& link : ListChildren(db, nProjectId, true)) {
        const SItemRow child = LoadItem(db, link.nChildId);
        SProjectRecord record;
        record.strPhysName = child.strPhysName;
        record.strName = link.strName;
        record.nType = child.nType;
        record.bDeleted = link.bDeleted;
        record.bBinary = child.nType == 1 && child.bBinary;
        record.nPinned = static_cast<int16_t>(link.nPinned);
        vecRecords.push_back(std::move(record));
    }
    return vecRecords;
}

}  // namespace

void CStore::WriteProjectFile(const std::string& strPhysName) {
    if (!IsPhysicalName(strPhysName)) {
        // A doctored mark must not name a path; drop it.
        CSqliteStmt(*m_pDb, "DELETE FROM dirty_projects WHERE physname=?").Bind(1, strPhysName).Run();
        return;
    }
    std::optional<std::string> strContent;  // absent: the project is gone
    int64_t nGeneration = 0;
    {
        CReadTransaction snapshot(*m_pDb);
        CSqliteStmt mark(*m_pDb, "SELECT generation FROM dirty_projects WHERE physname=?");
        mark.Bind(1, strPhysName);
        if (!mark.Step()) {
            return;  // another writer has brought it up to date
        }
        nGeneration = mark.Int(0);
        CSqliteStmt item(*m_pDb, "SELECT id FROM items WHERE physname=? AND type=0");
        item.Bind(1, strPhysName);
        if (item.Step()) {
            strContent = EncodeProjectFile(ChildRecords(*m_pDb, item.Int(0)));
        }
    }
    const std::string strPath = m_folder.ProjectFilePath(strPhysName);
    if (strContent) {
        ::mkdir(platform::DirectoryPart(strPath).c_str(), 0755);
        if (!platform::WriteFileAtomically(strPath, *strContent)) {
            return;  // the mark stays; a later change or open retries
        }
    } else if (::unlink(strPath.c_str()) != 0 && errno != ENOENT) {
        return;
    }
    // Only clear the mark if no change marked the project again meanwhile.
    CSqliteStmt(*m_pDb, "DELETE FROM dirty_projects WHERE physname=? AND generation=?")
        .Bind(1, strPhysName)
        .Bind(2, nGeneration)
        .Run();
}

void CStore::WriteStaleProjectFiles() noexcept {
    try {
        std::vector<std::string> vecMarks;
        {
            CSqliteStmt marks(*m_pDb, "SELECT physname FROM dirty_projects ORDER BY physname");
            while (marks.Step()) {
                vecMarks.push_back(marks.Text(0));
            }
        }
        if (vecMarks.empty()) {
            return;
        }
        CFileLock lock(m_folder.LockPath());
        for (const std::string& strPhysName : vecMarks) {
            WriteProjectFile(strPhysName);
        }
    } catch (...) {
        // The marks stay; see the header.
    }
}

}  // namespace tlvv::vss
