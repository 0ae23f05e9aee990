/*
 * Links items across projects and marks their history: sharing or pinning, branching and
 * labelling. ShareItem, BranchItem and LabelItem each run their whole change inside
 * session.Store().Change, so either all of a change's database writes take effect or none do.
 * Sharing a file adds a link to the same item; sharing a project builds a new project through
 * ShareProjectInto; sharing a file into a project that already holds it becomes a pin change
 * through SetPin. Branching re-points a link at a fresh item that holds a copy of the history,
 * through BranchLink. Each change records a history action and marks the affected projects
 * changed.
 */
#include "outside/vss/OpsShare.h"

#include <vector>

#include "outside/vss/ItemViews.h"
#include "outside/vss/SqliteDb.h"
#include "outside/vss/StoreCheckouts.h"
#include "outside/vss/StoreEdit.h"
#include "outside/vss/StoreHistory.h"
#include "outside/vss/TextHelpers.h"
#include "outside/vss/VssErrors.h"

namespace tlvv::vss {

namespace {

constexpr int32_t kMaxPinnedVersion = 32767;  // project files hold pins as 16-bit numbers

// Pins (nVersion > 0) or unpins a file's existing place in a project.
void SetPin(CVssSession& session, const SLinkRow& link, const SResolvedItem& source, int32_t nVersion) {
    CSqliteDb& db = session.Db();
    // Checked before the version lookup, so a pin above the 16-bit limit fails as out of range
    // even when that version exists.
    if (nVersion > kMaxPinnedVersion) {
        throw CVssError(kVssErrPinOutOfRange, source.strSpec);
    }
    // A pin must name an existing version; nVersion 0 unpins and needs no lookup.
    if (nVersion > 0 && !FindVersion(db, source.item.nId, nVersion)) {
        throw CVssError(kVssErrVersionNotFound, {});
    }
    CSqliteStmt(db, "UPDATE links SET pinned=? WHERE id=?").Bind(1, nVersion).Bind(2, link.nId).Run();
    // The action goes into the parent project's history, not the file's.
    RecordAction(session, link.nParentId,
                 nVersion > 0 ? "Pinned " + link.strName + " at version " + std::to_string(nVersion)
                              : "Unpinned " + link.strName,
                 {});
    session.Store().MarkProjectChanged(link.nParentId);
}

// A new project under nParentId sharing the files of nSourceProject.
void ShareProjectInto(CVssSession& session, int64_t nSourceProject, int64_t nParentId,
                      const std::string& strName, const std::string& strComment, bool bRecursive,
                      int nDepth) {
    CSqliteDb& db = session.Db();
    // Depth guard against cycles or runaway trees while copying a project recursively.
    if (nDepth > kMaxDepth) {
        throw CVssError(kVssErrDatabaseDamaged, "the project tree is too deep");
    }
    const int64_t nNewId = CreateItem(db, kVssItemProject, false, false);
    RecordAction(session, nNewId, "Created", strComment);
    InsertLink(db, nParentId, nNewId, strName);
    session.Store().MarkProjectChanged(nNewId);
    for (const SLinkRow& child : ListChildren(db, nSourceProject, false)) {
        const SItemRow item = LoadItem(db, child.nChildId);
        if (item.nType == kVssItemFile) {
            // The file is linked, not copied, and keeps the pin it has in the source project.
            InsertLink(db, nNewId, item.nId, child.strName, child.nPinned);
            RecordAction(session, nNewId, "Shared " + child.strName, strComment);
        } else if (bRecursive && (session.RightsIn(item.nId) & kVssRightRead) != 0) {
            ShareProjectInto(session, item.nId, nNewId, child.strName, strComment, true, nDepth + 1);
        }
    }
}

// Gives the file placed by a link a history of its own.
void BranchLink(CVssSession& session, const SLinkRow& link, const SItemRow& item, const std::string& strSpec,
                const std::string& strComment) {
    CSqliteDb& db = session.Db();
    // Any check-out blocks the branch, because the new item would not carry the check-out over.
    if (!ListCheckouts(db, item.nId).empty()) {
        throw CVssError(kVssErrFileCheckedOut, strSpec);
    }
    // A pinned share branches from its pinned version; an unpinned one branches from the newest
    // version.
    const int32_t nUpTo = link.nPinned > 0 ? link.nPinned : LatestNumber(db, item.nId);
    // Label entries are skipped, so the new item starts from the contents of the newest real
    // version at or below nUpTo.
    const std::optional<SVersionRow> from = LatestRealVersion(db, item.nId, nUpTo);
    if (!from) {
        throw CVssError(kVssErrVersionNotFound, {});
    }
    const int64_t nNewId = CreateItem(db, kVssItemFile, item.bBinary, item.bLatestOnly);
    CopyHistory(db, item.nId, nNewId, nUpTo);
    RecordAction(session, nNewId, "Branched", strComment, from->nContentId, from->nModTime);
    // Only this link moves to the new item and it loses its pin. The other places that share the
    // old item keep it and its history.
    CSqliteStmt(db, "UPDATE links SET child_id=?, pinned=0 WHERE id=?")
        .Bind(1, nNewId)
        .Bind(2, link.nId)
        .Run();
    RecordAction(session, link.nParentId, "Branched " + link.strName, strComment);
    session.Store().MarkProjectChanged(link.nParentId);
}

}  // namespace

void ShareItem(CVssSession& session, const SItemRef& targetRef, const SItemRef& sourceRef,
               const std::string& strComment, int32_t iFlags) {
    session.Store().Change([&] {
        CSqliteDb& db = session.Db();
        const SResolvedItem target = Resolve(session, targetRef);
        RequireProject(target);
        RequireCurrent(targetRef, target);
        // A project that is itself deleted from its parent cannot receive new links.
        if (target.link && target.link->bDeleted) {
            throw CVssError(kVssErrItemNotFound, target.strSpec);
        }
        session.Require(target.item.nId, kVssRightAddRenameRemove);
        const SResolvedItem source = Resolve(session, sourceRef);
        if (source.IsRoot()) {
            throw CVssError(kVssErrRootProject, {});
        }
        session.Require(source.nProjectId, kVssRightRead);
        const std::string& strName = source.link->strName;
        if (source.IsFile()) {
            // Looks for the file already placed in the target. A plain reference there is a
            // duplicate; a version reference changes the pin instead, and Version(0) unpins.
            for (const SLinkRow& existing : ListLinks(db, source.item.nId)) {
                if (existing.nParentId != target.item.nId) {
                    continue;
                }
                if (!sourceRef.bVersionView) {
                    throw CVssError(kVssErrItemExists, JoinSpec(target.strSpec, existing.strName));
                }
                SetPin(session, existing, source, sourceRef.nVersion);
                // Returns early, since SetPin has already recorded its own action; the "Shared"
                // entry below is for new links only.
                return;
            }
            RequireFreeName(db, target.item.nId, strName, JoinSpec(target.strSpec, strName));
            // A reference taken through Version(n) pins the new share at n.
            const int32_t nPinned = sourceRef.bVersionView ? sourceRef.nVersion : 0;
            if (nPinned > kMaxPinnedVersion) {
                throw CVssError(kVssErrPinOutOfRange, source.strSpec);
            }
            InsertLink(db, target.item.nId, source.item.nId, strName, nPinned);
        } else {
            // Sharing a project into itself or below it would make the tree contain itself.
            if (IsSameOrBelow(db, source.item.nId, target.item.nId)) {
                throw CVssError(kVssErrIntoItself, source.strSpec);
            }
            RequireFreeName(db, target.item.nId, strName, JoinSpec(target.strSpec, strName));
            ShareProjectInto(session, source.item.nId, target.item.nId, strName, strComment,
                             (iFlags & kVssFlagRecursYes) != 0, 0);
        }
        RecordAction(session, target.item.nId, "Shared " + source.strSpec, strComment);
        session.Store().MarkProjectChanged(target.item.nId);
    });
}

SItemRef BranchItem(CVssSession& session, const SItemRef& ref, const std::string& strComment) {
    return session.Store().Change([&] {
        CSqliteDb& db = session.Db();
        const SResolvedItem resolved = Resolve(session, ref);
        if (resolved.IsRoot()) {
            throw CVssError(kVssErrRootProject, {});
        }
        RequireCurrent(ref, resolved);
        if (resolved.link->bDeleted) {
            throw CVssError(kVssErrItemNotFound, resolved.strSpec);
        }
        session.Require(resolved.nProjectId, kVssRightAddRenameRemove);
        if (resolved.IsFile()) {
            BranchLink(session, *resolved.link, resolved.item, resolved.strSpec, strComment);
        } else {
            // Branches only the files that still have more than one link, that is, files that are
            // shared.
            for (const int64_t nProject : SubtreeProjects(db, resolved.item.nId, false)) {
                for (const SLinkRow& child : ListChildren(db, nProject, false)) {
                    const SItemRow item = LoadItem(db, child.nChildId);
                    if (item.nType == kVssItemFile && ListLinks(db, item.nId).size() > 1) {
                        BranchLink(session, child, item, LinkSpec(db, session.RootId(), child), strComment);
                    }
                }
            }
        }
        // The reference names the same link again, now pointing at the branched item where a file
        // was branched.
        return SItemRef{ref.nLinkId};
    });
}

void LabelItem(CVssSession& session, const SItemRef& ref, const std::string& strLabel,
               const std::string& strComment) {
    // The label text is validated before the transaction opens, so a bad label costs no database
    // work.
    if (!IsValidLabel(strLabel)) {
        throw CVssError(kVssErrInvalidLabel, strLabel);
    }
    session.Store().Change([&] {
        const SResolvedItem resolved = Resolve(session, ref);
        if (resolved.link && resolved.link->bDeleted) {
            throw CVssError(kVssErrItemNotFound, resolved.strSpec);
        }
        // Labelling needs check-in/out rights rather than add/rename/remove rights.
        session.Require(resolved.nProjectId, kVssRightCheckInOut);
        SNewVersion entry;
        entry.nItemId = resolved.item.nId;
        entry.strAction = "Labeled";
        entry.strUser = session.User().strName;
        entry.nDate = NowUnixSeconds();
        entry.strLabel = strLabel;
        entry.strLabelComment = strComment;
        entry.bIsLabel = true;
        if (resolved.IsFile()) {
            // A file label records the contents of the version the reference names, so labelling a
            // past version marks that version's content.
            const SVersionRow labeled = ContentVersion(session, ref, resolved);
            entry.nContentId = labeled.nContentId;
            entry.nModTime = labeled.nModTime;
        } else {
            RequireCurrent(ref, resolved);  // a project label marks the moment it is made
        }
        AppendVersion(session.Db(), entry);
    });
}

}  // namespace tlvv::vss
