#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/NamedEvent.h"
#include "platform/Process.h"
#include "service/host/HostThreads.h"
#include "service/context/ServerContext.h"
#include "service/log/ServerLog.h"
#include "testsupport/Ports.h"
#include "testsupport/ScratchDirectory.h"
#include "testsupport/Spawn.h"
#include "wire/SocketBufferException.h"

namespace tlvv {
namespace {

namespace fs = std::filesystem;

// Waits up to a minute for a condition; only a hang makes it run out.
template <typename TCondition>
bool EventuallyTrue(TCondition condition) {
    for (int i = 0; i < testsupport::kHangTimeoutMs / 10; ++i) {
        if (condition()) {
            return true;
        }
        platform::SleepMilliseconds(10);
    }
    return condition();
}

int ConnectToLoopback(uint16_t nPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A read that the server never answers gives up instead of hanging.
    const timeval limit{20, 0};
    if (fd >= 0 && (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) != 0 ||
                    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The listening socket of this process bound to the port: found before a
// test takes every descriptor away, so it can be asked about later without
// opening anything.
int FindListeningSocket(uint16_t nPort) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        int nListening = 0;
        socklen_t nSize = sizeof(nListening);
        sockaddr_in address{};
        socklen_t nLength = sizeof(address);
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &nListening, &nSize) == 0 && nListening != 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == nPort) {
            return fd;
        }
    }
    return -1;
}

// Connections waiting in a listening socket's accept queue.
int PendingConnections(int fdListening) {
    tcp_info info{};
    socklen_t nSize = sizeof(info);
    return ::getsockopt(fdListening, IPPROTO_TCP, TCP_INFO, &info, &nSize) == 0 ? static_cast<int>(info.tcpi_unacked)
                                                                                 : -1;
}

int HighestOpenFd() {
    int nHighest = 2;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        nHighest = std::max(nHighest, std::atoi(entry.path().filename().c_str()));
    }
    return nHighest;
}

// A listener on a loopback port, logging into the test's directory. Unless a
// test says otherwise, its connections are kept open (not served) until the
// test ends. The listener is stopped at the end.
class ListeningThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strDir = m_scratch.Path();
        SetWriteLog(true);
        m_context.Log().SetLogDirectory(m_strDir);

        m_fnProcess = [this](ConnectionParams& params) {
            std::lock_guard<std::mutex> guard(m_mtxHeld);
            m_vecHeld.push_back(params.TakeSocket());
        };
        m_context.Seams().fnProcessConnection = [this](ConnectionParams& params) { m_fnProcess(params); };
        ASSERT_TRUE(m_success.Create(kListenSuccessEventName));
        ASSERT_TRUE(m_failure.Create(kListenFailureEventName));

        m_nPort = testsupport::HoldFreePorts(1).at(0);
        ASSERT_NE(m_nPort, 0);
        auto pParams = std::make_unique<ListenParams>();
        pParams->pContext = &m_context;
        pParams->strAddress = "127.0.0.1";
        pParams->nPort = m_nPort;
        ASSERT_TRUE(StartListeningThread(pParams));
        EXPECT_FALSE(pParams) << "the thread owns the record";
        platform::CNamedEvent* const apEvents[] = {&m_success, &m_failure};
        ASSERT_EQ(platform::WaitForAnyEvent(apEvents, 2, testsupport::kHangTimeoutMs), 0) << "the listener must report success";
    }

    void TearDown() override {
        m_stopFlag.nStop.store(1);
        // The context goes with the fixture: every thread it was handed to
        // must have left it first.
        EXPECT_TRUE(EventuallyTrue([&] { return m_context.Threads().Running() == 0; }))
            << "the listener and its connections must end once the server stops";
        for (const int fd : m_vecHeld) {
            ::close(fd);
        }
    }

    void SetWriteLog(bool bOn) {
        GeneralSettings general = m_context.Config().GetGeneralSettings();
        general.nWriteLog = bOn ? 1 : 0;
        m_context.Config().SetGeneralSettings(general);
    }

    size_t HeldCount() {
        std::lock_guard<std::mutex> guard(m_mtxHeld);
        return m_vecHeld.size();
    }

    std::string ReadLog() const {
        std::ifstream file(m_strDir + "/Log.txt", std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    testsupport::CScratchDirectory m_scratch{"listener", true};
    SServerStopFlag m_stopFlag;
    CServerContext m_context{m_stopFlag};
    std::string m_strDir;
    std::function<void(ConnectionParams&)> m_fnProcess;  // set before the first client connects
    platform::CNamedEvent m_success;
    platform::CNamedEvent m_failure;
    uint16_t m_nPort = 0;
    std::mutex m_mtxHeld;
    std::vector<int> m_vecHeld;
};

// Whatever escapes the processing is written down and ends only that
// connection: the client is disconnected and the port goes on serving.
TEST_F(ListeningThreadTest, EscapedExceptionIsLoggedAndClosesOnlyThatClient) {
    const struct {
        std::function<void()> fnThrow;
        const char* pLine;
    } cases[] = {
        {[] { throw CCancelableSocketBufferException("short"); },
         "\tTLVV Service\tReceive or Send Content\tFailed\t\"Socket data out of synchronization.\"\t\r\n"},
        {[] { throw std::bad_alloc(); }, "\tTLVV Service\tAllocate Memory\tFailed\t\"Out of memory.\"\t\r\n"},
        {[] { throw std::runtime_error("anything"); },
         "\tTLVV Service\t\tFailed\t\"Unspecified error occured in processing thread.\"\t\r\n"},
    };
    for (const auto& c : cases) {
        m_fnProcess = [&c](ConnectionParams&) { c.fnThrow(); };
        const int fd = ConnectToLoopback(m_nPort);
        ASSERT_GE(fd, 0);
        // The socket the processing never took is closed with its record.
        char byte = 0;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << c.pLine;
        ::close(fd);
        EXPECT_TRUE(EventuallyTrue([&] { return ReadLog().find(c.pLine) != std::string::npos; })) << c.pLine;
    }
}

// With every descriptor in use, accepting fails. That passes once some are
// released, and the port must still be served then.
TEST_F(ListeningThreadTest, KeepsServingAfterRunningOutOfDescriptors) {
    // The log stays off: its opens would fail during the shortage anyway, and
    // the sanitizers' own checks need descriptors while they run.
    SetWriteLog(false);
    const int fdFirst = ConnectToLoopback(m_nPort);
    ASSERT_GE(fdFirst, 0);
    ASSERT_TRUE(EventuallyTrue([&] { return HeldCount() == 1; }));
    const int fdListening = FindListeningSocket(m_nPort);
    ASSERT_GE(fdListening, 0);

    rlimit limitBefore{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limitBefore), 0);
    rlimit limitLow = limitBefore;
    limitLow.rlim_cur = static_cast<rlim_t>(HighestOpenFd() + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limitLow), 0);

    // Fill the table, then free one slot for the client's own socket, so the
    // server side of that connection finds none.
    std::vector<int> vecFillers;
    for (int fd = ::dup(fdFirst); fd >= 0; fd = ::dup(fdFirst)) {
        vecFillers.push_back(fd);
    }
    ASSERT_FALSE(vecFillers.empty());
    ::close(vecFillers.back());
    vecFillers.pop_back();
    const int fdSecond = ConnectToLoopback(m_nPort);
    // The shortage really happened: the client waits in the accept queue
    // through several of the listener's 300 ms slices, and is not taken.
    const bool bQueued = EventuallyTrue([&] { return PendingConnections(fdListening) == 1; });
    bool bStayedQueued = bQueued;
    for (int nSlice = 0; bStayedQueued && nSlice < 4; ++nSlice) {
        platform::SleepMilliseconds(300);
        bStayedQueued = PendingConnections(fdListening) == 1 && HeldCount() == 1;
    }

    for (const int fd : vecFillers) {
        ::close(fd);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limitBefore), 0);
    ASSERT_GE(fdSecond, 0);
    EXPECT_TRUE(bQueued) << "the second client never reached the accept queue";
    EXPECT_TRUE(bStayedQueued) << "the listener accepted during the shortage: no shortage was tested";
    EXPECT_TRUE(EventuallyTrue([&] { return HeldCount() == 2; })) << "the queued client must be accepted";

    const int fdThird = ConnectToLoopback(m_nPort);
    EXPECT_GE(fdThird, 0);
    EXPECT_TRUE(EventuallyTrue([&] { return HeldCount() == 3; }));
    ::close(fdFirst);
    ::close(fdSecond);
    if (fdThird >= 0) {
        ::close(fdThird);
    }
}

}  // namespace
}  // namespace tlvv
