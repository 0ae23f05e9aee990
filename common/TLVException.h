// CTLVException: the one exception type that file and directory code throws.
//
// Its message is a complete, user-readable text that callers hand to the
// client as a result text or write to the log; its code is either a system
// error number (errno) or one of the program's own file-error codes below.
// Thrown and caught by value (catch by const reference).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tlvv {

// The program's own file-error codes. Any other code reads as kGeneral.
enum EFileError : int32_t {
    kFileErrorNone = 0,
    kFileErrorGeneral = 1,
    kFileErrorNoMemory = 2,
    kFileErrorFileNotFound = 101,
    kFileErrorPathNotFound = 102,
    kFileErrorCannotOpen = 103,
    kFileErrorAccessDenied = 104,
    kFileErrorInvalidHandle = 105,
    kFileErrorRemoveDirectory = 106,
    kFileErrorSpoolSpace = 107,
    kFileErrorSeek = 108,
    kFileErrorDeviceNotFound = 109,
    kFileErrorSharingViolation = 110,
    kFileErrorLockViolation = 111,
    kFileErrorDiskFull = 112,
    kFileErrorEndOfFile = 113,
    kFileErrorPrivilegeNotHeld = 114,
    kFileErrorFileExists = 115,
};

// The two text variants: A ends every text with a full stop (directory and
// compression helpers), B has no final full stop (the file layer and what is
// built on it).
enum class ETextVariant { A, B };

class CTLVException : public std::exception {
public:
    CTLVException(std::string strMessage, int32_t nCode)
        : m_strMessage(std::move(strMessage)), m_nCode(nCode) {}

    std::string GetErrorMessage() const { return m_strMessage; }
    int32_t GetCode() const { return m_nCode; }
    const char* what() const noexcept override { return m_strMessage.c_str(); }

private:
    std::string m_strMessage;
    int32_t m_nCode;
};

}  // namespace tlvv
