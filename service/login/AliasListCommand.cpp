/*
 * Answers the alias-list command once the session's configuration is loaded, replying with the
 * number of configured databases and each alias, without their paths. A configuration that cannot
 * be read gets the unreadable-configuration code with the loader's text.
 */
#include "service/login/AliasListCommand.h"

#include <string>

#include "service/session/ClientSession.h"
#include "service/context/CommandTable.h"
#include "service/login/Login.h"
#include "service/session/SessionConfig.h"

namespace tlvv {

bool HandleAliasList(CClientSession& session, const CWireRequest& /*request*/) {
    std::string strError;
    if (!EnsureSessionConfig(session, strError)) {
        return session.SendErrorReply(kReplyConfigurationUnreadable, strError);
    }
    const auto vecDatabases = session.Config().GetDatabaseList();
    CSocketSendBuffer& reply = session.StartReply(0, "Completed");
    reply.WriteInt(static_cast<int32_t>(vecDatabases.size()));
    for (const auto& [strAlias, strPath] : vecDatabases) {
        reply.WriteString(strAlias);
    }
    return session.SendReply();
}

}  // namespace tlvv
