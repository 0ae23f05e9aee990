/*
 * Holds one client connection: the socket tied to the server's stop flag, the message buffers made
 * after the greeting, replies composed in the send buffer and sent whole, and the files an
 * operation used. Its end clean-up runs from the destructor after the socket closes. It deletes or
 * hands back those files and, after a login, removes the session's temporary files found by name.
 */
#include "service/session/ClientSession.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/TextTrim.h"
#include "wire/GreetingProtocol.h"

namespace tlvv {

namespace {

// An empty suffix also gives true, and the size check keeps compare from starting before the text.
bool HasSuffix(const std::string& strText, const std::string& strSuffix) {
    return strText.size() >= strSuffix.size() &&
           strText.compare(strText.size() - strSuffix.size(), strSuffix.size(), strSuffix) == 0;
}

// Deletes the files of the directory whose names begin with strPrefix and
// end with the temporary-file tail.
void DeleteMatchingFiles(const std::string& strDirectory, const std::string& strPrefix) {
    std::vector<platform::SDirectoryEntry> vecEntries;
    if (!platform::ListDirectory(strDirectory, vecEntries)) {
        return;
    }
    const std::string strSuffix = kSessionTempFileSuffix;
    for (const platform::SDirectoryEntry& entry : vecEntries) {
        // A name must be at least as long as prefix plus tail, so the two cannot overlap: with the
        // 11-character tail, a 20-character prefix needs a name of 31 or more.
        if (entry.bIsDirectory || entry.strName.size() < strPrefix.size() + strSuffix.size() ||
            entry.strName.compare(0, strPrefix.size(), strPrefix) != 0 ||
            !HasSuffix(entry.strName, strSuffix)) {
            continue;
        }
        const std::string strPath = platform::JoinPath(strDirectory, entry.strName);
        // Results of the attribute change and the delete go unchecked; a file that stays is simply
        // left behind.
        platform::SetFileAttributes(strPath, platform::kAttrNormal);
        platform::DeleteFile(strPath);
    }
}

}  // namespace

std::string SessionTempFilePrefix(uint32_t nProcessId, uint32_t nSessionNumber) {
    // Process 42 with session 7 gives "~_~_~_tlvserver427_".
    return "~_~_~_tlvserver" + std::to_string(nProcessId) + std::to_string(nSessionNumber) + "_";
}

CClientSession::CClientSession(ConnectionParams& params)
    : m_context(*params.pContext),
      m_nKind(params.nKind),
      m_nOption1(params.nOption1),
      m_nOption2(params.nOption2),
      m_strTempDirectory(params.strTempDirectory) {
    // The socket watches the server's stop flag from its first wait on.
    m_socket.SetStopFlag(&m_context.StopFlag());
    m_socket.Attach(params.TakeSocket());
}

CClientSession::~CClientSession() {
    // Closing first ends the connection before any file is deleted or handed back.
    m_socket.Close();
    EndCleanup();
}

bool CClientSession::IsNewClient() const {
    return IsNewClientVersion(m_strClientVersion);
}

void CClientSession::CreateBuffers() {
    m_buffers = MakeMessageBuffers(m_nKind == PortKind::Blowfish);
    // Packing stays as the buffers start (on, default threshold) until a
    // login applies the configuration; only the directory is the session's.
    m_buffers.pRecv->ConfigureZip(true, 0, m_strTempDirectory);
    m_buffers.pSend->ConfigureZip(true, 0, m_strTempDirectory);
}

bool CClientSession::SetChannelKey(const ChannelKey& key) {
    return m_buffers.SetChannelKey(key);
}

void CClientSession::ReleaseLargeBuffers() {
    // A failed greeting ends the session before CreateBuffers, so the buffers may not exist yet.
    if (m_buffers.IsCreated()) {
        m_buffers.pRecv->ReleaseLargeBlock();
        m_buffers.pSend->ReleaseLargeBlock();
    }
}

CSocketSendBuffer& CClientSession::StartReply(int32_t nCode, const std::string& strText) {
    CSocketSendBuffer& buffer = *m_buffers.pSend;
    // Drops whatever an earlier reply left in the buffer.
    buffer.Reset();
    buffer.WriteInt(nCode);
    buffer.WriteString(strText);
    return buffer;
}

bool CClientSession::SendReply() {
    return m_buffers.pSend->SendMessage(m_socket) == SB_OK;
}

bool CClientSession::SendErrorReply(int32_t nCode, const std::string& strText) {
    StartReply(nCode, strText);
    return SendReply();
}

void CClientSession::AddFileInUse(const std::string& strPath, bool bCached) {
    m_vecFilesInUse.push_back(SFileInUse{strPath, bCached});
}

void CClientSession::EndCleanup() noexcept {
    try {
        // An exception stops the loop, and the entries not yet reached are still cleared below.
        for (const SFileInUse& file : m_vecFilesInUse) {
            if (!file.bCached) {
                platform::DeleteFile(file.strPath);
            } else if (const CachedFileReleaser& fnRelease = m_context.ReleaseCachedFile()) {
                fnRelease(file.strPath);
            }
        }
    } catch (...) {
        // Whatever is left stays behind; the session ends regardless.
    }
    // Clearing keeps a second call from deleting or releasing the same files again.
    m_vecFilesInUse.clear();

    // Temporary files are looked for only after a login, which sets the session number that names
    // them.
    if (m_login.nLoggedIn == 0) {
        return;
    }
    try {
        std::string strDirectory = m_strTempDirectory;
        platform::TrimTrailingSlashes(strDirectory, 1);  // "/" stays as it is
        DeleteMatchingFiles(strDirectory,
                            SessionTempFilePrefix(platform::CurrentProcessId(), m_login.nSessionNumber));
    } catch (...) {
    }
    // A second call finds nothing more to do.
    m_login.nLoggedIn = 0;
}

}  // namespace tlvv
