// Small helpers shared by the store: letter-case-free comparison of names,
// validation of the names and labels clients give, and an fd closer.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>

namespace tlvv::vss {

// ASCII letters compare without regard to case; other bytes exactly.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view str, std::string_view strPrefix);
// The lower-case form that names are compared and indexed by.
std::string NameKey(std::string_view strName);

// Item names: 1..kMaxNameLength bytes, no control characters, none of
// / \ : * ? " < > | , ; and not "." or ".."; not starting with '$' and
// without blanks at either end. Such a name is safe as one component of a
// local path.
constexpr size_t kMaxNameLength = 255;
bool IsValidItemName(std::string_view strName);

// Labels: 1..kMaxLabelLength bytes without control characters.
constexpr size_t kMaxLabelLength = 255;
bool IsValidLabel(std::string_view strLabel);

// Comments are cut to this many bytes.
constexpr size_t kMaxCommentLength = 64 * 1024;
std::string CutComment(std::string_view strComment);

class CFdCloser {
public:
    explicit CFdCloser(int nFd) : m_nFd(nFd) {}
    CFdCloser(const CFdCloser&) = delete;
    CFdCloser& operator=(const CFdCloser&) = delete;
    ~CFdCloser() {
        if (m_nFd >= 0) {
            ::close(m_nFd);
        }
    }
    int Get() const { return m_nFd; }
    // Closes now, reporting the result (a failed close of a written file loses data).
    bool Close() {
        const int nFd = m_nFd;
        m_nFd = -1;
        return nFd < 0 || ::close(nFd) == 0;
    }

private:
    int m_nFd;
};

}  // namespace tlvv::vss
