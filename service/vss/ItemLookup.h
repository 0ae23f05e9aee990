// Finding items of the source-control component by path, and what the
// server reads about an item beyond the automation members: the latest
// version number that is not a label entry, and the physical name.
//
// Every path lookup is exact: the component resolves a path leniently, so
// the item it returns must have the asked path as its own (letter case
// aside) or the lookup yields no item. A path may end with "/" (as a client
// names a project); it then matches the item whose path, with one "/"
// appended, equals it.
//
// Component failures throw CVssException (VssException.h). The objects are
// those of one session and are used by its thread only.
#pragma once

#include <cstdint>
#include <string>

#include "outside/vss/VssInterfaces.h"
#include "platform/AutomationDate.h"

namespace tlvv {

// The database objects of one session, and what start-up found about the
// component (NewerVssInterfaceAvailable()). Borrowed pointers: the session
// owns the objects.
struct SVssDatabases {
    vss::IVSSDatabase* pDatabase = nullptr;  // required
    vss::IVSSDatabase* pSecond = nullptr;    // the second database object, when the session has one
    bool bNewerInterface = false;

    // The newer members are used only with both the flag and a second object.
    bool UseNewerMembers() const { return bNewerInterface && pSecond != nullptr; }
};

// Whether an item's own path (its Spec member) names the asked path: trailing
// "/" characters dropped from strSpec, one put back when strPath ends with
// "/", then compared without regard to letter case.
bool SpecMatchesPath(const std::string& strSpec, const std::string& strPath);

// The item at strPath, or empty when the component resolved the path to an
// item with another path. nVersion other than 0 gives that version of the
// item. With bLatestRealVersion, a file is given at its latest version that
// is not a label entry, when the newer members are in use.
vss::CVssPtr<vss::IVSSItem> LookupItem(const SVssDatabases& dbs, const std::string& strPath,
                                       bool bIncludeDeleted, int32_t nVersion = 0,
                                       bool bLatestRealVersion = false);

// The item at strPath as of a date: with the newer interface the date goes to
// the component as a date; otherwise as text in the user-default form.
vss::CVssPtr<vss::IVSSItem> LookupItemByDate(const SVssDatabases& dbs, const std::string& strPath,
                                             bool bIncludeDeleted, platform::AutomationDate date);

// The number of the item's newest history entry that is not a label entry
// (a label has a number of its own but changes nothing). Asks the newer
// item member when the newer members are in use; otherwise walks the
// history from the newest entry, passing over every entry whose action
// begins with "Label" (a label set on a project above included). The
// item's own number when the walk finds nothing else.
int32_t LatestRealVersionNumber(const SVssDatabases& dbs, vss::IVSSItem* pItem);

// The item's physical name: eight capital letters A-Z, or "" when the item
// does not give one or gives anything else. Never throws.
std::string PhysicalNameOf(vss::IVSSItem* pItem) noexcept;

}  // namespace tlvv
