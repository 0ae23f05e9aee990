#include "service/login/Login.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "config/ConfigStore.h"
#include "outside/vss/VssErrors.h"
#include "service/context/ServerContext.h"
#include "service/session/ActionLog.h"
#include "service/login/ChangePassword.h"
#include "service/session/ClientSession.h"
#include "service/context/CommandTable.h"
#include "service/context/FailedLogins.h"
#include "service/context/LoginDelays.h"
#include "service/log/LogText.h"
#include "service/log/ServerLog.h"
#include "service/login/LoginPace.h"
#include "service/session/SessionConfig.h"
#include "service/login/UserKeyCheck.h"
#include "service/vss/DatabaseAlias.h"
#include "service/vss/DatabaseObjects.h"
#include "service/vss/VssException.h"
#include "wire/RequestTable.h"

namespace tlvv {

namespace {

constexpr char kActionLogin[] = "Login";
constexpr char kCompletedText[] = "Completed";

// No conforming client sends a longer alias, user name or password. Longer
// ones are refused as the unknown name or the wrong password they are, so
// that megabytes of name cost neither a lookup nor a password test; the
// texts name them cut (CutLogField).
constexpr std::size_t kMaxLoginFieldBytes = 4096;

// The access check's texts for a name that is not configured, as the
// configuration words them.
std::string UnknownUserText(const std::string& strUser) {
    return "The user " + strUser + " doesn't exist!";
}
std::string UnknownAliasText(const std::string& strAlias) {
    return "The database " + strAlias + " doesn't exist!";
}

// One login request, whichever command brought it.
struct SLoginInput {
    bool bUserKey = false;
    std::string strAlias;
    std::string strUser;
    // The plain login's password as sent; after the key check, the
    // deciphered one.
    std::string strPassword;
    std::string strKeyServer;
    int32_t nKeyMode = 0;
    int32_t nPasswordLength = 0;
    std::string strCipheredPassword;
    std::string strProof;
};

struct SRefusal {
    int32_t nCode = 0;
    std::string strText;
};

int32_t LockedCode(bool bUserKey) {
    return bUserKey ? kReplyKeyLoginLocked : kReplyAccessRefused;
}

// Failed attempts count, and their texts speak of a lock, only where the
// alias's policy can lock the account at all.
bool LockoutApplies(const PasswordPolicy& policy) {
    return policy.nEnableSecurity != 0 && policy.nTimeLockedLong != -1;
}

// The refusal for a password test the component failed: its code and
// description, or, for a wrong password where lockout applies, the count
// and the lock.
SRefusal FailedPasswordRefusal(CFailedLoginList& failedLogins, ConfigStore& config, const SLoginInput& input,
                               const CVssException& error) {
    SRefusal refusal{error.GetReplyCode(), error.GetDescription()};
    if (error.GetResult() != vss::kVssErrInvalidPassword) {
        return refusal;
    }
    PasswordPolicy policy;
    std::string strIgnored;
    if (!config.GetDatabasePolicy(input.strAlias, policy, strIgnored) || !LockoutApplies(policy)) {
        return refusal;
    }
    const SFailedLoginResult result = failedLogins.RecordFailure(
        input.strAlias, input.strUser, policy.nPasswordTryNumber,
        [&] {
            UserEntry user;
            std::string strError;
            return config.GetUser(input.strUser, user, strError) && user.nLocked != 0;
        },
        [&] {
            std::string strError;
            config.LockUser(input.strAlias, input.strUser, strError);
        });
    switch (result.eOutcome) {
        case EFailedLoginOutcome::kCounted:
            refusal.strText = WillBeLockedText(input.strUser, result.nRemaining);
            break;
        case EFailedLoginOutcome::kLockedNow:
            refusal.strText = kAccountLockedNowText;
            break;
        case EFailedLoginOutcome::kAlreadyLocked:
            // Another session locked the account while this password was
            // tested: the answer is the one a later attempt gets.
            return SRefusal{LockedCode(input.bUserKey), kAccountLockedText};
    }
    return refusal;
}

// The second database object, opened like the first; none when the
// component does not offer it or it cannot open (operations then take the
// ways that do without it).
vss::CVssPtr<vss::IVSSDatabaseNewer> OpenSecondDatabase(bool bNewerInterface, const std::string& strIniPath,
                                                        const std::string& strUser,
                                                        const std::string& strPassword) {
    if (!bNewerInterface) {
        return nullptr;
    }
    vss::CVssPtr<vss::IVSSDatabaseNewer> pDatabase = CreateSecondDatabaseObject();
    if (!pDatabase || vss::Failed(pDatabase->Open(strIniPath, strUser, strPassword))) {
        return nullptr;
    }
    return pDatabase;
}

bool RunLogin(CClientSession& session, SLoginInput& input) {
    // Every attempt waits for its address's turn: after wrong passwords
    // from the address, attempts are answered ever more slowly.
    const std::string strAddress = PeerAddressOf(session.Socket().GetHandle());
    if (!AwaitLoginTurn(session.Context(), strAddress)) {
        return false;
    }
    std::string strError;
    if (!EnsureSessionConfig(session, strError)) {
        return session.SendErrorReply(kReplyConfigurationUnreadable, strError);
    }
    ConfigStore& config = session.Config();
    // A connection that keeps being refused before its login gets one line
    // and a count, not a line per attempt.
    const ELogRepeat eRepeat =
        session.Login().nLoggedIn == 0 ? ELogRepeat::kCollapse : ELogRepeat::kWriteEach;
    const auto Refuse = [&](int32_t nCode, const std::string& strText) {
        WriteActionLog(session.Context().Log(), config, &LogSwitches::nLogin, input.strAlias, input.strUser,
                       kActionLogin, false, strText, eRepeat);
        return session.SendErrorReply(nCode, strText);
    };
    if (input.strUser.size() > kMaxLoginFieldBytes) {
        return Refuse(kReplyAccessRefused, UnknownUserText(CutLogField(input.strUser)));
    }
    if (input.strAlias.size() > kMaxLoginFieldBytes) {
        return Refuse(kReplyAccessRefused, UnknownAliasText(CutLogField(input.strAlias)));
    }

    // The server's own user list and the alias's access list. Fetching the
    // user reads its lock state afresh and ends a lock that has run out.
    UserEntry user;
    if (!config.GetUser(input.strUser, user, strError)) {
        return Refuse(kReplyAccessRefused, strError);
    }
    std::vector<std::string> vecAliasUsers;
    if (!config.GetDatabaseUsers(input.strAlias, vecAliasUsers, strError)) {
        return Refuse(kReplyAccessRefused, strError);
    }
    if (std::none_of(vecAliasUsers.begin(), vecAliasUsers.end(),
                     [&](const std::string& strName) { return NamesEqual(strName, input.strUser); })) {
        return Refuse(kReplyAccessRefused, NoAliasAccessText(input.strUser, input.strAlias));
    }
    if (user.nActive == 0) {
        return Refuse(kReplyAccessRefused, UserInactiveText(input.strUser));
    }
    if (user.nLocked != 0) {
        return Refuse(LockedCode(input.bUserKey), kAccountLockedText);
    }

    // Every key mode proves the key before the password is taken from
    // under it; only the checking mode moves the connection to it.
    ChannelKey userKey{};
    if (input.bUserKey) {
        std::string strText;
        const int32_t nCode =
            CheckUserKey(config, input.strUser, input.strKeyServer, input.strProof, userKey, strText);
        if (nCode != 0) {
            return Refuse(nCode, strText);
        }
        try {
            input.strPassword = DecipherPassword(userKey, input.strCipheredPassword, input.nPasswordLength);
        } catch (const std::bad_alloc&) {
            return Refuse(kReplyOutOfMemory, kOutOfMemoryText);
        }
    }

    vss::CVssPtr<vss::IVSSDatabase> pDatabase = CreateDatabaseObject();
    if (!pDatabase) {
        return Refuse(kReplyCreateInstanceFailed, kCreateInstanceFailedText);
    }
    const std::string strIniPath = LookupDatabasePath(config, input.strAlias);
    if (strIniPath.empty()) {
        return Refuse(kReplyAliasNotFound, input.bUserKey ? kKeyLoginAliasNotFoundText : kAliasNotFoundText);
    }
    try {
        if (input.strPassword.size() > kMaxLoginFieldBytes) {
            // Refused as the component refuses a wrong password, counted
            // and paced like one, without handing it over.
            throw CVssException(vss::kVssErrInvalidPassword, vss::VssErrorText(vss::kVssErrInvalidPassword));
        }
        VssCheck(pDatabase->Open(strIniPath, input.strUser, input.strPassword));
    } catch (const CVssException& error) {
        if (error.GetResult() == vss::kVssErrInvalidPassword) {
            session.Context().LoginDelays().RecordFailure(strAddress);
        }
        const SRefusal refusal =
            FailedPasswordRefusal(session.Context().FailedLogins(), config, input, error);
        return Refuse(refusal.nCode, refusal.strText);
    }
    session.Context().LoginDelays().RecordSuccess(strAddress);
    session.Context().FailedLogins().Remove(input.strAlias, input.strUser);

    // The policy decides the reply; one that finds the alias or the access
    // gone refuses before the session changes.
    std::string strPolicyMessage;
    const int nPolicy =
        config.CheckLoginPolicy(input.strAlias, input.strUser, input.strPassword, strPolicyMessage);
    const SLoginReply reply =
        ComposeLoginReply(nPolicy, strPolicyMessage, input.bUserKey, input.strUser, input.strAlias);
    if (reply.nCode != 0) {
        return Refuse(reply.nCode, reply.strText);
    }

    SSessionLogin& login = session.Login();
    login.pDatabase = std::move(pDatabase);
    login.strSrcSafeIni = strIniPath;
    login.strAlias = input.strAlias;
    login.strUserName = input.strUser;
    login.strPassword = input.strPassword;
    login.nSessionNumber = static_cast<uint32_t>(session.Socket().GetHandle());
    WriteActionLog(session.Context().Log(), config, &LogSwitches::nLogin, input.strAlias, input.strUser,
                   kActionLogin, true, input.strUser + " logged in.");
    // An earlier login's second object belongs to that login; it goes
    // whether or not this one gets its own.
    login.pDatabaseNewer = OpenSecondDatabase(session.Context().NewerVssInterfaceAvailable(), strIniPath,
                                              input.strUser, input.strPassword);

    CSocketSendBuffer& buffer = session.StartReply(0, reply.strText);
    buffer.WriteBool(reply.bMustChange);
    buffer.WriteInt(reply.nDays);
    buffer.WriteInt(static_cast<int32_t>(login.nSessionNumber));
    if (!session.SendReply()) {
        return false;
    }
    login.nLoggedIn = 1;
    if (input.bUserKey && input.nKeyMode == kUserKeyModeCheck) {
        session.SetChannelKey(userKey);
    }
    return true;
}

}  // namespace

std::string WillBeLockedText(const std::string& strUser, int32_t nRemaining) {
    return "Invalid password! The '" + strUser + "' acount will be locked after " +
           std::to_string(nRemaining) + " unsuccessful login attempts.";
}

std::string UserInactiveText(const std::string& strUser) {
    return "The user '" + strUser +
           "' is not configured in the server. Please contact your system administrator.";
}

std::string NoAliasAccessText(const std::string& strUser, const std::string& strAlias) {
    return "User " + strUser + " can't access the Database alias " + strAlias;
}

SLoginReply ComposeLoginReply(int nPolicyResult, const std::string& strPolicyMessage, bool bUserKey,
                              const std::string& strUser, const std::string& strAlias) {
    switch (nPolicyResult) {
        case kLoginPolicyMustChange:
        case kLoginPolicyExpired:
            return SLoginReply{0, strPolicyMessage, true, 0};
        case kLoginPolicyNoAccess:
            return SLoginReply{kReplyAccessRefused, NoAliasAccessText(strUser, strAlias), false, 0};
        default:
            break;
    }
    if (nPolicyResult == kLoginPolicyNoExpiry || nPolicyResult >= 0) {
        return SLoginReply{0, kCompletedText, false, nPolicyResult};
    }
    return SLoginReply{kReplyAliasNotFound, bUserKey ? kKeyLoginAliasNotFoundText : kAliasNotFoundText, false,
                       0};
}

bool HandleLogin(CClientSession& session, const CWireRequest& request) {
    using Row = SRequestRow<ECommand::Login>;
    SLoginInput input;
    input.strAlias = request.Str(Row::Alias);
    input.strUser = request.Str(Row::User);
    input.strPassword = request.Str(Row::Password);
    return RunLogin(session, input);
}

bool HandleUserKeyLogin(CClientSession& session, const CWireRequest& request) {
    using Row = SRequestRow<ECommand::UserKeyLogin>;
    SLoginInput input;
    input.bUserKey = true;
    input.strAlias = request.Str(Row::Alias);
    input.strUser = request.Str(Row::User);
    input.strKeyServer = request.Str(Row::KeyServer);
    input.nKeyMode = request.Int(Row::KeyMode);
    input.nPasswordLength = request.Int(Row::PasswordLength);
    input.strCipheredPassword = request.Raw(Row::CipheredPassword);
    input.strProof = request.Raw(Row::Proof);
    return RunLogin(session, input);
}

}  // namespace tlvv
