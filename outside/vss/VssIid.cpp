/*
 * Compares interface identifiers without regard to letter case: differing lengths fail at once,
 * otherwise each character is compared after upper-casing.
 */
#include <cctype>

#include "outside/vss/VssInterfaces.h"

namespace tlvv::vss {

bool SameIid(VssIid a, VssIid b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast to unsigned char is needed because std::toupper is undefined for negative char
        // values other than EOF.
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace tlvv::vss
