// How an item object names what it stands for, and how that becomes rows.
//
// An item is reached through a link (its place in a project: a file shared
// into two projects is two items with two paths) or is the root project. A
// reference may also view the item as of the past: a file as of a version
// number, a project as of a place on the history timeline (its children then
// appear at the versions they had at that moment).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "outside/vss/StoreTree.h"
#include "outside/vss/VssSession.h"

namespace tlvv::vss {

struct SItemRef {
    int64_t nLinkId = 0;        // 0: the root project
    int32_t nVersion = 0;       // > 0: the item as of this version number
    int64_t nTimeline = 0;      // > 0: a project as of this timeline place
    bool bVersionView = false;  // obtained through Version(); Version(0) views the current version
};

struct SResolvedItem {
    std::optional<SLinkRow> link;  // absent for the root
    SItemRow item;
    int64_t nProjectId = 0;  // the project whose rights govern the item: its parent for a file
    std::string strSpec;

    bool IsRoot() const { return !link.has_value(); }
    bool IsFile() const { return item.nType == 1; }
};

// Throws kVssErrItemNotFound when the link has gone (destroyed meanwhile).
SResolvedItem Resolve(CVssSession& session, const SItemRef& ref);

// Looks a path "$/a/b" up (letter case ignored, trailing "/" allowed, "$"
// alone is the root). Deleted items, and items below deleted projects, are
// found only with bDeleted. Throws kVssErrInvalidPath or kVssErrItemNotFound.
SItemRef LookupPath(CVssSession& session, const std::string& strSpec, bool bDeleted);

// Throws kVssErrOldVersion for a reference into the past.
void RequireCurrent(const SItemRef& ref, const SResolvedItem& resolved);
void RequireFile(const SResolvedItem& resolved);
void RequireProject(const SResolvedItem& resolved);

}  // namespace tlvv::vss
