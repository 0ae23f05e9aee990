// Running the real tlvvservice in end-to-end tests.
//
// CProgramDirectory makes a private program directory for one test: a hard
// link (or copy) of the built executable, its own "tlvvconfigure.ini", and a
// platform root of its own, so tests never share configuration, log, lock
// files or temporary folders. The source-control component is registered in
// that root, as on a server machine (a test may take it away with
// RunVssAdmin({"unregister"})). CServerProcess runs that executable as a
// child (testsupport/Spawn.h) with pipes on its standard output and error;
// every wait is bounded, and a child still running when the object goes (a
// failed assertion, say) is killed and reaped.
//
// Not thread-safe; one test thread drives its objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/ScratchDirectory.h"
#include "testsupport/Spawn.h"

namespace tlvv::e2e {

// Bounds for waits that only a broken server reaches.
constexpr int kStartupTimeoutMs = testsupport::kHangTimeoutMs;
constexpr int kExitTimeoutMs = testsupport::kHangTimeoutMs;

// The "General Setting" values the tests vary; the rest of the file is left
// to its defaults.
struct SServerSettings {
    std::string strServerIP = "All IPs";
    int32_t nUnSecurityPort = 0;
    int32_t nSecurityPort = 0;
    int32_t nSSLPort = 0;
    int32_t nWriteLog = 1;
    int32_t nOverWriteLog = 0;
    std::string strTempPath;
    // Appended as it stands (further sections).
    std::string strExtraText;

    std::string ToIni() const;
};

class CProgramDirectory {
public:
    // Creates the directory under $TLVV_TEST_TMPDIR (or /tmp) and places the
    // executable; check Ok(). The whole directory goes with the object.
    CProgramDirectory();

    bool Ok() const { return m_bOk; }
    const std::string& Path() const { return m_scratch.Path(); }
    std::string ExecutablePath() const;
    std::string PlatformRoot() const;
    // A path inside the program directory.
    std::string FilePath(const std::string& strName) const;

    bool WriteConfig(const SServerSettings& settings) const;
    bool WriteConfigText(const std::string& strText) const;
    // The server log ("" when there is none yet).
    std::string ReadLog() const;
    // Runs vssadmin with this directory's platform root and nothing on its
    // standard input; its exit code (-1 when it could not run or did not end
    // in time), with its standard output and error in *pOutput.
    int RunVssAdmin(const std::vector<std::string>& vecArgs, std::string* pOutput = nullptr) const;
    // Waits until the log holds strNeedle (lines written by a connection's
    // thread may come after the client saw the connection end); false when
    // it does not appear in time.
    bool WaitForLogText(const std::string& strNeedle, int nTimeoutMs = testsupport::kHangTimeoutMs) const;

private:
    testsupport::CScratchDirectory m_scratch{"e2e"};
    bool m_bOk = false;
};

class CServerProcess {
public:
    explicit CServerProcess(const CProgramDirectory& directory);

    // Starts the executable with no arguments in the program directory, with
    // TLVV_PLATFORM_ROOT set to the directory's platform root, an empty
    // standard input, a session of its own and no signals blocked or ignored.
    bool Start();

    // The next line of standard output, without its line end; false when
    // none arrives in time or the output ends first.
    bool WaitForStdoutLine(std::string& strLineOut, int nTimeoutMs = kStartupTimeoutMs);

    bool Signal(int nSignal);

    // The exit code (128 + the signal number for a child that a signal
    // ended); false when it has not exited in time.
    bool WaitForExit(int& nExitCodeOut, int nTimeoutMs = kExitTimeoutMs);

    // Standard error as read so far (all of it once the child has exited).
    const std::string& Stderr();

    bool Running() const { return m_child.Running(); }
    // The child's process id (for reading its /proc entries); -1 before
    // Start.
    pid_t Pid() const { return m_child.Pid(); }

private:
    const CProgramDirectory& m_directory;
    testsupport::CChildProcess m_child;
};

// Start and wait for the start-up line in one go.
bool StartServerAndReadLine(CServerProcess& server, std::string& strLineOut);

// Distinct ports that stay held for this process until the server under
// test takes them over (testsupport/Ports.h): no parallel test and no
// connection made meanwhile can take them first. Nothing listens on a held
// port until a server does, so one may also serve as a port where nothing
// listens.
std::vector<uint16_t> FreeLoopbackPorts(int nCount);

// A loopback listening socket that keeps a port busy for its lifetime (it
// binds with SO_REUSEADDR, as the server does, so it can take a held port).
class CPortBlocker {
public:
    explicit CPortBlocker(uint16_t nPort);
    ~CPortBlocker();
    CPortBlocker(const CPortBlocker&) = delete;
    CPortBlocker& operator=(const CPortBlocker&) = delete;
    bool Ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Connects to 127.0.0.1:nPort, sends a greeting value that is not the
// protocol's (so a serving port ends the connection) and waits until the
// server closes the connection (end of stream or reset). False when the
// connection is refused or stays open past the timeout.
bool ConnectAndSeeClosed(uint16_t nPort, int nTimeoutMs = testsupport::kHangTimeoutMs);

// How often strNeedle occurs in strText.
int CountOccurrences(const std::string& strText, const std::string& strNeedle);

}  // namespace tlvv::e2e
