// Basic types of the source-control object model: result codes, booleans,
// item kinds, project rights and the flag bits members take.
//
// Result codes follow the automation convention: 0 is success, a negative
// value is a failure. Failures of the store itself are 0x8004xxxx codes from
// the table in VssErrors.h; a few general codes cover misuse of the
// interfaces. Booleans cross the interfaces as -1 (true) and 0 (false); any
// non-zero value passed in counts as true.
#pragma once

#include <cstdint>

namespace tlvv::vss {

using HRESULT = int32_t;
using VssBool = int16_t;

constexpr VssBool kVssTrue = -1;
constexpr VssBool kVssFalse = 0;
constexpr VssBool ToVssBool(bool b) {
    return b ? kVssTrue : kVssFalse;
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;  // an enumerator has no further element
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr bool Succeeded(HRESULT hr) {
    return hr >= 0;
}
constexpr bool Failed(HRESULT hr) {
    return hr < 0;
}

// Item kinds (the Type property).
constexpr int32_t kVssItemProject = 0;
constexpr int32_t kVssItemFile = 1;

// Project rights, a bit set per user and project.
constexpr int32_t kVssRightRead = 1;
constexpr int32_t kVssRightCheckInOut = 2;
constexpr int32_t kVssRightAddRenameRemove = 4;
constexpr int32_t kVssRightDestroy = 8;
constexpr int32_t kVssRightsAll = 15;

// IsCheckedOut values.
constexpr int32_t kVssNotCheckedOut = 0;
constexpr int32_t kVssCheckedOutOther = 1;
constexpr int32_t kVssCheckedOutMe = 2;

// Flag bits of Get, Checkout, Checkin, UndoCheckout, Add, Versions.
constexpr int32_t kVssFlagTimeNow = 0x4;
constexpr int32_t kVssFlagTimeMod = 0x8;  // file time = the modification time recorded at check in
constexpr int32_t kVssFlagTimeUpd = 0xC;  // file time = the check-in time
constexpr int32_t kVssFlagTimeMask = 0xC;
constexpr int32_t kVssFlagEolCr = 0x10;
constexpr int32_t kVssFlagEolLf = 0x20;
constexpr int32_t kVssFlagEolCrLf = 0x30;
constexpr int32_t kVssFlagEolMask = 0x30;
constexpr int32_t kVssFlagRepSkip = 0xC0;  // get: leave writable local files alone
constexpr int32_t kVssFlagRepMask = 0xC0;
constexpr int32_t kVssFlagRecursNo = 0x1000;
constexpr int32_t kVssFlagRecursYes = 0x2000;
constexpr int32_t kVssFlagKeepYes = 0x20000;  // check in: stay checked out
constexpr int32_t kVssFlagDelNo = 0x40000;    // undo check out: leave the local copy
constexpr int32_t kVssFlagDelYes = 0x80000;   // undo check out: delete the local copy
constexpr int32_t kVssFlagBinTest = 0x100000;
constexpr int32_t kVssFlagBinBinary = 0x200000;
constexpr int32_t kVssFlagBinText = 0x300000;
constexpr int32_t kVssFlagBinMask = 0x300000;
constexpr int32_t kVssFlagDeltaNo = 0x800000;  // add: keep only the latest version's contents
constexpr int32_t kVssFlagGetNo = 0x8000000;   // check out without writing the file
constexpr int32_t kVssFlagHistIgnoreFiles = 0x40000000;

}  // namespace tlvv::vss
