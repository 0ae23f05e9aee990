/*
 * Runs child programs for tests with posix_spawnp and drives them with a poll loop over three
 * pipes, or two when standard error is merged. Start creates the pipes, spawns the child with a
 * reset signal state, makes the parent's ends nonblocking and writes as much input as fits.
 * ReadStdoutLine and WaitForExit then call Pump repeatedly, which polls the pipes and moves bytes
 * between the buffers and the child. Reaped and Kill turn waitpid results into m_nExitCode and
 * m_nTermSignal and set m_pid to -1, which marks the child as gone. RunProgram combines these into
 * one bounded run.
 */
#include "testsupport/Spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "testsupport/Deadline.h"

// This process's own environment, which ChildEnvironment copies as the base for the child's.
extern char** environ;

namespace tlvv::testsupport {

namespace {

// How often a wait looks at the child while its pipes are quiet: a child
// can exit while something it started still holds them open.
constexpr int kExitPollMs = 10;

// Moves what the pipe holds into strOut without blocking; closes it at the
// end of the stream or on an error.
void ReadAvailable(int& fd, std::string& strOut) {
    while (fd >= 0) {
        char buffer[4096];
        const ssize_t nRead = ::read(fd, buffer, sizeof(buffer));
        if (nRead > 0) {
            strOut.append(buffer, static_cast<size_t>(nRead));
        } else if (nRead < 0 && errno == EINTR) {
            continue;
        } else if (nRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The descriptor is nonblocking (set in Start), so EAGAIN just means the pipe is empty
            // for now.
            return;
        } else {
            // A read of 0, meaning every write end is closed, or any other error ends the stream.
            CloseFd(fd);
        }
    }
}

// Our variables with the entries of vecOverrides ("NAME=value") in place of
// those of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& vecOverrides) {
    std::vector<std::string> vecEnvironment;
    for (char** pp = environ; *pp != nullptr; ++pp) {
        const std::string strEntry = *pp;
        const std::string strName = strEntry.substr(0, strEntry.find('='));
        const bool bReplaced = std::any_of(vecOverrides.begin(), vecOverrides.end(), [&](const std::string& str) {
            // The name plus '=' must match, so FOO never replaces FOOBAR. With the override
            // "HOME=/x", the entry "HOMEDIR=/y" compares "HOMEDIR=" with "HOME=/x", finds a
            // difference and is kept.
            return str.compare(0, strName.size() + 1, strName + "=") == 0;
        });
        if (!bReplaced) {
            vecEnvironment.push_back(strEntry);
        }
    }
    // Overrides go last, in the given order; a name listed twice in vecOverrides is passed twice.
    vecEnvironment.insert(vecEnvironment.end(), vecOverrides.begin(), vecOverrides.end());
    return vecEnvironment;
}

// Builds the null-terminated array posix_spawnp takes. The pointers point into vecStrings, which
// must outlive the spawn.
std::vector<char*> PointersTo(std::vector<std::string>& vecStrings) {
    std::vector<char*> vecPointers;
    for (std::string& str : vecStrings) {
        vecPointers.push_back(str.data());
    }
    vecPointers.push_back(nullptr);
    return vecPointers;
}

}  // namespace

CChildProcess::~CChildProcess() {
    Kill();
    CloseAll();
}

bool CChildProcess::Start(const std::vector<std::string>& vecArgv, const SSpawnOptions& options) {
    // A running child is never replaced, and an empty argv names no program.
    if (m_pid > 0 || vecArgv.empty()) {
        return false;
    }
    // Releases output pipes still held from an earlier child; WaitForExit closes only standard
    // input.
    CloseAll();
    int aIn[2] = {-1, -1};
    int aOut[2] = {-1, -1};
    int aErr[2] = {-1, -1};
    auto closeEnds = [&] {
        for (int* pFd : {&aIn[0], &aIn[1], &aOut[0], &aOut[1], &aErr[0], &aErr[1]}) {
            CloseFd(*pFd);
        }
    };
    // O_CLOEXEC keeps these ends out of the child's program. The dup2 actions below give it copies
    // on 0, 1 and 2, which do not carry the flag.
    if (::pipe2(aIn, O_CLOEXEC) != 0 || ::pipe2(aOut, O_CLOEXEC) != 0 ||
        (!options.bStderrToStdout && ::pipe2(aErr, O_CLOEXEC) != 0)) {
        closeEnds();
        return false;
    }

    std::vector<std::string> vecArguments = vecArgv;
    std::vector<char*> vecArgPointers = PointersTo(vecArguments);
    std::vector<std::string> vecEnvironment = ChildEnvironment(options.vecEnvironment);
    std::vector<char*> vecEnvPointers = PointersTo(vecEnvironment);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, aIn[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, aOut[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, options.bStderrToStdout ? aOut[1] : aErr[1], STDERR_FILENO);
    // The child changes folder before exec; the parent's working folder stays as it is.
    if (!options.strWorkingDirectory.empty()) {
        ::posix_spawn_file_actions_addchdir_np(&actions, options.strWorkingDirectory.c_str());
    }
    // Whatever this process blocks or ignores, the child starts as a program
    // started from a shell would.
    sigset_t setNone;
    sigset_t setDefault;
    ::sigemptyset(&setNone);
    ::sigemptyset(&setDefault);
    // These signals get default handling in the child, and the empty mask unblocks every signal.
    for (const int nSignal : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM}) {
        ::sigaddset(&setDefault, nSignal);
    }
    ::posix_spawnattr_setsigmask(&attributes, &setNone);
    ::posix_spawnattr_setsigdefault(&attributes, &setDefault);
    short nFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // Makes the child a session and group leader, which lets Kill signal -pid.
    if (options.bOwnSession) {
        nFlags |= POSIX_SPAWN_SETSID;
    }
    ::posix_spawnattr_setflags(&attributes, nFlags);

    pid_t pid = -1;
    // A nonzero result is itself the error number. The program is looked up in PATH when
    // vecArgPointers[0] has no slash.
    const int nError = ::posix_spawnp(&pid, vecArgPointers[0], &actions, &attributes, vecArgPointers.data(),
                                      vecEnvPointers.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    // The parent closes the child's ends. The child then sees end of input once m_fdStdin closes,
    // and the parent sees end of output once the child's copies close.
    CloseFd(aIn[0]);
    CloseFd(aOut[1]);
    CloseFd(aErr[1]);
    if (nError != 0) {
        closeEnds();
        return false;
    }
    m_pid = pid;
    m_bOwnGroup = options.bOwnSession;
    m_fdStdin = aIn[1];
    m_fdStdout = aOut[0];
    // When standard error is merged, aErr stays {-1, -1}, so m_fdStderr is -1 and the loops below
    // skip it.
    m_fdStderr = aErr[0];
    for (const int fd : {m_fdStdin, m_fdStdout, m_fdStderr}) {
        // With nonblocking ends, Pump and WriteStdin move only what fits, and never stall while
        // the child waits on another pipe.
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    m_strStdinLeft = options.strStdin;
    m_strStdout.clear();
    m_strStderr.clear();
    m_nExitCode = -1;
    m_nTermSignal = 0;
    // Sends the first part of the input now and Pump sends the rest. An empty strStdin closes the
    // pipe at once, so the child reads end of file.
    WriteStdin();
    return true;
}

void CChildProcess::WriteStdin() {
    if (m_fdStdin < 0) {
        return;
    }
    // A child that exits before reading leaves no reader: the write then
    // fails with EPIPE, and the SIGPIPE it raises for this thread is taken
    // away again while blocked, so it cannot end the test.
    sigset_t setPipe;
    sigset_t setOld;
    ::sigemptyset(&setPipe);
    ::sigaddset(&setPipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &setPipe, &setOld);
    while (!m_strStdinLeft.empty()) {
        const ssize_t nWritten = ::write(m_fdStdin, m_strStdinLeft.data(), m_strStdinLeft.size());
        if (nWritten > 0) {
            m_strStdinLeft.erase(0, static_cast<size_t>(nWritten));
            continue;
        }
        if (nWritten < 0 && errno == EINTR) {
            continue;
        }
        if (nWritten < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The pipe is full: the rest of the input and the descriptor are kept until Pump sees
            // POLLOUT.
            break;
        }
        if (nWritten < 0 && errno == EPIPE) {
            // Takes the pending SIGPIPE while it is still blocked, so restoring the old mask does
            // not deliver it.
            const timespec noWait{0, 0};
            ::sigtimedwait(&setPipe, nullptr, &noWait);
        }
        // Any other outcome, EPIPE included, drops the remaining input, which closes the pipe
        // below.
        m_strStdinLeft.clear();
    }
    ::pthread_sigmask(SIG_SETMASK, &setOld, nullptr);
    if (m_strStdinLeft.empty()) {
        CloseFd(m_fdStdin);
    }
}

void CChildProcess::Pump(int nTimeoutMs) {
    pollfd aWait[3];
    nfds_t nCount = 0;
    if (m_fdStdin >= 0) {
        aWait[nCount++] = {m_fdStdin, POLLOUT, 0};
    }
    for (const int fd : {m_fdStdout, m_fdStderr}) {
        if (fd >= 0) {
            aWait[nCount++] = {fd, POLLIN, 0};
        }
    }
    // With a count of 0, poll only sleeps for the timeout. A timeout or an error skips this round.
    if (::poll(nCount > 0 ? aWait : nullptr, nCount, nTimeoutMs) <= 0) {
        return;
    }
    // All three calls are nonblocking, so a pipe that is not ready simply gives nothing.
    WriteStdin();
    ReadAvailable(m_fdStdout, m_strStdout);
    ReadAvailable(m_fdStderr, m_strStderr);
}

bool CChildProcess::Reaped() {
    if (m_pid <= 0) {
        return true;
    }
    int nStatus = 0;
    pid_t done = -1;
    do {
        // WNOHANG turns this into a check: 0 means the child is still running.
        done = ::waitpid(m_pid, &nStatus, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0) {
        return false;
    }
    // done < 0 (ECHILD): someone else reaped it, and its status is lost.
    m_nExitCode = done == m_pid && WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    m_nTermSignal = done == m_pid && WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0;
    m_pid = -1;
    return true;
}

bool CChildProcess::Signal(int nSignal) {
    // A positive pid reaches the child alone, not its group.
    return m_pid > 0 && ::kill(m_pid, nSignal) == 0;
}

bool CChildProcess::ReadStdoutLine(std::string& strLineOut, int nTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        const size_t nEnd = m_strStdout.find('\n');
        if (nEnd != std::string::npos) {
            strLineOut = m_strStdout.substr(0, nEnd);
            // Drops one CR, so "first\r\n" and "first\n" both give "first".
            if (!strLineOut.empty() && strLineOut.back() == '\r') {
                strLineOut.pop_back();
            }
            m_strStdout.erase(0, nEnd + 1);
            return true;
        }
        // When the output ends without a newline, a trailing partial line stays in m_strStdout for
        // Stdout.
        if (m_fdStdout < 0 || MillisecondsLeft(deadline) == 0) {
            return false;
        }
        Pump(MillisecondsLeft(deadline));
    }
}

bool CChildProcess::WaitForExit(int nTimeoutMs) {
    if (m_pid <= 0) {
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        if (Reaped()) {
            // What it wrote is all in the pipes now (unless something it
            // started holds them: that is not waited for).
            ReadAvailable(m_fdStdout, m_strStdout);
            ReadAvailable(m_fdStderr, m_strStderr);
            CloseFd(m_fdStdin);
            return true;
        }
        const int nLeft = MillisecondsLeft(deadline);
        if (nLeft == 0) {
            return false;
        }
        // Pumps in short rounds because the pipes may stay quiet while the child exits: 300 ms
        // left gives rounds of 10 ms.
        Pump(std::min(nLeft, kExitPollMs));
    }
}

void CChildProcess::Kill() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_bOwnGroup ? -m_pid : m_pid, SIGKILL);
    int nStatus = 0;
    pid_t done = -1;
    do {
        // A blocking wait: SIGKILL cannot be caught, so the child is reaped here and leaves no
        // zombie.
        done = ::waitpid(m_pid, &nStatus, 0);
    } while (done < 0 && errno == EINTR);
    m_nExitCode = -1;
    m_nTermSignal = done == m_pid && WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0;
    m_pid = -1;
    ReadAvailable(m_fdStdout, m_strStdout);
    ReadAvailable(m_fdStderr, m_strStderr);
    CloseFd(m_fdStdin);
}

// Reads whatever is available first, so output written since the last Pump is included.
const std::string& CChildProcess::Stdout() {
    ReadAvailable(m_fdStdout, m_strStdout);
    return m_strStdout;
}

const std::string& CChildProcess::Stderr() {
    ReadAvailable(m_fdStderr, m_strStderr);
    return m_strStderr;
}

void CChildProcess::CloseAll() {
    CloseFd(m_fdStdin);
    CloseFd(m_fdStdout);
    CloseFd(m_fdStderr);
}

SRunResult RunProgram(const std::vector<std::string>& vecArgv, const SSpawnOptions& options, int nTimeoutMs) {
    SRunResult run;
    CChildProcess child;
    if (!child.Start(vecArgv, options)) {
        // run keeps its defaults: not started, exit code -1.
        return run;
    }
    run.bStarted = true;
    if (!child.WaitForExit(nTimeoutMs)) {
        run.bTimedOut = true;
        // Kill reaps the child, so the signal read below is SIGKILL's and the outputs hold what
        // was written before it.
        child.Kill();
    }
    run.nExitCode = run.bTimedOut ? -1 : child.ExitCode();
    run.nSignal = child.TermSignal();
    // Copied, because the child and its buffers end with this function.
    run.strOut = child.Stdout();
    run.strErr = child.Stderr();
    return run;
}

std::ostream& operator<<(std::ostream& stream, const SRunResult& run) {
    if (!run.bStarted) {
        stream << "did not start";
    } else if (run.bTimedOut) {
        stream << "killed after its time limit";
    } else if (run.nSignal != 0) {
        stream << "ended by signal " << run.nSignal;
    } else {
        stream << "exit " << run.nExitCode;
    }
    // Each output is printed as it is; one without a final newline runs into the next marker.
    return stream << "\n--- stdout\n" << run.strOut << "--- stderr\n" << run.strErr;
}

}  // namespace tlvv::testsupport
