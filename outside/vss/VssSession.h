// CVssSession: what every object of one opened database shares — the store
// connection and the logged-in user — and the rights check that every member
// makes. Objects hold it through a shared_ptr, so it lives as long as any
// object made from it. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "outside/vss/Store.h"
#include "outside/vss/StoreUsers.h"

namespace tlvv::vss {

class CVssSession {
public:
    CVssSession(std::unique_ptr<CStore> pStore, SUserRow user, bool bNewer);
    CVssSession(const CVssSession&) = delete;
    CVssSession& operator=(const CVssSession&) = delete;

    CStore& Store() { return *m_pStore; }
    CSqliteDb& Db() { return m_pStore->Db(); }
    int64_t RootId() const { return m_pStore->RootId(); }
    bool Newer() const { return m_bNewer; }
    const SUserRow& User() const { return m_user; }
    const std::string& IniPath() const { return m_pStore->Folder().strIniPath; }

    // The user's rights in a project, read afresh: a user removed or
    // restricted by the administrator loses the rights at once.
    int32_t RightsIn(int64_t nProjectId);
    // Throws kVssErrAccessDenied unless every bit of nRights is held.
    void Require(int64_t nProjectId, int32_t nRights);
    void RequireAdmin();
    // Throws unless this session can still work: the folder usable
    // (CStore::RequireFolderUsable) and the user not removed
    // (kVssErrUserNotFound).
    void RequireUsable();

    // The name of this machine, for check-out records.
    static std::string MachineName();

private:
    std::unique_ptr<CStore> m_pStore;
    SUserRow m_user;
    bool m_bNewer;
};

using VssSessionPtr = std::shared_ptr<CVssSession>;

}  // namespace tlvv::vss
