/*
 * Fills and reads a fixed table of 256 handlers.
 */
#include "service/context/CommandTable.h"

namespace tlvv {

namespace {

bool ServedByLoop(uint8_t nCode) {
    return nCode == kCommandNoOperation || nCode == kCommandPing || nCode == kCommandSetChannelKey;
}

}  // namespace

bool CCommandTable::Register(uint8_t nCode, CommandHandler fnHandler) {
    // Codes the protocol does not know and codes the loop serves itself are refused, leaving the
    // slot untouched.
    if (!IsKnownCommand(nCode) || ServedByLoop(nCode)) {
        return false;
    }
    m_arrHandlers[nCode] = std::move(fnHandler);
    return true;
}

const CommandHandler* CCommandTable::Find(uint8_t nCode) const {
    // A uint8_t code always indexes inside the 256 entries, so no bounds check is needed.
    const CommandHandler& fnHandler = m_arrHandlers[nCode];
    return fnHandler ? &fnHandler : nullptr;
}

}  // namespace tlvv
