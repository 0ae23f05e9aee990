#include "config/StoredSecrets.h"

#include <algorithm>

#include "common/Blowfish.h"
#include "common/HexText.h"

namespace tlvv {
namespace {

constexpr std::string_view kHistoryMarker = "!MD5TLVMD5!";
constexpr std::size_t kDigestLength = 32;

// One key schedule for the process: it costs more than deciphering a whole
// configuration's keys, and the cipher's block operations are const.
const CBlowfish& KiwiCipher() {
    static const uint8_t kKiwi[] = {'k', 'i', 'w', 'i'};
    static const CBlowfish cipher(kKiwi, sizeof(kKiwi));
    return cipher;
}

bool IsUpperHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string DigestText(std::string_view strText) {
    return Md5DigestText(strText);
}

std::string CDigestText::Finish() {
    const Md5Digest arrDigest = m_md5.Finish();
    return HexText(arrDigest.data(), arrDigest.size());
}

std::string HistoryDigest(std::string_view strPassword) {
    CDigestText digest;
    digest.Add(strPassword);
    digest.Add(kHistoryMarker);
    return digest.Finish();
}

bool ManagerPasswordMatches(std::string_view strHeldDigest, std::string_view strPassword) {
    if (strHeldDigest.size() < kDigestLength) {
        return false;
    }
    return DigestText(strPassword) == strHeldDigest.substr(0, kDigestLength);
}

std::string EncipherUserKey(const UserKey& key) {
    UserKey arrCipher{};
    KiwiCipher().Encrypt(key.data(), arrCipher.data(), key.size());
    return HexText(arrCipher.data(), arrCipher.size());
}

bool DecipherUserKey(std::string_view strText, UserKey& keyOut) {
    UserKey arrCipher{};
    if (!strText.empty()) {
        // Writers only ever produce 32 upper-case digits; anything else is not
        // a key we wrote, and guessing at it would hand out a wrong key.
        if (strText.size() < 2 * arrCipher.size() ||
            !std::all_of(strText.begin(), strText.end(), IsUpperHexDigit)) {
            return false;
        }
        if (!ParseHexText(strText, arrCipher.data(), arrCipher.size())) {
            return false;
        }
    }
    KiwiCipher().Decrypt(arrCipher.data(), keyOut.data(), arrCipher.size());
    return true;
}

}  // namespace tlvv
