// Frames from a peer that lies, stops half-way or packs a bomb: each must
// end in a code or the buffer exception, at a cost that does not follow the
// peer's claims.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "outside/zip/ZipTestSupport.h"
#include "wire/NetTestSupport.h"
#include "wire/SocketRecvBuffer.h"

namespace tlvv {
namespace {

using nettest::ConnectPair;
using nettest::FrameBytes;
using nettest::WriteRaw;

// Used only as an unpacked-size claim: 1u << 30 is 1073741824 bytes. The packed body that carries
// it is just 100 bytes.
constexpr uint32_t kOneGiB = 1u << 30;

// One scripted peer and what it must cost: the bytes written before closing, whether the receiver
// is the Blowfish variant, the code ReceiveMessage must return and an upper bound on GetAllocated
// afterwards.
struct SHostileCase {
    const char* pName;
    std::string strBytes;  // everything the peer sends before closing
    bool bSecure;
    int32_t nResult;
    std::size_t nMaxAllocated;  // storage the attempt may have cost
};

// Frames are three big-endian words (wire length, original length, compressed flag) and then the
// body. Claims refused from the header alone must allocate nothing. A cut-short body may cost only
// what arrived or one growth step: a 60 MiB claim with 1000 bytes present is held to
// kReceiveGrowthStep, not to the claim. A Blowfish body of 13 bytes is refused at once, and 16
// claimed with 9 sent ends in SB_CLOSED.
TEST(HostileFrame, ClaimsAndCutsEndTheExchangeCheaply) {
    const SHostileCase arrCases[] = {
        {"body claim far above the cap", FrameBytes(0x7FFFFFFF, 0x7FFFFFFF, 0, "abc"), false, SB_NO_MEMORY,
         0},
        {"negative body claim", FrameBytes(0xFFFFFFFF, 4, 0, "abc"), false, SB_NO_MEMORY, 0},
        {"packed body claiming 1 GiB unpacked", FrameBytes(100, kOneGiB, 1, std::string(100, 'z')), false,
         SB_NO_MEMORY, 0},
        {"one byte over the cap", FrameBytes(kMaxFrameBodyLength + 1, 0, 0, ""), false, SB_NO_MEMORY, 0},
        {"header cut short", FrameBytes(8, 8, 0, "").substr(0, 7), false, SB_CLOSED, 0},
        {"body cut short", FrameBytes(100, 100, 0, std::string(50, 'b')), false, SB_CLOSED, 100},
        {"large claim, few bytes", FrameBytes(60u << 20, 60u << 20, 0, std::string(1000, 'c')), false,
         SB_CLOSED, kReceiveGrowthStep},
        {"cipher body of torn blocks", FrameBytes(13, 13, 0, std::string(13, 'd')), true, SB_NO_MEMORY, 0},
        {"cipher body cut short", FrameBytes(16, 16, 0, std::string(9, 'e')), true, SB_CLOSED, 16},
    };
    // Each case starts with a fresh pair of sockets and a fresh buffer, so no case sees state left
    // by another.
    for (const SHostileCase& c : arrCases) {
        CBlockingSocket socket;
        CBlockingSocket peer;
        ConnectPair(socket, peer);
        // The peer writes everything and closes before receiving starts. The reader then meets the
        // bytes followed by end of stream, which is what turns a short header or body into
        // SB_CLOSED.
        WriteRaw(peer.GetHandle(), c.strBytes);
        peer.Close();
        std::unique_ptr<CSocketRecvBuffer> pBuffer =
            c.bSecure ? std::make_unique<CSecureSocketRecvBuffer>() : std::make_unique<CSocketRecvBuffer>();
        EXPECT_EQ(c.nResult, pBuffer->ReceiveMessage(socket)) << c.pName;
        EXPECT_LE(pBuffer->GetAllocated(), c.nMaxAllocated) << c.pName;
        // Whatever the outcome, no part of the body is readable afterwards, even when some bytes
        // arrived.
        EXPECT_THROW(pBuffer->ReadByte(), CCancelableSocketBufferException) << c.pName;
    }
}

// A lowered limit holds the wire and the unpacked claim alike, refusing
// before anything is stored; a frame at the limit still comes through. The
// limit can only be lowered.
TEST(HostileFrame, LoweredLimitHoldsBothClaims) {
    ziptest::CScratchDir scratch;
    // The archives of kLimit and kLimit + 1 zero bytes are far smaller than kLimit. Their frames
    // therefore pass the wire check, and only the unpacked claim can refuse them.
    constexpr uint32_t kLimit = kMaxPreLoginFrameBodyLength;
    const std::string strExact = ziptest::ZipBytes(std::string(kLimit, '\0')).strOutput;
    const std::string strOver = ziptest::ZipBytes(std::string(kLimit + 1, '\0')).strOutput;
    // Builds a packed frame: flag 1, wire length equal to the archive size, and nOriginal as the
    // unpacked claim.
    const auto Packed = [](const std::string& strArchive, uint32_t nOriginal) {
        return FrameBytes(static_cast<uint32_t>(strArchive.size()), nOriginal, 1, strArchive);
    };
    const struct {
        const char* pName;
        std::string strBytes;
        int32_t nResult;
        std::size_t nSize;
    } arrCases[] = {
        {"wire claim one over", FrameBytes(kLimit + 1, kLimit + 1, 0, std::string(100, 'a')), SB_NO_MEMORY,
         0},
        {"unpacked claim one over", Packed(strOver, kLimit + 1), SB_NO_MEMORY, 0},
        {"unpacked claim far over", Packed(strOver, 64u << 20), SB_NO_MEMORY, 0},
        {"packed to exactly the limit", Packed(strExact, kLimit), SB_OK, kLimit},
    };
    for (const auto& c : arrCases) {
        CBlockingSocket socket;
        CBlockingSocket peer;
        ConnectPair(socket, peer);
        // Writing runs on its own thread so a frame larger than the socket pair holds cannot stall
        // this thread. The peer closes only after ReceiveMessage returns, so refusals cannot come
        // from end of stream.
        std::thread writer([&] { WriteRaw(peer.GetHandle(), c.strBytes); });
        CSocketRecvBuffer buffer;
        buffer.ConfigureZip(true, 0, scratch.File("t"));
        // The limit is lowered after ConfigureZip. The four cases show it then applies to both the
        // wire and the original length.
        buffer.SetMaxBodyLength(kLimit);
        EXPECT_EQ(c.nResult, buffer.ReceiveMessage(socket)) << c.pName;
        // A refused frame leaves a size of 0. The frame at the limit yields exactly kLimit
        // unpacked bytes.
        EXPECT_EQ(c.nSize, buffer.GetSize()) << c.pName;
        if (c.nResult != SB_OK) {
            EXPECT_EQ(0u, buffer.GetAllocated()) << c.pName;
        }
        peer.Close();
        writer.join();
    }
    // Asking for UINT32_MAX yields kMaxFrameBodyLength, so the limit is clamped to the frame cap.
    CSocketRecvBuffer buffer;
    buffer.SetMaxBodyLength(UINT32_MAX);
    EXPECT_EQ(kMaxFrameBodyLength, buffer.GetMaxBodyLength());
}

TEST(HostileFrame, PackedBodiesMustUnpackToExactlyTheirAnnouncedSize) {
    ziptest::CScratchDir scratch;
    // A megabyte of zeros packs into about a kilobyte.
    const std::string strBomb = ziptest::ZipBytes(std::string(1 << 20, '\0')).strOutput;
    const std::string strSmall = ziptest::ZipBytes("hello").strOutput;
    // The message expected whenever an archive unpacks to a size other than the announced one.
    const std::string strStructureText = "Error unzipping file: ZIP file structure invalid";
    const struct {
        const char* pName;
        std::string strArchive;
        uint32_t nOriginalLength;
        std::string strMessage;  // empty: any non-empty text
    } arrCases[] = {
        {"bomb against a small announced size", strBomb, 1000, strStructureText},
        {"archive smaller than announced", strSmall, 10, strStructureText},
        {"archive larger than announced", strSmall, 4, strStructureText},
        {"not an archive at all", std::string(200, 'j'), 200, ""},
    };
    // Frames here are written on this thread before ReceiveMessage runs, so the archive is kept
    // small. The bound also checks the 1 MiB of zeros packed well.
    ASSERT_LT(strBomb.size(), 8000u);
    for (const auto& c : arrCases) {
        CBlockingSocket socket;
        CBlockingSocket peer;
        ConnectPair(socket, peer);
        CSocketRecvBuffer buffer;
        buffer.ConfigureZip(true, 0, scratch.File("t"));
        const auto nWire = static_cast<uint32_t>(c.strArchive.size());
        WriteRaw(peer.GetHandle(), FrameBytes(nWire, c.nOriginalLength, 1, c.strArchive));
        // Every case must end in the buffer exception. Reaching ADD_FAILURE means ReceiveMessage
        // returned a code instead.
        try {
            buffer.ReceiveMessage(socket);
            ADD_FAILURE() << c.pName << ": no exception";
        } catch (const CCancelableSocketBufferException& e) {
            if (c.strMessage.empty()) {
                EXPECT_FALSE(e.GetErrorMessage().empty()) << c.pName;
            } else {
                EXPECT_EQ(c.strMessage, e.GetErrorMessage()) << c.pName;
            }
        }
        // Nothing of a refused archive stays as the body. This holds even for the bomb, which
        // would unpack to 1 MiB.
        EXPECT_EQ(0u, buffer.GetSize()) << c.pName;
    }
    // The honest frame after all that still works.
    CBlockingSocket socket;
    CBlockingSocket peer;
    ConnectPair(socket, peer);
    CSocketRecvBuffer buffer;
    buffer.ConfigureZip(true, 0, scratch.File("t"));
    WriteRaw(peer.GetHandle(), FrameBytes(static_cast<uint32_t>(strSmall.size()), 5, 1, strSmall));
    ASSERT_EQ(SB_OK, buffer.ReceiveMessage(socket));
    EXPECT_EQ("hello", std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize()));
}

}  // namespace
}  // namespace tlvv
