// Where the tlvv client gets passwords from: never the command line (other
// users of the machine can read it), but either standard input, one line
// per password, or the controlling terminal with echo turned off.
//
// While the terminal's echo is off, the usual stop signals first turn it
// back on, then end the program as they would have. One source is used by
// one thread.
#pragma once

#include <cstddef>
#include <string>

namespace tlvv::client {

// Longer lines are refused rather than sent.
constexpr std::size_t kMaxPasswordLength = 4096;

class CPasswordSource {
public:
    explicit CPasswordSource(bool bFromStdin) : m_bFromStdin(bFromStdin) {}

    // Whether a terminal asks (so a new password is asked twice).
    bool Interactive() const { return !m_bFromStdin; }

    // The next password: the next line of standard input, or what is typed
    // on the terminal after strPrompt. Throws CCliUsageError when there is
    // no such line, no terminal, or the line is too long.
    std::string Next(const std::string& strPrompt);

private:
    bool m_bFromStdin;
};

}  // namespace tlvv::client
