/*
 * Reads, edits and writes initialisation-file text, keeping every line it does not understand so
 * that a rewrite changes only what was asked. Parse splits the text into sections of raw lines.
 * Each section maps case-folded keys to the index of their first line, and the document maps
 * folded section names to the index of the first section with that header. A read goes through
 * FindSection and the key map, then ReadValue trims, unquotes and cuts the text after '='. Set
 * adds map entries in place, while the removals rebuild the maps. The free functions load the file
 * afresh, apply one change, and write it back atomically only when the serialized text differs.
 */
#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/UniqueFd.h"

namespace tlvv::platform {
namespace {

// Trimming takes vertical tab and form feed as blanks, as well as space, tab and line ends.
constexpr const char* kBlanks = " \t\r\v\f\n";

// Section and key names compare like ANSI text without regard to case; only
// the ASCII letters fold, so no locale can change what matches.
std::string Folded(const std::string& strText) {
    std::string strFolded(strText);
    for (char& c : strFolded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return strFolded;
}

// Trims the range [nBegin, nEnd), with nEnd clamped to the size. For example "  a b \t" gives "a
// b". An empty or all-blank range gives an empty string.
std::string Trimmed(const std::string& strText, size_t nBegin = 0, size_t nEnd = std::string::npos) {
    nEnd = std::min(nEnd, strText.size());
    const size_t nFirst = strText.find_first_not_of(kBlanks, nBegin);
    if (nFirst == std::string::npos || nFirst >= nEnd) {
        return std::string();
    }
    // nFirst is a non-blank before nEnd, so nEnd - 1 is in range and nLast never falls below
    // nFirst.
    const size_t nLast = strText.find_last_not_of(kBlanks, nEnd - 1);
    return strText.substr(nFirst, nLast - nFirst + 1);
}

bool IsBlankLine(const std::string& strLine) {
    return strLine.find_first_not_of(kBlanks) == std::string::npos;
}

bool HasLineBreakOrNul(const std::string& strText) {
    // The explicit length 3 keeps the NUL in the search set; the literal alone would stop at it.
    return strText.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// A name passes when Parse would read "[name]" back as the same name: no ']' closes the header
// early, no line break splits it, and no blanks are trimmed away. An empty name passes and is
// written as "[]".
bool IsStorableSection(const std::string& strSection) {
    return !HasLineBreakOrNul(strSection) && strSection.find(']') == std::string::npos &&
           Trimmed(strSection) == strSection;
}

// The key must survive "key=value" being parsed again. Parse cuts the key at the first '=', takes
// a leading ';' as a comment and a leading '[' as a header attempt, trims it, and makes no key of
// an empty name.
bool IsStorableKey(const std::string& strKey) {
    return !strKey.empty() && !HasLineBreakOrNul(strKey) && strKey.find('=') == std::string::npos &&
           strKey.front() != ';' && strKey.front() != '[' && Trimmed(strKey) == strKey;
}

// What a read hands back from the text after '=': up to a NUL (the end of the
// text for a reader with a C string), trimmed, one pair of matching quotes
// taken off, cut as a 300-byte buffer would cut it.
std::string ReadValue(const std::string& strRaw, size_t nBegin) {
    // With no NUL, nNul is npos and Trimmed clamps it to the end of the line.
    const size_t nNul = strRaw.find('\0', nBegin);
    std::string strValue = Trimmed(strRaw, nBegin, nNul);
    // Quotes come off only after trimming and only when both ends match. A lone quote (size 1) and
    // "\"v'" are kept as they are.
    if (strValue.size() >= 2 && (strValue.front() == '"' || strValue.front() == '\'') &&
        strValue.back() == strValue.front()) {
        strValue = strValue.substr(1, strValue.size() - 2);
    }
    // The cut comes after unquoting, so a quoted 299-character value keeps all 299 characters.
    if (strValue.size() > kProfileReadMax) {
        strValue.resize(kProfileReadMax);
    }
    return strValue;
}


// Reads a whole profile file. A missing file, or a missing folder on its
// path, reads as empty text.
bool ReadProfileFile(const std::string& strPath, std::string& strText) {
    // Cleared first, so a missing file hands back empty text.
    strText.clear();
    // O_NONBLOCK: a FIFO planted at the path must not hang the reader.
    CUniqueFd fd(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsValid()) {
        // A path that is absent, or that runs through a missing folder, is empty text. Any other
        // open error fails with errno from open.
        return errno == ENOENT || errno == ENOTDIR;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        return false;
    }
    // Only regular files are read: a directory fails with EISDIR, and a FIFO or device fails with
    // EINVAL.
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // The size is checked before reserve, so a huge file never gets its memory reserved.
    if (static_cast<uint64_t>(st.st_size) > kProfileFileMax) {
        errno = EFBIG;
        return false;
    }
    strText.reserve(static_cast<size_t>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t nRead = ::read(fd.Get(), buffer, sizeof buffer);
        if (nRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (nRead == 0) {
            break;
        }
        // The file may grow while it is read; the cap holds regardless.
        if (strText.size() + static_cast<size_t>(nRead) > kProfileFileMax) {
            errno = EFBIG;
            return false;
        }
        strText.append(buffer, static_cast<size_t>(nRead));
    }
    // A file of exactly kProfileLinesMax newlines is refused, even though it is far below the byte
    // cap.
    if (static_cast<size_t>(std::count(strText.begin(), strText.end(), '\n')) >= kProfileLinesMax) {
        errno = EFBIG;
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// CProfileDocument

CProfileDocument CProfileDocument::Parse(const std::string& strText) {
    CProfileDocument doc;
    size_t nStart = 0;
    while (nStart < strText.size()) {
        size_t nEnd = strText.find('\n', nStart);
        // The next start is taken before the '\r' is dropped, so it still lands just past the
        // '\n'.
        const size_t nNext = nEnd == std::string::npos ? strText.size() : nEnd + 1;
        if (nEnd == std::string::npos) {
            nEnd = strText.size();
        }
        // Only a '\r' just before the line end is dropped; a '\r' elsewhere stays in the raw line.
        if (nEnd > nStart && strText[nEnd - 1] == '\r') {
            --nEnd;
        }
        SLine line;
        line.strRaw = strText.substr(nStart, nEnd - nStart);
        nStart = nNext;

        const size_t nFirst = line.strRaw.find_first_not_of(kBlanks);
        if (nFirst != std::string::npos && line.strRaw[nFirst] == '[') {
            const size_t nClose = line.strRaw.find(']', nFirst + 1);
            if (nClose != std::string::npos) {
                SSection section;
                // The name lies between '[' and the first ']', trimmed: "  [ S ]  ; note" gives
                // "S". Text after ']' stays only in strRaw.
                section.strName = Trimmed(line.strRaw, nFirst + 1, nClose);
                section.bHasHeader = true;
                section.vecLines.push_back(std::move(line));
                doc.m_vecSections.push_back(std::move(section));
                continue;
            }
            // "[" without "]" is no header; it is kept as an unknown line.
        } else if (nFirst != std::string::npos && line.strRaw[nFirst] != ';') {
            const size_t nEqual = line.strRaw.find('=', nFirst);
            if (nEqual != std::string::npos) {
                // The key is the trimmed text before the first '=': "  k \t=  v" gives "k". A line
                // like "=v" has an empty key and is no key line.
                line.strKey = Trimmed(line.strRaw, nFirst, nEqual);
                line.bIsKey = !line.strKey.empty();
            }
        }
        // Lines before any header go to a headerless section, which FindSection can never return.
        if (doc.m_vecSections.empty()) {
            doc.m_vecSections.emplace_back();  // text before the first header
        }
        doc.m_vecSections.back().vecLines.push_back(std::move(line));
    }
    // Indexing waits until every line is stored, so the stored indices are final.
    for (SSection& section : doc.m_vecSections) {
        IndexKeys(section);
    }
    doc.IndexSections();
    return doc;
}

bool CProfileDocument::LoadFile(const std::string& strPath, CProfileDocument& docOut) {
    std::string strText;
    if (!ReadProfileFile(strPath, strText)) {
        return false;
    }
    // docOut is assigned only on success and is left alone on failure.
    docOut = Parse(strText);
    return true;
}

void CProfileDocument::IndexKeys(SSection& section) {
    // Rebuilt from scratch. emplace never overwrites, so a repeated key keeps the index of its
    // first line.
    section.mapKeys.clear();
    for (size_t n = 0; n < section.vecLines.size(); ++n) {
        if (section.vecLines[n].bIsKey) {
            section.mapKeys.emplace(Folded(section.vecLines[n].strKey), n);  // the first one wins
        }
    }
}

void CProfileDocument::IndexSections() {
    m_mapSections.clear();
    for (size_t n = 0; n < m_vecSections.size(); ++n) {
        if (m_vecSections[n].bHasHeader) {
            m_mapSections.emplace(Folded(m_vecSections[n].strName), n);  // the first one wins
        }
    }
}

CProfileDocument::SSection* CProfileDocument::FindSection(const std::string& strSection) {
    const auto it = m_mapSections.find(Folded(strSection));
    // The pointer lasts only until m_vecSections next grows or shrinks.
    return it == m_mapSections.end() ? nullptr : &m_vecSections[it->second];
}

const CProfileDocument::SSection* CProfileDocument::FindSection(const std::string& strSection) const {
    const auto it = m_mapSections.find(Folded(strSection));
    return it == m_mapSections.end() ? nullptr : &m_vecSections[it->second];
}

std::optional<std::string> CProfileDocument::Find(const std::string& strSection,
                                                  const std::string& strKey) const {
    const SSection* pSection = FindSection(strSection);
    if (pSection == nullptr) {
        return std::nullopt;
    }
    const auto it = pSection->mapKeys.find(Folded(strKey));
    if (it == pSection->mapKeys.end()) {
        return std::nullopt;
    }
    const std::string& strRaw = pSection->vecLines[it->second].strRaw;
    // Keys hold no '=' and only blanks come before them, so the first '=' in the line is the one
    // Parse split on.
    return ReadValue(strRaw, strRaw.find('=') + 1);
}

std::string CProfileDocument::Get(const std::string& strSection, const std::string& strKey,
                                  const std::string& strDefault) const {
    std::optional<std::string> value = Find(strSection, strKey);
    if (value) {
        return std::move(*value);
    }
    // The default is cut like a stored value, so both kinds of result obey the same limit.
    return strDefault.substr(0, kProfileReadMax);
}

bool CProfileDocument::Set(const std::string& strSection, const std::string& strKey,
                           const std::string& strValue) {
    // Both names are checked before anything changes, so a refused Set leaves the document as it
    // was.
    if (!IsStorableSection(strSection) || !IsStorableKey(strKey)) {
        errno = EINVAL;
        return false;
    }
    std::string strLineValue(strValue);
    for (char& c : strLineValue) {
        if (c == '\r' || c == '\n' || c == '\0') {
            c = ' ';
        }
    }

    SSection* pSection = FindSection(strSection);
    if (pSection == nullptr) {
        // A new section goes at the end, set off by a blank line.
        if (!m_vecSections.empty()) {
            std::vector<SLine>& vecLast = m_vecSections.back().vecLines;
            if (!vecLast.empty() && !IsBlankLine(vecLast.back().strRaw)) {
                vecLast.emplace_back();
            }
        }
        SSection section;
        section.strName = strSection;
        section.bHasHeader = true;
        // The header is written bare, with the name exactly as given.
        section.vecLines.push_back(SLine{"[" + strSection + "]", std::string(), false});
        m_vecSections.push_back(std::move(section));
        m_mapSections.emplace(Folded(strSection), m_vecSections.size() - 1);
        // The pointer is taken only after push_back, which may have moved every section.
        pSection = &m_vecSections.back();
    }

    const std::string strFolded = Folded(strKey);
    const auto it = pSection->mapKeys.find(strFolded);
    if (it != pSection->mapKeys.end()) {
        SLine& line = pSection->vecLines[it->second];
        // The line is rebuilt from the stored key spelling. Old blanks and trailing text go, so "
        // Key = old ; x" becomes "Key=new". Later duplicates are left unchanged.
        line.strRaw = line.strKey + "=" + strLineValue;
        return true;
    }
    // A new key goes after the section's last non-blank line, so the blank
    // lines that separate it from the next section stay behind it. Only blank
    // lines follow that place, so no indexed key moves.
    size_t nAt = pSection->vecLines.size();
    // The header is never blank, so for a section with a header, nAt stops just after it at the
    // earliest.
    while (nAt > 0 && IsBlankLine(pSection->vecLines[nAt - 1].strRaw)) {
        --nAt;
    }
    pSection->vecLines.insert(pSection->vecLines.begin() + static_cast<std::ptrdiff_t>(nAt),
                              SLine{strKey + "=" + strLineValue, strKey, true});
    pSection->mapKeys.emplace(strFolded, nAt);
    return true;
}

void CProfileDocument::RemoveKey(const std::string& strSection, const std::string& strKey) {
    SSection* pSection = FindSection(strSection);
    if (pSection == nullptr) {
        return;
    }
    const std::string strFolded = Folded(strKey);
    if (pSection->mapKeys.find(strFolded) == pSection->mapKeys.end()) {
        return;
    }
    // Every repetition goes, or a later one would surface as the value.
    std::erase_if(pSection->vecLines,
                  [&](const SLine& line) { return line.bIsKey && Folded(line.strKey) == strFolded; });
    // erase_if shifts the line indices, so the key map is rebuilt.
    IndexKeys(*pSection);
}

void CProfileDocument::RemoveSection(const std::string& strSection) {
    if (FindSection(strSection) == nullptr) {
        return;
    }
    // Every repetition goes, or a later one would surface as the section.
    const std::string strFolded = Folded(strSection);
    std::erase_if(m_vecSections, [&](const SSection& section) {
        return section.bHasHeader && Folded(section.strName) == strFolded;
    });
    // Removing sections shifts section indices, so the section map is rebuilt.
    IndexSections();
}

bool CProfileDocument::HasSection(const std::string& strSection) const {
    return FindSection(strSection) != nullptr;
}

std::vector<std::string> CProfileDocument::SectionNames() const {
    std::vector<std::string> vecNames;
    for (size_t n = 0; n < m_vecSections.size(); ++n) {
        const SSection& section = m_vecSections[n];
        // Only the section that the map points at is listed, so duplicates appear once, in their
        // first spelling.
        if (section.bHasHeader && m_mapSections.at(Folded(section.strName)) == n) {
            vecNames.push_back(section.strName);
        }
    }
    return vecNames;
}

std::vector<std::string> CProfileDocument::KeyNames(const std::string& strSection) const {
    std::vector<std::string> vecNames;
    const SSection* pSection = FindSection(strSection);
    if (pSection == nullptr) {
        return vecNames;
    }
    for (size_t n = 0; n < pSection->vecLines.size(); ++n) {
        const SLine& line = pSection->vecLines[n];
        if (line.bIsKey && pSection->mapKeys.at(Folded(line.strKey)) == n) {
            vecNames.push_back(line.strKey);
        }
    }
    return vecNames;
}

std::string CProfileDocument::Serialize() const {
    size_t nSize = 0;
    for (const SSection& section : m_vecSections) {
        for (const SLine& line : section.vecLines) {
            // Two more bytes for each "\r\n".
            nSize += line.strRaw.size() + 2;
        }
    }
    std::string strText;
    strText.reserve(nSize);
    for (const SSection& section : m_vecSections) {
        for (const SLine& line : section.vecLines) {
            strText += line.strRaw;
            // Every line, the last one included, ends in "\r\n". LF-only files therefore come back
            // as CRLF, and a missing final newline is added.
            strText += "\r\n";
        }
    }
    return strText;
}

bool CProfileDocument::SaveFile(const std::string& strPath) const {
    return WriteFileAtomically(strPath, Serialize());
}

// ---------------------------------------------------------------------------
// Free functions

std::string GetPrivateProfileString(const std::string& strSection, const std::string& strKey,
                                    const std::string& strDefault, const std::string& strPath) {
    CProfileDocument doc;
    if (!CProfileDocument::LoadFile(strPath, doc)) {
        // Any load failure, not only a missing file, gives the cut default.
        return strDefault.substr(0, kProfileReadMax);
    }
    return doc.Get(strSection, strKey, strDefault);
}

bool WritePrivateProfileString(const std::string& strSection, const char* pKey, const char* pValue,
                               const std::string& strPath) {
    std::string strOld;
    // A missing file reads as empty text, so Set then creates the file.
    if (!ReadProfileFile(strPath, strOld)) {
        return false;
    }
    CProfileDocument doc = CProfileDocument::Parse(strOld);
    // The baseline is the serialized original, not the file's bytes. A no-op on an LF file
    // therefore compares equal and leaves the file untouched.
    const std::string strBefore = doc.Serialize();
    if (pKey == nullptr) {
        doc.RemoveSection(strSection);
    } else if (pValue == nullptr) {
        doc.RemoveKey(strSection, pKey);
    } else if (!doc.Set(strSection, pKey, pValue)) {
        return false;
    }
    const std::string strNew = doc.Serialize();
    // Nothing changed (a removal of what was not there, the same value again):
    // leave the file and its time alone, and create no file for a removal.
    if (strNew == strBefore) {
        // For a missing file both texts are empty after a removal, so no file is created.
        return true;
    }
    return WriteFileAtomically(strPath, strNew);
}

}  // namespace tlvv::platform
