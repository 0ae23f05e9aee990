// CClientSession: everything one client connection has. The processing
// thread creates it, greets the client, gives it the message buffers of the
// port kind and deletes it when the connection ends; command handlers get it
// to read the request's context and send their replies.
//
// Ownership: the session owns the socket (and, on the SSL port, the
// connection's SSL context), both message buffers, the VSS database objects
// of a login and its list of files in use. Deleting the session closes the
// socket and runs the end clean-up, on every path (an exception included),
// so a connection never outlives its session.
//
// Threads: a session is used only by its connection's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigStore.h"
#include "outside/vss/VssInterfaces.h"
#include "outside/vss/VssPtr.h"
#include "service/context/ServerContext.h"
#include "service/context/ThreadParams.h"
#include "wire/ChannelKey.h"
#include "wire/MessageBuffers.h"
#include "service/net/SecureChannel.h"
#include "wire/Socket.h"
#include "wire/SocketRecvBuffer.h"
#include "wire/SocketSendBuffer.h"
#include "wire/WireRequest.h"

namespace tlvv {

// A file an operation works on; handed back (cached) or deleted when the
// session ends.
struct SFileInUse {
    std::string strPath;
    bool bCached = false;
};

// What a login establishes. Empty until a login handler fills it.
struct SSessionLogin {
    // Present means signed in.
    vss::CVssPtr<vss::IVSSDatabase> pDatabase;
    // Only when the component offers the newer database interface.
    vss::CVssPtr<vss::IVSSDatabaseNewer> pDatabaseNewer;
    // Set to 1 once the login reply has been sent.
    int32_t nLoggedIn = 0;
    // The socket's handle at login, sent to the client; names the session's
    // temporary files.
    uint32_t nSessionNumber = 0;
    std::string strSrcSafeIni;
    std::string strPassword;
    std::string strAlias;
    std::string strUserName;
    // Whether the session's configuration copy has been loaded.
    bool bConfigLoaded = false;
};

// The name pattern of a session's temporary files: process id, then session
// number, "_", anything, then the fixed tail.
std::string SessionTempFilePrefix(uint32_t nProcessId, uint32_t nSessionNumber);
inline constexpr char kSessionTempFileSuffix[] = "T2L3V~_.tmp";

class CClientSession {
public:
    // Takes the accepted socket out of the record (the session closes it from
    // now on) together with the server context (which must be set), port
    // kind, options and temporary directory.
    explicit CClientSession(ConnectionParams& params);
    // Closes the socket, then runs EndCleanup.
    ~CClientSession();
    CClientSession(const CClientSession&) = delete;
    CClientSession& operator=(const CClientSession&) = delete;

    // The server this connection belongs to.
    CServerContext& Context() { return m_context; }
    CCancelableSocket& Socket() { return m_socket; }
    PortKind Kind() const { return m_nKind; }
    int32_t Option1() const { return m_nOption1; }
    int32_t Option2() const { return m_nOption2; }
    const std::string& TempDirectory() const { return m_strTempDirectory; }

    // From the greeting.
    const std::string& ClientVersion() const { return m_strClientVersion; }
    void SetClientVersion(const std::string& strVersion) { m_strClientVersion = strVersion; }
    bool IsNewClient() const;
    int32_t Vss6Flag() const { return m_nVss6; }
    void SetVss6Flag(int32_t nFlag) { m_nVss6 = nFlag; }
    // The optional request fields this connection carries.
    SWireContext WireContext() const { return SWireContext{IsNewClient(), m_nVss6 != 0}; }

    // Makes the buffers of the port kind: the Blowfish variants, keyed with
    // kInitialChannelKey, on the Blowfish port; plain ones elsewhere. Both
    // pack into the session's temporary directory. Throws std::bad_alloc.
    void CreateBuffers();
    bool HasBuffers() const { return m_buffers.IsCreated(); }
    CSocketRecvBuffer& RecvBuffer() { return *m_buffers.pRecv; }
    CSocketSendBuffer& SendBuffer() { return *m_buffers.pSend; }
    // The key of both buffers from the next message on; false (nothing
    // changed) when the buffers are not the Blowfish ones.
    bool SetChannelKey(const ChannelKey& key);
    // Gives back the buffers' large blocks (receive above 256 KiB, send
    // above 1 MiB) once a request is served.
    void ReleaseLargeBuffers();

    // The SSL context of the connection (SSL port only).
    CSslServerContext& SslContext() { return m_sslContext; }

    // A reply: empties the send buffer and writes the result code and the
    // text; the caller writes the values (on success), then SendReply.
    CSocketSendBuffer& StartReply(int32_t nCode, const std::string& strText);
    // Sends the composed reply as one frame (packed when worth it); false
    // when the connection is no longer usable.
    bool SendReply();
    bool SendErrorReply(int32_t nCode, const std::string& strText);

    SSessionLogin& Login() { return m_login; }
    // Whether a login reply has been sent on this connection.
    bool IsLoggedIn() const { return m_login.nLoggedIn != 0; }
    const SSessionLogin& Login() const { return m_login; }
    // The session's own copy of the configuration; it records the file's
    // last-write time when the session is created.
    ConfigStore& Config() { return m_config; }

    void AddFileInUse(const std::string& strPath, bool bCached);
    std::vector<SFileInUse>& FilesInUse() { return m_vecFilesInUse; }

    // Hands cached files back and deletes the others; once logged in, also
    // deletes the session's temporary files. Errors are ignored; safe to
    // call more than once.
    void EndCleanup() noexcept;

private:
    CServerContext& m_context;
    // Declared before the socket so that the SSL connection ends first.
    CSslServerContext m_sslContext;
    CCancelableSocket m_socket;
    PortKind m_nKind;
    int32_t m_nOption1;
    int32_t m_nOption2;
    std::string m_strTempDirectory;
    std::string m_strClientVersion;
    int32_t m_nVss6 = 0;
    SMessageBuffers m_buffers;
    std::vector<SFileInUse> m_vecFilesInUse;
    SSessionLogin m_login;
    ConfigStore m_config;
};

}  // namespace tlvv
