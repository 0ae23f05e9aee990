// CWorkingFolderGuard: while the server makes the component act on a
// project (share into it, pin, delete, recover, branch, move), the project's
// working folder for the logged-in user is set to "-1...:\-1", which is no
// valid path, so the component cannot write into whatever folder the
// server's account happens to have there. The guard keeps the previous
// value and puts it back when it goes out of scope, also when the guarded
// call failed or threw.
//
// A file has no working folder of its own here: guarding a file guards its
// parent project. Restoring keeps the thread's error information as the
// guarded call left it, so the caller still reads that call's failure.
// Used by the session's thread; not copyable.
#pragma once

#include <string>

#include "outside/vss/VssInterfaces.h"

namespace tlvv {

inline constexpr char kWorkingFolderGuardValue[] = "-1...:\\-1";

class CWorkingFolderGuard {
public:
    // Reads and keeps the working folder, then sets the guard value. Throws
    // CVssException when either fails (nothing is changed then).
    explicit CWorkingFolderGuard(vss::IVSSItem* pItem);
    ~CWorkingFolderGuard();
    CWorkingFolderGuard(const CWorkingFolderGuard&) = delete;
    CWorkingFolderGuard& operator=(const CWorkingFolderGuard&) = delete;

private:
    vss::CVssPtr<vss::IVSSItem> m_pProject;
    std::string m_strSaved;
};

}  // namespace tlvv
