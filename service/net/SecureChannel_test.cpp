// The server's side of the secure channels: the handshake's steps and their
// log lines, SSL mode after a handshake, and the user-key proof.
#include "service/net/SecureChannel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "client/ClientSocket.h"
#include "common/Blowfish.h"
#include "outside/ca/RootCa.h"
#include "service/log/ServerLog.h"
#include "wire/NetTestSupport.h"
#include "testsupport/ScratchDirectory.h"

namespace tlvv {
namespace {

// Each test gets a scratch directory with the log and a fresh root certificate and key made in
// SetUp. Handshakes then use root.crt and root.key as the server's own certificate files.
class SecureChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the log at the scratch directory, so Log() finds Log.txt there.
        m_log.SetLogDirectory(Directory());
        SSubjectRecord subject;
        subject.Set(ESubjectField::kName, "Channel Test Root");
        ASSERT_EQ(MakeRoot(subject, kMinRootKeyBits, 1, 30, kRootCertificateVersion, PathOf("root.crt"),
                           PathOf("root.key")),
                  kRootOk);
    }

    const std::string& Directory() const { return m_scratch.Path(); }
    std::string PathOf(const std::string& strName) const { return m_scratch.PathOf(strName); }

    // Reads Log.txt in binary so the tabs and \r\n are kept for exact matching. When the file does
    // not exist the result is empty, which the success test relies on.
    std::string Log() const {
        std::ifstream file(PathOf("Log.txt"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    testsupport::CScratchDirectory m_scratch{"channel", true};
    CServerLog m_log;
};

// Each case fails at a different step of SslAccept and expects that step's line in the log.
TEST_F(SecureChannelTest, FailedStepIsLoggedAndTheSocketStaysPlain) {
    const struct {
        const char* pName;
        std::string strCert;
        std::string strKey;
        bool bPeerSendsJunk;  // bytes that are no TLS, then it leaves
        const char* pLine;
    } cases[] = {
        {"missing certificate", PathOf("none.crt"), PathOf("root.key"), false,
         "\tTLVV_Service\tSet SSL Context(Public Key)\tFailed\t\"Error calling SSL functions.\"\t\r\n"},
        {"missing private key", PathOf("root.crt"), PathOf("none.key"), false,
         "\tTLVV_Service\tSet SSL Context(Private Key)\tFailed\t\"Error calling SSL functions.\"\t\r\n"},
        {"peer is no TLS client", PathOf("root.crt"), PathOf("root.key"), true,
         "\tTLVV_Service\tSSL Accept\tFailed\t\"Failed to receive client SSL connection.\"\t\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        // The log is removed for each case, so a line found belongs to this case and not to an
        // earlier one.
        std::filesystem::remove(PathOf("Log.txt"));
        CBlockingSocket server;
        CBlockingSocket peer;
        nettest::ConnectTcp(peer, server);
        // Only the junk case reaches Accept; the other cases fail while loading files, so an idle
        // peer is enough there. Closing after the junk makes Accept fail at once instead of
        // waiting for more bytes.
        if (c.bPeerSendsJunk) {
            nettest::WriteRaw(peer.GetHandle(), "GET / HTTP/1.0\r\n\r\n");
            peer.Close();
        }
        CSslServerContext context;
        EXPECT_FALSE(SslAccept(server, c.strCert, c.strKey, context, m_log));
        EXPECT_FALSE(server.InSslMode());
        // Every failure path resets the holder, so the context is freed here and not only at
        // destruction.
        EXPECT_EQ(context.Get(), nullptr) << "the context is released";
        EXPECT_NE(Log().find(c.pLine), std::string::npos) << Log();
    }
}

// The client runs on its own thread because both sides of the handshake block until the other
// answers.
TEST_F(SecureChannelTest, HandshakePutsTheSocketInSslMode) {
    CBlockingSocket server;
    client::CClientSocket peer;
    nettest::ConnectTcp(peer, server);
    peer.SetTimeout(20000);
    std::thread client([&] {
        // The client trusts root.crt, the same certificate the server presents, so verification
        // passes.
        ASSERT_EQ(peer.StartTls(PathOf("root.crt")), SB_OK) << peer.LastErrorText();
        ASSERT_EQ(peer.SendString("over TLS"), SB_OK);
        std::string strEcho;
        ASSERT_EQ(peer.ReceiveString(strEcho), SB_OK);
        EXPECT_EQ(strEcho, "back over TLS");
    });
    CSslServerContext context;
    ASSERT_TRUE(SslAccept(server, PathOf("root.crt"), PathOf("root.key"), context, m_log));
    EXPECT_TRUE(server.InSslMode());
    std::string strReceived;
    // The exchange in both directions shows that traffic now goes through the SSL channel and not
    // the plain socket.
    EXPECT_EQ(server.ReceiveString(strReceived), SB_OK);
    EXPECT_EQ(strReceived, "over TLS");
    EXPECT_EQ(server.SendString("back over TLS"), SB_OK);
    // Joining before the log check makes sure the client's own expectations have run.
    client.join();
    // SslAccept writes only failed steps, so a working handshake leaves Log.txt absent and Log()
    // empty.
    EXPECT_EQ(Log(), "") << "a handshake that works leaves no line";
}

TEST(UserKeyProofTest, OnlyTheKeyEncipheredUnderItselfPasses) {
    const ChannelKey key = {'u', 's', 'e', 'r', ' ', 'k', 'e', 'y', ' ', 'o', 'f', ' ', 'b', 'o', 'b', '!'};
    const ChannelKey otherKey = {'u', 's', 'e', 'r', ' ', 'k', 'e', 'y',
                                 ' ', 'o', 'f', ' ', 'e', 'v', 'e', '!'};
    // Enciphers provenKey under cipherKey, as a client does when both are its own key.
    const auto ProofOf = [](const ChannelKey& provenKey, const ChannelKey& cipherKey) {
        ChannelKey proof{};
        CBlowfish(cipherKey.data(), cipherKey.size()).Encrypt(provenKey.data(), proof.data(), proof.size());
        return proof;
    };

    ChannelKey deciphered{};
    EXPECT_TRUE(CheckUserKeyProof(key, ProofOf(key, key).data(), deciphered));
    EXPECT_EQ(deciphered, key);

    // Another user's key, or ours under another key, does not pass.
    EXPECT_FALSE(CheckUserKeyProof(key, ProofOf(otherKey, otherKey).data(), deciphered));
    EXPECT_FALSE(CheckUserKeyProof(key, ProofOf(key, otherKey).data(), deciphered));
    // The raw key deciphered under itself does not come back as itself, so sending the key as the
    // proof fails.
    EXPECT_FALSE(CheckUserKeyProof(key, key.data(), deciphered)) << "the plain key is no proof";
}

}  // namespace
}  // namespace tlvv
