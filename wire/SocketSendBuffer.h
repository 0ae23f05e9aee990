// CSocketSendBuffer and CSecureSocketSendBuffer: compose one message as a
// sequence of typed values and send it as one frame.
//
// Encodings: byte as is; integer 4 bytes big-endian; boolean as integer 1
// or 0; string as an integer byte count and the bytes; date as whole days
// and milliseconds into the day, each an integer truncated toward zero.
// SendMessage packs the body when packing is on, the body is at least the
// zipper's minimum and the archive is strictly smaller; the secure variant
// then enciphers it with Blowfish under the buffer's key, zero-padded to a
// multiple of 8. The composed body itself is never changed by sending.
//
// A buffer belongs to one connection and one thread. Not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Blowfish.h"
#include "wire/BufferZipper.h"
#include "wire/ChannelKey.h"
#include "wire/Socket.h"

namespace tlvv {

class CSocketSendBuffer {
public:
    CSocketSendBuffer() = default;
    virtual ~CSocketSendBuffer() = default;
    CSocketSendBuffer(const CSocketSendBuffer&) = delete;
    CSocketSendBuffer& operator=(const CSocketSendBuffer&) = delete;

    // Empties the body, before each new message. A block above 1 MiB, left
    // by an unusually large message, is given back; a smaller one is kept.
    void Reset();
    // Gives back a block above 1 MiB, with the message in it, so that a
    // connection between requests holds little; a smaller one is kept as it
    // is.
    void ReleaseLargeBlock();

    // SB_OK, or SB_NO_MEMORY when the body cannot grow (no memory, or it
    // would pass the largest body a frame may carry); the body is then as
    // it was.
    int32_t WriteByte(uint8_t nValue);
    int32_t WriteInt(int32_t nValue);
    int32_t WriteBool(bool bValue);
    int32_t WriteString(const std::string& strValue);
    int32_t WriteDate(double dValue);
    int32_t WriteBytes(const void* pData, std::size_t nCount);

    // Sends the body as one frame; bNoCompression keeps it unpacked whatever
    // the zipper says. Returns the socket's code.
    int32_t SendMessage(CBlockingSocket& socket, bool bNoCompression = false);

    void ConfigureZip(bool bEnabled, uint32_t nMinimumSize, const std::string& strDirectory) {
        m_zipper.Configure(bEnabled, nMinimumSize, strDirectory);
    }
    const CBufferZipper& GetZipper() const { return m_zipper; }

    const uint8_t* GetData() const { return m_vecData.data(); }
    std::size_t GetLength() const { return m_vecData.size(); }
    // Bytes of storage held for the body.
    std::size_t GetCapacity() const { return m_vecData.capacity(); }
    // The header of the last frame sent.
    const SFrameHeader& GetHeader() const { return m_header; }

protected:
    // Puts the header and the (possibly packed) body on the wire.
    virtual int32_t SendBody(CBlockingSocket& socket, const uint8_t* pBody, std::size_t nLength);

    SFrameHeader m_header;

private:
    CBufferZipper m_zipper;
    std::vector<uint8_t> m_vecData;
};

class CSecureSocketSendBuffer : public CSocketSendBuffer {
public:
    CSecureSocketSendBuffer() = default;
    ~CSecureSocketSendBuffer() override = default;

    // The key for the next message on (the connection's initial key until
    // then).
    void SetKey(const ChannelKey& key);
    const ChannelKey& GetKey() const { return m_key; }

protected:
    int32_t SendBody(CBlockingSocket& socket, const uint8_t* pBody, std::size_t nLength) override;

private:
    ChannelKey m_key = kInitialChannelKey;
    // Scheduled once per key rather than once per message.
    CBlowfish m_cipher{kInitialChannelKey.data(), kInitialChannelKey.size()};
    std::vector<uint8_t> m_vecCipherText;
};

}  // namespace tlvv
