/*
 * Turns error numbers into CTLVException message texts and throws them. Own file-error codes
 * 101-115 read from a table indexed by code minus 101. Code 2 has its own text, and every other
 * own code reads as the general text; variant B of each text is variant A without its final full
 * stop. System error numbers take the platform's message, or a fixed fallback when there is none.
 * OwnCodeForSystemError folds errno values onto the own codes, so both kinds of failure can be
 * reported in one form.
 */
#include "common/ErrorText.h"

#include <cerrno>
#include <iterator>

#include "platform/SystemError.h"

namespace tlvv {
namespace {

// Texts of codes 101-115, indexed by code - 101; written in variant A.
constexpr const char* kTableTexts[] = {
    "The system cannot find the file specified.",
    "The system cannot find the path specified.",
    "The system cannot open the file.",
    "Access is denied.",
    "The handle is invalid.",
    "The directory cannot be removed.",
    "Space to store the file waiting to be printed is not available on the server.",
    "The drive cannot locate a specific area or track on the disk.",
    "The system cannot find the device specified.",
    "The process cannot access the file because it is being used by another process.",
    "The process cannot access the file because another process has locked a portion of the file.",
    "There is not enough space on the disk.",
    "Reached the end of the file.",
    "A required privilege is not held by the client.",
    "The file exists.",
};
// The table starts at the file-not-found code, and the static_assert ties its length to the
// file-exists code, so adding or dropping a text without moving the codes fails to compile.
constexpr int32_t kFirstTableCode = kFileErrorFileNotFound;
constexpr int32_t kLastTableCode = kFirstTableCode + static_cast<int32_t>(std::size(kTableTexts)) - 1;
static_assert(kLastTableCode == kFileErrorFileExists);

constexpr const char* kGeneralText = "General error.";
constexpr const char* kNoMemoryText = "Not enough storage is available to process this command.";

// The system-error fallback differs from the code-1 table text in its capital E.
constexpr const char* kSystemFallbackA = "General Error.";
// The B fallback has neither the capital E nor a full stop; it is returned as it stands, not
// through InVariant.
constexpr const char* kSystemFallbackB = "General error";

// Variant B is variant A without the final full stop.
std::string InVariant(const char* pszTextA, ETextVariant variant) {
    std::string strText(pszTextA);
    // The empty check keeps back() from being called on an empty string; a text with no final full
    // stop passes through unchanged.
    if (variant == ETextVariant::B && !strText.empty() && strText.back() == '.') {
        strText.pop_back();
    }
    return strText;
}

}  // namespace

std::string FileErrorText(int32_t nOwnCode, ETextVariant variant) {
    if (nOwnCode >= kFirstTableCode && nOwnCode <= kLastTableCode) {
        // The range check above keeps the index inside the table: code 104 gives index 3, "Access
        // is denied.".
        return InVariant(kTableTexts[nOwnCode - kFirstTableCode], variant);
    }
    if (nOwnCode == kFileErrorNoMemory) {
        return InVariant(kNoMemoryText, variant);
    }
    return InVariant(kGeneralText, variant);
}

std::string SystemErrorText(int nSystemError, const std::string& strPath, ETextVariant variant) {
    // Error 0 never asks the platform for a text and goes straight to the fallback.
    std::string strMessage = nSystemError == 0 ? std::string() : platform::SystemMessage(nSystemError);
    if (strMessage.empty()) {
        // The fallback returns before the path is added, so a given path is dropped here.
        return variant == ETextVariant::A ? kSystemFallbackA : kSystemFallbackB;
    }
    // The system text ends in its own line break, so the path lands on the next line.
    if (!strPath.empty()) {
        strMessage += " File: ";
        strMessage += strPath;
    }
    return strMessage;
}

void ThrowSystemError(int nSystemError, const std::string& strPath, ETextVariant variant) {
    throw CTLVException(SystemErrorText(nSystemError, strPath, variant), nSystemError);
}

void ThrowFileError(int32_t nOwnCode, const std::string& strPath, ETextVariant variant) {
    if (nOwnCode == kFileErrorNone) {
        return;
    }
    std::string strMessage = FileErrorText(nOwnCode, variant);
    if (!strPath.empty()) {
        strMessage += " File: ";
        strMessage += strPath;
        // Only variant A closes the path with a full stop: code 104 with "/srv/a.txt" gives
        // "Access is denied. File: /srv/a.txt." in A and "Access is denied File: /srv/a.txt" in B.
        if (variant == ETextVariant::A) {
            strMessage += '.';
        }
    }
    throw CTLVException(std::move(strMessage), nOwnCode);
}

int32_t OwnCodeForSystemError(int nSystemError) {
    switch (nSystemError) {
        case ENOENT:
            return kFileErrorFileNotFound;
        case ENOTDIR:
            return kFileErrorPathNotFound;
        case EMFILE:
        case ENFILE:
            return kFileErrorCannotOpen;
        case EACCES:
        case EPERM:
        case EROFS:
            return kFileErrorAccessDenied;
        case EBADF:
            return kFileErrorInvalidHandle;
        case ENOTEMPTY:
            return kFileErrorRemoveDirectory;
        case EIO:
            // An input-output error reads as code 108, the track-not-found text.
            return kFileErrorSeek;
        case ENODEV:
        case ENXIO:
            return kFileErrorDeviceNotFound;
        case EBUSY:
        case ETXTBSY:
            return kFileErrorSharingViolation;
        case ENOLCK:
            return kFileErrorLockViolation;
        case ENOSPC:
        case EDQUOT:
            return kFileErrorDiskFull;
        case EEXIST:
            return kFileErrorFileExists;
        case ENOMEM:
            return kFileErrorNoMemory;
        default:
            // Any unlisted number, 0 included, reads as the general code 1.
            return kFileErrorGeneral;
    }
}

}  // namespace tlvv
