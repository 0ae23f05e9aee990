// CUniqueFd: sole owner of one file descriptor, closed on destruction.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tlvv::platform {

class CUniqueFd {
public:
    CUniqueFd() = default;
    explicit CUniqueFd(int nFd) : m_nFd(nFd) {}
    ~CUniqueFd() { Reset(); }
    CUniqueFd(CUniqueFd&& other) noexcept : m_nFd(std::exchange(other.m_nFd, -1)) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            m_nFd = std::exchange(other.m_nFd, -1);
        }
        return *this;
    }
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;

    int Get() const { return m_nFd; }
    bool IsValid() const { return m_nFd >= 0; }

    // Closes without reporting.
    void Reset() noexcept {
        if (m_nFd >= 0) {
            ::close(std::exchange(m_nFd, -1));
        }
    }

    // Closes now and returns 0 or the errno of close(): a failed close can
    // mean lost data, so writers must look at it. An interrupted close has
    // still released the descriptor and lost nothing on Linux, so it counts
    // as success. Closing nothing succeeds.
    int Close() noexcept {
        if (m_nFd < 0) {
            return 0;
        }
        const int nResult = ::close(std::exchange(m_nFd, -1));
        return (nResult == 0 || errno == EINTR) ? 0 : errno;
    }

private:
    int m_nFd = -1;
};

}  // namespace tlvv::platform
