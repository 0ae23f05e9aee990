// Logging in to a database alias: command 0x01 (plain password) and 0x31
// (password enciphered under the user's Blowfish key, with a proof that the
// client holds that key).
//
// A login checks the user against the server's own user list and the
// alias's access list, lets the source-control component test the password
// by opening the alias's database under the user's name, counts failed
// passwords and locks the account where the alias's policy asks for it,
// applies the login-time password policy, and keeps the open database in the
// session. Every refusal is an error reply that keeps the connection; the
// session's earlier login, if any, stays as it was until a login succeeds.
//
// Handlers run on the session's thread; the failed-login list they share is
// process-wide (FailedLogins.h).
#pragma once

#include <cstdint>
#include <string>

#include "wire/CommandCodes.h"
#include "wire/WireRequest.h"

namespace tlvv {

class CClientSession;

// The codes under the names registration still uses.
// The key mode in which a login with a user key checks the key's proof and
// moves the connection to that key.
inline constexpr int32_t kUserKeyModeCheck = 1;

inline constexpr int32_t kReplyOutOfMemory = 13001;
inline constexpr int32_t kReplyCreateInstanceFailed = 13002;
inline constexpr int32_t kReplyAliasNotFound = 13003;
inline constexpr int32_t kReplyAccessRefused = 13005;
inline constexpr int32_t kReplyKeyLoginLocked = 13006;

inline constexpr char kOutOfMemoryText[] = "Server out of memory";
inline constexpr char kCreateInstanceFailedText[] =
    "VSSDatabase.CreateInstance() failed. VSS OLE automation may not be installed on the server.";
inline constexpr char kAliasNotFoundText[] = "Database alias not found";
inline constexpr char kKeyLoginAliasNotFoundText[] =
    "Error reading server configuration file or database alias not found.";
inline constexpr char kAccountLockedText[] =
    "Unable to log you on because your account has been locked out, please contact your administrator.";
inline constexpr char kAccountLockedNowText[] =
    "Invalid password! Your account is locked now, please contact your administrator.";

// "Invalid password! The '<user>' acount will be locked after <n> ..."
std::string WillBeLockedText(const std::string& strUser, int32_t nRemaining);
// "The user '<user>' is not configured in the server. ..."
std::string UserInactiveText(const std::string& strUser);
// "User <user> can't access the Database alias <alias>"
std::string NoAliasAccessText(const std::string& strUser, const std::string& strAlias);

// What a successful password test answers, from the login-time policy
// check's result and message. nCode 0: "Completed" or the policy's message,
// with must-change and days. A result that says the alias or the user's
// access went away meanwhile becomes the matching refusal (13003 with the
// command's alias text, or 13005) instead: the reply then has no values.
struct SLoginReply {
    int32_t nCode = 0;
    std::string strText;
    bool bMustChange = false;
    int32_t nDays = 0;
};
SLoginReply ComposeLoginReply(int nPolicyResult, const std::string& strPolicyMessage, bool bUserKey,
                              const std::string& strUser, const std::string& strAlias);

// Request fields: SRequestRow<ECommand::Login> (alias, user name, password).
bool HandleLogin(CClientSession& session, const CWireRequest& request);
// Request fields: SRequestRow<ECommand::UserKeyLogin> (alias, user name,
// key server name, key mode, password length n, the password enciphered (n
// rounded up to 8 bytes), the key's proof (16 bytes)).
bool HandleUserKeyLogin(CClientSession& session, const CWireRequest& request);

}  // namespace tlvv
