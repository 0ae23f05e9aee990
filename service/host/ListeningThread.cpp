// The listening thread: opens its port, reports the outcome to start-up
// through one of the two named events, then hands every accepted client to
// a connection thread of its own until the server stops. A client beyond
// the server's most open connections ("MaxConnections") is closed as soon
// as it is accepted.
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "platform/NamedEvent.h"
#include "platform/Process.h"
#include "service/context/ServerContext.h"
#include "service/host/DetachedThread.h"
#include "service/host/HostThreads.h"
#include "service/host/ServiceLog.h"

namespace tlvv {

namespace {

// How long to wait before trying again when a connection could not be taken
// on for lack of resources: one stop-flag slice.
constexpr uint32_t kRetryPauseMilliseconds = 300;

// Failures of accept that pass once other connections end.
bool IsResourceShortage(int nError) {
    return nError == EMFILE || nError == ENFILE || nError == ENOBUFS || nError == ENOMEM;
}

// "%s:%d" of a message, with "AnyAddress" for the empty address.
std::string SocketErrorText(const char* pWhat, const ListenParams& params, int nError) {
    const std::string strAddress = params.strAddress.empty() ? "AnyAddress" : params.strAddress;
    char szText[256];
    std::snprintf(szText, sizeof(szText), "TCP/IP socket error. %s %s:%d. WSAGetLastError() returns %d.",
                  pWhat, strAddress.c_str(), static_cast<int>(params.nPort), nError);
    return szText;
}

// Creates, binds and listens; on failure sets the action and message of the
// log line. The socket's calls leave errno as the system set it.
bool OpenListeningSocket(CCancelableSocket& socket, const ListenParams& params, std::string& strActionOut,
                         std::string& strMessageOut) {
    socket.SetStopFlag(&params.pContext->StopFlag());
    if (socket.Create(true, true, true) != SB_OK) {
        const int nError = errno;
        strActionOut = "CreateSocket";
        strMessageOut = "TCP/IP socket error. Error creating a socket. WSAGetLastError() returns " +
                        std::to_string(nError) + ".";
        return false;
    }
    const int32_t nBound = params.strAddress.empty() ? socket.BindAny(params.nPort)
                                                     : socket.Bind(params.strAddress, params.nPort);
    if (nBound != SB_OK) {
        const int nError = errno;
        strActionOut = "Socket Bind";
        strMessageOut = SocketErrorText("Error binding to", params, nError);
        return false;
    }
    if (socket.Listen() != SB_OK) {
        const int nError = errno;
        strActionOut = "Socket Listen";
        strMessageOut = SocketErrorText("Error listening on", params, nError);
        return false;
    }
    return true;
}

// A fresh record for the next client, carrying what every connection of
// this listener shares; empty when there is no memory for it.
std::unique_ptr<ConnectionParams> NewConnectionRecord(const ListenParams& params) {
    try {
        auto pConnection = std::make_unique<ConnectionParams>();
        pConnection->pContext = params.pContext;
        pConnection->nKind = params.nKind;
        pConnection->strTempDirectory = params.strTempDirectory;
        pConnection->nOption1 = params.nOption1;
        pConnection->nOption2 = params.nOption2;
        pConnection->nDeltaTransfer = params.nDeltaTransfer;
        return pConnection;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// "MaxConnections" as the server's configuration says at the listener's
// start; below 1 (or unreadable) it is the default.
int32_t MostConnections(CServerContext& context) {
    try {
        const int32_t nMost = context.Config().GetGeneralSettings().nMaxConnections;
        return nMost >= 1 ? nMost : kDefaultMaxConnections;
    } catch (...) {
        return kDefaultMaxConnections;
    }
}

// Closes a client the server has no room for. Only the first refusal of a
// burst is written down: a flood of connections must not flood the log too.
void Refuse(CServerContext& context, ConnectionParams& connection, int32_t nMost) {
    connection.CloseSocket();
    if (!context.Connections().StartsRefusalBurst()) {
        return;
    }
    try {
        LogServiceFailure(context, "Socket Accept",
                          std::to_string(nMost) +
                              " connections are open, the most \"MaxConnections\" allows; connections "
                              "beyond it are closed at once.");
    } catch (...) {
        // Without memory for the line the refusal still stands.
    }
}

void AcceptUntilStopped(CCancelableSocket& socket, const ListenParams& params) {
    CServerContext& context = *params.pContext;
    const int32_t nMost = MostConnections(context);
    bool bShortageLogged = false;
    for (;;) {
        // The record exists before the client is accepted, so an accepted
        // socket always has an owner that closes it.
        std::unique_ptr<ConnectionParams> pConnection = NewConnectionRecord(params);
        if (!pConnection) {
            if (context.IsStopping()) {
                return;
            }
            platform::SleepMilliseconds(kRetryPauseMilliseconds);
            continue;
        }
        int hAccepted = kInvalidSocket;
        const int32_t nResult = socket.Accept(hAccepted);
        const int nError = errno;
        if (nResult == SB_SOCKET_ERROR && IsResourceShortage(nError)) {
            // Out of descriptors or buffers, typically because many clients
            // are connected. The waiting client stays queued; try again when
            // some have left instead of abandoning the port for good. One
            // line per shortage, not one per retry.
            if (!bShortageLogged) {
                LogServiceFailure(context, "Socket Accept",
                                  SocketErrorText("Error trying to accept on", params, nError));
                bShortageLogged = true;
            }
            platform::SleepMilliseconds(kRetryPauseMilliseconds);
            continue;
        }
        if (nResult != SB_OK) {
            if (nResult == SB_SOCKET_ERROR) {
                LogServiceFailure(context, "Socket Accept",
                                  SocketErrorText("Error trying to accept on", params, nError));
            }
            return;  // the stop flag ends the loop without a line
        }
        bShortageLogged = false;
        pConnection->hSocket = hAccepted;
        pConnection->connectionSlot = context.Connections().TryOpen(nMost);
        if (!pConnection->connectionSlot) {
            Refuse(context, *pConnection, nMost);
            continue;
        }
        if (!StartConnectionThread(pConnection)) {
            // The record, still ours, closes the client's socket as it goes.
            LogServiceFailure(context, "Create Thread", "Error creating a thread to handle client request.");
        }
    }
}

void RunListener(const ListenParams& params) {
    CServerContext& context = *params.pContext;
    platform::CNamedEvent success;
    platform::CNamedEvent failure;
    if (!success.Open(kListenSuccessEventName) || !failure.Open(kListenFailureEventName)) {
        LogServiceFailure(context, "OpenEvent", "Error opening Event for thread synchronization in listening thread.");
        return;
    }

    CCancelableSocket socket;
    std::string strAction;
    std::string strMessage;
    if (!OpenListeningSocket(socket, params, strAction, strMessage)) {
        LogServiceFailure(context, strAction, strMessage);
        failure.Set();
        return;
    }
    success.Set();
    // The report is made; the events are start-up's business from here on.
    success.Close();
    failure.Close();

    AcceptUntilStopped(socket, params);
    socket.Close();
}

void* ListeningThreadEntry(void* pArgument) {
    CServerContext& context = *static_cast<ListenParams*>(pArgument)->pContext;
    // First in, last out: the thread leaves the count only after the record
    // and everything else of the server's is released.
    const CServerThreads::CMember member(context.Threads());
    const std::unique_ptr<ListenParams> pParams(static_cast<ListenParams*>(pArgument));
    try {
        RunListener(*pParams);
    } catch (...) {
        LogServiceFailure(context, "Unspecified Action", "Unspecified error occured in listening thread.");
    }
    return nullptr;
}

}  // namespace

bool StartListeningThread(std::unique_ptr<ListenParams>& pParams) {
    if (!pParams || !StartCountedThread(pParams->pContext->Threads(), &ListeningThreadEntry, pParams.get())) {
        return false;
    }
    (void)pParams.release();  // the thread owns it now
    return true;
}

}  // namespace tlvv
