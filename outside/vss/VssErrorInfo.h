// The calling thread's error information: every member of the object model
// that fails leaves its result code and a description here, and the caller
// reads it after the failing call, as with automation error information.
//
// The slot is per thread; a member clears it when it starts, so what a caller
// reads always belongs to the last member that the thread called.
#pragma once

#include <string>

#include "outside/vss/VssTypes.h"

namespace tlvv::vss {

struct SVssErrorInfo {
    HRESULT hr = S_OK;
    std::string strDescription;
};

void SetVssErrorInfo(HRESULT hr, std::string strDescription);
void ClearVssErrorInfo();

// Takes the information out of the slot (leaving it empty), as reading
// automation error information does; false when the slot holds none.
bool GetVssErrorInfo(SVssErrorInfo& infoOut);

}  // namespace tlvv::vss
