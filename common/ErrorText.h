// Building CTLVException messages from system errors and own file-error codes.
//
// Layouts: a system message keeps its own "\r\n" and is followed by
// " File: <path>" when a path is given; an own-code text is followed by
// " File: <path>." (variant A) or " File: <path>" (variant B). An empty path
// means "no path".
#pragma once

#include <string>

#include "common/TLVException.h"

namespace tlvv {

// The own-code table; codes outside it read as code 1 ("General error.").
std::string FileErrorText(int32_t nOwnCode, ETextVariant variant = ETextVariant::A);

// Message for a system error number: the system's text (ending "\r\n"), or
// "General Error." (A) / "General error" (B) when the number is 0 or the
// system has no text for it, in which case no path is appended either.
std::string SystemErrorText(int nSystemError, const std::string& strPath = "",
                            ETextVariant variant = ETextVariant::A);

[[noreturn]] void ThrowSystemError(int nSystemError, const std::string& strPath = "",
                                   ETextVariant variant = ETextVariant::A);

// Throws nothing for code 0.
void ThrowFileError(int32_t nOwnCode, const std::string& strPath = "",
                    ETextVariant variant = ETextVariant::A);

// The own code that best describes a system error number (ENOENT -> 101,
// EACCES -> 104, ENOSPC -> 112, ...; kFileErrorGeneral when none fits).
int32_t OwnCodeForSystemError(int nSystemError);

}  // namespace tlvv
