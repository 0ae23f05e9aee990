/*
 * Maps store failure codes to readable descriptions and builds the exception that carries them.
 * The table is a function-local static built once, and VssErrorText scans it linearly for the
 * code. IsVssErrorCode checks the code's shape rather than the table, so it also accepts codes in
 * range that have no entry. CVssError either takes its description from the table with a subject
 * filled in, or takes explicit text through WithText.
 */
#include "outside/vss/VssErrors.h"

#include <cstdio>

namespace tlvv::vss {

const std::vector<SVssErrorEntry>& VssErrorTable() {
    static const std::vector<SVssErrorEntry> s_table = {
        {kVssErrDatabaseNotOpen, "The database is not open"},
        {kVssErrCannotOpenDatabase, "Cannot open the database \"%s\""},
        {kVssErrDatabaseDamaged, "The database is damaged: %s"},
        {kVssErrDatabaseBusy, "The database is busy; try again later"},
        {kVssErrInvalidPath, "\"%s\" is not a valid path"},
        {kVssErrInvalidName, "\"%s\" is not a valid name"},
        {kVssErrProjectNotFound, "Project \"%s\" not found"},
        {kVssErrFileNotFound, "File \"%s\" not found"},
        {kVssErrItemNotFound, "\"%s\" is not an existing file or project"},
        {kVssErrItemExists, "\"%s\" already exists"},
        {kVssErrDeletedItemExists, "A deleted item named \"%s\" exists; recover or destroy it first"},
        {kVssErrProjectNotEmpty, "Project \"%s\" is not empty: files in it are checked out"},
        {kVssErrNotAProject, "\"%s\" is not a project"},
        {kVssErrNotAFile, "\"%s\" is not a file"},
        {kVssErrRootProject, "The root project cannot be deleted, renamed, moved or shared"},
        {kVssErrIntoItself, "\"%s\" cannot be placed inside itself"},
        {kVssErrOldVersion, "\"%s\" is an old version; this operation needs the current one"},
        {kVssErrAccessDenied, "Access denied"},
        {kVssErrInvalidPassword, "Invalid password"},
        {kVssErrUserNotFound, "User \"%s\" not found"},
        {kVssErrUserExists, "User \"%s\" already exists"},
        {kVssErrVersionNotFound, "Version not found"},
        {kVssErrContentNotKept, "Only the latest version of \"%s\" is kept"},
        {kVssErrPinOutOfRange, "\"%s\" can be pinned only at versions 1 to 32767"},
        {kVssErrAlreadyCheckedOut, "You already have \"%s\" checked out"},
        {kVssErrCheckedOutByOther, "\"%s\" is checked out by another user"},
        {kVssErrNotCheckedOut, "You do not have \"%s\" checked out"},
        {kVssErrFileCheckedOut, "\"%s\" is checked out"},
        {kVssErrPinned, "\"%s\" is pinned to a specific version"},
        {kVssErrMergeConflict,
         "An automatic merge of \"%s\" found conflicting changes; no version was created. The local "
         "file now holds the merge with the conflicts marked, and the file checked in was kept "
         "with \".org\" appended to its name"},
        {kVssErrLocalFile, "Cannot access the local file \"%s\""},
        {kVssErrFileTooLarge, "\"%s\" is too large"},
        {kVssErrInvalidLabel, "\"%s\" is not a valid label"},
        {kVssErrNotSupported, "That operation is not supported on \"%s\""},
        {kVssErrNoWorkingFolder, "No local path was given and no working folder is set for \"%s\""},
    };
    return s_table;
}

std::string VssErrorText(HRESULT hr, std::string_view strSubject) {
    for (const SVssErrorEntry& entry : VssErrorTable()) {
        if (entry.hr != hr) {
            continue;
        }
        std::string strText = entry.pszText;
        // Only the first "%s" is filled; for kVssErrItemExists and subject "$/a" the result is
        // "\"$/a\" already exists". Entries without "%s" ignore the subject.
        const size_t nAt = strText.find("%s");
        if (nAt != std::string::npos) {
            strText.replace(nAt, 2, strSubject);
        }
        return strText;
    }
    // The longest fallback text, "Unexpected failure (0x80004005)", is 31 characters, so the
    // 48-byte buffer is never truncated.
    char szText[48];
    std::snprintf(szText, sizeof(szText), "Unexpected failure (0x%08X)", static_cast<unsigned>(hr));
    return szText;
}

bool IsVssErrorCode(HRESULT hr) {
    if ((static_cast<uint32_t>(hr) & 0xFFFF0000u) != 0x80040000u) {
        return false;
    }
    // The low word is read as a signed 16-bit value: kVssErrAccessDenied, 0x8004D749, has low word
    // 0xD749, which is 55113 - 65536 = -10423 and so lies in range; 0x80040001 gives 1 and fails.
    const int nLow = static_cast<int16_t>(static_cast<uint32_t>(hr) & 0xFFFFu);
    return nLow >= -10999 && nLow <= -10001;
}

CVssError::CVssError(HRESULT hr, std::string_view strSubject)
    : CVssError(hr, VssErrorText(hr, strSubject), 0) {}

CVssError CVssError::WithText(HRESULT hr, std::string strDescription) {
    return CVssError(hr, std::move(strDescription), 0);
}

// The unused int parameter tells this full-description constructor apart from the public one whose
// string argument is only a subject.
CVssError::CVssError(HRESULT hr, std::string strDescription, int)
    : std::runtime_error(std::move(strDescription)), m_hr(hr) {}

}  // namespace tlvv::vss
