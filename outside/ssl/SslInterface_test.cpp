/*
 * Tests the SSL channel end to end over loopback TCP pairs. The server end is driven through
 * CSSLInterface, and the client end uses a separate OpenSSL client that trusts only a root
 * generated for the suite. Because both sockets start out blocking, Handshake runs Accept on an
 * async thread while the client connects. Some tests use the process-wide instance. Tests that
 * change the handshake timeout or leave a context behind make their own instance, so the shared
 * one is left alone.
 */
#include "outside/ssl/SslInterface.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "outside/ca/CaTestSupport.h"
#include "outside/ca/CertificateFile.h"
#include "outside/ca/RootCa.h"
#include "platform/UniqueFd.h"

namespace tlvv {
namespace {

using platform::CUniqueFd;

using ClientCtxPtr = std::unique_ptr<SSL_CTX, SOpenSslFree<SSL_CTX, SSL_CTX_free>>;
using ClientSslPtr = std::unique_ptr<SSL, SOpenSslFree<SSL, SSL_free>>;

// One accepted connection's handle, disconnected exactly once; the tests drive
// the interface through it the way the server's channel does.
class CConnection {
public:
    CConnection(SslConnectionHandle hConnection, CSSLInterface& ssl) : m_ssl(ssl), m_hConnection(hConnection) {}
    // Because of the destructor, a test that stops at a failed ASSERT still releases its handle.
    ~CConnection() { Disconnect(); }
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    int Send(const void* pData, int nCount) { return m_ssl.Send(m_hConnection, pData, nCount); }
    int Recv(void* pBuffer, int nCount) { return m_ssl.Recv(m_hConnection, pBuffer, nCount, 0); }
    int LastError() const { return m_ssl.GetError(); }
    // Nulling the handle makes later Send or Recv calls pass null, which the interface refuses
    // with kSslBadConnection, as the first test checks.
    void Disconnect() {
        if (m_hConnection != nullptr) {
            m_ssl.Disconnect(m_hConnection);
            m_hConnection = nullptr;
        }
    }

private:
    CSSLInterface& m_ssl;
    SslConnectionHandle m_hConnection;
};

// Both ends of a fresh loopback TCP connection (server side first).
std::pair<CUniqueFd, CUniqueFd> ConnectedPair(int nBufferSize = 0) {
    // The zeroed address has port 0, so bind picks a free port, and getsockname reads that port
    // back before the client connects.
    CUniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    EXPECT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener.Get(), 1), 0);
    EXPECT_EQ(::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &nLength), 0);
    CUniqueFd client(::socket(AF_INET, SOCK_STREAM, 0));
    if (nBufferSize > 0) {
        // Small buffers on both ends, set before connecting, so that a
        // writer meets a full buffer soon.
        ::setsockopt(client.Get(), SOL_SOCKET, SO_SNDBUF, &nBufferSize, sizeof nBufferSize);
        ::setsockopt(client.Get(), SOL_SOCKET, SO_RCVBUF, &nBufferSize, sizeof nBufferSize);
        ::setsockopt(listener.Get(), SOL_SOCKET, SO_SNDBUF, &nBufferSize, sizeof nBufferSize);
        ::setsockopt(listener.Get(), SOL_SOCKET, SO_RCVBUF, &nBufferSize, sizeof nBufferSize);
    }
    // connect returns once the kernel completes the TCP handshake against the backlog of one,
    // before accept runs on the same thread.
    EXPECT_EQ(::connect(client.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    CUniqueFd server(::accept(listener.Get(), nullptr, nullptr));
    EXPECT_TRUE(server.IsValid());
    return {std::move(server), std::move(client)};
}

// Tests call this after Accept to confirm that the descriptor's mode came back as it was before.
bool IsBlocking(int hSocket) {
    return (::fcntl(hSocket, F_GETFL) & O_NONBLOCK) == 0;
}

void SetNonBlocking(int hSocket) {
    ASSERT_EQ(::fcntl(hSocket, F_SETFL, ::fcntl(hSocket, F_GETFL) | O_NONBLOCK), 0);
}

// poll's result is ignored. The one-second bound only paces the caller's loop, which learns
// readiness by retrying its call.
void WaitFor(int hSocket, short nEvents) {
    pollfd waitFor{hSocket, nEvents, 0};
    ::poll(&waitFor, 1, 1000);
}

// Produces deterministic pseudo-random bytes. The same seed gives the same string, so received
// data can be compared with an expected copy. Seeds 1 and 2 give the two directions different
// contents.
std::string Pattern(std::size_t nSize, uint32_t nSeed) {
    std::string strData(nSize, '\0');
    for (std::size_t nIndex = 0; nIndex < nSize; ++nIndex) {
        nSeed = nSeed * 1103515245u + 12345u;
        strData[nIndex] = static_cast<char>(nSeed >> 16);
    }
    return strData;
}

// The test's own TLS client, trusting only the given root.
class CTestClient {
public:
    CTestClient(int hSocket, const std::string& strTrustedCert)
        : m_pContext(SSL_CTX_new(TLS_client_method())) {
        X509Ptr pRoot = LoadCertificateFile(strTrustedCert);
        EXPECT_TRUE(pRoot);
        X509_STORE_add_cert(SSL_CTX_get_cert_store(m_pContext.get()), pRoot.get());
        // With SSL_VERIFY_PEER and no callback, SSL_connect fails unless the server's certificate
        // chains to the one root in the store.
        SSL_CTX_set_verify(m_pContext.get(), SSL_VERIFY_PEER, nullptr);
        m_pSsl.reset(SSL_new(m_pContext.get()));
        SSL_set_fd(m_pSsl.get(), hSocket);
    }

    // This call blocks on the socket, so the server's Accept has to run on another thread at the
    // same time.
    bool Handshake() { return SSL_connect(m_pSsl.get()) == 1; }
    SSL* Get() const { return m_pSsl.get(); }

    void Write(const std::string& strData) {
        ASSERT_EQ(SSL_write(m_pSsl.get(), strData.data(), static_cast<int>(strData.size())),
                  static_cast<int>(strData.size()));
    }
    // The loop stops early at a close or an error and returns what arrived, so a short result
    // shows up as a mismatch in comparisons.
    std::string Read(std::size_t nCount) {
        std::string strData(nCount, '\0');
        std::size_t nDone = 0;
        while (nDone < nCount) {
            const int nRead =
                SSL_read(m_pSsl.get(), strData.data() + nDone, static_cast<int>(nCount - nDone));
            if (nRead <= 0) {
                break;
            }
            nDone += static_cast<std::size_t>(nRead);
        }
        strData.resize(nDone);
        return strData;
    }

private:
    ClientCtxPtr m_pContext;
    ClientSslPtr m_pSsl;
};

// One root for the suite, another whose key belongs to nothing here, and
// the root's certificate as the manager stores it (identifier line first).
class SslInterfaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pDir = std::make_unique<CScratchDir>();
        SSubjectRecord record;
        record.Set(ESubjectField::kName, "ssl test root");
        ASSERT_EQ(MakeRoot(record, 2048, 1, 30, kRootCertificateVersion, Path("root.crt"), Path("root.key")),
                  kRootOk);
        ASSERT_EQ(
            MakeRoot(record, 2048, 2, 30, kRootCertificateVersion, Path("other.crt"), Path("other.key")),
            kRootOk);
        // The server loads stored.crt, so every handshake also checks that text before the PEM
        // block is skipped.
        PrefixIdentifierLine(Path("root.crt"), Path("stored.crt"));
    }
    static void TearDownTestSuite() { s_pDir.reset(); }

    static std::string Path(const std::string& strName) { return s_pDir->PathOf(strName); }

    // A context ready for handshakes, from the stored certificate file.
    static SslContextHandle ReadyContext(CSSLInterface& ssl) {
        // The certificate is set before the key, because UsePrivateKeyFile refuses a key when no
        // certificate is present.
        SslContextHandle hContext = ssl.CreateCtx(kSslServerContext);
        EXPECT_NE(hContext, nullptr);
        EXPECT_NE(ssl.SetCtx(hContext, kSslCertificateFile, Path("stored.crt")), 0);
        EXPECT_NE(ssl.SetCtx(hContext, kSslPrivateKeyFile, Path("root.key")), 0);
        return hContext;
    }

    // Accept on the server end while the client handshakes on the other.
    static SslConnectionHandle Handshake(CSSLInterface& ssl, SslContextHandle hContext, int hServer,
                                         CTestClient& client) {
        SslConnectionHandle hConnection = nullptr;
        auto accepted =
            std::async(std::launch::async, [&] { return ssl.Accept(hContext, hServer, hConnection); });
        EXPECT_TRUE(client.Handshake());
        EXPECT_NE(accepted.get(), 0) << SslErrorText(ssl.GetError());
        return hConnection;
    }

    static std::unique_ptr<CScratchDir> s_pDir;
};

std::unique_ptr<CScratchDir> SslInterfaceTest::s_pDir;

TEST_F(SslInterfaceTest, HandshakeThenTrafficBothWaysUntilThePeerCloses) {
    CSSLInterface& ssl = SslInterface();
    auto [server, client] = ConnectedPair();
    CTestClient tlsClient(client.Get(), Path("root.crt"));
    SslContextHandle hContext = ReadyContext(ssl);
    SslConnectionHandle hConnection = Handshake(ssl, hContext, server.Get(), tlsClient);
    ASSERT_NE(hConnection, nullptr);
    // The client trusted exactly our root, and the socket is as it was.
    EXPECT_EQ(SSL_get_verify_result(tlsClient.Get()), X509_V_OK);
    // Both sides allow TLS 1.3, so the negotiation is expected to settle on it.
    EXPECT_EQ(SSL_version(tlsClient.Get()), TLS1_3_VERSION);
    EXPECT_TRUE(IsBlocking(server.Get()));
    // The connection does not need its context any more.
    ssl.DestroyCtx(hContext);

    CConnection channel(hConnection, ssl);
    const std::string strHello = "hello from the server";
    EXPECT_EQ(channel.Send(strHello.data(), static_cast<int>(strHello.size())),
              static_cast<int>(strHello.size()));
    EXPECT_EQ(tlsClient.Read(strHello.size()), strHello);
    tlsClient.Write("and back");
    char arrBuffer[64];
    // The client wrote one 8-byte record, and the 64-byte buffer takes it in a single Recv.
    ASSERT_EQ(channel.Recv(arrBuffer, sizeof arrBuffer), 8);
    EXPECT_EQ(std::string(arrBuffer, 8), "and back");

    SSL_shutdown(tlsClient.Get());
    // The client's close_notify makes Recv return 0 rather than -1.
    EXPECT_EQ(channel.Recv(arrBuffer, sizeof arrBuffer), 0);
    channel.Disconnect();
    EXPECT_EQ(channel.Send("x", 1), -1);
    EXPECT_EQ(channel.LastError(), kSslBadConnection);
}

TEST_F(SslInterfaceTest, NonBlockingSocketAsksForRetriesAndLosesNothing) {
    CSSLInterface& ssl = SslInterface();
    // 16 KiB socket buffers cannot hold the 2 MiB sent below, so Send is certain to hit a full
    // buffer before the client starts reading.
    auto [server, client] = ConnectedPair(16 * 1024);
    CTestClient tlsClient(client.Get(), Path("root.crt"));
    SslContextHandle hContext = ReadyContext(ssl);
    CConnection channel(Handshake(ssl, hContext, server.Get(), tlsClient), ssl);
    ssl.DestroyCtx(hContext);
    SetNonBlocking(server.Get());

    char arrByte[1];
    // Nothing has been sent to the server yet, so the first non-blocking Recv has to report
    // would-block.
    EXPECT_EQ(channel.Recv(arrByte, 1), -1);
    EXPECT_EQ(channel.LastError(), kSslRecvWouldBlock);

    // Send until the buffers are full, then let the client read and finish
    // the rest by retrying the very same call.
    const std::string strOut = Pattern(2 * 1024 * 1024, 1);
    std::future<std::string> received;
    std::size_t nSent = 0;
    int nWouldBlock = 0;
    while (nSent < strOut.size()) {
        // Sends go in chunks of at most 64 KiB. Partial writes are counted, so each retry resumes
        // at nSent with the same pointer and count as the call that would have blocked.
        const int nCount = static_cast<int>(std::min<std::size_t>(strOut.size() - nSent, 64 * 1024));
        const int nResult = channel.Send(strOut.data() + nSent, nCount);
        if (nResult > 0) {
            nSent += static_cast<std::size_t>(nResult);
            continue;
        }
        ASSERT_EQ(channel.LastError(), kSslSendWouldBlock);
        // The reader thread starts only after the first would-block. Because of that order, the
        // check that nWouldBlock is above 0 shows that the buffers really filled.
        if (nWouldBlock++ == 0) {
            received = std::async(std::launch::async, [&] { return tlsClient.Read(strOut.size()); });
        }
        WaitFor(server.Get(), POLLOUT);
    }
    ASSERT_GT(nWouldBlock, 0);
    EXPECT_TRUE(received.get() == strOut);

    const std::string strIn = Pattern(512 * 1024, 2);
    auto sent = std::async(std::launch::async, [&] { tlsClient.Write(strIn); });
    std::string strGot(strIn.size(), '\0');
    std::size_t nGot = 0;
    while (nGot < strIn.size()) {
        const int nResult = channel.Recv(strGot.data() + nGot, static_cast<int>(strIn.size() - nGot));
        // A 0 here would mean the peer closed in the middle of the transfer.
        ASSERT_NE(nResult, 0);
        if (nResult > 0) {
            nGot += static_cast<std::size_t>(nResult);
            continue;
        }
        ASSERT_EQ(channel.LastError(), kSslRecvWouldBlock);
        WaitFor(server.Get(), POLLIN);
    }
    sent.get();
    EXPECT_TRUE(strGot == strIn);
}

TEST_F(SslInterfaceTest, PeerThatVanishesCostsAnErrorNotTheProcess) {
    CSSLInterface& ssl = SslInterface();
    auto [server, client] = ConnectedPair();
    CTestClient tlsClient(client.Get(), Path("root.crt"));
    SslContextHandle hContext = ReadyContext(ssl);
    CConnection channel(Handshake(ssl, hContext, server.Get(), tlsClient), ssl);
    ssl.DestroyCtx(hContext);

    // No close_notify: the stream just ends, which reads as closed.
    client.Reset();
    char arrBuffer[16];
    // The context ignores an unexpected EOF, so the abrupt end reads as 0, the same as a clean
    // close.
    EXPECT_EQ(channel.Recv(arrBuffer, sizeof arrBuffer), 0);
    // Writing on must fail with the send error; SIGPIPE stays at its
    // default here and would end this test binary.
    const std::string strData(4096, 'x');
    int nResult = 0;
    // The first sends may still be accepted by the kernel before the peer's reset arrives. The
    // loop stops at the first -1, after at most 100 tries.
    for (int nTry = 0; nTry < 100 && nResult >= 0; ++nTry) {
        nResult = channel.Send(strData.data(), static_cast<int>(strData.size()));
    }
    EXPECT_EQ(nResult, -1);
    EXPECT_EQ(channel.LastError(), kSslSendFailed);
}

TEST_F(SslInterfaceTest, SetCtxRefusesMissingOrMismatchedFiles) {
    struct SCase {
        const char* pName;
        bool bCertificateFirst;
        int nType;
        std::string strPath;
        int nError;
    };
    // Each case runs on a fresh context, which is destroyed after the case. Only the cases flagged
    // bCertificateFirst load the certificate first.
    const std::vector<SCase> cases = {
        {"missing private key", true, kSslPrivateKeyFile, Path("missing.key"), kSslCallFailed},
        {"another root's key", true, kSslPrivateKeyFile, Path("other.key"), kSslCallFailed},
        {"certificate as key", true, kSslPrivateKeyFile, Path("root.crt"), kSslCallFailed},
        {"key before certificate", false, kSslPrivateKeyFile, Path("root.key"), kSslCallFailed},
        {"missing certificate", false, kSslCertificateFile, Path("missing.crt"), kSslCallFailed},
        {"key as certificate", false, kSslCertificateFile, Path("root.key"), kSslCallFailed},
        {"unknown file type", false, 3, Path("root.crt"), kSslBadType},
    };
    CSSLInterface& ssl = SslInterface();
    for (const SCase& testCase : cases) {
        SCOPED_TRACE(testCase.pName);
        SslContextHandle hContext = ssl.CreateCtx(kSslServerContext);
        ASSERT_NE(hContext, nullptr);
        if (testCase.bCertificateFirst) {
            ASSERT_NE(ssl.SetCtx(hContext, kSslCertificateFile, Path("root.crt")), 0);
        }
        EXPECT_EQ(ssl.SetCtx(hContext, testCase.nType, testCase.strPath), 0);
        EXPECT_EQ(ssl.GetError(), testCase.nError);
        ssl.DestroyCtx(hContext);
    }
    EXPECT_EQ(SslErrorText(kSslCallFailed), "Error calling SSL functions.");
}

TEST_F(SslInterfaceTest, HandshakeGivesUpOnPeersThatDoNotSpeakTls) {
    struct SCase {
        const char* pName;
        std::string strClientSays;
        int nError;
    };
    const std::vector<SCase> cases = {
        {"silent", "", kSslTimeOut},
        {"plain text", "GET / HTTP/1.0\r\n\r\n", kSslAcceptFailed},
    };
    // This test uses its own instance, so the short handshake timeout and the context left at the
    // end do not touch the shared one.
    CSSLInterface ssl;
    ssl.SetHandshakeTimeout(std::chrono::milliseconds(200));
    SslContextHandle hContext = ReadyContext(ssl);
    for (const SCase& testCase : cases) {
        SCOPED_TRACE(testCase.pName);
        auto [server, client] = ConnectedPair();
        if (!testCase.strClientSays.empty()) {
            ASSERT_EQ(::write(client.Get(), testCase.strClientSays.data(), testCase.strClientSays.size()),
                      static_cast<ssize_t>(testCase.strClientSays.size()));
        }
        // The handle starts as a non-null junk value, so the test shows that Accept nulls it on
        // failure.
        SslConnectionHandle hConnection = reinterpret_cast<SslConnectionHandle>(&hContext);
        EXPECT_EQ(ssl.Accept(hContext, server.Get(), hConnection), 0);
        EXPECT_EQ(ssl.GetError(), testCase.nError);
        EXPECT_EQ(hConnection, nullptr);
        EXPECT_TRUE(IsBlocking(server.Get()));
    }
    // hContext is left for the interface to free.
}

// A caller that gives up (a stopping server) ends a half-done handshake
// within a slice, however long the handshake would still be allowed.
TEST_F(SslInterfaceTest, HandshakeEndsSoonAfterTheCallerGivesUp) {
    CSSLInterface ssl;
    // The ten-minute limit means that only the give-up callback can end these handshakes within
    // the test's bound.
    ssl.SetHandshakeTimeout(std::chrono::minutes(10));
    SslContextHandle hContext = ReadyContext(ssl);
    // One case writes nothing. The other writes a few bytes and then goes quiet, so SSL_accept is
    // left waiting for more.
    for (const std::string& strClientSays : {std::string(), std::string("\x16\x03\x01\x02\x00\x01", 6)}) {
        SCOPED_TRACE(strClientSays.size());
        auto [server, client] = ConnectedPair();
        // Writing zero bytes returns 0, which matches the empty case's size.
        ASSERT_EQ(::write(client.Get(), strClientSays.data(), strClientSays.size()),
                  static_cast<ssize_t>(strClientSays.size()));
        std::atomic<bool> bGiveUp{false};
        std::thread giver([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            bGiveUp = true;
        });
        const auto start = std::chrono::steady_clock::now();
        SslConnectionHandle hConnection = nullptr;
        // The callback reads an atomic that the other thread sets after 200 ms. Handshake asks it
        // at least every 300 ms.
        EXPECT_EQ(ssl.Accept(hContext, server.Get(), hConnection, [&] { return bGiveUp.load(); }), 0);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // The thread is joined before the checks, so no thread is left running if an assertion
        // fails.
        giver.join();
        EXPECT_EQ(ssl.GetError(), kSslTimeOut);
        EXPECT_EQ(hConnection, nullptr);
        EXPECT_TRUE(IsBlocking(server.Get()));
        // A slice or two of 300 ms, with room for a loaded machine; without
        // the test the handshake would wait its full ten minutes.
        EXPECT_LT(elapsed, std::chrono::seconds(20));
    }
}

TEST_F(SslInterfaceTest, UnknownOrReleasedHandlesAreRefused) {
    CSSLInterface ssl;
    // Only kSslServerContext (0) is a valid type.
    EXPECT_EQ(ssl.CreateCtx(1), nullptr);
    EXPECT_EQ(ssl.GetError(), kSslBadType);

    SslContextHandle hContext = ssl.CreateCtx(kSslServerContext);
    ASSERT_NE(hContext, nullptr);
    ssl.DestroyCtx(hContext);
    // The second DestroyCtx finds no entry in the map and records kSslBadContext.
    ssl.DestroyCtx(hContext);
    EXPECT_EQ(ssl.GetError(), kSslBadContext);
    EXPECT_EQ(ssl.SetCtx(hContext, kSslCertificateFile, Path("root.crt")), 0);
    EXPECT_EQ(ssl.GetError(), kSslBadContext);
    SslConnectionHandle hConnection = nullptr;
    // The context lookup fails first, so the socket value -1 is never used.
    EXPECT_EQ(ssl.Accept(hContext, -1, hConnection), 0);
    EXPECT_EQ(ssl.GetError(), kSslBadContext);

    char arrBuffer[4] = {};
    for (SslConnectionHandle hBad :
         {SslConnectionHandle{}, reinterpret_cast<SslConnectionHandle>(&arrBuffer)}) {
        EXPECT_EQ(ssl.Send(hBad, arrBuffer, 4), -1);
        EXPECT_EQ(ssl.GetError(), kSslBadConnection);
        EXPECT_EQ(ssl.Recv(hBad, arrBuffer, 4, 0), -1);
        EXPECT_EQ(ssl.GetError(), kSslBadConnection);
        ssl.Disconnect(hBad);
        EXPECT_EQ(ssl.GetError(), kSslBadConnection);
    }
    // The number belongs to the thread that failed.
    std::thread([&] { ssl.CreateCtx(1); }).join();
    EXPECT_EQ(ssl.GetError(), kSslBadConnection);
}

TEST(SslErrorTextTest, EveryNumberHasItsText) {
    // The numbers are written out as literals, so a change to any enum value is caught. 0 and the
    // neighbours of table entries (20000, 20017, 20098, 20101) must get the fallback text.
    const std::vector<std::pair<int, std::string>> cases = {
        {20001, "Out of memory."},
        {20002, "Time out."},
        {20003, "Error initializing inner method."},
        {20004, "Failed to apply handle of CTX."},
        {20005, "Failed to apply handle of SSL."},
        {20006, "Invalid handle of CTX."},
        {20007, "Invalid handle of SSL"},
        {20008, "Invalid type of CTX "},
        {20009, "Failed to connect to server through SSL secure port."},
        {20010, "Failed to send data."},
        {20011, "Failed to receive data."},
        {20012,
         "When trying to write data to buffer which is full, return immediately when SOCKET processes in "
         "non-block way."},
        {20013,
         "When trying to read data from buffer which is empty, return immediately when SOCKET processes in "
         "non-block way."},
        {20014, "Failed to receive client SSL connection."},
        {20015, "Error calling SSL functions."},
        {20016, "Failed to create kernel object."},
        {20099, "Failed to create kernel object."},
        {20100, "An unspecified SSL error occurred."},
        {0, "Unspecified SSL error."},
        {20000, "Unspecified SSL error."},
        {20017, "Unspecified SSL error."},
        {20098, "Unspecified SSL error."},
        {20101, "Unspecified SSL error."},
    };
    for (const auto& [nError, strText] : cases) {
        EXPECT_EQ(SslErrorText(nError), strText) << nError;
    }
}

}  // namespace
}  // namespace tlvv
