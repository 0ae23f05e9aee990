// Members that read history and pick versions: Versions, Version, Items,
// Links and the newest non-label version.
//
// History of a project: its own entries ("Added x", "Deleted x", "Labeled",
// ...) and those of its files, unless kVssFlagHistIgnoreFiles; with
// kVssFlagRecursYes those of its sub-projects too. Newest first.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/vss/ItemViews.h"
#include "outside/vss/VssVariant.h"

namespace tlvv::vss {

struct SHistoryEntry {
    SVersionRow row;
    SItemRef itemRef;  // the item the entry belongs to, as of the entry
};

std::vector<SHistoryEntry> HistoryOf(CVssSession& session, const SItemRef& ref, int32_t iFlags);

// The item as of a version: a number (0 or empty: the current version, as a
// version reference), a date (the newest version at or before it), or a text
// (a number, else a label on the item or on a project above it, else a date).
// Throws kVssErrVersionNotFound.
SItemRef SelectVersion(CVssSession& session, const SItemRef& ref, const CVssVariant& selector);

// A project's children (kVssErrNotAProject for a file).
std::vector<SChildView> ItemsOf(CVssSession& session, const SItemRef& ref, bool bIncludeDeleted);

// Every place the item has in a project, deleted places left out.
std::vector<SItemRef> LinksOf(CVssSession& session, const SItemRef& ref);

// The newest entry that is not a label (at or below the version a reference
// into the past names). A pin does not limit it: it agrees with a walk of the
// item's history.
SHistoryEntry LatestRealEntry(CVssSession& session, const SItemRef& ref);

}  // namespace tlvv::vss
