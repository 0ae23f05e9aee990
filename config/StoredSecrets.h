// The stored forms of the configuration's protected values: password
// digests and enciphered user keys. Both programs read files that either of
// them wrote, so these forms never change.
//
// All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "common/Md5.h"
#include "config/ConfigRecords.h"

namespace tlvv {

// 32 upper-case hexadecimal digits of the MD5 of the bytes of strText.
std::string DigestText(std::string_view strText);

// Streaming form of DigestText.
class CDigestText {
public:
    void Add(std::string_view strBytes) { m_md5.Update(strBytes.data(), strBytes.size()); }
    // The digest text of everything added; the builder starts afresh after.
    std::string Finish();

private:
    CMd5 m_md5;
};

// Digest of a password as kept in a user's password history: the password
// followed directly by the marker "!MD5TLVMD5!".
std::string HistoryDigest(std::string_view strPassword);

// Whether a typed password is the manager's: the 32 characters of its digest
// against the first 32 characters of the held digest, case counting. A held
// text shorter than 32 characters never matches.
bool ManagerPasswordMatches(std::string_view strHeldDigest, std::string_view strPassword);

// Text form of a user key: Blowfish under the fixed key "kiwi", two ECB
// blocks, 32 upper-case hexadecimal digits.
std::string EncipherUserKey(const UserKey& key);

// Reverses EncipherUserKey. An empty text stands for 16 zero cipher bytes.
// Any other text must begin with 32 digits "0"-"9" / "A"-"F"; a shorter text
// or another character is refused (false, keyOut untouched).
bool DecipherUserKey(std::string_view strText, UserKey& keyOut);

}  // namespace tlvv
