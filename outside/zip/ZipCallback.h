// The callback contract shared by dzip and dunzip.
//
// Both routines work in memory-callback mode only: they never touch a file
// themselves. The caller hands in callbacks that serve input bytes and take
// output bytes; every callback answers with an ECallback, which is also how
// the caller stops a long operation (kCancel makes the routine return its
// "canceled" code at once). Callbacks are called on the caller's thread,
// one at a time; exceptions they throw are caught and count as kFail.
#pragma once

#include <cstdint>
#include <functional>

namespace tlvv {

enum class ECallback {
    kContinue,  // the request was served; go on
    kCancel,    // stop now: the caller canceled the operation
    kFail,      // the request could not be served (an I/O error)
};

// Serves up to nCount bytes of the input starting at nOffset into pBuffer and
// sets nRead to the number delivered. Delivering fewer than asked for means
// the input ends there.
using ZipReadCallback =
    std::function<ECallback(uint64_t nOffset, void* pBuffer, uint32_t nCount, uint32_t& nRead)>;

}  // namespace tlvv
