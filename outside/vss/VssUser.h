// CVssUser: a user of the database as the object model shows it. Reading a
// user's rights is open to that user and the administrator; every change is
// the administrator's, except that users may set their own password.
#pragma once

#include "outside/vss/VssObject.h"
#include "outside/vss/VssSession.h"

namespace tlvv::vss {

class CVssUser final : public CVssObject<IVSSUser> {
public:
    CVssUser(VssSessionPtr pSession, int64_t nUserId) : m_pSession(std::move(pSession)), m_nUserId(nUserId) {}

    HRESULT Delete() override;
    HRESULT get_Name(std::string* pName) override;
    HRESULT put_Name(const std::string& Name) override;
    HRESULT put_Password(const std::string& Password) override;
    HRESULT get_ReadOnly(VssBool* pbReadOnly) override;
    HRESULT put_ReadOnly(VssBool bReadOnly) override;
    HRESULT get_ProjectRights(const std::string& Project, int32_t* piRightsOut) override;
    HRESULT put_ProjectRights(const std::string& Project, int32_t iRights) override;
    HRESULT RemoveProjectRights(const std::string& Project) override;

protected:
    void* FindInterface(VssIid iid) override;

private:
    SUserRow Load();
    int64_t ProjectId(const std::string& strProject);
    void RequireSelfOrAdmin();

    VssSessionPtr m_pSession;
    int64_t m_nUserId;
};

}  // namespace tlvv::vss
