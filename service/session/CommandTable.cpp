/*
 * Keeps one process-wide table of 256 command handlers indexed by the code byte. Registering
 * refuses unknown codes and the three the request loop answers itself, and a lookup gives null for
 * an empty slot.
 */
#include "service/session/CommandTable.h"

#include <array>

namespace tlvv {

namespace {

std::array<CommandHandler, 256>& Table() {
    static std::array<CommandHandler, 256> s_table;
    return s_table;
}

bool ServedByLoop(uint8_t nCode) {
    return nCode == kCommandNoOperation || nCode == kCommandPing || nCode == kCommandSetChannelKey;
}

}  // namespace

bool RegisterCommandHandler(uint8_t nCode, CommandHandler fnHandler) {
    if (!IsKnownCommand(nCode) || ServedByLoop(nCode)) {
        return false;
    }
    Table()[nCode] = std::move(fnHandler);
    return true;
}

const CommandHandler* FindCommandHandler(uint8_t nCode) {
    const CommandHandler& fnHandler = Table()[nCode];
    return fnHandler ? &fnHandler : nullptr;
}

}  // namespace tlvv
