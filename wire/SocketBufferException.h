// CCancelableSocketBufferException: a received message does not hold what
// its reader expects. Thrown by the receive buffers when a read runs past
// the end of the body (empty message) or a compressed body cannot be
// unpacked (the unzip error text). The connection is out of step once it is
// thrown and should end. Thrown and caught by value.
#pragma once

#include <exception>
#include <string>

namespace tlvv {

class CCancelableSocketBufferException : public std::exception {
public:
    explicit CCancelableSocketBufferException(std::string strMessage = "")
        : m_strMessage(std::move(strMessage)) {}

    std::string GetErrorMessage() const { return m_strMessage; }
    const char* what() const noexcept override { return m_strMessage.c_str(); }

private:
    std::string m_strMessage;
};

}  // namespace tlvv
