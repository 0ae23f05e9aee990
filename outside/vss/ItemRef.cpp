/*
 * Turns item references into rows and paths into references. Resolve loads the link, the item, the
 * governing project and the spec. LookupPath walks a "$/..." path from the root one component at a
 * time through FindChild, and the Require helpers reject references of the wrong kind or into the
 * past.
 */
#include "outside/vss/ItemRef.h"

#include <vector>

#include "outside/vss/VssErrors.h"
#include "platform/TextTrim.h"

namespace tlvv::vss {

SResolvedItem Resolve(CVssSession& session, const SItemRef& ref) {
    CSqliteDb& db = session.Db();
    SResolvedItem resolved;
    // Link id 0 stands for the root: it has no link row, governs itself and is spelled "$/".
    if (ref.nLinkId == 0) {
        resolved.item = LoadItem(db, session.RootId());
        resolved.nProjectId = resolved.item.nId;
        resolved.strSpec = "$/";
        return resolved;
    }
    resolved.link = FindLink(db, ref.nLinkId);
    if (!resolved.link) {
        throw CVssError(kVssErrItemNotFound, "the item");
    }
    resolved.item = LoadItem(db, resolved.link->nChildId);
    // A file's rights come from the parent project of its link, and a project governs itself.
    resolved.nProjectId = resolved.IsFile() ? resolved.link->nParentId : resolved.item.nId;
    resolved.strSpec = LinkSpec(db, session.RootId(), *resolved.link);
    return resolved;
}

SItemRef LookupPath(CVssSession& session, const std::string& strSpec, bool bDeleted) {
    // Paths over 64 KiB, empty paths and paths not starting with "$" or "$/" are rejected. "$" and
    // "$/" both reach the root.
    if (strSpec.size() > 64 * 1024 || strSpec.empty() || strSpec[0] != '$' ||
        (strSpec.size() > 1 && strSpec[1] != '/')) {
        throw CVssError(kVssErrInvalidPath, strSpec);
    }
    // "$/a/b/" leaves "a/b/", and trimming makes it "a/b".
    std::string strRest = strSpec.size() > 2 ? strSpec.substr(2) : std::string();
    platform::TrimTrailingSlashes(strRest);
    std::vector<std::string> vecParts;
    // Splitting "a/b" gives "a" (nStart 2) and then "b" (nStart 4 > 3, so the loop stops). "a//b"
    // yields an empty part and is rejected.
    for (size_t nStart = 0; !strRest.empty() && nStart <= strRest.size();) {
        const size_t nSlash = std::min(strRest.find('/', nStart), strRest.size());
        vecParts.push_back(strRest.substr(nStart, nSlash - nStart));
        if (vecParts.back().empty()) {
            throw CVssError(kVssErrInvalidPath, strSpec);
        }
        nStart = nSlash + 1;
    }
    CSqliteDb& db = session.Db();
    SItemRef ref;
    int64_t nProject = session.RootId();
    for (size_t i = 0; i < vecParts.size(); ++i) {
        std::optional<SLinkRow> link = FindChild(db, nProject, vecParts[i]);
        // Each component is checked, so anything below a deleted project is found only with
        // bDeleted.
        if (!link || (link->bDeleted && !bDeleted)) {
            throw CVssError(kVssErrItemNotFound, strSpec);
        }
        const SItemRow child = LoadItem(db, link->nChildId);
        // Every component but the last must be a project (type 0). A file in the middle of a path
        // reports not found.
        if (i + 1 < vecParts.size() && child.nType != 0) {
            throw CVssError(kVssErrItemNotFound, strSpec);
        }
        ref.nLinkId = link->nId;
        nProject = child.nId;
    }
    // Only the last link id is set and version and timeline stay 0, so "$" alone returns the root
    // reference.
    return ref;
}

void RequireCurrent(const SItemRef& ref, const SResolvedItem& resolved) {
    // A version or a timeline place above 0 counts as the past.
    if (ref.nVersion > 0 || ref.nTimeline > 0) {
        throw CVssError(kVssErrOldVersion, resolved.strSpec);
    }
}

void RequireFile(const SResolvedItem& resolved) {
    if (!resolved.IsFile()) {
        throw CVssError(kVssErrNotAFile, resolved.strSpec);
    }
}

void RequireProject(const SResolvedItem& resolved) {
    if (resolved.IsFile()) {
        throw CVssError(kVssErrNotAProject, resolved.strSpec);
    }
}

}  // namespace tlvv::vss
