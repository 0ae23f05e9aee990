// What an item reference shows when read: which version of a file it
// stands for, whose contents those are, and which children a project shows.
//
// A file is seen as its project sees it: at its pinned version when the link
// is pinned, else at its latest version; a reference into the past sees the
// version it names. A project seen as of a timeline place shows its current
// children at the versions they had then (children that did not exist then
// are left out).
#pragma once

#include <cstdint>
#include <vector>

#include "outside/vss/ItemRef.h"
#include "outside/vss/StoreHistory.h"

namespace tlvv::vss {

// The version number the reference stands for.
int32_t EffectiveVersion(CVssSession& session, const SItemRef& ref, const SResolvedItem& resolved);

// The history entry whose contents a file reference reads. Throws
// kVssErrVersionNotFound or kVssErrContentNotKept.
SVersionRow ContentVersion(CVssSession& session, const SItemRef& ref, const SResolvedItem& resolved);

struct SChildView {
    SItemRef ref;
    SLinkRow link;
    SItemRow item;
};

std::vector<SChildView> ChildrenOf(CVssSession& session, const SItemRef& projectRef,
                                   const SResolvedItem& project, bool bIncludeDeleted);

}  // namespace tlvv::vss
