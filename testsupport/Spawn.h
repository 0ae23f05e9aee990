// Running programs from tests: a child with pipes on its standard input,
// output and error, an environment and working folder of our choosing, and
// a session of its own.
//
// A session of its own means no controlling terminal (a program that would
// prompt on the terminal reads its standard input instead), and a process
// group of its own, so the whole group is killed when a child has to be
// stopped and nothing the child starts outlives the test.
//
// Every wait has a bound, and the bounds are there only to catch hangs: a
// test that depends on something finishing quickly must say so itself, with
// its own margin. A child still running when its CChildProcess goes (a
// failed assertion, say) is killed and reaped.
//
// A CChildProcess belongs to one thread at a time. Writing to the child's
// standard input never raises SIGPIPE in the test, even when the child
// exits without reading.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

namespace tlvv::testsupport {

// Long enough for a loaded machine running the sanitizer builds; reached
// only by a child that hangs.
constexpr int kHangTimeoutMs = 60000;

struct SSpawnOptions {
    // Written to the child's standard input, which is then closed; an empty
    // text gives it an input that ends at once.
    std::string strStdin;
    // "NAME=value" entries that replace or add to this process's variables.
    std::vector<std::string> vecEnvironment;
    // The child's working folder; empty keeps ours.
    std::string strWorkingDirectory;
    bool bOwnSession = true;
    // Standard error goes into the standard output pipe, in the order written.
    bool bStderrToStdout = false;
};

class CChildProcess {
public:
    CChildProcess() = default;
    // Kills (its whole group, with a session of its own) and reaps a child
    // that is still running.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts vecArgv[0] (looked up in PATH when it holds no '/') with the
    // whole vector as its arguments. Signal dispositions and the signal mask
    // are reset, so a child can be stopped with SIGTERM or SIGINT whatever
    // the test ignores or blocks. False when it could not be started, or a
    // child is running already.
    bool Start(const std::vector<std::string>& vecArgv, const SSpawnOptions& options = {});

    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Sends nSignal to the child alone.
    bool Signal(int nSignal);

    // The next line of standard output, without its LF or CRLF; false when
    // none arrives in time or the output ends first.
    bool ReadStdoutLine(std::string& strLineOut, int nTimeoutMs = kHangTimeoutMs);

    // Waits for the child to exit, collecting its output meanwhile; false
    // when it is still running at the deadline.
    bool WaitForExit(int nTimeoutMs = kHangTimeoutMs);

    // Kills the child (its group with a session of its own) and reaps it.
    void Kill();

    // Once it has exited: its exit code, or -1 when a signal ended it; and
    // the signal, or 0.
    int ExitCode() const { return m_nExitCode; }
    int TermSignal() const { return m_nTermSignal; }
    // The shell's convention: the exit code, or 128 + the signal.
    int ShellExitCode() const { return m_nTermSignal != 0 ? 128 + m_nTermSignal : m_nExitCode; }

    // Standard output not yet handed out as lines, and standard error, as
    // read so far (all of it once the child has exited).
    const std::string& Stdout();
    const std::string& Stderr();

private:
    // One round: writes what standard input can take and reads what the
    // pipes hold, waiting at most nTimeoutMs for something to happen.
    void Pump(int nTimeoutMs);
    void WriteStdin();
    // Reaps the child if it has exited; true when it has.
    bool Reaped();
    void CloseAll();

    pid_t m_pid = -1;
    bool m_bOwnGroup = false;
    int m_fdStdin = -1;
    int m_fdStdout = -1;
    int m_fdStderr = -1;
    std::string m_strStdinLeft;
    std::string m_strStdout;
    std::string m_strStderr;
    int m_nExitCode = -1;
    int m_nTermSignal = 0;
};

struct SRunResult {
    bool bStarted = false;
    bool bTimedOut = false;
    int nExitCode = -1;  // -1: did not start, did not end in time, or a signal ended it
    int nSignal = 0;     // the signal that ended it, or 0
    std::string strOut;
    std::string strErr;
};

// Runs a program to its end: starts it, feeds it options.strStdin, collects
// both outputs and waits; a child still running after nTimeoutMs is killed
// with its group and reported as timed out.
SRunResult RunProgram(const std::vector<std::string>& vecArgv, const SSpawnOptions& options = {},
                      int nTimeoutMs = kHangTimeoutMs);

// Exit code and both outputs, for assertion messages.
std::ostream& operator<<(std::ostream& stream, const SRunResult& run);

}  // namespace tlvv::testsupport
