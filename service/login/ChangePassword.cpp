/*
 * Handles a password change for the logged-in session. After the session check, the
 * configuration's policy vets the new password. The component then sets it through the session's
 * database object, and the session, the configuration's record and the optional second object
 * follow. Each refusal, and the success, goes to the action log under the change-password switch
 * before the reply is sent.
 */
#include "service/login/ChangePassword.h"

#include <string>

#include "config/ConfigStore.h"
#include "service/session/ActionLog.h"
#include "service/session/ClientSession.h"
#include "service/session/SessionCheck.h"
#include "service/vss/VssException.h"
#include "wire/RequestTable.h"

namespace tlvv {

namespace {

constexpr char kActionChangePassword[] = "Change Password";
constexpr char kCompletedText[] = "Completed";

// Sets the password of the user the database object is open as. Throws
// CVssException.
void SetVssPassword(vss::IVSSDatabase& database, const std::string& strPassword) {
    // The user is the one the database object reports it is open as, not the session's stored
    // name.
    std::string strUserName;
    VssCheck(database.get_UserName(&strUserName));
    vss::CVssPtr<vss::IVSSUser> pUser;
    VssCheck(database.get_User(strUserName, pUser.Out()));
    VssCheck(pUser->put_Password(strPassword));
}

}  // namespace

bool HandleChangePassword(CClientSession& session, const CWireRequest& request) {
    // A refused session has already been answered inside CheckSession; the flag tells the caller
    // whether the connection can still be used.
    bool bConnectionUsable = true;
    if (!CheckSession(session, bConnectionUsable)) {
        return bConnectionUsable;
    }
    const std::string& strNewPassword = request.Str(SRequestRow<ECommand::ChangePassword>::NewPassword);
    SSessionLogin& login = session.Login();
    ConfigStore& config = session.Config();
    // Each refusal is logged as a failed Change Password under the session's alias and user, then
    // answered with the same code and text.
    const auto Refuse = [&](int32_t nCode, const std::string& strText) {
        WriteActionLog(session.Context().Log(), config, &LogSwitches::nChangePassword, login.strAlias, login.strUserName,
                       kActionChangePassword, false, strText);
        return session.SendErrorReply(nCode, strText);
    };

    std::string strError;
    if (!config.CheckNewPassword(login.strAlias, login.strUserName, strNewPassword, strError)) {
        // A refusal here leaves the component, the session and the configuration unchanged.
        return Refuse(kReplyPasswordRefused, strError);
    }
    try {
        SetVssPassword(*login.pDatabase.Get(), strNewPassword);
    } catch (const CVssException& error) {
        return Refuse(error.GetReplyCode(), error.GetDescription());
    }
    // The session's password is updated only after the component accepted the new one, so a
    // failure above leaves the old one in place.
    login.strPassword = strNewPassword;
    // The change stands in the component whether or not the configuration
    // could record it; the reply says what the user's password now is.
    config.RecordPasswordChange(login.strAlias, login.strUserName, strNewPassword, strError);
    // The second object is optional. A failure setting the password on it is swallowed, so the
    // reply still reports success.
    if (login.pDatabaseNewer) {
        try {
            SetVssPassword(*login.pDatabaseNewer.Get(), strNewPassword);
        } catch (const CVssException&) {
            // The first object has set it already.
        }
    }
    WriteActionLog(session.Context().Log(), config, &LogSwitches::nChangePassword, login.strAlias, login.strUserName,
                   kActionChangePassword, true, kCompletedText);
    session.StartReply(0, kCompletedText);
    return session.SendReply();
}

}  // namespace tlvv
