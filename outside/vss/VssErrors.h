// The store's failure codes and their descriptions, and the exception that
// carries one from deep inside the store to the member that reports it.
//
// Every code has the form 0x8004xxxx with a low word that, read as a signed
// 16-bit number, lies in -10999..-10001, so a caller can tell the store's own
// failures from general ones. Descriptions may hold one "%s", filled with the
// item path or name the failure concerns. The table is constant and may be
// read from any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "outside/vss/VssTypes.h"

namespace tlvv::vss {

// The code whose low word is nLowWord (-10999..-10001).
constexpr HRESULT MakeVssError(int nLowWord) {
    return static_cast<HRESULT>(0x80040000u | (static_cast<uint32_t>(nLowWord) & 0xFFFFu));
}

constexpr HRESULT kVssErrDatabaseNotOpen = MakeVssError(-10100);
constexpr HRESULT kVssErrCannotOpenDatabase = MakeVssError(-10101);
constexpr HRESULT kVssErrDatabaseDamaged = MakeVssError(-10102);
constexpr HRESULT kVssErrDatabaseBusy = MakeVssError(-10103);
constexpr HRESULT kVssErrInvalidPath = MakeVssError(-10170);
constexpr HRESULT kVssErrInvalidName = MakeVssError(-10171);
constexpr HRESULT kVssErrProjectNotFound = MakeVssError(-10176);
constexpr HRESULT kVssErrFileNotFound = MakeVssError(-10178);
constexpr HRESULT kVssErrItemNotFound = MakeVssError(-10180);
constexpr HRESULT kVssErrItemExists = MakeVssError(-10190);
constexpr HRESULT kVssErrDeletedItemExists = MakeVssError(-10191);
constexpr HRESULT kVssErrProjectNotEmpty = MakeVssError(-10192);
constexpr HRESULT kVssErrNotAProject = MakeVssError(-10193);
constexpr HRESULT kVssErrNotAFile = MakeVssError(-10194);
constexpr HRESULT kVssErrRootProject = MakeVssError(-10195);
constexpr HRESULT kVssErrIntoItself = MakeVssError(-10196);
constexpr HRESULT kVssErrOldVersion = MakeVssError(-10197);
constexpr HRESULT kVssErrAccessDenied = MakeVssError(-10423);     // 0x8004D749
constexpr HRESULT kVssErrInvalidPassword = MakeVssError(-10551);  // 0x8004D6C9
constexpr HRESULT kVssErrUserNotFound = MakeVssError(-10552);
constexpr HRESULT kVssErrUserExists = MakeVssError(-10553);
constexpr HRESULT kVssErrVersionNotFound = MakeVssError(-10615);
constexpr HRESULT kVssErrContentNotKept = MakeVssError(-10616);
constexpr HRESULT kVssErrPinOutOfRange = MakeVssError(-10617);
constexpr HRESULT kVssErrAlreadyCheckedOut = MakeVssError(-10700);
constexpr HRESULT kVssErrCheckedOutByOther = MakeVssError(-10701);
constexpr HRESULT kVssErrNotCheckedOut = MakeVssError(-10702);
constexpr HRESULT kVssErrFileCheckedOut = MakeVssError(-10703);
constexpr HRESULT kVssErrPinned = MakeVssError(-10704);
constexpr HRESULT kVssErrMergeConflict = MakeVssError(-10710);
constexpr HRESULT kVssErrLocalFile = MakeVssError(-10800);
constexpr HRESULT kVssErrFileTooLarge = MakeVssError(-10801);
constexpr HRESULT kVssErrInvalidLabel = MakeVssError(-10802);
constexpr HRESULT kVssErrNotSupported = MakeVssError(-10803);
constexpr HRESULT kVssErrNoWorkingFolder = MakeVssError(-10804);

struct SVssErrorEntry {
    HRESULT hr;
    const char* pszText;
};

// Every code of the table, in ascending order of their low words.
const std::vector<SVssErrorEntry>& VssErrorTable();

// The description of a code with "%s" replaced by strSubject; a code outside
// the table gives "Unexpected failure (0x........)".
std::string VssErrorText(HRESULT hr, std::string_view strSubject = {});

// True when hr is a store code (0x8004xxxx with the low word in range).
bool IsVssErrorCode(HRESULT hr);

// Thrown inside the store; the object model turns it into the member's
// result code and the thread's error information.
class CVssError : public std::runtime_error {
public:
    // Description from the table, "%s" filled with strSubject.
    CVssError(HRESULT hr, std::string_view strSubject);
    // An explicit description.
    static CVssError WithText(HRESULT hr, std::string strDescription);

    HRESULT Code() const noexcept { return m_hr; }

private:
    CVssError(HRESULT hr, std::string strDescription, int);
    HRESULT m_hr;
};

}  // namespace tlvv::vss
