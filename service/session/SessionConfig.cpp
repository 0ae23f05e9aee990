/*
 * Makes a session's configuration copy current at most once per successful load, then applies its
 * compression settings to the message buffers. EnsureSessionConfig compares the session copy's
 * recorded file time with the server store's. When they are equal it copies the server store.
 * Otherwise it loads from the file and pushes the fresh values back to the server store.
 * ApplyBufferSettings runs only after a successful load.
 */
#include "service/session/SessionConfig.h"

#include "service/context/ServerContext.h"
#include "service/session/ClientSession.h"
#include "service/session/SessionLog.h"

namespace tlvv {
namespace {

void ApplyBufferSettings(CClientSession& session) {
    ConfigStore& config = session.Config();
    const bool bZip = config.GetZipMsg() != 0;
    const int32_t nMinimum = config.GetMinPackageSize();
    // A minimum of zero or less becomes 0: -5 gives 0, while 1024 stays 1024.
    const uint32_t nMinimumSize = nMinimum > 0 ? static_cast<uint32_t>(nMinimum) : 0;
    // When the session has no buffers yet, nothing is configured here.
    if (session.HasBuffers()) {
        session.RecvBuffer().ConfigureZip(bZip, nMinimumSize, session.Context().TempDirectory());
        session.SendBuffer().ConfigureZip(bZip, nMinimumSize, session.Context().TempDirectory());
    }
}

}  // namespace

bool EnsureSessionConfig(CClientSession& session, std::string& strError) {
    SSessionLogin& login = session.Login();
    if (login.bConfigLoaded) {
        return true;
    }
    ConfigStore& sessionConfig = session.Config();
    ConfigStore& serverConfig = session.Context().Config();
    if (sessionConfig.GetRecordedFileTime() == serverConfig.GetRecordedFileTime()) {
        sessionConfig.Assign(serverConfig);
    } else {
        if (!sessionConfig.Load(&strError)) {
            LogSessionFailure(session.Context(), "Read server setttings info", strError);
            return false;
        }
        // After a fresh load the server store takes the new time and values, so later sessions
        // compare equal and simply copy.
        serverConfig.RefreshFileTime();
        serverConfig.Assign(sessionConfig);
    }
    // This is set only on success. A failed load returns above, so the next call tries again.
    login.bConfigLoaded = true;
    ApplyBufferSettings(session);
    return true;
}

}  // namespace tlvv
