/*
 * Gets passwords either from a line of standard input or from /dev/tty with echo switched off.
 * CEchoOff stores the saved terminal settings in globals, because the signal handler it installs
 * for five stop signals needs them. Its destructor puts back the settings and the old handlers.
 * ReadLine reads one byte at a time, and Next turns each outcome into a password or a
 * CCliUsageError.
 */
#include "client/PasswordInput.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "client/CliArguments.h"
#include "platform/UniqueFd.h"

namespace tlvv::client {
namespace {

// What a signal handler needs to give the terminal its echo back.
int g_nTerminalFd = -1;
struct termios g_savedTerminal {};

constexpr std::array<int, 5> kStopSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// Restores echo, returns the signal to its default action and raises it again, so the program
// still stops the way that signal would have stopped it.
extern "C" void RestoreTerminalAndRaise(int nSignal) {
    if (g_nTerminalFd >= 0) {
        ::tcsetattr(g_nTerminalFd, TCSAFLUSH, &g_savedTerminal);
    }
    ::signal(nSignal, SIG_DFL);
    ::raise(nSignal);
}

// Turns echo off for its lifetime; the stop signals restore it first.
class CEchoOff {
public:
    explicit CEchoOff(int nFd) {
        // On a non-terminal this returns with no handler installed: the descriptor stays -1,
        // Active is false, and the destructor does nothing.
        if (::tcgetattr(nFd, &g_savedTerminal) != 0) {
            return;
        }
        // Set before the handlers go in, so a signal arriving during installation already finds
        // the descriptor.
        g_nTerminalFd = nFd;
        struct sigaction action {};
        action.sa_handler = RestoreTerminalAndRaise;
        ::sigemptyset(&action.sa_mask);
        for (std::size_t n = 0; n < kStopSignals.size(); ++n) {
            ::sigaction(kStopSignals[n], &action, &m_arrOldActions[n]);
        }
        struct termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // The typed newline still echoes, so the next output starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        // If this fails, the handlers stay in place until destruction, and Next refuses to read.
        m_bActive = ::tcsetattr(nFd, TCSAFLUSH, &quiet) == 0;
    }
    ~CEchoOff() {
        if (g_nTerminalFd < 0) {
            return;
        }
        ::tcsetattr(g_nTerminalFd, TCSAFLUSH, &g_savedTerminal);
        for (std::size_t n = 0; n < kStopSignals.size(); ++n) {
            ::sigaction(kStopSignals[n], &m_arrOldActions[n], nullptr);
        }
        g_nTerminalFd = -1;
    }
    CEchoOff(const CEchoOff&) = delete;
    CEchoOff& operator=(const CEchoOff&) = delete;

    bool Active() const { return m_bActive; }

private:
    std::array<struct sigaction, kStopSignals.size()> m_arrOldActions{};
    bool m_bActive = false;
};

enum class ELineResult { Line, End, TooLong, Failed };

// One line from the descriptor, byte by byte so that nothing after it is
// consumed; the line end (and a carriage return before it) is dropped.
ELineResult ReadLine(int nFd, std::string& strOut) {
    strOut.clear();
    bool bAny = false;
    for (;;) {
        char c = 0;
        const ssize_t nRead = ::read(nFd, &c, 1);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            return ELineResult::Failed;
        }
        // Bytes without a final newline still count as a line; a stream with no bytes at all is
        // End.
        if (nRead == 0) {
            return bAny ? ELineResult::Line : ELineResult::End;
        }
        bAny = true;
        if (c == '\n') {
            break;
        }
        // Checked before appending, so one byte more than the limit fits, leaving room for a
        // trailing carriage return. For example, 4096 bytes followed by "\r\n" stores 4097, the
        // '\r' is dropped, and the result is a Line.
        if (strOut.size() > kMaxPasswordLength) {
            return ELineResult::TooLong;
        }
        strOut.push_back(c);
    }
    if (!strOut.empty() && strOut.back() == '\r') {
        strOut.pop_back();
    }
    return strOut.size() > kMaxPasswordLength ? ELineResult::TooLong : ELineResult::Line;
}

// Best effort: a failed or zero-length write ends it silently, and the prompt is simply lost.
void WriteAll(int nFd, const std::string& strText) {
    std::size_t nDone = 0;
    while (nDone < strText.size()) {
        const ssize_t nWritten = ::write(nFd, strText.data() + nDone, strText.size() - nDone);
        if (nWritten < 0 && errno == EINTR) {
            continue;
        }
        if (nWritten <= 0) {
            return;
        }
        nDone += static_cast<std::size_t>(nWritten);
    }
}

}  // namespace

std::string CPasswordSource::Next(const std::string& strPrompt) {
    std::string strPassword;
    if (m_bFromStdin) {
        // Reaching the end of input and a read error both give the same "no line" error.
        switch (ReadLine(STDIN_FILENO, strPassword)) {
            case ELineResult::Line:
                return strPassword;
            case ELineResult::TooLong:
                throw CCliUsageError("the password on standard input is longer than " +
                                     std::to_string(kMaxPasswordLength) + " bytes");
            case ELineResult::End:
            case ELineResult::Failed:
                break;
        }
        throw CCliUsageError("standard input holds no line for: " + strPrompt);
    }

    // The terminal is opened directly, so a redirected standard input does not matter; O_NOCTTY
    // keeps it from becoming the controlling terminal.
    platform::CUniqueFd terminal(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!terminal.IsValid()) {
        throw CCliUsageError("no terminal to ask for the password on; use --password-stdin");
    }
    ELineResult eResult = ELineResult::Failed;
    {
        WriteAll(terminal.Get(), strPrompt);
        // The terminal still echoes the line end (ECHONL).
        CEchoOff echoOff(terminal.Get());
        if (!echoOff.Active()) {
            throw CCliUsageError("cannot turn off the terminal's echo to ask for the password");
        }
        eResult = ReadLine(terminal.Get(), strPassword);
    }
    if (eResult == ELineResult::TooLong) {
        throw CCliUsageError("the password is longer than " + std::to_string(kMaxPasswordLength) + " bytes");
    }
    if (eResult != ELineResult::Line) {
        throw CCliUsageError("no password was typed");
    }
    return strPassword;
}

}  // namespace tlvv::client
