// CSocketRecvBuffer and CSecureSocketRecvBuffer: receive one frame whole
// and read its typed values back in the order they were written (see
// SocketSendBuffer.h for the encodings).
//
// Every header is a peer's claim and is held to limits before it costs
// anything: a body or unpacked size above the buffer's limit (at most, and by
// default, kMaxFrameBodyLength) ends the exchange with SB_NO_MEMORY; the
// body is stored as it arrives (never more
// than kReceiveGrowthStep ahead of the bytes received, and at most twice
// them); a packed body is unpacked to at most its announced size and must
// come out at exactly that size. The secure variant deciphers the body with
// its key and refuses (SB_NO_MEMORY) a body that is not whole blocks.
//
// Any code other than SB_OK leaves the connection out of step: the caller
// ends it. Reads past the body, string counts beyond it and bodies that do
// not unpack throw CCancelableSocketBufferException.
//
// A buffer belongs to one connection and one thread. Not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/Blowfish.h"
#include "wire/BufferZipper.h"
#include "wire/ChannelKey.h"
#include "wire/Socket.h"
#include "wire/SocketBufferException.h"
#include "wire/WireFormat.h"

namespace tlvv {

class CSocketRecvBuffer {
public:
    CSocketRecvBuffer() = default;
    virtual ~CSocketRecvBuffer() = default;
    CSocketRecvBuffer(const CSocketRecvBuffer&) = delete;
    CSocketRecvBuffer& operator=(const CSocketRecvBuffer&) = delete;

    // Receives the next frame; reading starts at its first value. Throws
    // CCancelableSocketBufferException when a packed body does not unpack.
    int32_t ReceiveMessage(CBlockingSocket& socket);

    // The largest body, packed or unpacked, that later frames may claim;
    // values above kMaxFrameBodyLength count as kMaxFrameBodyLength. A server
    // lowers it for peers that have not logged in.
    void SetMaxBodyLength(uint32_t nMaxLength);
    uint32_t GetMaxBodyLength() const { return m_nMaxBodyLength; }

    // Gives back storage above kReceiveGrowthStep, with the message in it,
    // so that a connection between requests holds little; a smaller block is
    // kept for the next frame. A block left large is also given back when
    // the next frame starts.
    void ReleaseLargeBlock();

    uint8_t ReadByte();
    int32_t ReadInt();
    bool ReadBool();  // any non-zero integer is true
    std::string ReadString();
    double ReadDate();
    void ReadBytes(void* pOut, std::size_t nCount);

    void ConfigureZip(bool bEnabled, uint32_t nMinimumSize, const std::string& strDirectory) {
        m_zipper.Configure(bEnabled, nMinimumSize, strDirectory);
    }

    // The header as received, the body (unpacked) and the read position.
    const SFrameHeader& GetHeader() const { return m_header; }
    const uint8_t* GetData() const { return m_pData.get(); }
    std::size_t GetSize() const { return m_nSize; }
    std::size_t GetPosition() const { return m_nPosition; }
    std::size_t GetRemaining() const { return m_nSize - m_nPosition; }
    // Bytes of storage held for the body (what a peer's frame has cost).
    std::size_t GetAllocated() const { return m_nAllocated; }

protected:
    // Receives the header's wireLength bytes into the body and sets the body
    // size to the bytes that hold the (possibly packed) message.
    virtual int32_t ReceiveBody(CBlockingSocket& socket);
    // The receiving part of ReceiveBody, storage growing as bytes arrive.
    int32_t ReceiveWireBytes(CBlockingSocket& socket);

    SFrameHeader m_header;
    std::unique_ptr<uint8_t[]> m_pData;
    std::size_t m_nAllocated = 0;
    std::size_t m_nSize = 0;
    std::size_t m_nPosition = 0;
    uint32_t m_nMaxBodyLength = kMaxFrameBodyLength;

private:
    // Makes room for nCapacity bytes, keeping the first nKeep.
    bool Reserve(std::size_t nCapacity, std::size_t nKeep);
    void Unpack();
    const uint8_t* Take(std::size_t nCount);

    CBufferZipper m_zipper;
};

class CSecureSocketRecvBuffer : public CSocketRecvBuffer {
public:
    CSecureSocketRecvBuffer() = default;
    ~CSecureSocketRecvBuffer() override = default;

    // The key for the next message on.
    void SetKey(const ChannelKey& key);
    const ChannelKey& GetKey() const { return m_key; }

protected:
    int32_t ReceiveBody(CBlockingSocket& socket) override;

private:
    ChannelKey m_key = kInitialChannelKey;
    CBlowfish m_cipher{kInitialChannelKey.data(), kInitialChannelKey.size()};
};

}  // namespace tlvv
