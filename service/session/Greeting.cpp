/*
 * Performs the server's side of the greeting in a fixed order the client must mirror. It checks
 * the client's magic, sends the server's values, reads the client version, then sends the options
 * and, for newer clients, the VSS-6 flag. On the SSL port it then answers a certificate request
 * and runs the TLS handshake. RunGreeting wraps the whole exchange in the context's greeting time
 * limit.
 */
#include "service/session/Greeting.h"

#include "service/net/SecureChannel.h"
#include "service/session/ClientSession.h"
#include "wire/GreetingProtocol.h"

namespace tlvv {

SGreetingSettings ServerGreetingSettings(const CServerContext& context, int32_t nDeltaTransfer) {
    SGreetingSettings settings;
    settings.nDeltaTransfer = nDeltaTransfer;
    settings.ssl = context.Ssl();
    settings.bNewerVssInterface = context.NewerVssInterfaceAvailable();
    return settings;
}

namespace {

bool Greet(CClientSession& session, const SGreetingSettings& settings) {
    CCancelableSocket& socket = session.Socket();
    const auto Ok = [](int32_t nResult) { return nResult == SB_OK; };

    int32_t nMagic = 0;
    if (!Ok(socket.ReceiveInt(nMagic)) || nMagic != kGreetingMagic) {
        return false;
    }
    if (!Ok(socket.SendInt(kGreetingMagic)) || !Ok(socket.SendString(kServerVersionList)) ||
        !Ok(socket.SendRawInt(settings.nDeltaTransfer)) ||
        !Ok(socket.SendInt(static_cast<int32_t>(session.Kind()))) ||
        !Ok(socket.SendString(settings.ssl.strIdentifier)) || !Ok(socket.SendRawInt(kGreetingReserved)) ||
        !Ok(socket.SendInt(kGreetingReserved))) {
        return false;
    }

    std::string strClientVersion;
    if (!Ok(socket.ReceiveString(strClientVersion))) {
        return false;
    }
    session.SetClientVersion(strClientVersion);
    if (!Ok(socket.SendInt(session.Option1())) || !Ok(socket.SendInt(session.Option2())) ||
        !Ok(socket.SendRawInt(kGreetingOptionsEnd))) {
        return false;
    }
    // Older clients neither expect the flag nor send the fields it governs.
    session.SetVss6Flag(session.IsNewClient() && settings.bNewerVssInterface ? 1 : 0);
    if (session.IsNewClient() && !Ok(socket.SendInt(session.Vss6Flag()))) {
        return false;
    }

    if (session.Kind() != PortKind::Ssl) {
        return true;
    }
    int32_t nAsk = 0;
    if (!Ok(socket.ReceiveRawInt(nAsk))) {
        return false;
    }
    // Certificate text goes out only when the client asks for it with kAskCertificateText.
    if (nAsk == kAskCertificateText && !Ok(socket.SendString(settings.ssl.strCertificateText))) {
        return false;
    }
    // The handshake gets what is left of the greeting's time, and gives way
    // to a stopping server at once.
    SHandshakeLimits limits;
    limits.pStopFlag = &session.Context().StopFlag();
    // The deadline is the one RunGreeting set, so the handshake gets only the time the greeting
    // has left.
    limits.deadline = socket.Deadline();
    return SslAccept(socket, settings.ssl.strCertPath, settings.ssl.strKeyPath, session.SslContext(),
                     session.Context().Log(), limits);
}

}  // namespace

bool RunGreeting(CClientSession& session, const SGreetingSettings& settings) {
    CCancelableSocket& socket = session.Socket();
    // One limit for the whole greeting, counted from now, with no stall limit.
    socket.SetWaitLimits({session.Context().Limits().greeting, {}});
    const bool bGreeted = Greet(session, settings);
    // Cleared on both outcomes, so later request waits are not held to the greeting's deadline.
    socket.ClearWaitLimits();
    return bGreeted;
}

}  // namespace tlvv
