/*
 * Maps each error number to its fixed text with a linear search over a table of 18 pairs. The
 * first entry whose number matches supplies the text. Two numbers, kSslKernelObjectFailed and
 * kSslKernelObjectFailedToo, share the same text. Any other number falls through to a separate
 * fallback text, which is not the text of kSslUnspecified.
 */
#include "outside/ssl/SslErrors.h"

#include <array>
#include <utility>

namespace tlvv {
namespace {

// The texts are shown to users and written to logs exactly as they stand.
constexpr std::array<std::pair<int, const char*>, 18> kTexts = {{
    {kSslOutOfMemory, "Out of memory."},
    {kSslTimeOut, "Time out."},
    {kSslInitFailed, "Error initializing inner method."},
    {kSslNoContext, "Failed to apply handle of CTX."},
    {kSslNoConnection, "Failed to apply handle of SSL."},
    {kSslBadContext, "Invalid handle of CTX."},
    {kSslBadConnection, "Invalid handle of SSL"},
    {kSslBadType, "Invalid type of CTX "},
    {kSslConnectFailed, "Failed to connect to server through SSL secure port."},
    {kSslSendFailed, "Failed to send data."},
    {kSslRecvFailed, "Failed to receive data."},
    {kSslSendWouldBlock,
     "When trying to write data to buffer which is full, return immediately when SOCKET processes in "
     "non-block way."},
    {kSslRecvWouldBlock,
     "When trying to read data from buffer which is empty, return immediately when SOCKET processes in "
     "non-block way."},
    {kSslAcceptFailed, "Failed to receive client SSL connection."},
    {kSslCallFailed, "Error calling SSL functions."},
    {kSslKernelObjectFailed, "Failed to create kernel object."},
    {kSslKernelObjectFailedToo, "Failed to create kernel object."},
    {kSslUnspecified, "An unspecified SSL error occurred."},
}};

}  // namespace

// For example, 20012 returns the send would-block text, while 0 or 20017 matches no entry and
// returns the fallback.
std::string SslErrorText(int nError) {
    for (const auto& [nNumber, pText] : kTexts) {
        if (nNumber == nError) {
            return pText;
        }
    }
    return "Unspecified SSL error.";
}

}  // namespace tlvv
