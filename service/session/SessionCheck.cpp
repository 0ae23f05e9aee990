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
        // A client can send request after request without a login; each
        // is refused, but the log counts the repeats instead of growing.
        LogSessionFailure(session.Context(), kActionCheckDb, kNotSignedInText, ELogRepeat::kCollapse);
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
