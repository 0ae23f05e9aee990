// Logging in and changing the password over a CClientConnection: the
// plain-password login (0x01), the login with a Blowfish user key (0x31,
// key mode 1) and Change Password (0x14), with the login reply's values.
//
// Each call returns the connection's result code: SB_OK when a reply came
// back, whatever that reply says (its code and text are in the reply), and
// anything else when the exchange itself failed: the connection's
// LastError(), or for a login strError, says why. The connection belongs to
// one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "client/ClientConnection.h"
#include "wire/ChannelKey.h"
#include "wire/WireRequest.h"

namespace tlvv::client {

struct SLoginReply {
    SReply reply;
    // The values that follow a successful reply (code 0).
    bool bMustChangePassword = false;
    int32_t nDaysLeft = 0;  // -1: the password does not expire
    int32_t nSession = 0;
    // Why the exchange failed when the call did not return SB_OK.
    std::string strError;
};

// The key mode that has the server check the user key and switch to it.
inline constexpr int32_t kKeyModeCheckUserKey = 1;

// Login with a plain password.
int32_t LoginWithPassword(CClientConnection& connection, const std::string& strAlias,
                          const std::string& strUser, const std::string& strPassword, SLoginReply& replyOut);

// The 0x31 request: the password enciphered under the user key (padded with
// zero bytes to whole blocks) and the key enciphered under itself, which
// proves to the server that the client holds the key.
CWireRequest UserKeyLoginRequest(const std::string& strAlias, const std::string& strUser,
                                 const std::string& strKeyServerName, const ChannelKey& key,
                                 const std::string& strPassword);

// Login with a user key (key mode 1). After a successful reply the server
// enciphers under the user key, and so does this end from then on (on the
// Blowfish port; elsewhere the key changes nothing).
int32_t LoginWithUserKey(CClientConnection& connection, const std::string& strAlias,
                         const std::string& strUser, const std::string& strKeyServerName,
                         const ChannelKey& key, const std::string& strPassword, SLoginReply& replyOut);

// Change Password on a logged-in connection.
int32_t ChangePassword(CClientConnection& connection, const std::string& strNewPassword, SReply& replyOut);

}  // namespace tlvv::client
