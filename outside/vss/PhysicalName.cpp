/*
 * Makes and checks physical names of exactly eight capital letters. A random name comes from
 * OpenSSL bytes, or from std::random_device when OpenSSL fails.
 */
#include "outside/vss/PhysicalName.h"

#include <openssl/rand.h>

#include <random>

namespace tlvv::vss {

bool IsPhysicalName(std::string_view strName) {
    if (strName.size() != kPhysicalNameLength) {
        return false;
    }
    for (const char c : strName) {
        // Only A-Z passes, so a name that is accepted has no '/', '.' or other character that
        // could change a path it is joined into.
        if (c < 'A' || c > 'Z') {
            return false;
        }
    }
    return true;
}

std::string RandomPhysicalName() {
    unsigned char bytes[kPhysicalNameLength];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        std::random_device device;  // the names need uniqueness, not secrecy
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(device());
        }
    }
    std::string strName(kPhysicalNameLength, 'A');
    for (size_t i = 0; i < kPhysicalNameLength; ++i) {
        // Each byte is reduced mod 26 to pick a letter. For example, byte 200 gives 200 % 26 = 18,
        // which is 'S'.
        strName[i] = static_cast<char>('A' + bytes[i] % 26);
    }
    return strName;
}

}  // namespace tlvv::vss
