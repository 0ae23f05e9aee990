/*
 * Changes the project tree: adding files and sub-projects, deleting and recovering, renaming,
 * destroying, moving and switching a file between binary and text. Each public member runs inside
 * session.Store().Change and follows the same pattern: resolve through TargetProject or
 * MovableItem, check rights on the affected projects, check names and check-outs, update the links
 * or items rows, record an action in each touched project's history and mark those projects
 * changed. Check-out rows block deleting or destroying an item that someone still holds.
 */
#include "outside/vss/OpsTree.h"

#include <algorithm>
#include <vector>

#include "outside/vss/LocalFile.h"
#include "outside/vss/SqliteDb.h"
#include "outside/vss/StoreCheckouts.h"
#include "outside/vss/StoreContents.h"
#include "outside/vss/StoreEdit.h"
#include "outside/vss/StoreHistory.h"
#include "outside/vss/TextHelpers.h"
#include "outside/vss/VssErrors.h"

namespace tlvv::vss {

namespace {

// A live, not deleted project that may receive children.
SResolvedItem TargetProject(CVssSession& session, const SItemRef& ref) {
    // Refuses files, past-version references and projects that are deleted in their parent.
    SResolvedItem project = Resolve(session, ref);
    RequireProject(project);
    RequireCurrent(ref, project);
    if (project.link && project.link->bDeleted) {
        throw CVssError(kVssErrItemNotFound, project.strSpec);
    }
    return project;
}

// A live item other than the root, whose place (link) is to change.
SResolvedItem MovableItem(CVssSession& session, const SItemRef& ref) {
    SResolvedItem resolved = Resolve(session, ref);
    // The root has no link, so it cannot be moved, renamed, deleted or destroyed.
    if (resolved.IsRoot()) {
        throw CVssError(kVssErrRootProject, {});
    }
    RequireCurrent(ref, resolved);
    return resolved;
}

std::string LocalFileName(const std::string& strLocal) {
    // Accepts either kind of separator. For example, "C:\\src\\a.c" and "src/a.c" both give "a.c".
    const size_t nSlash = strLocal.find_last_of("/\\");
    return nSlash == std::string::npos ? strLocal : strLocal.substr(nSlash + 1);
}

bool IsCheckedOut(CSqliteDb& db, int64_t nItemId) {
    return !ListCheckouts(db, nItemId).empty();
}

}  // namespace

SItemRef AddFile(CVssSession& session, const SItemRef& projectRef, const std::string& strLocal,
                 const std::string& strComment, int32_t iFlags) {
    const std::string strName = LocalFileName(strLocal);
    // The local file is opened and classified before the transaction, so a missing file fails
    // before any database work.
    CLocalFileReader reader(strLocal);
    bool bBinary = false;
    switch (iFlags & kVssFlagBinMask) {
        case kVssFlagBinBinary:
            bBinary = true;
            break;
        case kVssFlagBinText:
            bBinary = false;
            break;
        default:
            // With no binary or text flag set, the reader's guess from the file's contents
            // decides.
            bBinary = reader.LooksBinary();
            break;
    }
    // kVssFlagDeltaNo marks the new file as one that keeps only its latest content.
    const bool bLatestOnly = (iFlags & kVssFlagDeltaNo) != 0;
    return session.Store().Change([&] {
        CSqliteDb& db = session.Db();
        const SResolvedItem project = TargetProject(session, projectRef);
        session.Require(project.item.nId, kVssRightAddRenameRemove);
        RequireFreeName(db, project.item.nId, strName, JoinSpec(project.strSpec, strName));
        const int64_t nItemId = CreateItem(db, kVssItemFile, bBinary, bLatestOnly);
        const int64_t nContentId = StoreContentFromFile(db, reader);
        // The first version carries the stored content and the local file's own modification time.
        RecordAction(session, nItemId, "Created", strComment, nContentId, reader.ModTime());
        SItemRef added;
        added.nLinkId = InsertLink(db, project.item.nId, nItemId, strName);
        RecordAction(session, project.item.nId, "Added " + strName, strComment);
        session.Store().MarkProjectChanged(project.item.nId);
        return added;
    });
}

SItemRef NewSubproject(CVssSession& session, const SItemRef& projectRef, const std::string& strName,
                       const std::string& strComment) {
    return session.Store().Change([&] {
        CSqliteDb& db = session.Db();
        const SResolvedItem project = TargetProject(session, projectRef);
        session.Require(project.item.nId, kVssRightAddRenameRemove);
        RequireFreeName(db, project.item.nId, strName, JoinSpec(project.strSpec, strName));
        const int64_t nItemId = CreateItem(db, kVssItemProject, false, false);
        RecordAction(session, nItemId, "Created", strComment);
        SItemRef created;
        created.nLinkId = InsertLink(db, project.item.nId, nItemId, strName);
        RecordAction(session, project.item.nId, "Added " + strName, strComment);
        session.Store().MarkProjectChanged(project.item.nId);
        // Both the parent and the new project are marked, since each has changed.
        session.Store().MarkProjectChanged(nItemId);
        return created;
    });
}

void SetDeleted(CVssSession& session, const SItemRef& ref, bool bDeleted) {
    session.Store().Change([&] {
        CSqliteDb& db = session.Db();
        const SResolvedItem resolved = MovableItem(session, ref);
        const SLinkRow& link = *resolved.link;
        session.Require(link.nParentId, kVssRightAddRenameRemove);
        // Repeating a delete or a recover does nothing and records nothing, once the rights check
        // has passed.
        if (link.bDeleted == bDeleted) {
            return;
        }
        // A checked-out file cannot be deleted, and a project cannot be deleted while anything
        // below it is checked out; recovering has no such check.
        if (bDeleted && resolved.IsFile() && IsCheckedOut(db, resolved.item.nId)) {
            throw CVssError(kVssErrFileCheckedOut, resolved.strSpec);
        }
        if (bDeleted && !resolved.IsFile() &&
            AnyCheckedOutBelow(db, SubtreeProjects(db, resolved.item.nId, false))) {
            throw CVssError(kVssErrProjectNotEmpty, resolved.strSpec);
        }
        CSqliteStmt(db, "UPDATE links SET deleted=? WHERE id=?")
            .Bind(1, bDeleted ? 1 : 0)
            .Bind(2, link.nId)
            .Run();
        RecordAction(session, link.nParentId, (bDeleted ? "Deleted " : "Recovered ") + link.strName, {});
        session.Store().MarkProjectChanged(link.nParentId);
    });
}

void RenameItem(CVssSession& session, const SItemRef& ref, const std::string& strNewName) {
    session.Store().Change([&] {
        CSqliteDb& db = session.Db();
        const SResolvedItem resolved = MovableItem(session, ref);
        const SLinkRow& link = *resolved.link;
        session.Require(link.nParentId, kVssRightAddRenameRemove);
        // The identical name is a no-op. A change of case only skips the free-name check, which
        // would otherwise find the item's own name, but the new name must still be valid.
        if (strNewName == link.strName) {
            return;
        }
        if (!EqualsNoCase(strNewName, link.strName)) {
            const std::string strParentSpec = ProjectSpec(db, session.RootId(), link.nParentId);
            RequireFreeName(db, link.nParentId, strNewName, JoinSpec(strParentSpec, strNewName));
        } else if (!IsValidItemName(strNewName)) {
            throw CVssError(kVssErrInvalidName, strNewName);
        }
        // name_key is rewritten with the name, so case-insensitive lookups follow the rename.
        CSqliteStmt(db, "UPDATE links SET name=?, name_key=? WHERE id=?")
            .Bind(1, strNewName)
            .Bind(2, NameKey(strNewName))
            .Bind(3, link.nId)
            .Run();
        RecordAction(session, link.nParentId, "Renamed " + link.strName + " to " + strNewName, {});
        session.Store().MarkProjectChanged(link.nParentId);
    });
}

void DestroyItem(CVssSession& session, const SItemRef& ref) {
    session.Store().Change([&] {
        CSqliteDb& db = session.Db();
        const SResolvedItem resolved = MovableItem(session, ref);
        const SLinkRow& link = *resolved.link;
        session.Require(link.nParentId, kVssRightDestroy);
        if (resolved.IsFile()) {
            // When other links remain, destroying one place leaves the item and its history for
            // the others, so a check-out blocks only the last link.
            const bool bLastLink = ListLinks(db, resolved.item.nId).size() == 1;
            if (bLastLink && IsCheckedOut(db, resolved.item.nId)) {
                throw CVssError(kVssErrFileCheckedOut, resolved.strSpec);
            }
            CSqliteStmt(db, "DELETE FROM links WHERE id=?").Bind(1, link.nId).Run();
            if (bLastLink) {
                DeleteItemRows(db, resolved.item.nId);
            }
        } else {
            // true here asks SubtreeProjects for the list that is destroyed below; the resulting
            // list also feeds the check-out test.
            std::vector<int64_t> vecProjects = SubtreeProjects(db, resolved.item.nId, true);
            if (AnyCheckedOutBelow(db, vecProjects)) {
                throw CVssError(kVssErrProjectNotEmpty, resolved.strSpec);
            }
            // Deepest projects first, so every project is empty when it goes.
            std::reverse(vecProjects.begin(), vecProjects.end());
            // One prepared statement is reused; Reset is needed before each new bind and run.
            CSqliteStmt dropLink(db, "DELETE FROM links WHERE id=?");
            for (const int64_t nProject : vecProjects) {
                for (const SLinkRow& child : ListChildren(db, nProject, true)) {
                    dropLink.Reset();
                    dropLink.Bind(1, child.nId).Run();
                    // A file's rows go only when this removed its last link; files shared
                    // elsewhere live on there.
                    if (LoadItem(db, child.nChildId).nType == kVssItemFile &&
                        ListLinks(db, child.nChildId).empty()) {
                        DeleteItemRows(db, child.nChildId);
                    }
                }
                session.Store().MarkProjectChanged(nProject);  // its file goes with it
            }
            dropLink.Reset();
            // The project's own link goes after its contents and before the project rows
            // themselves.
            dropLink.Bind(1, link.nId).Run();
            for (const int64_t nProject : vecProjects) {
                DeleteItemRows(db, nProject);
            }
        }
        RecordAction(session, link.nParentId, "Destroyed " + link.strName, {});
        session.Store().MarkProjectChanged(link.nParentId);
    });
}

void MoveItem(CVssSession& session, const SItemRef& ref, const SItemRef& newParentRef) {
    session.Store().Change([&] {
        CSqliteDb& db = session.Db();
        const SResolvedItem resolved = MovableItem(session, ref);
        const SLinkRow& link = *resolved.link;
        const SResolvedItem target = TargetProject(session, newParentRef);
        session.Require(link.nParentId, kVssRightAddRenameRemove);
        session.Require(target.item.nId, kVssRightAddRenameRemove);
        // Moving into the current parent changes nothing and records nothing.
        if (target.item.nId == link.nParentId) {
            return;
        }
        if (!resolved.IsFile() && IsSameOrBelow(db, resolved.item.nId, target.item.nId)) {
            throw CVssError(kVssErrIntoItself, resolved.strSpec);
        }
        RequireFreeName(db, target.item.nId, link.strName, JoinSpec(target.strSpec, link.strName));
        // Another link of the same item already in the target would put the item twice in one
        // project.
        for (const SLinkRow& other : ListLinks(db, resolved.item.nId)) {
            if (other.nParentId == target.item.nId) {
                throw CVssError(kVssErrItemExists, JoinSpec(target.strSpec, other.strName));
            }
        }
        // The old parent's spec is captured for the target's "Moved ... from" entry.
        const std::string strOldParentSpec = ProjectSpec(db, session.RootId(), link.nParentId);
        CSqliteStmt(db, "UPDATE links SET parent_id=? WHERE id=?")
            .Bind(1, target.item.nId)
            .Bind(2, link.nId)
            .Run();
        RecordAction(session, link.nParentId, "Moved " + link.strName + " to " + target.strSpec, {});
        RecordAction(session, target.item.nId, "Moved " + link.strName + " from " + strOldParentSpec, {});
        session.Store().MarkProjectChanged(link.nParentId);
        session.Store().MarkProjectChanged(target.item.nId);
    });
}

void SetBinary(CVssSession& session, const SItemRef& ref, bool bBinary) {
    session.Store().Change([&] {
        const SResolvedItem resolved = Resolve(session, ref);
        RequireFile(resolved);
        RequireCurrent(ref, resolved);
        session.Require(resolved.nProjectId, kVssRightAddRenameRemove);
        // The flag is stored on the item, so it applies in every project that shares the file;
        // only the resolved project is marked changed.
        CSqliteStmt(session.Db(), "UPDATE items SET binary=? WHERE id=?")
            .Bind(1, bBinary ? 1 : 0)
            .Bind(2, resolved.item.nId)
            .Run();
        session.Store().MarkProjectChanged(resolved.nProjectId);
    });
}

}  // namespace tlvv::vss
