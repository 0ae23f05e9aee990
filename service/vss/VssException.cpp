/*
 * Turns failing component results into reply codes and exceptions, carrying only the description
 * left for that same result.
 */
#include "service/vss/VssException.h"

#include "outside/vss/VssErrorInfo.h"

namespace tlvv {

int32_t MapVssErrorCode(vss::HRESULT hr) {
    // For example 0x8004D6C9: the low word read signed is -10551, and 5000 - (-10551) gives 15551.
    const auto nLowWord = static_cast<int16_t>(static_cast<uint32_t>(hr) & 0xFFFFu);
    if (nLowWord >= -10999 && nLowWord <= -10001) {
        return 5000 - nLowWord;
    }
    return kVssReplyCodeOther;
}

void VssCheck(vss::HRESULT hr) {
    if (vss::Succeeded(hr)) {
        return;
    }
    vss::SVssErrorInfo info;
    // Information left by an earlier member belongs to another failure.
    if (!vss::GetVssErrorInfo(info) || info.hr != hr) {
        info.strDescription.clear();
    }
    throw CVssException(hr, std::move(info.strDescription));
}

}  // namespace tlvv
