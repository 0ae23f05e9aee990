/*
 * Joins the product title and version with one space.
 */
#include "service/context/ServerContext.h"

namespace tlvv {

std::string ServiceTitle() {
    return std::string(kProductTitle) + " " + kProductVersion;
}

}  // namespace tlvv
