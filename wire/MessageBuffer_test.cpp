/*
 * Exercises the send and receive message buffers together. A send buffer gathers typed values into
 * a body and SendMessage writes it as one frame: three big-endian words (wire length, original
 * length, compressed flag) followed by the body, packed or Blowfish-enciphered when configured.
 * ReceiveMessage reads one frame, and the typed Read calls then walk the body in the order it was
 * written. Both ends must agree on ConfigureZip settings and on the channel key. Transfer sends
 * from a second thread so bodies larger than the socket pair holds do not block the receiving
 * thread.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/Blowfish.h"
#include "outside/zip/ZipTestSupport.h"
#include "wire/NetTestSupport.h"
#include "wire/SocketRecvBuffer.h"
#include "wire/SocketSendBuffer.h"

namespace tlvv {
namespace {

using nettest::BigEndian;
using nettest::ConnectPair;
using nettest::ReadRaw;

// Sends from a thread of its own (a body may exceed what the socket pair
// holds) while the caller's thread receives.
void Transfer(CSocketSendBuffer& sendBuffer, CBlockingSocket& sender, CSocketRecvBuffer& recvBuffer,
              CBlockingSocket& receiver, bool bNoCompression = false) {
    // The sending result is checked inside the thread. The receive result is asserted only after
    // join, because an ASSERT returning while the thread is joinable would destroy a joinable
    // std::thread and call std::terminate.
    std::thread sending([&] { EXPECT_EQ(SB_OK, sendBuffer.SendMessage(sender, bNoCompression)); });
    const int32_t nResult = recvBuffer.ReceiveMessage(receiver);
    sending.join();
    ASSERT_EQ(SB_OK, nResult);
}

// Copies exactly GetSize bytes, so zero bytes inside the body are kept.
std::string BodyOf(const CSocketRecvBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

// Each test gets a freshly connected pair: m_sender writes and m_receiver reads.
class MessageBufferTest : public ::testing::Test {
protected:
    void SetUp() override { ConnectPair(m_sender, m_receiver); }

    CBlockingSocket m_sender;
    CBlockingSocket m_receiver;
};

// Compression is off, so the frame is exactly the header plus the body as written.
TEST_F(MessageBufferTest, FrameLayoutOnTheWire) {
    CSocketSendBuffer buffer;
    buffer.ConfigureZip(false, 0, "");
    ASSERT_EQ(SB_OK, buffer.WriteInt(0x01020304));
    ASSERT_EQ(SB_OK, buffer.WriteString("ab"));
    ASSERT_EQ(SB_OK, buffer.WriteByte(7));
    ASSERT_EQ(SB_OK, buffer.WriteBool(true));
    ASSERT_EQ(SB_OK, buffer.WriteDate(-1.5));
    ASSERT_EQ(SB_OK, buffer.SendMessage(m_sender));
    // Both date parts truncate toward zero: -1 day and -12 hours.
    const std::string strBody = BigEndian(0x01020304) + BigEndian(2) + "ab" + "\x07" + BigEndian(1) +
                                BigEndian(static_cast<uint32_t>(-1)) +
                                BigEndian(static_cast<uint32_t>(-43200000));
    // The flag is 0 and both lengths are 23 because nothing was packed.
    const std::string strFrame = BigEndian(23) + BigEndian(23) + BigEndian(0) + strBody;
    ASSERT_EQ(strBody.size(), 23u);
    EXPECT_EQ(strFrame, ReadRaw(m_receiver.GetHandle(), strFrame.size()));
}

TEST_F(MessageBufferTest, TypedValuesRoundTrip) {
    // Each integer is also written as a byte of its low 8 bits: -1 becomes 255 and 0x7F00FF01
    // becomes 0x01.
    const std::vector<int32_t> vecInts = {0, 1, -1, INT_MIN, INT_MAX, 0x7F00FF01};
    // The string length 10 keeps the embedded zero byte, and the 70000-byte string is longer than
    // 65535.
    const std::vector<std::string> vecStrings = {"", "x", std::string("nul\0inside", 10),
                                                 std::string(70000, 's')};
    // Dates before the epoch, at it, and the last second of year 9999.
    const std::vector<double> vecDates = {
        0.0, -0.25, -1.5, -693593.75, 36526.5, 45000.123456, 2958465.999988426};
    CSocketSendBuffer sendBuffer;
    sendBuffer.ConfigureZip(false, 0, "");
    for (const int32_t nValue : vecInts) {
        ASSERT_EQ(SB_OK, sendBuffer.WriteInt(nValue));
        ASSERT_EQ(SB_OK, sendBuffer.WriteByte(static_cast<uint8_t>(nValue)));
    }
    for (const std::string& strValue : vecStrings) {
        ASSERT_EQ(SB_OK, sendBuffer.WriteString(strValue));
    }
    for (const double dValue : vecDates) {
        ASSERT_EQ(SB_OK, sendBuffer.WriteDate(dValue));
    }
    // Booleans are read back from plain integers. 0 reads false, and any other value (1, -7,
    // INT_MIN) reads true, as the loop at 258 expects.
    for (const int32_t nFlag : {0, 1, -7, INT_MIN}) {
        ASSERT_EQ(SB_OK, sendBuffer.WriteInt(nFlag));
    }
    ASSERT_EQ(SB_OK, sendBuffer.WriteBool(false));
    ASSERT_EQ(SB_OK, sendBuffer.WriteBool(true));

    CSocketRecvBuffer recvBuffer;
    Transfer(sendBuffer, m_sender, recvBuffer, m_receiver);
    for (const int32_t nValue : vecInts) {
        EXPECT_EQ(nValue, recvBuffer.ReadInt());
        EXPECT_EQ(static_cast<uint8_t>(nValue), recvBuffer.ReadByte());
    }
    for (const std::string& strValue : vecStrings) {
        EXPECT_EQ(strValue, recvBuffer.ReadString());
    }
    for (const double dValue : vecDates) {
        // Exact to the millisecond, which is all the wire carries.
        EXPECT_NEAR(dValue, recvBuffer.ReadDate(), 1.0 / 86400000.0) << dValue;
    }
    for (const bool bFlag : {false, true, true, true}) {
        EXPECT_EQ(bFlag, recvBuffer.ReadBool());
    }
    EXPECT_FALSE(recvBuffer.ReadBool());
    EXPECT_TRUE(recvBuffer.ReadBool());
    // Zero remaining shows every write had a matching read, with nothing left over.
    EXPECT_EQ(0u, recvBuffer.GetRemaining());
}

TEST_F(MessageBufferTest, ReadingPastTheBodyThrows) {
    const struct {
        const char* pName;
        std::string strBody;
        std::function<void(CSocketRecvBuffer&)> fnRead;
    } arrCases[] = {
        {"byte after the end", BigEndian(5),
         [](auto& b) {
             // The integer consumes all 4 bytes of the body, so the byte read that follows must
             // throw.
             b.ReadInt();
             b.ReadByte();
         }},
        {"int over the end", "abc", [](auto& b) { b.ReadInt(); }},
        {"bytes over the end", "abc",
         [](auto& b) {
             // Four bytes are requested with three present. The read must throw rather than return
             // a short result.
             char arr[4];
             b.ReadBytes(arr, 4);
         }},
        {"date half there", BigEndian(1), [](auto& b) { b.ReadDate(); }},
        {"empty body", "", [](auto& b) { b.ReadBool(); }},
        {"string count beyond the body", BigEndian(4) + "abc", [](auto& b) { b.ReadString(); }},
        {"negative string count", BigEndian(0xFFFFFFFF) + "abc", [](auto& b) { b.ReadString(); }},
        {"huge string count", BigEndian(0x7FFFFFFF), [](auto& b) { b.ReadString(); }},
    };
    for (const auto& c : arrCases) {
        CSocketSendBuffer sendBuffer;
        sendBuffer.ConfigureZip(false, 0, "");
        // WriteBytes puts the raw bytes in the body, so the receiver sees exactly these bytes.
        // Each malformed case is one frame of its own.
        ASSERT_EQ(SB_OK, sendBuffer.WriteBytes(c.strBody.data(), c.strBody.size()));
        CSocketRecvBuffer recvBuffer;
        Transfer(sendBuffer, m_sender, recvBuffer, m_receiver);
        EXPECT_THROW(c.fnRead(recvBuffer), CCancelableSocketBufferException) << c.pName;
    }
}

// With a threshold of 2048, a body of 2048 bytes is packed and one of 2047 bytes is not. Random
// bytes and bodies the caller declines to compress travel unpacked, with a wire length equal to
// the body size.
TEST_F(MessageBufferTest, CompressionThresholdAndGain) {
    ziptest::CScratchDir scratch;
    const std::string strDirectory = scratch.File("zip/temp");  // missing: made on first use
    const std::string strText = ziptest::TextBytes(8192);
    const std::string strRandom = ziptest::RandomBytes(4096);
    const struct {
        const char* pName;
        std::string strBody;
        bool bNoCompression;
        bool bCompressed;
    } arrCases[] = {
        {"exactly the minimum", strText.substr(0, 2048), false, true},
        {"one byte below", strText.substr(0, 2047), false, false},
        {"incompressible", strRandom, false, false},
        {"compression declined by the caller", strText, true, false},
        {"large text", strText, false, true},
    };
    for (const auto& c : arrCases) {
        CSocketSendBuffer sendBuffer;
        sendBuffer.ConfigureZip(true, 2048, strDirectory);
        ASSERT_EQ(SB_OK, sendBuffer.WriteBytes(c.strBody.data(), c.strBody.size()));
        CSocketRecvBuffer recvBuffer;
        recvBuffer.ConfigureZip(true, 2048, strDirectory);
        Transfer(sendBuffer, m_sender, recvBuffer, m_receiver, c.bNoCompression);

        const SFrameHeader& header = recvBuffer.GetHeader();
        // The original length always equals the body size. The wire length shrinks only when the
        // flag says the body was packed.
        EXPECT_EQ(c.bCompressed ? 1u : 0u, header.nCompressed) << c.pName;
        EXPECT_EQ(c.strBody.size(), header.nOriginalLength) << c.pName;
        if (c.bCompressed) {
            EXPECT_LT(header.nWireLength, c.strBody.size()) << c.pName;
        } else {
            EXPECT_EQ(c.strBody.size(), header.nWireLength) << c.pName;
        }
        EXPECT_TRUE(BodyOf(recvBuffer) == c.strBody) << c.pName;
        // Sending leaves the composed body as it was.
        EXPECT_EQ(c.strBody.size(), sendBuffer.GetLength()) << c.pName;
    }
    // std::filesystem::is_empty throws for a path that does not exist. The check therefore shows
    // both that the directory was made and that no temporary file remains.
    EXPECT_TRUE(std::filesystem::is_empty(strDirectory)) << "temporary files left behind";
}

TEST_F(MessageBufferTest, BlowfishFramesAreWholeBlocksUnderTheChannelKey) {
    const std::string strBody = BigEndian(1) + "x";  // 5 bytes: one padded block
    CSecureSocketSendBuffer sendBuffer;
    sendBuffer.ConfigureZip(false, 0, "");
    ASSERT_EQ(SB_OK, sendBuffer.WriteBytes(strBody.data(), strBody.size()));
    ASSERT_EQ(SB_OK, sendBuffer.SendMessage(m_sender));

    // Only the 12-byte header and one 8-byte block are read. The header is not enciphered and
    // carries wire length 8 and original length 5.
    const std::string strFrame = ReadRaw(m_receiver.GetHandle(), 12 + 8);
    ASSERT_EQ(20u, strFrame.size());
    EXPECT_EQ(BigEndian(8) + BigEndian(5) + BigEndian(0), strFrame.substr(0, 12));
    const std::string strKey = "7KTqa915rb2M4PXN";
    // The expected block is computed independently with CBlowfish under this key string.
    // vecExpected is sized to one whole block because the 5-byte body is padded to 8.
    const CBlowfish cipher(reinterpret_cast<const uint8_t*>(strKey.data()), strKey.size());
    std::vector<uint8_t> vecExpected(8);
    cipher.Encrypt(reinterpret_cast<const uint8_t*>(strBody.data()), vecExpected.data(), strBody.size());
    EXPECT_EQ(std::string(vecExpected.begin(), vecExpected.end()), strFrame.substr(12));
}

TEST_F(MessageBufferTest, BlowfishRoundTripsPackedOrNotAndFollowsTheKey) {
    ziptest::CScratchDir scratch;
    const std::string strText = ziptest::TextBytes(5003);  // packed size is not a whole number of blocks
    CSecureSocketSendBuffer sendBuffer;
    CSecureSocketRecvBuffer recvBuffer;
    sendBuffer.ConfigureZip(true, 0, scratch.File("t"));
    recvBuffer.ConfigureZip(true, 0, scratch.File("t"));

    // The same pair of buffers is reused for both passes, with Reset clearing the send body. In
    // each pass the wire length must be whole 8-byte blocks, packed or not.
    for (const bool bNoCompression : {true, false}) {
        sendBuffer.Reset();
        ASSERT_EQ(SB_OK, sendBuffer.WriteString(strText));
        Transfer(sendBuffer, m_sender, recvBuffer, m_receiver, bNoCompression);
        EXPECT_EQ(bNoCompression ? 0u : 1u, recvBuffer.GetHeader().nCompressed);
        EXPECT_EQ(0u, recvBuffer.GetHeader().nWireLength % 8);
        EXPECT_EQ(strText, recvBuffer.ReadString());
    }

    // The user key's bytes are 0xA0, 0xA1 and so on. Both ends switch to it before the next
    // message.
    ChannelKey userKey{};
    for (std::size_t i = 0; i < userKey.size(); ++i) {
        userKey[i] = static_cast<uint8_t>(0xA0 + i);
    }
    sendBuffer.SetKey(userKey);
    recvBuffer.SetKey(userKey);
    sendBuffer.Reset();
    ASSERT_EQ(SB_OK, sendBuffer.WriteString("under the user key"));
    Transfer(sendBuffer, m_sender, recvBuffer, m_receiver, true);
    EXPECT_EQ("under the user key", recvBuffer.ReadString());

    // A receiver still on the old key reads garbage, never the message.
    recvBuffer.SetKey(kInitialChannelKey);
    // The receiver is back on the initial key while the sender keeps the user key. The plain
    // header still frames the message, so Transfer succeeds and only the body is wrong.
    Transfer(sendBuffer, m_sender, recvBuffer, m_receiver, true);
    std::string strRead;
    // The misread string count may make ReadString throw. Either way, the message text must not
    // appear.
    try {
        strRead = recvBuffer.ReadString();
    } catch (const CCancelableSocketBufferException&) {
    }
    EXPECT_NE("under the user key", strRead);
}

TEST_F(MessageBufferTest, ManyFramesOfEverySizeOverTcp) {
    CCancelableSocket client;
    CCancelableSocket server;
    nettest::ConnectTcp(client, server);
    // The sizes are an empty body, 1 byte, 65536 bytes and 5 bytes past that, more than 5 MiB, and
    // then 12 bytes after the largest frame, all sent through one reused buffer each way.
    const std::vector<std::size_t> vecSizes = {0, 1, 65536, 65536 + 5, 5 * 1024 * 1024 + 3, 12};
    std::thread sending([&] {
        CSocketSendBuffer buffer;
        for (const std::size_t nSize : vecSizes) {
            buffer.Reset();
            std::string strBody(nSize, '\0');
            for (std::size_t i = 0; i < nSize; ++i) {
                // Byte i is i % 251 + nSize, so every frame's content differs and a byte from a
                // stale or shifted frame would fail the check.
                strBody[i] = static_cast<char>(i % 251 + nSize);
            }
            ASSERT_EQ(SB_OK, buffer.WriteBytes(strBody.data(), strBody.size()));
            ASSERT_EQ(SB_OK, buffer.SendMessage(client, true));
        }
    });
    CSocketRecvBuffer buffer;
    for (const std::size_t nSize : vecSizes) {
        ASSERT_EQ(SB_OK, buffer.ReceiveMessage(server));
        ASSERT_EQ(nSize, buffer.GetSize());
        bool bIntact = true;
        for (std::size_t i = 0; i < nSize; ++i) {
            // The results are accumulated so each frame reports one failure rather than one per
            // byte.
            bIntact =
                bIntact && buffer.GetData()[i] == static_cast<uint8_t>(static_cast<char>(i % 251 + nSize));
        }
        EXPECT_TRUE(bIntact) << nSize;
    }
    sending.join();
}

// After a large message both buffers give their storage back on request;
// a small block stays for the next message.
TEST_F(MessageBufferTest, LargeBlocksAreGivenBackSmallOnesKept) {
    for (const std::size_t nSize : {std::size_t{100}, std::size_t{3} << 20}) {
        SCOPED_TRACE(nSize);
        // 100 bytes stays under kReceiveGrowthStep, while 3 MiB exceeds it.
        const bool bLarge = nSize > kReceiveGrowthStep;
        CSocketSendBuffer sendBuffer;
        const std::string strBody(nSize, 'x');
        ASSERT_EQ(SB_OK, sendBuffer.WriteBytes(strBody.data(), strBody.size()));
        CSocketRecvBuffer recvBuffer;
        Transfer(sendBuffer, m_sender, recvBuffer, m_receiver, true);
        ASSERT_EQ(nSize, recvBuffer.GetSize());

        // After the release, only the large case drops the send capacity and receive storage to 0,
        // and its body can no longer be read. The small body stays readable.
        sendBuffer.ReleaseLargeBlock();
        recvBuffer.ReleaseLargeBlock();
        EXPECT_EQ(bLarge, sendBuffer.GetCapacity() == 0) << sendBuffer.GetCapacity();
        EXPECT_EQ(bLarge, recvBuffer.GetAllocated() == 0) << recvBuffer.GetAllocated();
        if (bLarge) {
            EXPECT_THROW(recvBuffer.ReadByte(), CCancelableSocketBufferException);
        } else {
            EXPECT_EQ(strBody, BodyOf(recvBuffer)) << "a small message is left as it was";
        }
    }
}

TEST(SendBuffer, RefusesABodyNoReceiverWouldAccept) {
    CSocketSendBuffer buffer;
    ASSERT_EQ(SB_OK, buffer.WriteString("kept"));
    const char arrByte[1] = {0};
    // The 8 bytes already written (a 4-byte count and "kept") plus kMaxFrameBodyLength exceed the
    // cap. WriteBytes must refuse before copying, since the source holds only one byte, and it
    // leaves the length at 8.
    EXPECT_EQ(SB_NO_MEMORY, buffer.WriteBytes(arrByte, kMaxFrameBodyLength));
    EXPECT_EQ(8u, buffer.GetLength());
    // Reset empties the body, bringing the length from 8 to 0.
    buffer.Reset();
    EXPECT_EQ(0u, buffer.GetLength());
}

}  // namespace
}  // namespace tlvv
