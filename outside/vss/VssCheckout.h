// CVssCheckout: one check-out record (a snapshot); through a database object
// with the newer interface its holder may rewrite its folder and machine.
#pragma once

#include "outside/vss/StoreCheckouts.h"
#include "outside/vss/VssObject.h"
#include "outside/vss/VssSession.h"

namespace tlvv::vss {

class CVssCheckout final : public CVssObject<IVSSCheckoutNewer> {
public:
    CVssCheckout(VssSessionPtr pSession, SCheckoutRow row)
        : m_pSession(std::move(pSession)), m_row(std::move(row)) {}

    HRESULT get_Username(std::string* pUsername) override;
    HRESULT get_Date(platform::AutomationDate* pDate) override;
    HRESULT get_LocalSpec(std::string* pLocal) override;
    HRESULT get_Machine(std::string* pMachine) override;
    HRESULT get_Project(std::string* pProject) override;
    HRESULT get_Comment(std::string* pComment) override;
    HRESULT get_VersionNumber(int32_t* piVersion) override;
    HRESULT put_LocalSpec(const std::string& Local) override;
    HRESULT put_Machine(const std::string& Machine) override;

protected:
    void* FindInterface(VssIid iid) override;

private:
    VssSessionPtr m_pSession;
    SCheckoutRow m_row;
};

}  // namespace tlvv::vss
