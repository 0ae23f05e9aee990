// Clients that never log in and try to make the server pay: frames that
// claim far more than they carry, more connections than the server holds,
// and a TLS handshake left half-done while the server stops. The server's
// memory is read from /proc.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/DispatchTestSupport.h"
#include "wire/BufferZipper.h"
#include "wire/GreetingProtocol.h"
#include "wire/NetTestSupport.h"
#include "wire/WireFormat.h"

namespace tlvv::e2e {
namespace {

using client::CClientConnection;

// Sanitizers keep freed blocks in quarantine and add shadow memory, so they
// get a wider bound; either bound is far below what unpacking the claims
// would cost (over 1 GiB).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int64_t kMemoryBoundKiB = 512 * 1024;
#else
constexpr int64_t kMemoryBoundKiB = 96 * 1024;
#endif

// A value of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
int64_t StatusKiB(pid_t pid, const std::string& strKey) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string strLine; std::getline(file, strLine);) {
        if (strLine.rfind(strKey + ":", 0) == 0) {
            return std::stoll(strLine.substr(strKey.size() + 1));
        }
    }
    return -1;
}

class HostileClientTest : public CServedServerTest {
protected:
    std::unique_ptr<CClientConnection> Connected(EPort ePort) {
        auto pConnection = std::make_unique<CClientConnection>(ClientOptions());
        const int32_t nResult = pConnection->Connect("127.0.0.1", Port(ePort));
        EXPECT_EQ(nResult, SB_OK) << pConnection->LastError();
        return nResult == SB_OK ? std::move(pConnection) : nullptr;
    }

    // A ping padded with zeros to nUnpacked bytes, packed as a client packs.
    std::string PackedPing(uint32_t nUnpacked) {
        CBufferZipper zipper;
        zipper.Configure(true, 0, m_directory.FilePath("client-zip"));
        std::string strBody(nUnpacked, '\0');
        strBody[0] = 0x52;
        const std::optional<std::vector<uint8_t>> archive =
            zipper.Compress(reinterpret_cast<const uint8_t*>(strBody.data()), strBody.size());
        EXPECT_TRUE(archive);
        const std::string strArchive = archive ? std::string(archive->begin(), archive->end()) : "";
        return nettest::FrameBytes(static_cast<uint32_t>(strArchive.size()), nUnpacked, 1, strArchive);
    }
};

// Sixteen strangers each send a ping packed from 64 MiB of zeros (about
// 65 KB on the wire): each is closed unread, and the server's peak memory
// hardly moves. Pings packed from exactly 1 MiB are still answered.
TEST_F(HostileClientTest, PackedClaimsBeforeLoginCostLittleMemory) {
    constexpr int kClients = 16;
    StartServer(std::nullopt);
    std::unique_ptr<CClientConnection> pWatcher = Connected(kPlain);
    ASSERT_TRUE(pWatcher);
    ASSERT_EQ(pWatcher->Ping(), SB_OK);
    const pid_t pid = m_pServer->Pid();
    const int64_t nBaseline = StatusKiB(pid, "VmHWM");
    ASSERT_GT(nBaseline, 0);

    const std::string strBomb = PackedPing(64u << 20);
    const std::string strEdge = PackedPing(kMaxPreLoginFrameBodyLength);
    ASSERT_LT(strBomb.size(), 1u << 20) << "the wire length alone is within the limit";
    // Plain-port frames, sent as they are.
    for (const auto& [pName, strFrame, bAnswered] :
         {std::tuple{"64 MiB claimed", strBomb, false}, std::tuple{"1 MiB claimed", strEdge, true}}) {
        SCOPED_TRACE(pName);
        std::vector<std::unique_ptr<CClientConnection>> vecClients;
        for (int i = 0; i < kClients; ++i) {
            vecClients.push_back(Connected(kPlain));
            ASSERT_TRUE(vecClients.back());
        }
        // All frames are on their way before any answer is read, so the
        // server has them all at once.
        for (auto& pClient : vecClients) {
            nettest::WriteRaw(pClient->Socket().GetHandle(), strFrame);
        }
        for (auto& pClient : vecClients) {
            if (bAnswered) {
                ASSERT_EQ(pClient->RecvBuffer().ReceiveMessage(pClient->Socket()), SB_OK)
                    << pClient->Socket().LastErrorText();
                EXPECT_EQ(pClient->RecvBuffer().GetSize(), 1u);
            } else {
                EXPECT_TRUE(ClosedWithoutReply(*pClient));
            }
        }
    }
    const int64_t nPeak = StatusKiB(pid, "VmHWM");
    EXPECT_LT(nPeak - nBaseline, kMemoryBoundKiB) << "peak " << nPeak << " KiB, baseline " << nBaseline;
    EXPECT_EQ(pWatcher->Ping(), SB_OK);
    EXPECT_TRUE(StopServer());
}

// With "MaxConnections" at 2, further clients are closed as soon as they
// are accepted, a burst of them costs the log one line, and a place that
// frees up is given to the next client.
TEST_F(HostileClientTest, ConnectionsBeyondTheMostAreClosedAtOnce) {
    StartServer(std::nullopt, "MaxConnections=2\r\n");
    const std::string strLine = FailedLogLine("TLVV Service", "Socket Accept",
                                              "2 connections are open, the most \"MaxConnections\" allows; "
                                              "connections beyond it are closed at once.");
    std::vector<std::unique_ptr<CClientConnection>> vecServed;
    for (int i = 0; i < 2; ++i) {
        vecServed.push_back(Connected(kPlain));
        ASSERT_TRUE(vecServed.back());
    }
    for (int i = 0; i < 4; ++i) {
        CClientConnection refused(ClientOptions());
        EXPECT_NE(refused.Connect("127.0.0.1", Port(i % 2 == 0 ? kPlain : kBlowfish)), SB_OK) << i;
    }
    EXPECT_TRUE(WaitForLogCount(m_directory, strLine, 1)) << m_directory.ReadLog();
    for (auto& pServed : vecServed) {
        EXPECT_EQ(pServed->Ping(), SB_OK) << "the connections within the most are untouched";
    }

    // The place is free once the ended connection's thread is gone.
    vecServed.front().reset();
    std::unique_ptr<CClientConnection> pNext;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientTimeoutMs);
         !pNext && std::chrono::steady_clock::now() < deadline;) {
        auto pCandidate = std::make_unique<CClientConnection>(ClientOptions());
        if (pCandidate->Connect("127.0.0.1", Port(kPlain)) == SB_OK) {
            pNext = std::move(pCandidate);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_TRUE(pNext);
    EXPECT_EQ(pNext->Ping(), SB_OK);
    EXPECT_EQ(CountOccurrences(m_directory.ReadLog(), strLine), 1) << "one burst, one line";
    EXPECT_TRUE(StopServer());
}

// A client that stalls half-way through the TLS handshake does not hold up
// the server's stop: before, the stop waited for the handshake's own 30 s.
TEST_F(HostileClientTest, StopIsPromptWithAHandshakeHalfDone) {
    const std::optional<SRootCaFiles> rootCa = MakeRootCaFiles(m_directory, "Hostile Root", 30);
    ASSERT_TRUE(rootCa);
    StartServer(rootCa);
    CBlockingSocket socket;
    ASSERT_EQ(socket.Create(false, false, false), SB_OK);
    ASSERT_EQ(socket.Connect("127.0.0.1", Port(kSsl)), SB_OK) << socket.LastErrorText();
    // The client's half of the greeting (magic, version "6.2", no request for
    // the certificate text), then the start of a TLS hello and no more.
    nettest::WriteRaw(socket.GetHandle(), nettest::BigEndian(static_cast<uint32_t>(kGreetingMagic)) +
                                              nettest::BigEndian(3) + "6.2" + std::string(4, '\0') +
                                              std::string("\x16\x03\x01\x02\x00\x01", 6));
    // The server's greeting values all came: it waits in the handshake now.
    const std::size_t nGreeting =
        4 + (4 + std::string(kServerVersionList).size()) + 4 + 4 + (4 + rootCa->strIdentifier.size()) + 6 * 4;
    ASSERT_EQ(nettest::ReadRaw(socket.GetHandle(), nGreeting).size(), nGreeting);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(StopServer()) << m_pServer->Stderr();
    // Well under a second as a rule; the bound leaves room for a loaded
    // machine and still tells it from the 30 s of before.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(CountOccurrences(m_directory.ReadLog(), "\tStop Server\tSuccessful\t"), 1)
        << m_directory.ReadLog();
    EXPECT_EQ(m_directory.ReadLog().find("SSL Accept"), std::string::npos) << "a stop is no failed handshake";
}

}  // namespace
}  // namespace tlvv::e2e
