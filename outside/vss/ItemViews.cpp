/*
 * Works out what an item reference shows. EffectiveVersion picks the version number.
 * ContentVersion finds the history row whose contents are read and fails when that row or its
 * contents are missing. ChildrenOf lists a project's links and, for a timeline view, gives each
 * child the version it had at that place. Children that had no number then are left out.
 */
#include "outside/vss/ItemViews.h"

#include <algorithm>

#include "outside/vss/VssErrors.h"

namespace tlvv::vss {

int32_t EffectiveVersion(CVssSession& session, const SItemRef& ref, const SResolvedItem& resolved) {
    // An explicit version wins; otherwise a pinned file link gives its pin; otherwise the item's
    // latest number is used.
    if (ref.nVersion > 0) {
        return ref.nVersion;
    }
    if (resolved.IsFile() && resolved.link && resolved.link->nPinned > 0) {
        return resolved.link->nPinned;
    }
    return LatestNumber(session.Db(), resolved.item.nId);
}

SVersionRow ContentVersion(CVssSession& session, const SItemRef& ref, const SResolvedItem& resolved) {
    CSqliteDb& db = session.Db();
    std::optional<SVersionRow> row;
    // Explicit or pinned versions fetch that exact row. Otherwise the newest real version is used,
    // which skips label entries.
    if (ref.nVersion > 0 || (resolved.link && resolved.link->nPinned > 0)) {
        row = FindVersion(db, resolved.item.nId, EffectiveVersion(session, ref, resolved));
    } else {
        // The newest entry may label an older version; the current contents
        // are those of the newest real version.
        row = LatestRealVersion(db, resolved.item.nId);
    }
    if (!row) {
        throw CVssError(kVssErrVersionNotFound, {});
    }
    // A row with no content id still exists but its contents were not kept, which is a different
    // error from a missing version.
    if (!row->nContentId) {
        throw CVssError(kVssErrContentNotKept, resolved.strSpec);
    }
    return *row;
}

std::vector<SChildView> ChildrenOf(CVssSession& session, const SItemRef& projectRef,
                                   const SResolvedItem& project, bool bIncludeDeleted) {
    CSqliteDb& db = session.Db();
    std::vector<SChildView> vecChildren;
    for (SLinkRow& link : ListChildren(db, project.item.nId, bIncludeDeleted)) {
        SChildView child;
        child.item = LoadItem(db, link.nChildId);
        child.ref.nLinkId = link.nId;
        // Example: a file numbered 7 at the timeline place but pinned at 5 shows version 5. Child
        // projects keep the timeline so their own children resolve the same way, and files drop
        // it.
        if (projectRef.nTimeline > 0) {
            const bool bFile = child.item.nType == 1;
            std::optional<int32_t> nThen = NumberAtTimeline(db, child.item.nId, projectRef.nTimeline, !bFile);
            if (!nThen) {
                continue;
            }
            if (bFile && link.nPinned > 0) {
                nThen = std::min(*nThen, link.nPinned);
            }
            child.ref.nVersion = *nThen;
            child.ref.nTimeline = bFile ? 0 : projectRef.nTimeline;
        }
        // Moved last, after the loop has finished reading from link.
        child.link = std::move(link);
        vecChildren.push_back(std::move(child));
    }
    return vecChildren;
}

}  // namespace tlvv::vss
