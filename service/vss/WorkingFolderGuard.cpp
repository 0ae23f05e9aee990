/*
 * The constructor turns a file into its parent project, saves that project's working folder and
 * only then sets the guard value. The destructor writes the saved folder back and then restores
 * the error information that was read before writing.
 */
#include "service/vss/WorkingFolderGuard.h"

#include "outside/vss/VssErrorInfo.h"
#include "service/vss/VssException.h"

namespace tlvv {

CWorkingFolderGuard::CWorkingFolderGuard(vss::IVSSItem* pItem) {
    vss::CVssPtr<vss::IVSSItem> pProject = vss::CVssPtr<vss::IVSSItem>::Share(pItem);
    int32_t nType = vss::kVssItemProject;
    VssCheck(pItem->get_Type(&nType));
    if (nType == vss::kVssItemFile) {
        VssCheck(pItem->get_Parent(pProject.Out()));
        if (!pProject) {
            throw CVssException(vss::E_FAIL, "The file has no project");
        }
    }
    VssCheck(pProject->get_LocalSpec(&m_strSaved));
    VssCheck(pProject->put_LocalSpec(kWorkingFolderGuardValue));
    m_pProject = std::move(pProject);
}

CWorkingFolderGuard::~CWorkingFolderGuard() {
    vss::SVssErrorInfo info;
    // The information is read before put_LocalSpec runs, because that call may replace it. It is
    // then set back, or cleared when there was none.
    const bool bHadInfo = vss::GetVssErrorInfo(info);
    // A destructor has nowhere to report a failure to restore.
    m_pProject->put_LocalSpec(m_strSaved);
    if (bHadInfo) {
        vss::SetVssErrorInfo(info.hr, std::move(info.strDescription));
    } else {
        vss::ClearVssErrorInfo();
    }
}

}  // namespace tlvv
