// Members that link items across projects or mark their history: Share
// (also pin and unpin), Branch and Label.
//
// Sharing a file places the same file (one history, one check-out state) in
// another project. Sharing into a project that already holds the file pins
// it there at the version the shared reference was taken at (an item got
// through Version(n)), or unpins it (Version(0)). Sharing a project makes a
// new project of the same name whose files are shared with the source
// (sub-projects too with kVssFlagRecursYes). Branching gives a file its own
// history from then on (a new item with a new physical name), in place of the
// share; branching a project branches every shared file below it.
#pragma once

#include <cstdint>
#include <string>

#include "outside/vss/ItemRef.h"

namespace tlvv::vss {

void ShareItem(CVssSession& session, const SItemRef& targetProject, const SItemRef& source,
               const std::string& strComment, int32_t iFlags);
SItemRef BranchItem(CVssSession& session, const SItemRef& ref, const std::string& strComment);
void LabelItem(CVssSession& session, const SItemRef& ref, const std::string& strLabel,
               const std::string& strComment);

}  // namespace tlvv::vss
