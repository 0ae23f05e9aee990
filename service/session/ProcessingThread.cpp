#include "service/session/ProcessingThread.h"

#include <memory>
#include <new>

#include "service/session/ClientSession.h"
#include "service/context/CommandTable.h"
#include "service/session/Greeting.h"
#include "service/session/SessionLog.h"
#include "wire/WireFormat.h"

namespace tlvv {

namespace {

constexpr uint8_t kPingAnswer = 1;

bool AnswerPing(CClientSession& session) {
    CSocketSendBuffer& buffer = session.SendBuffer();
    buffer.Reset();
    buffer.WriteByte(kPingAnswer);
    return buffer.SendMessage(session.Socket()) == SB_OK;
}

// One request; false ends the connection.
bool ServeRequest(CClientSession& session) {
    CSocketRecvBuffer& recv = session.RecvBuffer();
    CCancelableSocket& socket = session.Socket();
    const SConnectionLimits& limits = session.Context().Limits();
    // A stranger's request fits in a few KiB; only a logged-in client may
    // make the server hold a large frame.
    recv.SetMaxBodyLength(session.IsLoggedIn() ? kMaxFrameBodyLength : kMaxPreLoginFrameBodyLength);
    // Waiting for a request costs nothing; once a frame has begun, a
    // stranger must finish it in time, and a logged-in client must not let
    // it stall.
    socket.SetWaitLimitsFromNextByte(session.IsLoggedIn() ? SWaitLimits{{}, limits.loggedInStall}
                                                          : SWaitLimits{limits.preLoginFrame, {}});
    const int32_t nReceived = recv.ReceiveMessage(socket);
    socket.ClearWaitLimits();
    if (nReceived != SB_OK) {
        // Closed, stopped, a socket error, or a frame we will not hold: the
        // body is unread, so the connection is out of step either way.
        return false;
    }
    const uint8_t nCode = recv.ReadByte();
    if (!IsKnownCommand(nCode)) {
        return false;
    }
    switch (nCode) {
        case kCommandNoOperation:
            ReadRequest(nCode, recv, session.WireContext());
            return true;
        case kCommandPing:
            ReadRequest(nCode, recv, session.WireContext());
            return AnswerPing(session);
        case kCommandSetChannelKey:
            // Only the Blowfish buffers have a key; elsewhere it is ignored.
            session.SetChannelKey(ChannelKeyOf(ReadRequest(nCode, recv, session.WireContext())));
            return true;
        default:
            break;
    }
    const CommandHandler* pHandler = session.Context().Commands().Find(nCode);
    if (pHandler == nullptr) {
        return false;
    }
    const CWireRequest request = ReadRequest(nCode, recv, session.WireContext());
    return (*pHandler)(session, request);
}

}  // namespace

void ProcessConnection(ConnectionParams& params) {
    std::unique_ptr<CClientSession> pSession;
    try {
        pSession = std::make_unique<CClientSession>(params);
    } catch (const std::bad_alloc&) {
        LogSessionFailure(*params.pContext, "Allocate Memory", "Out of memory.");
        params.CloseSocket();
        return;
    }

    if (!RunGreeting(*pSession, ServerGreetingSettings(pSession->Context(), params.nDeltaTransfer))) {
        return;
    }
    try {
        pSession->CreateBuffers();
    } catch (const std::bad_alloc&) {
        LogSessionFailure(pSession->Context(), "Allocate Memory", "Out of memory.");
        return;
    }
    for (bool bGoOn = true; bGoOn;) {
        bGoOn = ServeRequest(*pSession);
        // An idle connection holds little, whatever its last request needed.
        pSession->ReleaseLargeBuffers();
    }
    // Leaving the scope closes the socket, runs the end clean-up and deletes
    // the session, on this path and when an exception passes through.
}

}  // namespace tlvv
