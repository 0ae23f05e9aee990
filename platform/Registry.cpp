/*
 * Keeps a tree of keys with named string values in one profile file, one section per key path, and
 * creating or setting a key also creates every parent section. Each public call normalises the key
 * path and maps the value name to an entry name. Writers pass an edit to EditHive, which takes the
 * machine-wide named mutex, loads the file, applies the edit and saves only when the edit reports
 * a change. Readers load under the same mutex through ReadHive. Case-blind matching of key paths
 * for deletion and subkey listing goes through Folded and IsAtOrBelow.
 */
#include "platform/Registry.h"

#include <cerrno>
#include <string_view>

#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace tlvv::platform {
namespace {

// Each key is one section of a profile document: the section name is the
// key path, each value one entry. The default value is stored under "@",
// which no real value name can take because names starting with '@' are
// refused.
constexpr const char* kDefaultValueEntry = "@";
constexpr const char* kHiveMutexName = "tlvv-platform-registry";

std::string HivePath() { return JoinPath(PlatformRoot(), "registry.ini"); }

// Lowers ASCII letters only; every other byte passes through unchanged, so letter case is ignored
// for ASCII alone.
std::string Folded(std::string_view strText) {
    std::string strOut(strText);
    for (char& c : strOut) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return strOut;
}

// "A\\B\\" -> "A\\B"; false for an empty path or an empty segment.
bool NormaliseKey(const std::string& strKey, std::string& strOut) {
    strOut = strKey;
    while (!strOut.empty() && strOut.back() == '\\') {
        strOut.pop_back();
    }
    // A leading separator or two adjacent ones would leave an empty segment, so "\HKCR" and
    // "HKCR\\X" are refused, while "HKCR\X\\" was trimmed to "HKCR\X" above. strOut keeps the
    // trimmed text even when false is returned.
    if (strOut.empty() || strOut.front() == '\\' || strOut.find("\\\\") != std::string::npos) {
        return false;
    }
    return true;
}

// The empty name maps to the default entry, and names beginning with '@' are refused, so no caller
// can reach the default entry by name or touch the "@@key" marker.
bool ValueEntryName(const std::string& strName, std::string& strEntry) {
    if (strName.empty()) {
        strEntry = kDefaultValueEntry;
        return true;
    }
    if (strName.front() == '@') {
        return false;
    }
    strEntry = strName;
    return true;
}

// The separator check keeps keys that only share a prefix apart: "HKCR\A\B\C" is below "hkcr\a\b",
// but "HKCR\AB" is not below "HKCR\A".
bool IsAtOrBelow(const std::string& strSection, const std::string& strKey) {
    const std::string strA = Folded(strSection);
    const std::string strB = Folded(strKey);
    return strA == strB || (strA.size() > strB.size() && strA.compare(0, strB.size(), strB) == 0 &&
                            strA[strB.size()] == '\\');
}

// Runs one read-modify-write of the hive under the machine-wide mutex.
template <typename FEdit>
bool EditHive(FEdit fnEdit) {
    CNamedMutex mutex(kHiveMutexName);
    CNamedMutexLock lock(mutex);
    if (!lock.Held()) {
        return false;
    }
    CProfileDocument doc;
    if (!CProfileDocument::LoadFile(HivePath(), doc)) {
        return false;
    }
    bool bChanged = false;
    if (!fnEdit(doc, bChanged)) {
        return false;
    }
    // An edit that changed nothing skips the save, so rewriting an identical value or deleting an
    // absent one leaves the file untouched. A failed edit returns false before any save.
    return !bChanged || doc.SaveFile(HivePath());
}

bool ReadHive(CProfileDocument& doc) {
    CNamedMutex mutex(kHiveMutexName);
    CNamedMutexLock lock(mutex);
    return lock.Held() && CProfileDocument::LoadFile(HivePath(), doc);
}

// Sections for a key and each of its parents, so that every key on the path exists.
void EnsureKeyPath(CProfileDocument& doc, const std::string& strKey, bool& bChanged) {
    // The loop takes each separator in turn, so for "A\B\C" the prefixes are "A", "A\B" and then
    // the whole path once find returns npos. That last case returns before ++nPos could wrap.
    for (size_t nPos = 0;; ++nPos) {
        nPos = strKey.find('\\', nPos);
        const std::string strPrefix = strKey.substr(0, nPos);
        if (!doc.HasSection(strPrefix)) {
            // A section with no entries does not survive a rewrite, so every
            // key carries a marker entry of its own.
            doc.Set(strPrefix, "@@key", "1");
            bChanged = true;
        }
        if (nPos == std::string::npos) {
            return;
        }
    }
}

}  // namespace

bool RegistryCreateKey(const std::string& strKey) {
    std::string strNorm;
    if (!NormaliseKey(strKey, strNorm)) {
        errno = EINVAL;
        return false;
    }
    return EditHive([&](CProfileDocument& doc, bool& bChanged) {
        EnsureKeyPath(doc, strNorm, bChanged);
        return true;
    });
}

bool RegistryKeyExists(const std::string& strKey) {
    std::string strNorm;
    CProfileDocument doc;
    return NormaliseKey(strKey, strNorm) && ReadHive(doc) && doc.HasSection(strNorm);
}

bool RegistrySetValue(const std::string& strKey, const std::string& strName, const std::string& strValue) {
    std::string strNorm;
    std::string strEntry;
    if (!NormaliseKey(strKey, strNorm) || !ValueEntryName(strName, strEntry)) {
        errno = EINVAL;
        return false;
    }
    return EditHive([&](CProfileDocument& doc, bool& bChanged) {
        EnsureKeyPath(doc, strNorm, bChanged);
        // An absent entry compares unequal to any value and is written. An identical value leaves
        // bChanged as EnsureKeyPath set it.
        if (doc.Find(strNorm, strEntry) != strValue) {
            if (!doc.Set(strNorm, strEntry, strValue)) {
                return false;
            }
            bChanged = true;
        }
        return true;
    });
}

std::optional<std::string> RegistryGetValue(const std::string& strKey, const std::string& strName) {
    std::string strNorm;
    std::string strEntry;
    CProfileDocument doc;
    if (!NormaliseKey(strKey, strNorm) || !ValueEntryName(strName, strEntry) || !ReadHive(doc)) {
        return std::nullopt;
    }
    return doc.Find(strNorm, strEntry);
}

std::map<std::string, std::string> RegistryGetValues(const std::string& strKey) {
    std::map<std::string, std::string> mapValues;
    std::string strNorm;
    CProfileDocument doc;
    if (!NormaliseKey(strKey, strNorm) || !ReadHive(doc)) {
        return mapValues;
    }
    for (const std::string& strEntry : doc.KeyNames(strNorm)) {
        // The marker written by EnsureKeyPath is not a value, so it is hidden, and the default
        // entry is reported under the empty name that callers pass.
        if (strEntry == "@@key") {
            continue;
        }
        const std::string strName = strEntry == kDefaultValueEntry ? std::string() : strEntry;
        mapValues[strName] = doc.Get(strNorm, strEntry, "");
    }
    return mapValues;
}

bool RegistryDeleteValue(const std::string& strKey, const std::string& strName) {
    std::string strNorm;
    std::string strEntry;
    if (!NormaliseKey(strKey, strNorm) || !ValueEntryName(strName, strEntry)) {
        errno = EINVAL;
        return false;
    }
    return EditHive([&](CProfileDocument& doc, bool& bChanged) {
        if (doc.Find(strNorm, strEntry)) {
            doc.RemoveKey(strNorm, strEntry);
            bChanged = true;
        }
        return true;
    });
}

bool RegistryDeleteKey(const std::string& strKey) {
    std::string strNorm;
    if (!NormaliseKey(strKey, strNorm)) {
        errno = EINVAL;
        return false;
    }
    return EditHive([&](CProfileDocument& doc, bool& bChanged) {
        // Every section equal to the key or below it, in any letter case, is removed. A sibling
        // such as "HKCR\A\B2" survives deleting "HKCR\A\B".
        for (const std::string& strSection : doc.SectionNames()) {
            if (IsAtOrBelow(strSection, strNorm)) {
                doc.RemoveSection(strSection);
                bChanged = true;
            }
        }
        return true;
    });
}

std::vector<std::string> RegistrySubKeys(const std::string& strKey) {
    std::vector<std::string> vecNames;
    std::string strNorm;
    CProfileDocument doc;
    if (!NormaliseKey(strKey, strNorm) || !ReadHive(doc)) {
        return vecNames;
    }
    for (const std::string& strSection : doc.SectionNames()) {
        // The length test drops the key's own section, and the remainder after the key and its
        // separator is a direct child only if it has no further separator. With sections
        // "HKCR\A\B", "HKCR\A\B\C" and "HKCR\A\B2", listing "hkcr\a" yields "B" and "B2", in the
        // case stored in the section names.
        if (strSection.size() > strNorm.size() + 1 && IsAtOrBelow(strSection, strNorm)) {
            const std::string strRest = strSection.substr(strNorm.size() + 1);
            if (strRest.find('\\') == std::string::npos) {
                vecNames.push_back(strRest);
            }
        }
    }
    return vecNames;
}

}  // namespace tlvv::platform
