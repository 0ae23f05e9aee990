// CVssException: a failing call into the source-control component, with the
// result code it returned and the description it left as error information.
// Operations let it pass up to their handler, which answers the client with
// the reply code of the failure (GetReplyCode) and the description as text.
//
// Thrown and caught by value (catch by const reference).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "outside/vss/VssTypes.h"

namespace tlvv {

// The reply code for any failure the component does not number as its own.
inline constexpr int32_t kVssReplyCodeOther = 16000;

// The reply code of a component failure: the low word of the result code,
// read as a signed 16-bit number e, gives 5000 - e (15001..15999) when e lies
// in -10999..-10001; every other code gives kVssReplyCodeOther.
int32_t MapVssErrorCode(vss::HRESULT hr);

class CVssException : public std::exception {
public:
    CVssException(vss::HRESULT hr, std::string strDescription)
        : m_hr(hr), m_strDescription(std::move(strDescription)) {}

    vss::HRESULT GetResult() const { return m_hr; }
    // The component's description; empty when it gave none.
    const std::string& GetDescription() const { return m_strDescription; }
    int32_t GetReplyCode() const { return MapVssErrorCode(m_hr); }
    const char* what() const noexcept override { return m_strDescription.c_str(); }

private:
    vss::HRESULT m_hr;
    std::string m_strDescription;
};

// Throws CVssException when hr is a failure, taking the calling thread's
// error information (the description of the failing member) with it.
void VssCheck(vss::HRESULT hr);

}  // namespace tlvv
