// CCommandTable: command code to handler, the table the request loop
// dispatches through. One registration file of the host fills it at
// start-up; the loop itself serves 0x27, 0x52 and 0x60.
//
// Handler contract: called on the connection's thread with the request's
// fields already read; sends its own reply (or error reply) through the
// session; returns whether the connection is still usable (false when a
// send failed), and false ends the connection.
//
// A code without a handler ends the connection without a reply, just like a
// code the protocol does not know.
//
// Threads: register (and unregister) only while no connection is served,
// that is before the listeners start or after they stopped; connection
// threads read the table without a lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "wire/CommandCodes.h"
#include "wire/WireRequest.h"

namespace tlvv {

class CClientSession;

using CommandHandler = std::function<bool(CClientSession& session, const CWireRequest& request)>;

// Codes the loop serves itself; they cannot be given a handler.
inline constexpr uint8_t kCommandNoOperation = CommandCode(ECommand::NoOperation);
inline constexpr uint8_t kCommandPing = CommandCode(ECommand::Ping);
inline constexpr uint8_t kCommandSetChannelKey = CommandCode(ECommand::SetChannelKey);

class CCommandTable {
public:
    CCommandTable() = default;
    CCommandTable(const CCommandTable&) = delete;
    CCommandTable& operator=(const CCommandTable&) = delete;

    // Installs fnHandler for nCode (an empty one removes it). False, with
    // the table unchanged, for a code the protocol does not know or one the
    // loop serves itself.
    bool Register(uint8_t nCode, CommandHandler fnHandler);
    bool Register(ECommand eCommand, CommandHandler fnHandler) {
        return Register(CommandCode(eCommand), std::move(fnHandler));
    }

    // The handler of nCode, or null.
    const CommandHandler* Find(uint8_t nCode) const;

private:
    std::array<CommandHandler, 256> m_arrHandlers;
};

}  // namespace tlvv
