/*
 * Builds the login and password-change requests from the shared request table and runs them over a
 * CClientConnection. Both logins go through CallLogin, which sends the request and reads the three
 * login values after a code 0. The user-key login enciphers the password, and the key itself, with
 * Blowfish under that key. After an accepted reply it switches the connection's secure send and
 * receive buffers to the same key.
 */
#include "client/ClientLogin.h"

#include <vector>

#include "common/Blowfish.h"
#include "wire/RequestTable.h"
#include "wire/SocketBufferException.h"

namespace tlvv::client {
namespace {

// Sends the request and reads the login reply's values after a code 0.
int32_t CallLogin(CClientConnection& connection, const CWireRequest& request, SLoginReply& replyOut) {
    // Reset first, so a refused or failed call never returns values from an earlier login.
    replyOut = SLoginReply{};
    if (const int32_t nResult = connection.Call(request, replyOut.reply); nResult != SB_OK) {
        // The connection's text is copied because callers of a login read strError, not LastError.
        replyOut.strError = connection.LastError();
        return nResult;
    }
    // A refusal still counts as a completed exchange: the call returns SB_OK and the values keep
    // their defaults.
    if (replyOut.reply.nCode != 0) {
        return SB_OK;
    }
    try {
        CSocketRecvBuffer& values = connection.Values();
        // The values arrive in this order: the must-change flag, the days left, then the session.
        replyOut.bMustChangePassword = values.ReadBool();
        replyOut.nDaysLeft = values.ReadInt();
        replyOut.nSession = values.ReadInt();
    } catch (const CCancelableSocketBufferException& e) {
        replyOut.strError = "The login reply is malformed. " + e.GetErrorMessage();
        return SB_SOCKET_ERROR;
    }
    return SB_OK;
}

std::string Encipher(const CBlowfish& cipher, const uint8_t* pBytes, std::size_t nLength) {
    // The output is PaddedLength(nLength) bytes, zero-filled before the copy, so every byte past
    // the input is zero; the enciphering happens in place.
    std::string strOut(CBlowfish::PaddedLength(nLength), '\0');
    std::copy(pBytes, pBytes + nLength, strOut.begin());
    auto* pData = reinterpret_cast<uint8_t*>(strOut.data());
    cipher.Encrypt(pData, pData, nLength);
    return strOut;
}

}  // namespace

int32_t LoginWithPassword(CClientConnection& connection, const std::string& strAlias,
                          const std::string& strUser, const std::string& strPassword, SLoginReply& replyOut) {
    using Row = SRequestRow<ECommand::Login>;
    const CWireRequest request = MakeRequest<ECommand::Login>({{Row::Alias, WireString(strAlias)},
                                                               {Row::User, WireString(strUser)},
                                                               {Row::Password, WireString(strPassword)}});
    return CallLogin(connection, request, replyOut);
}

CWireRequest UserKeyLoginRequest(const std::string& strAlias, const std::string& strUser,
                                 const std::string& strKeyServerName, const ChannelKey& key,
                                 const std::string& strPassword) {
    // One cipher, built from the key, serves both ciphered fields.
    const CBlowfish cipher(key.data(), key.size());
    using Row = SRequestRow<ECommand::UserKeyLogin>;
    // PasswordLength carries the unpadded length because the ciphered password is padded to whole
    // blocks.
    return MakeRequest<ECommand::UserKeyLogin>({
        {Row::Alias, WireString(strAlias)},
        {Row::User, WireString(strUser)},
        {Row::KeyServer, WireString(strKeyServerName)},
        {Row::KeyMode, WireInt(kKeyModeCheckUserKey)},
        {Row::PasswordLength, WireInt(static_cast<int32_t>(strPassword.size()))},
        {Row::CipheredPassword,
         WireRaw(Encipher(cipher, reinterpret_cast<const uint8_t*>(strPassword.data()), strPassword.size()))},
        {Row::Proof, WireRaw(Encipher(cipher, key.data(), key.size()))},
    });
}

int32_t LoginWithUserKey(CClientConnection& connection, const std::string& strAlias,
                         const std::string& strUser, const std::string& strKeyServerName,
                         const ChannelKey& key, const std::string& strPassword, SLoginReply& replyOut) {
    const int32_t nResult = CallLogin(
        connection, UserKeyLoginRequest(strAlias, strUser, strKeyServerName, key, strPassword), replyOut);
    // On a broken exchange or a refusal the keys stay as they were. Only secure buffers take the
    // new key; on other ports both casts yield null and nothing changes.
    if (nResult != SB_OK || replyOut.reply.nCode != 0) {
        return nResult;
    }
    // The server switched to the user key once its reply was out.
    if (auto* pSend = dynamic_cast<CSecureSocketSendBuffer*>(&connection.SendBuffer())) {
        pSend->SetKey(key);
    }
    if (auto* pRecv = dynamic_cast<CSecureSocketRecvBuffer*>(&connection.RecvBuffer())) {
        pRecv->SetKey(key);
    }
    return SB_OK;
}

int32_t ChangePassword(CClientConnection& connection, const std::string& strNewPassword, SReply& replyOut) {
    using Row = SRequestRow<ECommand::ChangePassword>;
    return connection.Call(
        MakeRequest<ECommand::ChangePassword>({{Row::NewPassword, WireString(strNewPassword)}}), replyOut);
}

}  // namespace tlvv::client
