#include "tests/ServerHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace tlvv::e2e {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

sockaddr_in Loopback(uint16_t nPort) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reads what is there without blocking; false at the end of the stream.
bool ReadAvailable(int fd, std::string& strOut) {
    char buffer[4096];
    for (;;) {
        const ssize_t nRead = ::read(fd, buffer, sizeof(buffer));
        if (nRead > 0) {
            strOut.append(buffer, static_cast<size_t>(nRead));
            continue;
        }
        if (nRead == 0) {
            return false;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

}  // namespace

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
    const char* pRoot = std::getenv("TLVV_TEST_TMPDIR");
    const std::string strRoot = pRoot != nullptr && *pRoot != '\0' ? pRoot : "/tmp";
    std::error_code error;
    fs::create_directories(strRoot, error);
    std::string strTemplate = strRoot + "/e2e.XXXXXX";
    if (::mkdtemp(strTemplate.data()) == nullptr) {
        return;
    }
    m_strPath = strTemplate;
    // A hard link is instant and shares the inode; across file systems copy.
    fs::create_hard_link(TLVV_SERVICE_BINARY, ExecutablePath(), error);
    if (error) {
        error.clear();
        fs::copy_file(TLVV_SERVICE_BINARY, ExecutablePath(), error);
    }
    fs::create_directory(PlatformRoot(), error);
    m_bOk = !error && fs::exists(ExecutablePath()) && RunVssAdmin({"register"}) == 0;
}

CProgramDirectory::~CProgramDirectory() {
    if (!m_strPath.empty()) {
        std::error_code error;
        fs::remove_all(m_strPath, error);
    }
}

std::string CProgramDirectory::ExecutablePath() const {
    return FilePath("tlvvservice");
}

std::string CProgramDirectory::PlatformRoot() const {
    return FilePath("platform-root");
}

std::string CProgramDirectory::FilePath(const std::string& strName) const {
    return m_strPath + "/" + strName;
}

bool CProgramDirectory::WriteConfig(const SServerSettings& settings) const {
    return WriteConfigText(settings.ToIni());
}

bool CProgramDirectory::WriteConfigText(const std::string& strText) const {
    std::ofstream file(FilePath("tlvvconfigure.ini"), std::ios::binary | std::ios::trunc);
    file << strText;
    return static_cast<bool>(file.flush());
}

std::string CProgramDirectory::ReadLog() const {
    std::ifstream file(FilePath("Log.txt"), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool CProgramDirectory::WaitForLogText(const std::string& strNeedle, int nTimeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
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
    int aPipe[2] = {-1, -1};
    if (::pipe2(aPipe, O_CLOEXEC) != 0) {
        return -1;
    }
    const std::string strRootVariable = "TLVV_PLATFORM_ROOT=" + PlatformRoot();
    std::vector<char*> vecEnvironment;
    for (char** pp = environ; *pp != nullptr; ++pp) {
        if (std::strncmp(*pp, "TLVV_PLATFORM_ROOT=", 19) != 0) {
            vecEnvironment.push_back(*pp);
        }
    }
    vecEnvironment.push_back(const_cast<char*>(strRootVariable.c_str()));
    vecEnvironment.push_back(nullptr);
    std::vector<std::string> vecArguments = {TLVV_VSSADMIN_BINARY};
    vecArguments.insert(vecArguments.end(), vecArgs.begin(), vecArgs.end());
    std::vector<char*> vecArgv;
    for (std::string& strArgument : vecArguments) {
        vecArgv.push_back(strArgument.data());
    }
    vecArgv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, aPipe[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, aPipe[1], STDERR_FILENO);
    pid_t pid = -1;
    const int nError =
        ::posix_spawn(&pid, vecArgv[0], &actions, nullptr, vecArgv.data(), vecEnvironment.data());
    ::posix_spawn_file_actions_destroy(&actions);
    CloseFd(aPipe[1]);
    if (nError != 0) {
        CloseFd(aPipe[0]);
        return -1;
    }
    std::string strOutput;
    bool bInTime = true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kExitTimeoutMs);
    for (;;) {
        pollfd wait = {aPipe[0], POLLIN, 0};
        const int nReady = ::poll(&wait, 1, MillisecondsLeft(deadline));
        if (nReady < 0 && errno == EINTR) {
            continue;
        }
        if (nReady == 0) {
            bInTime = false;
            ::kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t nRead = ::read(aPipe[0], buffer, sizeof(buffer));
        if (nRead > 0) {
            strOutput.append(buffer, static_cast<size_t>(nRead));
        } else if (nRead == 0 || errno != EINTR) {
            break;
        }
    }
    CloseFd(aPipe[0]);
    int nStatus = 0;
    while (::waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    if (pOutput != nullptr) {
        *pOutput = strOutput;
    }
    return bInTime && WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

CServerProcess::CServerProcess(const CProgramDirectory& directory) : m_directory(directory) {}

CServerProcess::~CServerProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int nStatus = 0;
        while (::waitpid(m_pid, &nStatus, 0) < 0 && errno == EINTR) {
        }
    }
    CloseFd(m_fdStdout);
    CloseFd(m_fdStderr);
}

bool CServerProcess::Start() {
    if (m_pid > 0) {
        return false;
    }
    int aOut[2] = {-1, -1};
    int aErr[2] = {-1, -1};
    if (::pipe2(aOut, O_CLOEXEC) != 0) {
        return false;
    }
    if (::pipe2(aErr, O_CLOEXEC) != 0) {
        CloseFd(aOut[0]);
        CloseFd(aOut[1]);
        return false;
    }

    // The child's environment: ours, with its own platform root.
    const std::string strRootVariable = "TLVV_PLATFORM_ROOT=" + m_directory.PlatformRoot();
    std::vector<char*> vecEnvironment;
    for (char** pp = environ; *pp != nullptr; ++pp) {
        if (std::strncmp(*pp, "TLVV_PLATFORM_ROOT=", 19) != 0) {
            vecEnvironment.push_back(*pp);
        }
    }
    vecEnvironment.push_back(const_cast<char*>(strRootVariable.c_str()));
    vecEnvironment.push_back(nullptr);
    std::string strProgram = m_directory.ExecutablePath();
    char* apArguments[] = {strProgram.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, aOut[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, aErr[1], STDERR_FILENO);
    ::posix_spawn_file_actions_addchdir_np(&actions, m_directory.Path().c_str());
    sigset_t setNone;
    sigset_t setDefault;
    ::sigemptyset(&setNone);
    ::sigemptyset(&setDefault);
    ::sigaddset(&setDefault, SIGINT);
    ::sigaddset(&setDefault, SIGTERM);
    ::sigaddset(&setDefault, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes, &setNone);
    ::posix_spawnattr_setsigdefault(&attributes, &setDefault);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int nError =
        ::posix_spawn(&pid, strProgram.c_str(), &actions, &attributes, apArguments, vecEnvironment.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    CloseFd(aOut[1]);
    CloseFd(aErr[1]);
    if (nError != 0) {
        CloseFd(aOut[0]);
        CloseFd(aErr[0]);
        return false;
    }
    m_pid = pid;
    m_fdStdout = aOut[0];
    m_fdStderr = aErr[0];
    ::fcntl(m_fdStdout, F_SETFL, ::fcntl(m_fdStdout, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fdStderr, F_SETFL, ::fcntl(m_fdStderr, F_GETFL) | O_NONBLOCK);
    m_strStdout.clear();
    m_strStderr.clear();
    m_bStdoutEnded = false;
    return true;
}

void CServerProcess::Drain() {
    if (m_fdStdout >= 0 && !ReadAvailable(m_fdStdout, m_strStdout)) {
        m_bStdoutEnded = true;
        CloseFd(m_fdStdout);
    }
    if (m_fdStderr >= 0 && !ReadAvailable(m_fdStderr, m_strStderr)) {
        CloseFd(m_fdStderr);
    }
}

bool CServerProcess::WaitForStdoutLine(std::string& strLineOut, int nTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        Drain();
        const size_t nEnd = m_strStdout.find('\n');
        if (nEnd != std::string::npos) {
            strLineOut = m_strStdout.substr(0, nEnd);
            if (!strLineOut.empty() && strLineOut.back() == '\r') {
                strLineOut.pop_back();
            }
            m_strStdout.erase(0, nEnd + 1);
            return true;
        }
        if (m_bStdoutEnded || MillisecondsLeft(deadline) == 0) {
            return false;
        }
        // Both pipes, so a child that fills its error pipe cannot stall.
        pollfd aWait[2] = {{m_fdStdout, POLLIN, 0}, {m_fdStderr, POLLIN, 0}};
        ::poll(aWait, 2, std::min(MillisecondsLeft(deadline), 100));
    }
}

bool CServerProcess::Signal(int nSignal) {
    return m_pid > 0 && ::kill(m_pid, nSignal) == 0;
}

bool CServerProcess::WaitForExit(int& nExitCodeOut, int nTimeoutMs) {
    if (m_pid <= 0) {
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        Drain();
        int nStatus = 0;
        const pid_t done = ::waitpid(m_pid, &nStatus, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            nExitCodeOut = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
            // The child is gone: what it wrote is all in the pipes.
            Drain();
            return true;
        }
        if (MillisecondsLeft(deadline) == 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

const std::string& CServerProcess::Stderr() {
    Drain();
    return m_strStderr;
}

bool StartServerAndReadLine(CServerProcess& server, std::string& strLineOut) {
    return server.Start() && server.WaitForStdoutLine(strLineOut);
}

std::vector<uint16_t> FreeLoopbackPorts(int nCount) {
    // All bound at once, so the kernel hands out distinct ports.
    std::vector<int> vecFds;
    std::vector<uint16_t> vecPorts;
    for (int i = 0; i < nCount; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            break;
        }
        vecFds.push_back(fd);
        sockaddr_in address = Loopback(0);
        socklen_t nLength = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
            break;
        }
        vecPorts.push_back(ntohs(address.sin_port));
    }
    for (int fd : vecFds) {
        ::close(fd);
    }
    return vecPorts;
}

CPortBlocker::CPortBlocker(uint16_t nPort) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(nPort);
    if (m_fd >= 0 && (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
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
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        // A server that greets waits for the client's first value; one it
        // does not know ends the connection.
        const char aNotOurs[4] = {0, 0, 0, 0};
        (void)::send(fd, aNotOurs, sizeof(aNotOurs), MSG_NOSIGNAL);
        const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (!bClosed && MillisecondsLeft(deadline) > 0) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, MillisecondsLeft(deadline)) <= 0) {
                continue;
            }
            char byte = 0;
            const ssize_t nRead = ::recv(fd, &byte, 1, 0);
            bClosed = nRead == 0 || (nRead < 0 && errno == ECONNRESET);
        }
    }
    CloseFd(fd);
    return bClosed;
}

int CountOccurrences(const std::string& strText, const std::string& strNeedle) {
    int nCount = 0;
    for (size_t nAt = strText.find(strNeedle); nAt != std::string::npos;
         nAt = strText.find(strNeedle, nAt + strNeedle.size())) {
        ++nCount;
    }
    return nCount;
}

}  // namespace tlvv::e2e
