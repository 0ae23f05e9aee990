/*
 * Checks the key of a login with a user key and recovers its password. CheckUserKey looks up the
 * key for the user and server name, refuses an expired key or a proof that does not match, and
 * hands back the proven key. DecipherPassword then deciphers the padded password under that key,
 * so it must run after a zero result.
 */
#include "service/login/UserKeyCheck.h"

#include <algorithm>

#include "common/Blowfish.h"
#include "config/ConfigStore.h"
#include "service/net/SecureChannel.h"

namespace tlvv {

int32_t CheckUserKey(ConfigStore& config, const std::string& strUser, const std::string& strServer,
                     const std::string& strProof, ChannelKey& keyOut, std::string& strTextOut) {
    UserKeyEntry entry;
    std::string strIgnored;
    // The lookup's own error text is dropped; the client always gets the fixed no-key text.
    if (!config.GetUserKey(strUser, strServer, entry, strIgnored)) {
        strTextOut = kNoUserKeyText;
        return kReplyNoUserKey;
    }
    // A key without a readable expiry date holds 0, long past: it has expired.
    if (entry.nNeverExpires == 0 && entry.dateExpire.dValue < platform::Now()) {
        strTextOut = kUserKeyExpiredText;
        return kReplyUserKeyExpired;
    }
    ChannelKey storedKey{};
    std::copy(entry.key.begin(), entry.key.end(), storedKey.begin());
    ChannelKey deciphered{};
    // A proof that is not exactly 16 bytes is refused as a mismatch without being deciphered.
    if (strProof.size() != kUserKeyProofSize ||
        !CheckUserKeyProof(storedKey, reinterpret_cast<const uint8_t*>(strProof.data()), deciphered)) {
        strTextOut = kUserKeyMismatchText;
        return kReplyUserKeyMismatch;
    }
    // keyOut is written only on success, so a refusal leaves the caller's key as it was.
    keyOut = deciphered;
    strTextOut.clear();
    return 0;
}

std::string DecipherPassword(const ChannelKey& key, const std::string& strCiphered, int32_t nLength) {
    // The kept length is clamped between zero and the ciphered size: nLength 5 with 8 ciphered
    // bytes keeps 5, and nLength -3 keeps nothing.
    const std::size_t nKeep =
        std::min<std::size_t>(nLength > 0 ? static_cast<std::size_t>(nLength) : 0, strCiphered.size());
    std::string strPlain(strCiphered);
    const CBlowfish cipher(key.data(), key.size());
    // The whole padded buffer is deciphered in place, and only then trimmed to nKeep.
    cipher.Decrypt(reinterpret_cast<const uint8_t*>(strPlain.data()),
                   reinterpret_cast<uint8_t*>(strPlain.data()), strPlain.size());
    strPlain.resize(nKeep);
    return strPlain;
}

}  // namespace tlvv
