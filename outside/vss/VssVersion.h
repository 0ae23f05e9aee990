// CVssVersion: one history entry (a snapshot) and the item it belongs to.
#pragma once

#include "outside/vss/OpsHistory.h"
#include "outside/vss/VssObject.h"

namespace tlvv::vss {

class CVssVersion final : public CVssObject<IVSSVersion> {
public:
    CVssVersion(VssSessionPtr pSession, SHistoryEntry entry)
        : m_pSession(std::move(pSession)), m_entry(std::move(entry)) {}

    HRESULT get_Username(std::string* pUsername) override;
    HRESULT get_VersionNumber(int32_t* piVersion) override;
    HRESULT get_Action(std::string* pAction) override;
    HRESULT get_Date(platform::AutomationDate* pDate) override;
    HRESULT get_Comment(std::string* pComment) override;
    HRESULT get_Label(std::string* pLabel) override;
    HRESULT get_VSSItem(IVSSItem** ppIItem) override;
    HRESULT get_LabelComment(std::string* pComment) override;

protected:
    void* FindInterface(VssIid iid) override;

private:
    VssSessionPtr m_pSession;
    SHistoryEntry m_entry;
};

// Unix seconds as an automation date in local time.
platform::AutomationDate ToAutomationDate(int64_t nUnixSeconds);

}  // namespace tlvv::vss
