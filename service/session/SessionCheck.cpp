#include "service/session/SessionCheck.h"

#include <string>

#include "service/session/ActionLog.h"
#include "service/session/ClientSession.h"
#include "service/session/SessionLog.h"

namespace tlvv {

namespace {
constexpr char kActionCheckDb[] = "Check DB";
}  // namespace

bool CheckSession(CClientSession& session, bool& bConnectionUsable) {
    SSessionLogin& login = session.Login();
    if (!login.pDatabase) {
        LogSessionFailure(session.Context(), kActionCheckDb, kNotSignedInText);
        bConnectionUsable = session.SendErrorReply(kReplyNotSignedIn, kNotSignedInText);
        return false;
    }
    std::string strIniPath;
    if (vss::Failed(login.pDatabase->get_SrcSafeIni(&strIniPath))) {
        WriteActionLog(session.Context().Log(), session.Config(), nullptr, login.strAlias, login.strUserName, kActionCheckDb, false,
                       kDatabaseNotOpenText);
        bConnectionUsable = session.SendErrorReply(kReplyDatabaseNotOpen, kDatabaseNotOpenText);
        return false;
    }
    bConnectionUsable = true;
    return true;
}

}  // namespace tlvv
