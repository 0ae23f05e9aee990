// Which protocol a port speaks. The server sends it in the greeting; the
// client checks it against the port it meant to reach.
#pragma once

#include <cstdint>
#include <string>

namespace tlvv {

enum class PortKind : int32_t {
    Unsecure = 0,  // plain ("UnSecurityPort")
    Blowfish = 1,  // Blowfish-enciphered bodies ("SecurityPort")
    Ssl = 2,       // SSL after the greeting ("SSLPort")
};

inline constexpr PortKind kAllPortKinds[] = {PortKind::Unsecure, PortKind::Blowfish, PortKind::Ssl};

// The greeting's value of a kind, and back; false for a number that names none.
constexpr int32_t PortKindValue(PortKind eKind) { return static_cast<int32_t>(eKind); }
constexpr bool PortKindFromValue(int32_t nValue, PortKind& eKindOut) {
    if (nValue < 0 || nValue > 2) {
        return false;
    }
    eKindOut = static_cast<PortKind>(nValue);
    return true;
}

// The port a kind listens on unless the configuration says otherwise.
constexpr uint16_t DefaultPortOf(PortKind eKind) {
    switch (eKind) {
        case PortKind::Blowfish:
            return 8878;
        case PortKind::Ssl:
            return 8879;
        case PortKind::Unsecure:
            break;
    }
    return 8877;
}

}  // namespace tlvv
