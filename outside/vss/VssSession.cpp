/*
 * Implements the session's checks, each of which looks the user up afresh by id, so a removed user
 * is refused on the next call. RightsIn also replaces the cached row that User() returns.
 * MachineName asks the operating system for the host name.
 */
#include "outside/vss/VssSession.h"

#include <unistd.h>

#include <optional>

#include "outside/vss/VssErrors.h"

namespace tlvv::vss {

CVssSession::CVssSession(std::unique_ptr<CStore> pStore, SUserRow user, bool bNewer)
    : m_pStore(std::move(pStore)), m_user(std::move(user)), m_bNewer(bNewer) {}

int32_t CVssSession::RightsIn(int64_t nProjectId) {
    std::optional<SUserRow> current = FindUserById(Db(), m_user.nId);
    if (!current) {
        return 0;
    }
    // Keeping the fresh row lets later User() calls see the administrator's changes.
    m_user = *current;
    return EffectiveRights(Db(), RootId(), m_user, nProjectId);
}

void CVssSession::Require(int64_t nProjectId, int32_t nRights) {
    if ((RightsIn(nProjectId) & nRights) != nRights) {
        throw CVssError(kVssErrAccessDenied, {});
    }
}

void CVssSession::RequireAdmin() {
    if (!FindUserById(Db(), m_user.nId) || !m_user.IsAdmin()) {
        throw CVssError(kVssErrAccessDenied, {});
    }
}

void CVssSession::RequireUsable() {
    m_pStore->RequireFolderUsable();
    if (!FindUserById(Db(), m_user.nId)) {
        throw CVssError(kVssErrUserNotFound, m_user.strName);
    }
}

std::string CVssSession::MachineName() {
    // The array starts zeroed and gethostname gets one byte less than its size, so the last byte
    // always stays zero.
    char szName[256] = {};
    if (::gethostname(szName, sizeof(szName) - 1) != 0) {
        return {};
    }
    return szName;
}

}  // namespace tlvv::vss
