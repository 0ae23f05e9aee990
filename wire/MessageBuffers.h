// The pair of message buffers one connection uses, of the kind its port
// needs: the Blowfish variants (starting under the initial channel key) on a
// Blowfish port, the plain ones elsewhere. Both ends of the protocol, the
// server's session and the client, hold their buffers this way.
#pragma once

#include <memory>

#include "wire/ChannelKey.h"
#include "wire/SocketRecvBuffer.h"
#include "wire/SocketSendBuffer.h"

namespace tlvv {

struct SMessageBuffers {
    std::unique_ptr<CSocketRecvBuffer> pRecv;
    std::unique_ptr<CSocketSendBuffer> pSend;
    // The same buffers seen as the Blowfish variants; null on other ports.
    CSecureSocketRecvBuffer* pSecureRecv = nullptr;
    CSecureSocketSendBuffer* pSecureSend = nullptr;

    bool IsCreated() const { return pRecv && pSend; }

    // The key of both buffers from the next message on; false (nothing
    // changed) when the buffers are not the Blowfish ones.
    bool SetChannelKey(const ChannelKey& key) {
        if (pSecureRecv == nullptr || pSecureSend == nullptr) {
            return false;
        }
        pSecureRecv->SetKey(key);
        pSecureSend->SetKey(key);
        return true;
    }
};

// Throws std::bad_alloc.
inline SMessageBuffers MakeMessageBuffers(bool bBlowfish) {
    SMessageBuffers buffers;
    if (bBlowfish) {
        auto pRecv = std::make_unique<CSecureSocketRecvBuffer>();
        auto pSend = std::make_unique<CSecureSocketSendBuffer>();
        buffers.pSecureRecv = pRecv.get();
        buffers.pSecureSend = pSend.get();
        buffers.pRecv = std::move(pRecv);
        buffers.pSend = std::move(pSend);
    } else {
        buffers.pRecv = std::make_unique<CSocketRecvBuffer>();
        buffers.pSend = std::make_unique<CSocketSendBuffer>();
    }
    return buffers;
}

}  // namespace tlvv
