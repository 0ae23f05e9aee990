// The SSL port end to end: a standard TLS client and ours complete the
// handshake after the greeting, verification against the root CA holds,
// and a root CA that cannot serve is reported without disturbing the other
// ports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/DispatchTestSupport.h"
#include "testsupport/Spawn.h"

namespace tlvv::e2e {
namespace {

using client::CClientConnection;

// A client written against the protocol alone, with the language's own TLS
// module: greets as an older client, declines the certificate text, shakes
// hands verifying against the CA file, pings, and prints "ok".
constexpr char kPythonClient[] = R"PY(
import socket, ssl, struct, sys
port, cafile = int(sys.argv[1]), sys.argv[2]
plain = socket.create_connection(("127.0.0.1", port), timeout=60)
def exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError("closed")
        data += chunk
    return data
def string(sock):
    return exact(sock, struct.unpack(">i", exact(sock, 4))[0])
plain.sendall(struct.pack(">I", 0xA3F5E53C))
assert struct.unpack(">I", exact(plain, 4))[0] == 0xA3F5E53C
string(plain); exact(plain, 4)
assert struct.unpack(">i", exact(plain, 4))[0] == 2
string(plain); exact(plain, 8)
plain.sendall(struct.pack(">i", 3) + b"6.1")
exact(plain, 12)
plain.sendall(struct.pack("<i", 0))
context = ssl.create_default_context(cafile=cafile)
context.check_hostname = False
tls = context.wrap_socket(plain)
tls.sendall(struct.pack(">III", 1, 1, 0) + b"\x52")
header = exact(tls, 12)
body = exact(tls, struct.unpack(">I", header[:4])[0])
print("ok" if body == b"\x01" else "wrong answer %r" % body)
)PY";

class SslPortTest : public CServedServerTest {
protected:
    void StartWithRootCa() {
        m_rootCa = MakeRootCaFiles(m_directory, "Port Root", 30);
        ASSERT_TRUE(m_rootCa);
        StartServer(m_rootCa);
    }

    std::optional<SRootCaFiles> m_rootCa;
};

TEST_F(SslPortTest, StandardTlsClientCompletesHandshakeAfterGreeting) {
    StartWithRootCa();
    const std::string strScript = m_directory.FilePath("client.py");
    std::ofstream(strScript) << kPythonClient;
    testsupport::SSpawnOptions options;
    options.bStderrToStdout = true;
    const testsupport::SRunResult run = testsupport::RunProgram(
        {"python3", strScript, std::to_string(Port(kSsl)), m_rootCa->strCertPath}, options);
    EXPECT_EQ(run.strOut, "ok\n") << run;
    EXPECT_TRUE(StopServer());
}

// Our client verifies the server against the CA it is given: the server's
// own root passes, another root does not.
TEST_F(SslPortTest, ClientVerifiesServerAgainstGivenCa) {
    StartWithRootCa();
    CProgramDirectory elsewhere;
    const std::optional<SRootCaFiles> otherRoot = MakeRootCaFiles(elsewhere, "Other Root", 30);
    ASSERT_TRUE(otherRoot);

    const struct {
        std::string strCaFile;
        bool bTrusted;
    } cases[] = {{m_rootCa->strCertPath, true}, {otherRoot->strCertPath, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strCaFile);
        client::SClientOptions options = ClientOptions();
        options.strCaFile = c.strCaFile;
        CClientConnection connection(options);
        const int32_t nResult = connection.Connect("127.0.0.1", Port(kSsl));
        if (c.bTrusted) {
            ASSERT_EQ(nResult, SB_OK) << connection.LastError();
            EXPECT_EQ(connection.Ping(), SB_OK) << connection.LastError();
        } else {
            EXPECT_EQ(nResult, SB_SOCKET_ERROR);
            EXPECT_NE(connection.LastError().find("certificate"), std::string::npos)
                << connection.LastError();
        }
    }
    EXPECT_TRUE(StopServer());
}

// The key file goes missing while the server runs: the handshake fails
// with the library's text in the log and the connection closes; the next
// key that is there again serves.
TEST_F(SslPortTest, MissingPrivateKeyFailsTheHandshakeWithItsLogLine) {
    StartWithRootCa();
    const std::string strKeyAside = m_rootCa->strKeyPath + ".aside";
    std::filesystem::rename(m_rootCa->strKeyPath, strKeyAside);

    CClientConnection connection(ClientOptions());
    EXPECT_NE(connection.Connect("127.0.0.1", Port(kSsl)), SB_OK);
    EXPECT_TRUE(m_directory.WaitForLogText(
        FailedLogLine("TLVV_Service", "Set SSL Context(Private Key)", "Error calling SSL functions.")))
        << m_directory.ReadLog();

    std::filesystem::rename(strKeyAside, m_rootCa->strKeyPath);
    CClientConnection again(ClientOptions());
    ASSERT_EQ(again.Connect("127.0.0.1", Port(kSsl)), SB_OK) << again.LastError();
    EXPECT_EQ(again.Ping(), SB_OK);
    EXPECT_TRUE(StopServer());
}

TEST_F(SslPortTest, ExpiredRootCaStartsNoSslListenerWhileOtherPortsServe) {
    const std::optional<SRootCaFiles> expired = MakeRootCaFiles(m_directory, "Expired Root", 0);
    ASSERT_TRUE(expired);
    StartServer(expired);
    EXPECT_EQ(m_strStartLine, "Server started successfully.");

    for (const EPort ePort : {kPlain, kBlowfish}) {
        CClientConnection connection(ClientOptions());
        ASSERT_EQ(connection.Connect("127.0.0.1", Port(ePort)), SB_OK) << connection.LastError();
        EXPECT_EQ(connection.Ping(), SB_OK);
    }
    CClientConnection ssl(ClientOptions());
    EXPECT_NE(ssl.Connect("127.0.0.1", Port(kSsl)), SB_OK) << "no SSL listener";
    EXPECT_EQ(CountOccurrences(m_directory.ReadLog(),
                               FailedLogLine("TLVV Service", "Get SSL Root CA info", "SSL Root CA expires")),
              1)
        << m_directory.ReadLog();
    EXPECT_TRUE(StopServer());
}

}  // namespace
}  // namespace tlvv::e2e
