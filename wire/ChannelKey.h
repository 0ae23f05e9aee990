// The 16-byte Blowfish key that enciphers the message bodies of a
// connection on the Blowfish port.
#pragma once

#include <array>
#include <cstdint>

namespace tlvv {

using ChannelKey = std::array<uint8_t, 16>;

// The key every Blowfish-port connection starts with, until a login with a
// user key or a set-channel-key command replaces it.
constexpr ChannelKey kInitialChannelKey = {'7', 'K', 'T', 'q', 'a', '9', '1', '5',
                                           'r', 'b', '2', 'M', '4', 'P', 'X', 'N'};

}  // namespace tlvv
