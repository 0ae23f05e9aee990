// The one place where system error numbers become text.
#pragma once

#include <string>

namespace tlvv::platform {

// The calling thread's last system error (errno).
int LastSystemError();
void SetLastSystemError(int nError);

// The system's message for an error number, ending in "\r\n" like the
// messages of a system message table. Empty when the system has no message
// for the number (and for 0).
std::string SystemMessage(int nError);

}  // namespace tlvv::platform
