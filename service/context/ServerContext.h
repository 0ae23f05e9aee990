// CServerContext: everything the server's threads share, built once by
// start-up and handed to every listening and connection thread through its
// record (ListenParams, ConnectionParams). Nothing of it is a hidden
// singleton, so a test can make two servers' worth of state side by side.
//
// What it holds, and the rules each part follows:
// - the server-wide configuration store, the log, the failed-login list and
//   the login delays guard themselves; use them from any thread;
// - the temporary directory, the SSL material and the newer-interface flag
//   are set by start-up before the first listener starts and not changed
//   while the server runs, so threads read them without a lock;
// - the command table and the host seams are filled before the listeners
//   start (or after they stopped); connection threads read them without a
//   lock;
// - the stop flag is the process-wide one unless a test passes its own; the
//   thread count follows the server's own listening and connection threads
//   (CServerThreads);
// - the connection count holds the open client connections to the
//   configured most (CConnectionCount); thread-safe;
// - the connection time limits are set before the listeners start (tests
//   shorten them) and read without a lock.
//
// The context must outlive every thread it was handed to: StopServer waits
// for the thread count to reach zero before the owner may destroy it.
#pragma once

#include <functional>
#include <string>

#include "config/ConfigStore.h"
#include "service/context/CommandTable.h"
#include "service/context/ConnectionCount.h"
#include "service/context/ConnectionLimits.h"
#include "service/context/FailedLogins.h"
#include "service/context/HostSeams.h"
#include "service/context/LoginDelays.h"
#include "service/context/ServerThreads.h"
#include "service/log/ServerLog.h"
#include "wire/Socket.h"

namespace tlvv {

// The product title and version as the log header and the service name show
// them: "<title> <version>".
inline constexpr char kProductTitle[] = "Corvalent Tolvane for VSS";
inline constexpr char kProductVersion[] = "6.2";
std::string ServiceTitle();

// Subject of every line the server writes about itself.
inline constexpr char kServiceSubject[] = "TLVV Service";

// What the SSL port needs: the root CA's files, its identifier (sent in
// every greeting) and the start of its certificate as text (sent to SSL
// clients that ask for it). Empty when the configuration has no root CA.
struct SslMaterial {
    std::string strCertPath;
    std::string strKeyPath;
    std::string strIdentifier;
    std::string strCertificateText;  // at most kMaxCertificateText bytes
};
inline constexpr std::size_t kMaxCertificateText = 2048;

// Takes a cached file back into the version cache when a session ends. Set
// once at start-up by the cache; until then cached entries are left alone.
using CachedFileReleaser = std::function<void(const std::string& strPath)>;

class CServerContext {
public:
    explicit CServerContext(SServerStopFlag& stopFlag = ServerStopFlag) : m_stopFlag(stopFlag) {}
    CServerContext(const CServerContext&) = delete;
    CServerContext& operator=(const CServerContext&) = delete;

    ConfigStore& Config() { return m_config; }
    CServerLog& Log() { return m_log; }
    CFailedLoginList& FailedLogins() { return m_failedLogins; }
    // The pace of login attempts per source address; guards itself.
    CLoginDelays& LoginDelays() { return m_loginDelays; }
    CCommandTable& Commands() { return m_commands; }
    const CCommandTable& Commands() const { return m_commands; }
    SHostSeams& Seams() { return m_seams; }
    SServerStopFlag& StopFlag() { return m_stopFlag; }
    bool IsStopping() const { return m_stopFlag.nStop.load() != 0; }
    CServerThreads& Threads() { return m_threads; }
    CConnectionCount& Connections() { return m_connections; }
    const SConnectionLimits& Limits() const { return m_limits; }
    SConnectionLimits& MutableLimits() { return m_limits; }  // before the listeners start

    // Full path of the directory for the server's temporary files.
    const std::string& TempDirectory() const { return m_strTempDirectory; }
    void SetTempDirectory(const std::string& strDirectory) { m_strTempDirectory = strDirectory; }

    const SslMaterial& Ssl() const { return m_ssl; }
    SslMaterial& MutableSsl() { return m_ssl; }  // start-up only

    // Whether the VSS component offers the newer database interface, as the
    // start-up probe found; read by the greeting, the login and the
    // operations.
    bool NewerVssInterfaceAvailable() const { return m_bNewerVssInterface; }
    void SetNewerVssInterfaceAvailable(bool bAvailable) { m_bNewerVssInterface = bAvailable; }

    const CachedFileReleaser& ReleaseCachedFile() const { return m_fnReleaseCachedFile; }
    void SetCachedFileReleaser(CachedFileReleaser fnRelease) { m_fnReleaseCachedFile = std::move(fnRelease); }

private:
    SServerStopFlag& m_stopFlag;
    ConfigStore m_config;
    CServerLog m_log;
    CFailedLoginList m_failedLogins;
    CLoginDelays m_loginDelays;
    CCommandTable m_commands;
    SHostSeams m_seams;
    CServerThreads m_threads;
    CConnectionCount m_connections;
    SConnectionLimits m_limits;
    std::string m_strTempDirectory;
    SslMaterial m_ssl;
    bool m_bNewerVssInterface = false;
    CachedFileReleaser m_fnReleaseCachedFile;
};

}  // namespace tlvv
