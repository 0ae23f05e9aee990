// The error numbers of the SSL channel (CSSLInterface::GetError) and their
// fixed texts. Thread-safe.
#pragma once

#include <string>

namespace tlvv {

enum ESslError : int {
    kSslOutOfMemory = 20001,
    kSslTimeOut = 20002,
    kSslInitFailed = 20003,
    kSslNoContext = 20004,
    kSslNoConnection = 20005,
    kSslBadContext = 20006,
    kSslBadConnection = 20007,
    kSslBadType = 20008,
    kSslConnectFailed = 20009,
    kSslSendFailed = 20010,
    kSslRecvFailed = 20011,
    // The two "try again" answers of a non-blocking descriptor.
    kSslSendWouldBlock = 20012,
    kSslRecvWouldBlock = 20013,
    kSslAcceptFailed = 20014,
    kSslCallFailed = 20015,
    kSslKernelObjectFailed = 20016,
    kSslKernelObjectFailedToo = 20099,
    kSslUnspecified = 20100,
};

// The text for an error number; "Unspecified SSL error." for any number
// outside the table.
std::string SslErrorText(int nError);

}  // namespace tlvv
