/*
 * Checks a file in inside one store change. It verifies the caller's check-out, then either stores
 * the local file as it is or, when newer versions exist, merges it three-way with the check-out's
 * base version and the latest one. The lambda only reads the local file and returns an
 * SCheckinOutcome. Writing local files and reporting a conflict happen after Change has returned.
 */
#include "outside/vss/OpsCheckin.h"

#include <optional>

#include "outside/vss/LineMerge.h"
#include "outside/vss/LocalFile.h"
#include "outside/vss/OpsCheckout.h"
#include "outside/vss/StoreCheckouts.h"
#include "outside/vss/StoreContents.h"
#include "outside/vss/StoreEdit.h"
#include "outside/vss/StoreHistory.h"
#include "outside/vss/VssErrors.h"

namespace tlvv::vss {

namespace {

// Everything the post-Change step needs, so the lambda itself writes no local files.
struct SCheckinOutcome {
    std::string strPath;
    std::string strSpec;
    std::optional<std::string> strMerged;  // written back to the caller's file
    bool bConflict = false;
    std::string strOriginal;  // the caller's file, kept as ".org" on a conflict
};

// The three-way merge of the caller's file with the versions checked in
// since the caller checked out; nullopt when it cannot be merged at all.
std::optional<SMergeResult> TryMerge(CVssSession& session, const SResolvedItem& resolved, int32_t nBase,
                                     const SVersionRow& latest, const std::string& strOurs) {
    // A binary item, or a latest version without stored content, cannot be merged.
    if (resolved.item.bBinary || !latest.nContentId) {
        return std::nullopt;
    }
    const std::optional<SVersionRow> base = FindVersion(session.Db(), resolved.item.nId, nBase);
    // The version checked out from must still exist with its content; items whose older contents
    // are dropped fail here.
    if (!base || !base->nContentId) {
        return std::nullopt;
    }
    const std::string strBase = LoadContent(session.Db(), *base->nContentId, kMaxMergeSize, resolved.strSpec);
    const std::string strTheirs =
        LoadContent(session.Db(), *latest.nContentId, kMaxMergeSize, resolved.strSpec);
    SMergeResult result =
        MergeLines(strBase, strOurs, strTheirs, "local file", "version " + std::to_string(latest.nNumber));
    if (!result.bMerged) {
        return std::nullopt;
    }
    return result;
}

}  // namespace

void CheckinItem(CVssSession& session, const SItemRef& ref, const std::string& strComment,
                 const std::string& strLocal, int32_t iFlags) {
    const SCheckinOutcome outcome = session.Store().Change([&] {
        CSqliteDb& db = session.Db();
        SCheckinOutcome result;
        const SResolvedItem resolved = CheckoutTarget(session, ref);
        result.strSpec = resolved.strSpec;
        const std::optional<SCheckoutRow> mine = FindCheckout(db, resolved.item.nId, session.User().nId);
        if (!mine) {
            throw CVssError(kVssErrNotCheckedOut, resolved.strSpec);
        }
        result.strPath = LocalPathFor(session, resolved, strLocal);
        if (result.strPath.empty()) {
            throw CVssError(kVssErrNoWorkingFolder, resolved.strSpec);
        }
        CLocalFileReader reader(result.strPath);
        const std::optional<SVersionRow> latest = LatestRealVersion(db, resolved.item.nId);
        if (!latest) {
            throw CVssError(kVssErrVersionNotFound, {});
        }
        std::optional<int64_t> nContentId;
        int64_t nModTime = reader.ModTime();
        // Nobody checked in since the caller's version, so the file is stored byte for byte from
        // the reader.
        if (mine->nVersion >= latest->nNumber) {
            nContentId = StoreContentFromFile(db, reader);
        } else {
            // Read in full because it is needed both as "ours" and as the ".org" copy on conflict.
            result.strOriginal = reader.ReadAll(kMaxFileSize);
            const std::optional<SMergeResult> merge =
                reader.Size() <= static_cast<int64_t>(kMaxMergeSize)
                    ? TryMerge(session, resolved, mine->nVersion, *latest, result.strOriginal)
                    : std::nullopt;
            // On conflict no version is recorded, and the check-out moves to the latest number.
            // Example: checked out at 3 with latest 5, it becomes 5. The next checkin then finds 5
            // >= 5 and stores the file directly, unless still newer versions arrive.
            if (!merge || merge->nConflicts > 0) {
                result.bConflict = true;
                if (merge) {
                    result.strMerged = merge->strText;
                }
                SetCheckoutVersion(db, mine->nId, latest->nNumber);
                return result;
            }
            nContentId = StoreContent(db, merge->strText);
            result.strMerged = merge->strText;
            // The stored text is the merge, not the file on disk, so the version gets the current
            // time rather than the file's.
            nModTime = NowUnixSeconds();
        }
        const std::string strProject = ProjectSpec(db, session.RootId(), resolved.link->nParentId);
        const int32_t nNumber = RecordAction(session, resolved.item.nId, "Checked in " + strProject,
                                             strComment, nContentId, nModTime);
        // Items that keep only their latest contents lose older versions' contents once the new
        // one is stored.
        if (resolved.item.bLatestOnly) {
            DropOlderContents(db, resolved.item.nId);
        }
        // With kVssFlagKeepYes the check-out continues from the new version, so a later checkin
        // does not merge against its own changes.
        if ((iFlags & kVssFlagKeepYes) != 0) {
            SetCheckoutVersion(db, mine->nId, nNumber);
        } else {
            DeleteCheckout(db, mine->nId);
        }
        return result;
    });
    // The ".org" copy is written before the merged text replaces the file. Without a possible
    // merge, the caller's file stays as it was.
    if (outcome.bConflict) {
        WriteLocalFile(outcome.strPath + ".org", outcome.strOriginal);
        if (outcome.strMerged) {
            WriteLocalFile(outcome.strPath, *outcome.strMerged);
        }
        throw CVssError(kVssErrMergeConflict, outcome.strSpec);
    }
    // A clean merge goes back into the caller's file; the default nModTime of 0 leaves the file's
    // time at now.
    if (outcome.strMerged) {
        WriteLocalFile(outcome.strPath, *outcome.strMerged);
    }
}

}  // namespace tlvv::vss
