// Shared pieces of the connection tests: a served server on three free
// loopback ports, a root CA stored as the manager stores it, client options
// with a time limit, and checks on how a connection ends.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/ClientConnection.h"
#include "outside/ca/RootCa.h"
#include "tests/ServerHarness.h"

namespace tlvv::e2e {

// Only a broken server makes a client wait this long.
constexpr int kClientTimeoutMs = testsupport::kHangTimeoutMs;

inline std::string ReadWholeFile(const std::string& strPath) {
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The server's failure line for an action, as the log writes it.
inline std::string FailedLogLine(const std::string& strSubject, const std::string& strAction,
                                 const std::string& strDescription) {
    return "\t" + strSubject + "\t" + strAction + "\tFailed\t\"" + strDescription + "\"\t\r\n";
}

// Waits until strNeedle occurs exactly nCount times in the log (a line
// written later than the client could see would otherwise be missed).
inline bool WaitForLogCount(const CProgramDirectory& directory, const std::string& strNeedle, int nCount,
                            int nTimeoutMs = kClientTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        const int nSeen = CountOccurrences(directory.ReadLog(), strNeedle);
        if (nSeen == nCount) {
            return true;
        }
        if (nSeen > nCount || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A root CA in the program directory's "CA" folder: the certificate file
// begins with the identifier line, CRLF, then the PEM certificate.
struct SRootCaFiles {
    std::string strCertPath;
    std::string strKeyPath;
    std::string strIdentifier;
};

inline std::optional<SRootCaFiles> MakeRootCaFiles(
    const CProgramDirectory& directory, const std::string& strName, int nValidityDays,
    const std::string& strIdentifier = "6F1D2B3C-4A5E-4F60-8172-93A4B5C6D7E8") {
    std::filesystem::create_directories(directory.FilePath("CA"));
    SRootCaFiles files;
    files.strCertPath = directory.FilePath("CA/" + strName + ".crt");
    files.strKeyPath = directory.FilePath("CA/" + strName + ".key");
    files.strIdentifier = strIdentifier;
    SSubjectRecord subject;
    subject.Set(ESubjectField::kName, strName);
    if (MakeRoot(subject, kMinRootKeyBits, 1, nValidityDays, kRootCertificateVersion, files.strCertPath,
                 files.strKeyPath) != kRootOk) {
        return std::nullopt;
    }
    const std::string strPem = ReadWholeFile(files.strCertPath);
    std::ofstream(files.strCertPath, std::ios::binary | std::ios::trunc) << strIdentifier << "\r\n" << strPem;
    return files;
}

inline std::string CertificateSection(const SRootCaFiles& files) {
    return "[Certificate]\r\nCACount=1\r\nCA0_SN=1\r\nCA0_Cert=" + files.strCertPath +
           "\r\nCA0_PrvKey=" + files.strKeyPath + "\r\n";
}

inline client::SClientOptions ClientOptions(const std::string& strVersion = "6.2") {
    client::SClientOptions options;
    options.strClientVersion = strVersion;
    options.nTimeoutMs = kClientTimeoutMs;
    return options;
}

// The server ended the connection without sending anything more.
inline ::testing::AssertionResult ClosedWithoutReply(client::CClientConnection& connection) {
    const int32_t nResult = connection.RecvBuffer().ReceiveMessage(connection.Socket());
    if (nResult == SB_CLOSED) {
        return ::testing::AssertionSuccess();
    }
    // A close with unread request bytes arrives as a reset.
    if (nResult == SB_SOCKET_ERROR &&
        connection.Socket().LastErrorText().find("reset") != std::string::npos) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "receive gave " << nResult << ": " << connection.Socket().ErrorText(nResult);
}

// A running server with plain, Blowfish and (with a root CA) SSL ports.
class CServedServerTest : public ::testing::Test {
protected:
    enum EPort { kPlain = 0, kBlowfish = 1, kSsl = 2 };

    void SetUp() override {
        ASSERT_TRUE(m_directory.Ok());
        m_vecPorts = FreeLoopbackPorts(3);
        ASSERT_EQ(m_vecPorts.size(), 3u);
    }

    // Writes the configuration (with a root CA section when one is given,
    // plus strExtra) and starts the server.
    void StartServer(const std::optional<SRootCaFiles>& rootCa, const std::string& strExtra = "") {
        SServerSettings settings;
        settings.nUnSecurityPort = m_vecPorts[kPlain];
        settings.nSecurityPort = m_vecPorts[kBlowfish];
        settings.nSSLPort = m_vecPorts[kSsl];
        settings.strExtraText = (rootCa ? CertificateSection(*rootCa) : std::string()) + strExtra;
        ASSERT_TRUE(m_directory.WriteConfig(settings));
        m_pServer.emplace(m_directory);
        std::string strLine;
        ASSERT_TRUE(StartServerAndReadLine(*m_pServer, strLine)) << m_pServer->Stderr();
        m_strStartLine = strLine;
    }

    // Stops the server; true when it exited cleanly.
    bool StopServer() {
        int nExitCode = -1;
        return m_pServer && m_pServer->Signal(SIGTERM) && m_pServer->WaitForExit(nExitCode) && nExitCode == 0;
    }

    uint16_t Port(EPort ePort) const { return m_vecPorts[ePort]; }

    CProgramDirectory m_directory;
    std::vector<uint16_t> m_vecPorts;
    std::optional<CServerProcess> m_pServer;
    std::string m_strStartLine;
};

}  // namespace tlvv::e2e
