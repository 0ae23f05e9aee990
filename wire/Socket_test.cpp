/*
 * Tests CBlockingSocket over loopback pairs made by ConnectPair. They cover the text for each
 * result code and the exact bytes of bare values and headers. They also check limits on incoming
 * string counts, result codes when the peer or the socket is closed, options an accepted
 * connection shares with its listener, and bind errors. The encoding tests read bytes straight
 * from the peer's descriptor rather than through the receiving side, so both ends cannot hide a
 * shared mistake.
 */
#include "wire/Socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <climits>
#include <string>

#include "wire/NetTestSupport.h"

namespace tlvv {
namespace {

using nettest::BigEndian;
using nettest::ConnectPair;
using nettest::ReadRaw;
using nettest::WriteRaw;

// Starts at -1 so a failed getsockopt shows as an odd value; the failure is also recorded through
// EXPECT_EQ.
int IntOption(int hSocket, int nLevel, int nName) {
    int nValue = -1;
    socklen_t nLength = sizeof(nValue);
    EXPECT_EQ(0, getsockopt(hSocket, nLevel, nName, &nValue, &nLength));
    return nValue;
}

TEST(SocketErrorText, EveryCodeHasItsText) {
    const std::string strOutOfMemory =
        "Out of memory: the possible cause could be that the versions of Client and Server are not "
        "compatible";
    // Only SB_SOCKET_ERROR uses the last error text, and only when it is non-empty, adding one
    // more CRLF. An unknown code ignores it.
    const struct {
        int32_t nCode;
        std::string strLastError;
        std::string strText;
    } arrCases[] = {
        {SB_OK, "", "Completed"},
        {SB_NO_MEMORY, "", strOutOfMemory},
        {SB_STRING_NO_MEMORY, "", strOutOfMemory},
        {SB_CLOSED, "", "Socket is closed by server"},
        {SB_CANCELED, "", "Canceled"},
        {SB_SOCKET_ERROR, "", "Socket error occured"},
        {SB_SOCKET_ERROR, "Error at recv(): Broken pipe\r\n", "Error at recv(): Broken pipe\r\n\r\n"},
        {12345, "ignored", "Unspecified error"},
    };
    for (const auto& c : arrCases) {
        EXPECT_EQ(c.strText, SocketErrorText(c.nCode, c.strLastError)) << c.nCode;
    }
}

TEST(BareValues, TravelInTheirByteOrders) {
    CBlockingSocket sender;
    CBlockingSocket peer;
    ConnectPair(sender, peer);
    // SendInt writes big-endian, while SendRawInt's bytes come out reversed here (04 03 02 01). A
    // string is a big-endian count then its bytes; an empty one is the count alone.
    ASSERT_EQ(SB_OK, sender.SendInt(static_cast<int32_t>(0xA3F5E53C)));
    ASSERT_EQ(SB_OK, sender.SendRawInt(0x01020304));
    ASSERT_EQ(SB_OK, sender.SendString("6.1,6.2"));
    ASSERT_EQ(SB_OK, sender.SendString(""));
    // The header's three fields go out in order as big-endian integers: nWireLength,
    // nOriginalLength, nCompressed.
    ASSERT_EQ(SB_OK, sender.SendHeader(SFrameHeader{1, 2, 3}));
    const std::string strExpected = std::string("\xA3\xF5\xE5\x3C") + "\x04\x03\x02\x01" + BigEndian(7) +
                                    "6.1,6.2" + BigEndian(0) + BigEndian(1) + BigEndian(2) + BigEndian(3);
    EXPECT_EQ(strExpected, ReadRaw(peer.GetHandle(), strExpected.size()));
}

TEST(BareValues, RoundTrip) {
    CBlockingSocket sender;
    CBlockingSocket receiver;
    ConnectPair(sender, receiver);
    const std::string strLong(5000, 'x');
    for (const int32_t nValue : {0, 1, -1, INT_MIN, INT_MAX}) {
        ASSERT_EQ(SB_OK, sender.SendInt(nValue));
        ASSERT_EQ(SB_OK, sender.SendRawInt(nValue));
        int32_t nGot = 0;
        int32_t nGotRaw = 0;
        ASSERT_EQ(SB_OK, receiver.ReceiveInt(nGot));
        ASSERT_EQ(SB_OK, receiver.ReceiveRawInt(nGotRaw));
        EXPECT_EQ(nValue, nGot);
        EXPECT_EQ(nValue, nGotRaw);
    }
    // Covers an empty string, an embedded NUL that must not end the string, and a long one.
    // "stale" proves each receive replaces the old contents.
    for (const std::string& strValue : {std::string(), std::string("a\0b", 3), strLong}) {
        ASSERT_EQ(SB_OK, sender.SendString(strValue));
        std::string strGot = "stale";
        ASSERT_EQ(SB_OK, receiver.ReceiveString(strGot));
        EXPECT_EQ(strValue, strGot);
    }
    // Header fields are unsigned, so all-ones and top-bit values must come back unchanged.
    ASSERT_EQ(SB_OK, sender.SendHeader(SFrameHeader{0xFFFFFFFF, 0, 0x80000000}));
    SFrameHeader header;
    ASSERT_EQ(SB_OK, receiver.ReceiveHeader(header));
    EXPECT_EQ(0xFFFFFFFFu, header.nWireLength);
    EXPECT_EQ(0u, header.nOriginalLength);
    EXPECT_EQ(0x80000000u, header.nCompressed);
}

TEST(BareValues, StringCountAboveTheLimitIsRefusedWithoutReadingIt) {
    CBlockingSocket receiver;
    CBlockingSocket peer;
    ConnectPair(receiver, peer);
    // A negative count is a huge one; the limit is inclusive.
    WriteRaw(peer.GetHandle(),
             BigEndian(0xFFFFFFFF) + BigEndian(kMaxBareStringLength + 1) + BigEndian(4) + "abcd");
    std::string strGot = "kept";
    EXPECT_EQ(SB_STRING_NO_MEMORY, receiver.ReceiveString(strGot));
    // Each refusal consumes just the 4 count bytes, so the next call reads the next count.
    EXPECT_EQ(SB_STRING_NO_MEMORY, receiver.ReceiveString(strGot));
    EXPECT_EQ("kept", strGot);
    // With a limit of 3, the count 4 is refused and its bytes stay unread, as the raw read after
    // it shows.
    EXPECT_EQ(SB_STRING_NO_MEMORY, receiver.ReceiveString(strGot, 3));
    EXPECT_EQ("abcd", ReadRaw(receiver.GetHandle(), 4));
    WriteRaw(peer.GetHandle(), BigEndian(4) + "wxyz");
    // A count equal to the limit is accepted.
    EXPECT_EQ(SB_OK, receiver.ReceiveString(strGot, 4));
    EXPECT_EQ("wxyz", strGot);
}

TEST(BlockingSocket, PeerGoneGivesCodesNotSignals) {
    CBlockingSocket socket;
    CBlockingSocket peer;
    ConnectPair(socket, peer);
    // Close reports SB_CLOSED on success too, as the later close tests show.
    EXPECT_EQ(SB_CLOSED, peer.Close());
    // Writing to a closed peer must cost an error code, never SIGPIPE.
    const std::string strData(100000, 'x');
    EXPECT_EQ(SB_SOCKET_ERROR, socket.Send(strData.data(), strData.size()));
    // An rfind at position 0 tests for the prefix; the system's error text follows it.
    EXPECT_EQ(0u, socket.LastErrorText().rfind("Error at send(): ", 0)) << socket.LastErrorText();
    int32_t nValue = 0;
    // The peer's orderly close reads as SB_CLOSED, not as a socket error.
    EXPECT_EQ(SB_CLOSED, socket.ReceiveInt(nValue));
}

TEST(BlockingSocket, CloseIsIdempotentAndAClosedSocketFailsCleanly) {
    CBlockingSocket socket;
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_EQ(SB_CLOSED, socket.Close());
    CBlockingSocket peer;
    ConnectPair(socket, peer);
    EXPECT_TRUE(socket.IsOpen());
    EXPECT_EQ(SB_CLOSED, socket.Close());
    EXPECT_EQ(SB_CLOSED, socket.Close());
    // After Close the handle is kInvalidSocket. Later calls fail with the system's bad-descriptor
    // text, kept for LastErrorText and ErrorText.
    EXPECT_EQ(kInvalidSocket, socket.GetHandle());
    EXPECT_EQ(SB_SOCKET_ERROR, socket.SendInt(1));
    EXPECT_EQ("Error at send(): Bad file descriptor\r\n", socket.LastErrorText());
    EXPECT_EQ("Error at send(): Bad file descriptor\r\n\r\n", socket.ErrorText(SB_SOCKET_ERROR));
}

TEST(BlockingSocket, AcceptedConnectionKeepsTheListenersOptions) {
    CBlockingSocket listener;
    ASSERT_EQ(SB_OK, listener.Create(false, true, true));
    ASSERT_EQ(SB_OK, listener.Bind("127.0.0.1", 0));
    ASSERT_EQ(SB_OK, listener.Listen());
    CBlockingSocket client;
    ASSERT_EQ(SB_OK, client.Create(false, false, false));
    // Binding port 0 lets the system choose; GetLocalPort reports the chosen port.
    ASSERT_EQ(SB_OK, client.Connect("127.0.0.1", listener.GetLocalPort()));
    int hAccepted = kInvalidSocket;
    ASSERT_EQ(SB_OK, listener.Accept(hAccepted));
    CBlockingSocket accepted;
    accepted.Attach(hAccepted);

    // A connection with default buffers at one end and small ones at the
    // other crawls; and without TCP_NODELAY every small reply waits.
    for (const int hSocket : {listener.GetHandle(), accepted.GetHandle(), client.GetHandle()}) {
        EXPECT_NE(0, IntOption(hSocket, IPPROTO_TCP, TCP_NODELAY));
        EXPECT_EQ(IntOption(listener.GetHandle(), SOL_SOCKET, SO_SNDBUF),
                  IntOption(hSocket, SOL_SOCKET, SO_SNDBUF));
        EXPECT_EQ(IntOption(listener.GetHandle(), SOL_SOCKET, SO_RCVBUF),
                  IntOption(hSocket, SOL_SOCKET, SO_RCVBUF));
    }
    // Checks that the accepted end has a small receive buffer, below 128 KiB, as well as
    // keepalive.
    EXPECT_LT(IntOption(accepted.GetHandle(), SOL_SOCKET, SO_RCVBUF), 128 * 1024);
    EXPECT_NE(0, IntOption(accepted.GetHandle(), SOL_SOCKET, SO_KEEPALIVE));

    ASSERT_EQ(SB_OK, client.SendInt(42));
    int32_t nValue = 0;
    ASSERT_EQ(SB_OK, accepted.ReceiveInt(nValue));
    EXPECT_EQ(42, nValue);
}

TEST(BlockingSocket, BindsByAddressOrNameAndReportsAPortInUse) {
    // Accepts an empty address, a numeric one and a host name. Each binds to a system-chosen,
    // non-zero port.
    for (const char* pAddress : {"", "127.0.0.1", "localhost"}) {
        CBlockingSocket socket;
        ASSERT_EQ(SB_OK, socket.Create(false, true, true));
        EXPECT_EQ(SB_OK, socket.Bind(pAddress, 0)) << pAddress << ": " << socket.LastErrorText();
        EXPECT_NE(0, socket.GetLocalPort());
    }
    CBlockingSocket first;
    ASSERT_EQ(SB_OK, first.Create(false, true, true));
    ASSERT_EQ(SB_OK, first.Bind("127.0.0.1", 0));
    ASSERT_EQ(SB_OK, first.Listen());
    CBlockingSocket second;
    ASSERT_EQ(SB_OK, second.Create(false, true, true));
    // The same Create flags do not let a second socket bind a port that is already listening; bind
    // reports the system's in-use text.
    EXPECT_EQ(SB_SOCKET_ERROR, second.Bind("127.0.0.1", first.GetLocalPort()));
    EXPECT_EQ("Error at bind(): Address already in use\r\n", second.LastErrorText());
}

}  // namespace
}  // namespace tlvv
