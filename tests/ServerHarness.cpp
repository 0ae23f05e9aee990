/*
 * Sets up the real service for end-to-end tests and lets them talk to it. A per-test program
 * directory holds a hard link or copy of the built executable, the configuration file, the log and
 * a platform root in which vssadmin registers the component. A child-process wrapper launches that
 * executable with the same platform root in its environment. Socket helpers hold or probe loopback
 * ports. CServerProcess keeps a reference to its CProgramDirectory, so the directory must outlive
 * it and should report Ok before a test writes a configuration or starts the server.
 */
#include "tests/ServerHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "testsupport/Deadline.h"
#include "testsupport/Ports.h"

namespace tlvv::e2e {

namespace fs = std::filesystem;

namespace {

using testsupport::Clock;
using testsupport::CloseFd;
using testsupport::MillisecondsLeft;

// Port and address are put into network byte order, as bind and connect expect.
sockaddr_in Loopback(uint16_t nPort) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

// Each key ends in CRLF, and strExtraText follows the last one unchanged, so it must bring its own
// section headers and line ends.
std::string SServerSettings::ToIni() const {
    std::ostringstream text;
    text << "[General Setting]\r\n"
         << "ServerIP=" << strServerIP << "\r\n"
         << "UnSecurityPort=" << nUnSecurityPort << "\r\n"
         << "SecurityPort=" << nSecurityPort << "\r\n"
         << "SSLPort=" << nSSLPort << "\r\n"
         << "IsWriteLog=" << nWriteLog << "\r\n"
         << "IsOverWriteLog=" << nOverWriteLog << "\r\n"
         << "TempPath=" << strTempPath << "\r\n"
         << strExtraText;
    return text.str();
}

CProgramDirectory::CProgramDirectory() {
    std::error_code error;
    // A hard link is instant and shares the inode; across file systems copy.
    fs::create_hard_link(TLVV_SERVICE_BINARY, ExecutablePath(), error);
    // Only when linking fails is a copy tried; clearing the error means an earlier link failure
    // does not count against a copy that works.
    if (error) {
        error.clear();
        fs::copy_file(TLVV_SERVICE_BINARY, ExecutablePath(), error);
    }
    fs::create_directory(PlatformRoot(), error);
    // A successful create_directory clears error, so a failed copy is caught by the exists check
    // instead; vssadmin register must also exit with 0.
    m_bOk = !error && fs::exists(ExecutablePath()) && RunVssAdmin({"register"}) == 0;
}

std::string CProgramDirectory::ExecutablePath() const {
    return FilePath("tlvvservice");
}

std::string CProgramDirectory::PlatformRoot() const {
    return FilePath("platform-root");
}

std::string CProgramDirectory::FilePath(const std::string& strName) const {
    return m_scratch.PathOf(strName);
}

bool CProgramDirectory::WriteConfig(const SServerSettings& settings) const {
    return WriteConfigText(settings.ToIni());
}

bool CProgramDirectory::WriteConfigText(const std::string& strText) const {
    // Truncation replaces any earlier configuration, and binary mode writes the CRLF line ends
    // byte for byte.
    std::ofstream file(FilePath("tlvvconfigure.ini"), std::ios::binary | std::ios::trunc);
    file << strText;
    // A file that could not be opened leaves the stream failed, so this also yields false.
    return static_cast<bool>(file.flush());
}

std::string CProgramDirectory::ReadLog() const {
    std::ifstream file(FilePath("Log.txt"), std::ios::binary);
    std::ostringstream text;
    // A missing log gives no characters to insert, so the result is an empty string.
    text << file.rdbuf();
    return text.str();
}

bool CProgramDirectory::WaitForLogText(const std::string& strNeedle, int nTimeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    // The log is re-read whole on each pass, and it is checked before the deadline. With a timeout
    // of 0 there is one read, then the call returns false.
    for (;;) {
        if (ReadLog().find(strNeedle) != std::string::npos) {
            return true;
        }
        if (MillisecondsLeft(deadline) == 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int CProgramDirectory::RunVssAdmin(const std::vector<std::string>& vecArgs, std::string* pOutput) const {
    // The vssadmin path is argv[0], followed by the caller's arguments; it gets the same
    // TLVV_PLATFORM_ROOT as the server, so both see one registration.
    std::vector<std::string> vecArgv = {TLVV_VSSADMIN_BINARY};
    vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
    testsupport::SSpawnOptions options;
    options.vecEnvironment = {"TLVV_PLATFORM_ROOT=" + PlatformRoot()};
    options.bStderrToStdout = true;
    const testsupport::SRunResult run = testsupport::RunProgram(vecArgv, options, kExitTimeoutMs);
    if (pOutput != nullptr) {
        *pOutput = run.strOut;
    }
    return run.nExitCode;
}

CServerProcess::CServerProcess(const CProgramDirectory& directory) : m_directory(directory) {}

bool CServerProcess::Start() {
    testsupport::SSpawnOptions options;
    options.vecEnvironment = {"TLVV_PLATFORM_ROOT=" + m_directory.PlatformRoot()};
    options.strWorkingDirectory = m_directory.Path();
    return m_child.Start({m_directory.ExecutablePath()}, options);
}

bool CServerProcess::WaitForStdoutLine(std::string& strLineOut, int nTimeoutMs) {
    return m_child.ReadStdoutLine(strLineOut, nTimeoutMs);
}

bool CServerProcess::Signal(int nSignal) {
    return m_child.Signal(nSignal);
}

bool CServerProcess::WaitForExit(int& nExitCodeOut, int nTimeoutMs) {
    // When Running is false, nothing is waited on and nExitCodeOut is left as it was.
    if (!m_child.Running() || !m_child.WaitForExit(nTimeoutMs)) {
        return false;
    }
    nExitCodeOut = m_child.ShellExitCode();
    return true;
}

const std::string& CServerProcess::Stderr() {
    return m_child.Stderr();
}

bool StartServerAndReadLine(CServerProcess& server, std::string& strLineOut) {
    // Short-circuit: no output is read when Start fails.
    return server.Start() && server.WaitForStdoutLine(strLineOut);
}

std::vector<uint16_t> FreeLoopbackPorts(int nCount) {
    return testsupport::HoldFreePorts(nCount);
}

CPortBlocker::CPortBlocker(uint16_t nPort) {
    // A failed socket call leaves m_fd negative, so Ok reports false.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(nPort);
    // As the server binds: a port FreeLoopbackPorts holds is taken over only
    // by a listener with SO_REUSEADDR.
    const int nOn = 1;
    if (m_fd >= 0 && (::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn)) != 0 ||
                      ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
                      ::listen(m_fd, 1) != 0)) {
        CloseFd(m_fd);
    }
}

CPortBlocker::~CPortBlocker() {
    CloseFd(m_fd);
}

bool ConnectAndSeeClosed(uint16_t nPort, int nTimeoutMs) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const sockaddr_in address = Loopback(nPort);
    bool bClosed = false;
    // A refused connection skips the wait and returns false.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        // A server that greets waits for the client's first value; one it
        // does not know ends the connection.
        const char aNotOurs[4] = {0, 0, 0, 0};
        (void)::send(fd, aNotOurs, sizeof(aNotOurs), MSG_NOSIGNAL);
        const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (!bClosed && MillisecondsLeft(deadline) > 0) {
            pollfd wait{fd, POLLIN, 0};
            // A poll timeout or error only retries; the loop ends once MillisecondsLeft reaches 0.
            if (::poll(&wait, 1, MillisecondsLeft(deadline)) <= 0) {
                continue;
            }
            char byte = 0;
            const ssize_t nRead = ::recv(fd, &byte, 1, 0);
            // End of stream or a reset counts as closed. A byte that arrives means the connection
            // is still open, so the wait goes on.
            bClosed = nRead == 0 || (nRead < 0 && errno == ECONNRESET);
        }
    }
    CloseFd(fd);
    return bClosed;
}

int CountOccurrences(const std::string& strText, const std::string& strNeedle) {
    int nCount = 0;
    // Searching resumes after each match, so matches never overlap: "aaaa" holds "aa" twice.
    for (size_t nAt = strText.find(strNeedle); nAt != std::string::npos;
         nAt = strText.find(strNeedle, nAt + strNeedle.size())) {
        ++nCount;
    }
    return nCount;
}

}  // namespace tlvv::e2e
