// Initialisation-file ("profile") access with private-profile semantics.
//
// Sections and keys compare without regard to letter case; values are
// trimmed of surrounding blanks (and of one pair of enclosing quotes) when
// read, and a read hands back at most kProfileReadMax characters, as a read
// into a 300-byte buffer would. Lines that the reader does not understand
// (comments, blank lines, text outside sections) are kept on rewrite.
//
// Every write replaces the file in one atomic step (sibling temporary file,
// fsync, rename, fsync of the directory): a crash leaves the old file or the
// new one, never a torn one. Callers serialise writers with their own named
// mutex; these functions take no lock themselves.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/AtomicFile.h"

namespace tlvv::platform {

// A read through a 300-byte buffer keeps 299 characters.
constexpr std::size_t kProfileReadMax = 299;

// Largest file a profile read takes in, in bytes and in lines: the content
// is untrusted, and a parsed document costs about a hundred bytes a line on
// top of its text. A large configuration has some tens of thousands of lines.
constexpr std::size_t kProfileFileMax = 16u << 20;
constexpr std::size_t kProfileLinesMax = 1u << 20;

// An in-memory profile document. Reading a whole file once and asking it for
// many keys costs one parse, which is what a full configuration load needs;
// building one and writing it once is what a full save needs.
// Not thread-safe; copyable.
class CProfileDocument {
public:
    CProfileDocument() = default;

    // Parses text (lines end in "\n" or "\r\n"); never fails.
    static CProfileDocument Parse(const std::string& strText);

    // Reads and parses a file. A missing file yields an empty document and
    // true; any other read failure returns false with errno set (EFBIG for a
    // file beyond kProfileFileMax bytes or kProfileLinesMax lines).
    static bool LoadFile(const std::string& strPath, CProfileDocument& docOut);

    // The value, trimmed and cut to kProfileReadMax; nullopt when absent.
    std::optional<std::string> Find(const std::string& strSection, const std::string& strKey) const;

    // The value, or strDefault (also cut to kProfileReadMax) when absent.
    std::string Get(const std::string& strSection, const std::string& strKey,
                    const std::string& strDefault) const;

    // Sets a key, appending the section at the end and the key at the end of
    // its section when they are new; an existing key keeps its place.
    // Line breaks and NULs in the value become spaces (a value is one line).
    // A name the file cannot hold so that it reads back as itself (a section
    // with ']', a key with '=' or beginning with ';' or '[', surrounding
    // blanks, line breaks, NULs, an empty key) changes nothing and returns
    // false with errno EINVAL.
    bool Set(const std::string& strSection, const std::string& strKey, const std::string& strValue);
    void RemoveKey(const std::string& strSection, const std::string& strKey);
    void RemoveSection(const std::string& strSection);

    bool HasSection(const std::string& strSection) const;
    std::vector<std::string> SectionNames() const;
    // Keys of a section as written, first occurrences only, in file order.
    std::vector<std::string> KeyNames(const std::string& strSection) const;

    // The document as file text, lines ending in "\r\n".
    std::string Serialize() const;

    // Serialize() written atomically to strPath (WriteFileAtomically). False
    // with errno set on failure, in which case strPath is untouched.
    bool SaveFile(const std::string& strPath) const;

private:
    struct SLine {
        std::string strRaw;  // the line as it stands in the file, without its line end
        std::string strKey;  // key of a "key=value" line, else empty
        bool bIsKey = false;
    };
    struct SSection {
        std::string strName;  // empty for lines before the first section header
        bool bHasHeader = false;
        std::vector<SLine> vecLines;  // the header line first, when there is one
        // Folded key -> index in vecLines of its first occurrence.
        std::unordered_map<std::string, std::size_t> mapKeys;
    };
    SSection* FindSection(const std::string& strSection);
    const SSection* FindSection(const std::string& strSection) const;
    static void IndexKeys(SSection& section);
    void IndexSections();

    std::vector<SSection> m_vecSections;
    // Folded section name -> index of its first section with a header.
    std::unordered_map<std::string, std::size_t> m_mapSections;
};

// GetPrivateProfileString: the value of a key, or strDefault when the key,
// the section or the file is absent. Reads the file afresh on every call.
std::string GetPrivateProfileString(const std::string& strSection, const std::string& strKey,
                                    const std::string& strDefault, const std::string& strPath);

// WritePrivateProfileString: sets a key (creating the file and section as
// needed). pValue null removes the key; pKey null removes the whole section.
// Returns false with errno set when the file cannot be read or replaced.
bool WritePrivateProfileString(const std::string& strSection, const char* pKey, const char* pValue,
                               const std::string& strPath);


}  // namespace tlvv::platform
