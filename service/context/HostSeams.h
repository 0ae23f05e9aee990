// The pieces of start-up and of a connection's life that other parts of the
// server supply: the memory file layer, the VSS probe, the disk cache, the
// root certificate reader and the per-connection processing. Start-up and
// the connection threads call them only through the server context's seams, so each can be
// replaced (by the part that implements it, or by a test) without touching
// the host.
//
// Replace a seam only while the server is stopped: connection threads read
// fnProcessConnection without a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/AutomationDate.h"
#include "service/context/ThreadParams.h"
#include "service/vss/VssProbe.h"

namespace tlvv {

struct SHostSeams {
    // Sets up the memory file layer from "Memory": (MemorySize, 0,
    // UseFixedMemory, UseDefaultMemorySetting). May throw CTLVException.
    std::function<void(int32_t nMemorySize, int32_t nReserved, int32_t nUseFixedMemory,
                       int32_t nUseDefaultMemorySetting)>
        fnSetUpMemory;

    // Whether a VSS database automation object can be created, and which
    // database interface the component offers.
    std::function<EVssComponent()> fnProbeVss;

    // Starts the disk cache: (directory, size limit in bytes, 0, "CacheFile").
    // May throw CTLVException or anything else.
    std::function<void(const std::string& strDirectory, uint64_t nSizeLimit, int32_t nReserved,
                       int32_t nCacheFile)>
        fnStartDiskCache;

    // Reads a root certificate: 0 with its validity dates (and a free-form
    // information text), non-zero when it cannot be read.
    std::function<int(const std::string& strCertPath, std::string& strInfoOut,
                      platform::AutomationDate& dNotBeforeOut, platform::AutomationDate& dNotAfterOut)>
        fnGetRootInfo;

    // Serves one accepted connection until it ends. It takes the socket from
    // the record (or leaves it there, to be closed with the record).
    std::function<void(ConnectionParams& params)> fnProcessConnection;
};

}  // namespace tlvv
