// Checkin: stores the caller's file as the file's next version and ends (or,
// with kVssFlagKeepYes, keeps) the caller's check-out.
//
// When others checked in since the caller checked out, the caller's changes
// are merged line by line with theirs (text files). A clean merge is stored
// and written back to the caller's file. A merge with conflicts stores
// nothing: the caller's file is kept as "<file>.org", the file itself
// receives the merge with the conflicts marked, the check-out now counts as
// taken from the latest version (so the next check in stores the file as it
// then is), and the member fails with kVssErrMergeConflict. Binary files, and
// files whose older contents are not kept, cannot be merged and always
// conflict in that situation (the caller's file is still kept as ".org").
//
// Line-break flags do not alter what is stored: the file's bytes are kept.
#pragma once

#include <cstdint>
#include <string>

#include "outside/vss/ItemRef.h"

namespace tlvv::vss {

void CheckinItem(CVssSession& session, const SItemRef& ref, const std::string& strComment,
                 const std::string& strLocal, int32_t iFlags);

}  // namespace tlvv::vss
