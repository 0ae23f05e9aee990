// ConfigStore: the password policy of a database as the server applies it
// (new-password check, recording a change, the check at login), and the
// manager's own password.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "config/ConfigFileFormat.h"
#include "config/ConfigStore.h"
#include "config/StoredSecrets.h"

namespace tlvv {

namespace cf = configfile;

namespace {

// The complexity text is returned alone by CheckNewPassword; CheckLoginPolicy appends
// kMustChangeNow to it after a space.
constexpr std::string_view kComplexityText = "Your password must contain capitals, numbers or punctuation!";
constexpr std::string_view kMustChangeNow = "You must change it now!";
constexpr std::string_view kExpiredText = "Your password has been expired, you must change it now!";

std::string MinLengthText(int nMinLength) {
    return "Your password must be at least " + std::to_string(nMinLength) + " characters!";
}

std::string NoAccessText(const std::string& strUser, const std::string& strAlias) {
    return "User \"" + strUser + "\" cann't access database \"" + strAlias + "\".";
}

// Compares the byte count of the password. A minimum of 0 or less never refuses; for example,
// "Ab1!" has 4 bytes, which is under 8, so it is refused.
bool ShorterThan(const std::string& strPassword, int nMinLength) {
    return nMinLength > 0 && strPassword.size() < static_cast<std::size_t>(nMinLength);
}

}  // namespace

// Counts which of four classes occur: ASCII lower case, ASCII upper case, digits, and the listed
// punctuation. At least 3 are needed, so "aB!" passes with 3 and "abcdEFGH" fails with 2. Any
// other byte counts toward no class.
bool PasswordMeetsComplexity(const std::string& strPassword) {
    static constexpr std::string_view kPunctuation = "~`!@#$%^&*()-_+=|\\{[]}:;'\"?/<,>.";
    bool bLower = false;
    bool bUpper = false;
    bool bDigit = false;
    bool bPunctuation = false;
    for (const char c : strPassword) {
        bLower = bLower || (c >= 'a' && c <= 'z');
        bUpper = bUpper || (c >= 'A' && c <= 'Z');
        bDigit = bDigit || (c >= '0' && c <= '9');
        bPunctuation = bPunctuation || kPunctuation.find(c) != std::string_view::npos;
    }
    return int{bLower} + int{bUpper} + int{bDigit} + int{bPunctuation} >= 3;
}

// The checks run in a fixed order: database exists, user is a member, security on, file locked,
// data refreshed from the file, complexity, length, history. Only the first failure is reported.
// Fail puts the text in strError and also keeps it as the store's last error.
bool ConfigStore::CheckNewPassword(const std::string& strAlias, const std::string& strUser,
                                   const std::string& strPassword, std::string& strError) {
    CGuard guard(*this);
    DatabaseEntry* pDatabase = FindDatabase(strAlias);
    if (pDatabase == nullptr) {
        return Fail(strError, "The database " + strAlias + " doesn't exist!");
    }
    DatabaseUserEntry* pEntry = FindDatabaseUser(*pDatabase, strUser);
    if (pEntry == nullptr) {
        // The reason stays with the store; the refusal itself has no text.
        Fail(strError, NoAccessText(strUser, strAlias));
        strError.clear();
        return false;
    }
    const PasswordPolicy& policy = pDatabase->policy;
    // With security off, any password is accepted and the file is never touched.
    if (policy.nEnableSecurity == 0) {
        return true;
    }
    if (!guard.FileLocked()) {
        return FailNoFileLock(guard, strError);
    }
    // The history is reread from the file, so digests that another writer added after the load
    // still cause a refusal.
    if (!RefreshPasswordData(*pDatabase, *pEntry, strError)) {
        return false;
    }
    if (policy.nPasswordComplexity != 0 && !PasswordMeetsComplexity(strPassword)) {
        return Fail(strError, std::string(kComplexityText));
    }
    if (ShorterThan(strPassword, policy.nPasswordMinLength)) {
        return Fail(strError, MinLengthText(policy.nPasswordMinLength));
    }
    // The digests differ with the password's letter case; their hexadecimal
    // spelling does not matter.
    const std::string strDigest = HistoryDigest(strPassword);
    if (std::any_of(pEntry->vecHistory.begin(), pEntry->vecHistory.end(),
                    [&](const std::string& strOld) { return NamesEqual(strOld, strDigest); })) {
        // The message names the configured history count, not the number of digests actually held.
        return Fail(strError, "Your password cannot repeat any of your previous " +
                                  std::to_string(policy.nPasswordHistoryCount) + " passwords!");
    }
    return true;
}

bool ConfigStore::RecordPasswordChange(const std::string& strAlias, const std::string& strUser,
                                       const std::string& strPassword, std::string& strError) {
    CGuard guard(*this);
    DatabaseEntry* pDatabase = FindDatabase(strAlias);
    // An unknown database and a user who is not a member get the same no-access text here, unlike
    // in CheckNewPassword.
    DatabaseUserEntry* pEntry = pDatabase != nullptr ? FindDatabaseUser(*pDatabase, strUser) : nullptr;
    if (pEntry == nullptr) {
        return Fail(strError, NoAccessText(strUser, strAlias));
    }
    const PasswordPolicy& policy = pDatabase->policy;
    if (policy.nEnableSecurity == 0) {
        return true;
    }
    if (!guard.FileLocked()) {
        return FailNoFileLock(guard, strError);
    }
    // Start from what the file holds now: another process may have recorded
    // a change since this store was loaded.
    if (!RefreshPasswordData(*pDatabase, *pEntry, strError)) {
        return false;
    }
    pEntry->vecHistory.push_back(HistoryDigest(strPassword));
    // A negative history count is treated as 0. When the count is 3 and a fourth digest is pushed,
    // the oldest one is erased and the newest 3 remain; with a count of 0, the new digest is
    // erased too.
    const std::size_t nKeep = static_cast<std::size_t>(std::max<int>(0, policy.nPasswordHistoryCount));
    if (pEntry->vecHistory.size() > nKeep) {
        pEntry->vecHistory.erase(pEntry->vecHistory.begin(), pEntry->vecHistory.end() - nKeep);
    }
    // The moment of the change is stored as the user's first-login date, and the login check
    // measures expiry from that date.
    pEntry->dateFirstLogin = ConfigDate::Of(platform::Now());

    // The section and key use the names as the file spells them, falling back to the model's
    // spelling when these helpers return empty.
    std::string strSection = FileAlias(pDatabase->strAlias);
    std::string strName = FileUserName(pEntry->strUserName);
    strSection = strSection.empty() ? pDatabase->strAlias : strSection;
    strName = strName.empty() ? pEntry->strUserName : strName;
    std::vector<std::pair<std::string, std::string>> vecKeys;
    vecKeys.emplace_back(cf::NameKey(strName, "_FirstLogin"), cf::DateText(pEntry->dateFirstLogin));
    const std::string strHistoryKey = strName + "_PasswordHistory";
    // Each remaining digest is written under index 0 to n-1, oldest first, together with the
    // first-login date in a single WriteKeys call.
    for (std::size_t n = 0; n < pEntry->vecHistory.size(); ++n) {
        vecKeys.emplace_back(cf::IndexKey(strHistoryKey.c_str(), static_cast<int32_t>(n)),
                             pEntry->vecHistory[n]);
    }
    return WriteKeys(strSection, vecKeys, strError);
}

// Returns one of the kLoginPolicy codes, or the whole number of days the password has left. Any
// refusal text goes to strMessage, which is cleared first.
int ConfigStore::CheckLoginPolicy(const std::string& strAlias, const std::string& strUser,
                                  const std::string& strPassword, std::string& strMessage) {
    CGuard guard(*this);
    strMessage.clear();
    // An empty alias or user gets the no-database code with no message and no lookup.
    if (strAlias.empty() || strUser.empty()) {
        return kLoginPolicyNoDatabase;
    }
    DatabaseEntry* pDatabase = FindDatabase(strAlias);
    if (pDatabase == nullptr) {
        Fail(strMessage, "The database " + strAlias + " doesn't exist!");
        return kLoginPolicyNoDatabase;
    }
    DatabaseUserEntry* pEntry = FindDatabaseUser(*pDatabase, strUser);
    if (pEntry == nullptr) {
        Fail(strMessage, NoAccessText(strUser, strAlias));
        return kLoginPolicyNoAccess;
    }
    const PasswordPolicy& policy = pDatabase->policy;
    if (policy.nEnableSecurity == 0) {
        return kLoginPolicyNoExpiry;
    }
    // The date may have been set by another session since the load; when the
    // file cannot be read, the model's date is the best there is.
    if (guard.FileLocked()) {
        std::string strIgnored;
        // A failed refresh is ignored, and the model's data is used instead.
        RefreshPasswordData(*pDatabase, *pEntry, strIgnored);
    }
    const platform::AutomationDate dNow = platform::Now();
    const bool bFirstLogin = pEntry->dateFirstLogin.IsUnset();
    const platform::AutomationDate dSet = bFirstLogin ? dNow : pEntry->dateFirstLogin.dValue;

    // Weakness is checked before expiry, so a too-simple or too-short password must change even
    // under a policy that never expires.
    if (policy.nPasswordComplexity != 0 && !PasswordMeetsComplexity(strPassword)) {
        strMessage = std::string(kComplexityText) + " " + std::string(kMustChangeNow);
        return kLoginPolicyMustChange;
    }
    if (ShorterThan(strPassword, policy.nPasswordMinLength)) {
        strMessage = MinLengthText(policy.nPasswordMinLength) + " " + std::string(kMustChangeNow);
        return kLoginPolicyMustChange;
    }
    if (policy.nPasswordMaxDay == -1) {
        return kLoginPolicyNoExpiry;
    }
    // A password with no recorded date, under a policy that expires, must change; this gets the
    // must-change code, not the expired one.
    if (bFirstLogin) {
        strMessage = kExpiredText;
        return kLoginPolicyMustChange;
    }
    const double dElapsedDays = dNow - dSet;
    // The comparison is strict, so a password exactly nPasswordMaxDay days old is not expired and
    // yields 0 days left.
    if (dElapsedDays > policy.nPasswordMaxDay) {
        strMessage = kExpiredText;
        return kLoginPolicyExpired;
    }
    // Whole days of the remaining span, rounded to the nearest half second first.
    constexpr double kHalfSecond = 1.0 / (2.0 * 24.0 * 60.0 * 60.0);
    const double dLeft = policy.nPasswordMaxDay - dElapsedDays;
    // Example: a maximum of 30 days and a date set 10 days minus one hour ago give 0.0417 elapsed
    // off 10, so dLeft is 20.0417 and the result is 20. The half-second bump stops a value a hair
    // under a whole day from truncating one day lower.
    return static_cast<int>(std::trunc(dLeft + (dLeft < 0 ? -kHalfSecond : kHalfSecond)));
}

bool ConfigStore::ChangeManagerPassword(const std::string& strOld, const std::string& strNew,
                                        std::string& strError) {
    CGuard guard(*this);
    // An empty digest (a model never saved) is no password at all: the empty
    // password becomes the manager's only once a save has written its digest.
    if (!ManagerPasswordMatches(m_strManagerDigest, strOld)) {
        return Fail(strError, "The input old password is invalid!");
    }
    // Only the in-memory digest changes here; nothing is written to the file.
    m_strManagerDigest = DigestText(strNew);
    return true;
}

}  // namespace tlvv
