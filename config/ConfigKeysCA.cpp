// ConfigStore: Blowfish user keys and the SSL root CA entry.
#include <cerrno>
#include <fstream>

#include "config/ConfigStore.h"
#include "platform/FileSystem.h"
#include "platform/SystemError.h"
#include "platform/TextTrim.h"

namespace tlvv {

namespace {

// One text shared by change, delete and get, so all three refusals read alike.
constexpr char kNoKeyText[] = "The blowfish user key doesn't exist!";
// The certificate file begins with the CA's identifier, a UUID in text form.
constexpr std::size_t kCAIdentifierLength = 36;

// Makes a file writable and deletes it; a file that is not there is fine.
bool DeleteIfPresent(const std::string& strPath, int& nError) {
    // An empty path or a missing file counts as already deleted.
    if (strPath.empty() || !platform::PathExists(strPath)) {
        return true;
    }
    // The attribute change is not checked; only the delete's own failure is reported.
    platform::SetFileAttributes(strPath, platform::kAttrNormal);
    if (!platform::DeleteFile(strPath)) {
        // errno is read right after the failed delete, before any other call can change it.
        nError = errno;
        return false;
    }
    return true;
}

}  // namespace

std::vector<UserKeyEntry> ConfigStore::GetUserKeys() const {
    CGuard guard(*this);
    return m_vecUserKeys;
}

bool ConfigStore::AddUserKey(const UserKeyEntry& entry, std::string& strError) {
    CGuard guard(*this);
    // The check ignores letter case, so "ALICE"/"SRV" clashes with alice/srv.
    if (FindUserKey(entry.strUserName, entry.strServerName) != nullptr) {
        return Fail(strError, "The blowfish user key \"" + entry.strUserName + "-" + entry.strServerName +
                                  "\" exists already.");
    }
    m_vecUserKeys.push_back(entry);
    return true;
}

bool ConfigStore::ChangeUserKey(const UserKeyEntry& entry, std::string& strError) {
    CGuard guard(*this);
    UserKeyEntry* pEntry = FindUserKey(entry.strUserName, entry.strServerName);
    if (pEntry == nullptr) {
        return Fail(strError, kNoKeyText);
    }
    *pEntry = entry;
    return true;
}

bool ConfigStore::DeleteUserKey(const std::string& strUser, const std::string& strServer,
                                std::string& strError) {
    CGuard guard(*this);
    UserKeyEntry* pEntry = FindUserKey(strUser, strServer);
    if (pEntry == nullptr) {
        return Fail(strError, kNoKeyText);
    }
    // Turns the found pointer into an index into m_vecUserKeys. This relies on FindUserKey
    // pointing into that vector's storage.
    m_vecUserKeys.erase(m_vecUserKeys.begin() + (pEntry - m_vecUserKeys.data()));
    return true;
}

bool ConfigStore::GetUserKey(const std::string& strUser, const std::string& strServer, UserKeyEntry& entryOut,
                             std::string& strError) {
    CGuard guard(*this);
    const UserKeyEntry* pEntry = FindUserKey(strUser, strServer);
    if (pEntry == nullptr) {
        return Fail(strError, kNoKeyText);
    }
    entryOut = *pEntry;
    return true;
}

void ConfigStore::AddRootCA(const RootCAEntry& entry) {
    CGuard guard(*this);
    // GetRootCA and DeleteRootCA use only the front entry. The cached identifier is dropped so the
    // next GetRootCA reads the file again.
    m_vecRootCAs.push_back(entry);
    m_strCAIdentifier.clear();
    m_bCAIdentifierKnown = false;
}

bool ConfigStore::GetRootCA(RootCAEntry& entryOut, std::string* pIdentifier, std::string& strError) {
    CGuard guard(*this);
    // entryOut is filled before the identifier is read, so it holds the entry even when that read
    // fails.
    entryOut = m_vecRootCAs.empty() ? RootCAEntry{} : m_vecRootCAs.front();
    if (pIdentifier == nullptr) {
        return true;
    }
    pIdentifier->clear();
    if (m_vecRootCAs.empty()) {
        return true;
    }
    // The identifier is read once and cached until AddRootCA, DeleteRootCA or ClearModel resets
    // it.
    if (!m_bCAIdentifierKnown) {
        std::ifstream file(entryOut.strCertPath, std::ios::binary);
        std::string strIdentifier(kCAIdentifierLength, '\0');
        file.read(strIdentifier.data(), static_cast<std::streamsize>(strIdentifier.size()));
        // An unopenable file, or one shorter than 36 bytes, is refused.
        if (!file || file.gcount() != static_cast<std::streamsize>(kCAIdentifierLength)) {
            return Fail(strError, "Unknow certificate file.");
        }
        m_strCAIdentifier = std::move(strIdentifier);
        m_bCAIdentifierKnown = true;
    }
    *pIdentifier = m_strCAIdentifier;
    return true;
}

bool ConfigStore::DeleteRootCA(std::string& strError) {
    CGuard guard(*this);
    if (m_vecRootCAs.empty()) {
        return true;
    }
    const RootCAEntry entry = m_vecRootCAs.front();
    // The model is cleared before the files are deleted, so the CA is gone from the model even
    // when a delete fails.
    m_vecRootCAs.clear();
    m_strCAIdentifier.clear();
    m_bCAIdentifierKnown = false;
    int nError = 0;
    const bool bCertGone = DeleteIfPresent(entry.strCertPath, nError);
    // Both deletes are tried even when the first fails, and nError holds the errno of the last one
    // that failed.
    const bool bKeyGone = DeleteIfPresent(entry.strKeyPath, nError);
    if (!bCertGone || !bKeyGone) {
        std::string strReason = platform::SystemMessage(nError);
        // The line end is trimmed so the reason can close the one-line message.
        platform::TrimLineEnd(strReason);
        return Fail(strError, "Unable to delete the root CA files \"" + entry.strCertPath + "\" and \"" +
                                  entry.strKeyPath + "\": " + strReason);
    }
    return true;
}

}  // namespace tlvv
