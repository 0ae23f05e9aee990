/*
 * Check-out operations on file items: taking a check-out, undoing it, querying holders and editing
 * a check-out's recorded folder or machine. Changes run inside session.Store().Change, and queries
 * run inside a CReadTransaction. CheckoutTarget holds the checks shared with checkin, and
 * LocalPathFor decides which local file an operation uses. The version recorded at check-out
 * becomes the merge base when the file is checked in.
 */
#include "outside/vss/OpsCheckout.h"

#include <sys/stat.h>

#include "outside/vss/ItemViews.h"
#include "outside/vss/LocalFile.h"
#include "outside/vss/OpsContent.h"
#include "outside/vss/StoreHistory.h"
#include "outside/vss/StoreUsers.h"
#include "outside/vss/VssErrors.h"
#include "platform/Paths.h"

namespace tlvv::vss {

// An empty strLocal means the user's working folder for the project plus the item name, or an
// empty path when no working folder is set. An existing directory gets the item name appended.
// Anything else, including a path that does not exist yet, is used as the file itself.
std::string LocalPathFor(CVssSession& session, const SResolvedItem& resolved, const std::string& strLocal) {
    const std::string& strName = resolved.link->strName;
    if (strLocal.empty()) {
        const std::string strFolder =
            WorkingFolder(session.Db(), session.RootId(), session.User().nId, resolved.nProjectId);
        return strFolder.empty() ? std::string() : JoinLocal(strFolder, strName);
    }
    struct stat st {};
    if (::stat(strLocal.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return JoinLocal(strLocal, strName);
    }
    return strLocal;
}

// Used by both check-out and checkin: the item must be a current file that is neither deleted nor
// pinned, and the user needs the check-in/out right on its project.
SResolvedItem CheckoutTarget(CVssSession& session, const SItemRef& ref) {
    SResolvedItem resolved = Resolve(session, ref);
    RequireFile(resolved);
    RequireCurrent(ref, resolved);
    if (resolved.link->bDeleted) {
        throw CVssError(kVssErrItemNotFound, resolved.strSpec);
    }
    if (resolved.link->nPinned > 0) {
        throw CVssError(kVssErrPinned, resolved.strSpec);
    }
    session.Require(resolved.nProjectId, kVssRightCheckInOut);
    return resolved;
}

void CheckoutItem(CVssSession& session, const SItemRef& ref, const std::string& strComment,
                  const std::string& strLocal, int32_t iFlags) {
    session.Store().Change([&] {
        CSqliteDb& db = session.Db();
        const SResolvedItem resolved = CheckoutTarget(session, ref);
        const std::vector<SCheckoutRow> vecHolders = ListCheckouts(db, resolved.item.nId);
        for (const SCheckoutRow& holder : vecHolders) {
            if (holder.nUserId == session.User().nId) {
                throw CVssError(kVssErrAlreadyCheckedOut, resolved.strSpec);
            }
        }
        // Another user's check-out blocks unless multiple check-outs are allowed, and binary files
        // never allow more than one.
        if (!vecHolders.empty() &&
            (!session.Store().Settings().bMultipleCheckouts || resolved.item.bBinary)) {
            throw CVssError(kVssErrCheckedOutByOther, resolved.strSpec);
        }
        // With kVssFlagGetNo no local file is written, so a missing working folder is no error and
        // the recorded folder may be empty.
        const bool bWrite = (iFlags & kVssFlagGetNo) == 0;
        const std::string strPath = LocalPathFor(session, resolved, strLocal);
        if (bWrite && strPath.empty()) {
            throw CVssError(kVssErrNoWorkingFolder, resolved.strSpec);
        }
        const std::optional<SVersionRow> latest = LatestRealVersion(db, resolved.item.nId);
        if (!latest) {
            throw CVssError(kVssErrVersionNotFound, {});
        }
        SCheckoutRow row;
        row.nItemId = resolved.item.nId;
        row.nUserId = session.User().nId;
        row.nDate = NowUnixSeconds();
        row.strLocalSpec = platform::DirectoryPart(strPath);
        row.strMachine = CVssSession::MachineName();
        row.strProject = ProjectSpec(db, session.RootId(), resolved.link->nParentId);
        row.strComment = strComment;
        // The latest version at check-out becomes the base that a later checkin merges against.
        row.nVersion = latest->nNumber;
        InsertCheckout(db, row);
        if (bWrite) {
            // The local copy is written from a reference that holds only the link id.
            WriteFileVersion(session, SItemRef{ref.nLinkId}, resolved, strPath, iFlags);
        }
    });
}

void UndoCheckoutItem(CVssSession& session, const SItemRef& ref, const std::string& strLocal,
                      int32_t iFlags) {
    session.Store().Change([&] {
        CSqliteDb& db = session.Db();
        // Unlike CheckoutTarget, there is no deleted or pinned check, so a check-out can still be
        // undone on such a file.
        SResolvedItem resolved = Resolve(session, ref);
        RequireFile(resolved);
        RequireCurrent(ref, resolved);
        session.Require(resolved.nProjectId, kVssRightCheckInOut);
        const std::optional<SCheckoutRow> mine = FindCheckout(db, resolved.item.nId, session.User().nId);
        if (!mine) {
            throw CVssError(kVssErrNotCheckedOut, resolved.strSpec);
        }
        DeleteCheckout(db, mine->nId);
        if ((iFlags & kVssFlagDelNo) != 0) {
            return;  // the local copy stays as it is
        }
        const std::string strPath = LocalPathFor(session, resolved, strLocal);
        if (strPath.empty()) {
            return;
        }
        // kVssFlagDelYes removes the local copy. Otherwise it is overwritten with the stored
        // version, which discards local edits.
        if ((iFlags & kVssFlagDelYes) != 0) {
            RemoveLocalFile(strPath);
        } else {
            WriteFileVersion(session, SItemRef{ref.nLinkId}, resolved, strPath, iFlags);
        }
    });
}

int32_t CheckoutStatus(CVssSession& session, const SItemRef& ref) {
    CReadTransaction snapshot(session.Db());
    const SResolvedItem resolved = Resolve(session, ref);
    session.Require(resolved.nProjectId, kVssRightRead);
    if (!resolved.IsFile()) {
        return kVssNotCheckedOut;
    }
    int32_t nStatus = kVssNotCheckedOut;
    // Returns as soon as the user's own check-out is found; any other row yields
    // kVssCheckedOutOther.
    for (const SCheckoutRow& row : ListCheckouts(session.Db(), resolved.item.nId)) {
        if (row.nUserId == session.User().nId) {
            return kVssCheckedOutMe;
        }
        nStatus = kVssCheckedOutOther;
    }
    return nStatus;
}

std::vector<SCheckoutRow> CheckoutsOf(CVssSession& session, const SItemRef& ref) {
    CReadTransaction snapshot(session.Db());
    const SResolvedItem resolved = Resolve(session, ref);
    session.Require(resolved.nProjectId, kVssRightRead);
    // Projects have no check-outs; an empty list is returned instead of an error.
    if (!resolved.IsFile()) {
        return {};
    }
    return ListCheckouts(session.Db(), resolved.item.nId);
}

void RewriteCheckout(CVssSession& session, int64_t nCheckoutId, const std::string* pLocal,
                     const std::string* pMachine) {
    session.Store().Change([&] {
        CSqliteDb& db = session.Db();
        const std::optional<SCheckoutRow> row = FindCheckoutById(db, nCheckoutId);
        if (!row) {
            throw CVssError(kVssErrNotCheckedOut, "the file");
        }
        // Only the user holding the check-out may change it. A null pointer leaves that field
        // unchanged.
        if (row->nUserId != session.User().nId) {
            throw CVssError(kVssErrAccessDenied, {});
        }
        if (pLocal) {
            SetCheckoutLocalSpec(db, nCheckoutId, *pLocal);
        }
        if (pMachine) {
            SetCheckoutMachine(db, nCheckoutId, *pMachine);
        }
    });
}

}  // namespace tlvv::vss
