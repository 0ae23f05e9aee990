/*
 * Checks ReadRequest and WriteRequest against the test's own copy of the command table. Most tests
 * compose a body with WriteRequest or by hand and pass it through a connected socket pair: a
 * helper thread sends while the fixture's one receive buffer takes the frame. The test then reads
 * the code byte itself and calls ReadRequest on the rest. A replacement global operator new
 * records the largest allocation while a CAllocationProbe is alive, so a test can show that a
 * hostile count was refused before anything was sized. Other tests cover the writer's refusals,
 * the channel-key byte order, the accessors and building a request by field name.
 */
#include "wire/WireRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "wire/NetTestSupport.h"
#include "wire/RequestTable.h"
#include "wire/SocketRecvBuffer.h"
#include "wire/SocketSendBuffer.h"

namespace tlvv {
namespace {

// The largest single allocation while a probe is active: a peer's count or
// length must be refused before it sizes anything, which no exception alone
// can show.
std::atomic<bool> g_bProbing{false};
// Atomic because allocations can also happen on the sender thread that Receive starts, not only on
// the reading thread.
std::atomic<std::size_t> g_nLargestAllocation{0};

// Scoped switch for the allocation record. The flag and the maximum are globals shared by every
// probe, so only one probe may be alive at a time.
class CAllocationProbe {
public:
    CAllocationProbe() {
        // Cleared before the flag is set, so a maximum left by an earlier probe can never be
        // reported for this one.
        g_nLargestAllocation = 0;
        g_bProbing = true;
    }
    ~CAllocationProbe() { g_bProbing = false; }
    CAllocationProbe(const CAllocationProbe&) = delete;
    CAllocationProbe& operator=(const CAllocationProbe&) = delete;

    std::size_t Largest() const { return g_nLargestAllocation; }
};

}  // namespace
}  // namespace tlvv

// Out of line, so the compiler never pairs an inlined free with a new.
[[gnu::noinline]] void* operator new(std::size_t nSize) {
    // With no probe alive, allocations are served with no bookkeeping.
    if (tlvv::g_bProbing) {
        std::size_t nLargest = tlvv::g_nLargestAllocation;
        // Raises the stored maximum without a lock. On failure compare_exchange_weak reloads
        // nLargest, so the loop ends once the stored value is at least nSize. Example: stored 100
        // and nSize 300 gives one exchange to 300. If another thread stores 500 first, nLargest
        // reloads as 500 and the loop stops.
        while (nSize > nLargest && !tlvv::g_nLargestAllocation.compare_exchange_weak(nLargest, nSize)) {
        }
    }
    // A zero-size new must still return a distinct non-null pointer, and malloc(0) may return
    // null, so at least one byte is asked for.
    if (void* p = std::malloc(nSize == 0 ? 1 : nSize)) {
        return p;
    }
    throw std::bad_alloc();
}

// Pairs with the malloc above. Every form of delete must free what this operator new returned.
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}

// The sized form ignores the size and frees the same way.
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace tlvv {
namespace {

using nettest::BigEndian;
using nettest::ConnectPair;

// The test's own statement of the table: sample values, and for each the
// connections on which it travels.
enum class EOnly { Always, NewClient, Vss6, Vss6AndB, Never };

// One field of a sample: its value, the connections on which it travels, and for a list one field
// vector per item.
struct STestField {
    SWireValue value;  // a list's items are in vecItems
    EOnly eOnly = EOnly::Always;
    std::vector<std::vector<STestField>> vecItems;
};

STestField S(std::string strValue) {
    return {WireString(std::move(strValue)), EOnly::Always, {}};
}
STestField I(int32_t nValue) {
    return {WireInt(nValue), EOnly::Always, {}};
}
STestField B(bool bValue) {
    return {WireBool(bValue), EOnly::Always, {}};
}
STestField D(double dValue) {
    return {WireDate(dValue), EOnly::Always, {}};
}
STestField R(std::string strBytes) {
    return {WireRaw(std::move(strBytes)), EOnly::Always, {}};
}
// The list value stays empty here. Record expands the items, so each item's optional fields can be
// zeroed for a given connection.
STestField L(std::vector<std::vector<STestField>> vecItems) {
    return {WireList({}), EOnly::Always, std::move(vecItems)};
}
STestField Only(EOnly eOnly, STestField field) {
    field.eOnly = eOnly;
    return field;
}

// bFirstBool is the request's first field read as a bool. Only Vss6AndB consults it, for 0x51,
// whose optional strings travel on VSS-6 only when that first field is true.
bool Travels(EOnly eOnly, const SWireContext& context, bool bFirstBool) {
    switch (eOnly) {
        case EOnly::Always:
            return true;
        case EOnly::NewClient:
            return context.bNewClient;
        case EOnly::Vss6:
            return context.bVss6;
        case EOnly::Vss6AndB:
            return context.bVss6 && bFirstBool;
        case EOnly::Never:
            return false;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

// The record as written (pContext null: every sample value) or as it must
// read back on a connection (values that do not travel at zero).
WireRecord Record(const std::vector<STestField>& vecFields, const SWireContext* pContext, bool bFirstBool) {
    // Items are recursed with the same context and bFirstBool. Example: for 0x2b on an old client,
    // the item {"$/a.c", 8} becomes {"$/a.c", 0}, because the integer travels only from new
    // clients.
    WireRecord record;
    for (const STestField& field : vecFields) {
        SWireValue value = field.value;
        for (const auto& item : field.vecItems) {
            value.vecList.push_back(Record(item, pContext, bFirstBool));
        }
        if (pContext != nullptr && !Travels(field.eOnly, *pContext, bFirstBool)) {
            // A default SWireValue has type Int. The field's own type is restored, so a Bool or
            // String that did not travel compares equal to the reader's zero value of that type.
            value = SWireValue{};
            value.eType = field.value.eType;
        }
        record.push_back(std::move(value));
    }
    return record;
}

// One request to round-trip: its code and its fields in row order.
struct SSample {
    uint8_t nCode;
    std::vector<STestField> vecFields;
};

// Built once on first call. Holds one entry for each code with a row, except 0x51, which appears
// twice so both values of its first bool are covered.
const std::vector<SSample>& Samples() {
    const EOnly kNew = EOnly::NewClient;
    const EOnly kVss = EOnly::Vss6;
    const EOnly kVssB = EOnly::Vss6AndB;
    static const std::vector<SSample> vecSamples = {
        {0x01, {S("alias"), S("user"), S("secret")}},
        {0x02, {S("$/a")}},
        {0x03, {S("$/a"), B(true)}},
        {0x04, {S("$/a"), L({{S("b")}, {S("c")}})}},
        {0x05, {B(true), L({{S("$/a")}, {S("$/b")}})}},
        {0x06, {S("$/a"), S("b")}},
        {0x07, {L({{S("$/a")}, {S("$/b")}})}},
        {0x08, {S("$/a.c"), S("$/b"), B(true), S("c")}},
        {0x09, {S("$/a"), S("$/b"), B(true), B(false), S("c")}},
        {0x10, {S("$/a.c"), I(7)}},
        {0x11, {S("$/a.c")}},
        {0x12, {S("$/a.c"), S("why")}},
        {0x13, {S("$/a"), S("$/b")}},
        {0x14, {S("new password")}},
        {0x15, {S("$/a.c")}},
        {0x16, {S("$/a")}},
        {0x17, {S("$/a.c")}},
        {0x18, {S("$/a")}},
        {0x19, {S("$/b")}},
        {0x20, {L({{S("$/a")}, {S("$/b")}})}},
        {0x21, {S("$/a"), S("v1"), S("comment")}},
        {0x22, {S("$/a"), S("v*"), D(45000.5), D(-1.25)}},
        {0x23, {S("$/a"), B(true), B(false), S("user"), D(44000.75), D(45000.5)}},
        {0x25, {}},
        {0x26, {I(1), I(-2), I(3), L({{S("$/a.c"), I(4)}, {S("$/b.c"), I(5)}})}},
        {0x27, {}},
        {0x28,
         {S("$/a"), I(1), I(2), L({{I(3), S("a.c"), I(4), B(true)}, {I(5), S("b.c"), I(6), B(false)}})}},
        {0x2b, {L({{S("$/a.c"), Only(kNew, I(8))}, {S("$/b.c"), Only(kNew, I(9))}})}},
        {0x2c, {}},
        {0x30, {S("web"), B(true)}},
        {0x31,
         {S("alias"), S("user"), S("keys"), I(1), I(5), R(std::string("passw\0\0\0", 8)),
          R("0123456789abcdef")}},
        {0x33, {S("$/a")}},
        {0x34, {S("$/a")}},
        {0x35, {L({{S("$/a.c")}, {S("$/b.c")}})}},
        {0x36, {S("$/a")}},
        {0x37, {S("$/a")}},
        {0x38, {S("$/a"), B(true), D(45000.5)}},
        {0x3b, {S("$/a"), I(1), I(2)}},
        {0x3c, {S("$/a"), S("b")}},
        {0x3d, {S("$/a"), I(3), B(true), I(1), I(2), I(4), L({{S("a.c")}, {S("b.c")}})}},
        {0x3e, {S("$/a"), D(45000.5), B(false), I(1), I(2), I(4), L({{S("a.c")}, {S("b.c")}})}},
        {0x40, {B(true), B(false)}},
        {0x41, {B(false), B(true)}},
        {0x42, {L({{S("$/a"), B(true)}, {S("$/b"), B(false)}})}},
        {0x43,
         {I(2), L({{S("$/a"), Only(kNew, B(true)), I(3), B(true)},
                   {S("$/b"), Only(kNew, B(true)), I(4), B(false)}})}},
        {0x44, {L({{S("$/a.c"), B(true)}, {S("$/b.c"), B(false)}})}},
        {0x46, {S("$/a"), I(1), B(true), I(2)}},
        {0x47, {S("$/a"), D(45000.5), B(true), I(2)}},
        {0x48,
         {S("$/a"), I(1), I(2), I(3),
          L({{S("a.c"), B(true), Only(kVss, S("x"))}, {S("b.c"), B(false), Only(kVss, S("y"))}}),
          Only(kVss, S("z"))}},
        {0x50, {I(1), I(2), L({{S("$/a"), I(3)}, {S("$/b"), I(4)}})}},
        {0x51,
         {B(true), S("comment"), I(1), I(2),
          L({{S("a.c"), B(true), I(3), Only(kVssB, S("x"))},
             {S("b.c"), B(false), I(4), Only(kVssB, S("y"))}}),
          Only(kVssB, S("z"))}},
        // With b false the optional strings never travel, VSS-6 or not.
        {0x51,
         {B(false), S("comment"), I(1), I(2),
          L({{S("a.c"), B(true), I(3), Only(kVssB, S("x"))},
             {S("b.c"), B(false), I(4), Only(kVssB, S("y"))}}),
          Only(kVssB, S("z"))}},
        {0x52, {}},
        {0x60, {I(1), I(2), R("89abcdef"), R("01234567"), I(3)}},
        {0x61, {L({{S("$/a.c")}, {S("$/b.c")}})}},
        {0x62, {L({{S("$/a.c"), Only(EOnly::Never, B(true))}, {S("$/b.c"), Only(EOnly::Never, B(true))}})}},
        {0x63, {S("$/a.c"), S("$/b"), B(true), I(3), D(45000.5), B(false), B(true), S("c")}},
        {0x64,
         {I(2), L({{S("$/a"), Only(kNew, B(true)), I(3), B(true)},
                   {S("$/b"), Only(kNew, B(true)), I(4), B(false)}})}},
        {0x65, {S("$/a"), B(true)}},
        {0x70, {S("$/a.c"), S("v2")}},
    };
    return vecSamples;
}

// All four combinations of new client and VSS-6.
const SWireContext kContexts[] = {{false, false}, {false, true}, {true, false}, {true, true}};

// Puts the code in decimal into failure messages.
std::string Describe(uint8_t nCode, const SWireContext& context) {
    return "code " + std::to_string(nCode) + (context.bNewClient ? ", new client" : ", old client") +
           (context.bVss6 ? ", VSS-6" : "");
}

class WireRequestTest : public ::testing::Test {
protected:
    void SetUp() override { ConnectPair(m_sender, m_receiver); }

    // Hands the composed body to the receive buffer as one frame. The send
    // runs beside the receive, so bodies larger than the socket buffers fit.
    CSocketRecvBuffer& Receive(CSocketSendBuffer& sendBuffer) {
        // Starts as an error, so a send that never assigns it fails the check below.
        int32_t nSent = SB_SOCKET_ERROR;
        // Without this thread, a body larger than the socket buffers would block SendMessage
        // before ReceiveMessage starts. The lambda captures by reference, so nSent is read only
        // after join.
        std::thread sender([&] { nSent = sendBuffer.SendMessage(m_sender, true); });
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can be used only in functions
        // that return void.
        EXPECT_EQ(SB_OK, m_recvBuffer.ReceiveMessage(m_receiver));
        sender.join();
        EXPECT_EQ(SB_OK, nSent);
        // Always the fixture's single buffer: each call replaces the frame, so a reference from an
        // earlier call now sees the newest one.
        return m_recvBuffer;
    }

    CSocketRecvBuffer& ReceiveBytes(const std::string& strBody) {
        CSocketSendBuffer sendBuffer;
        // Sends the bytes as given with no code byte added. Callers decide whether the body starts
        // with the code.
        EXPECT_EQ(SB_OK, sendBuffer.WriteBytes(strBody.data(), strBody.size()));
        return Receive(sendBuffer);
    }

    // The body WriteRequest composes, code byte first.
    static std::string Compose(const CWireRequest& request, const SWireContext& context) {
        CSocketSendBuffer sendBuffer;
        EXPECT_EQ(SB_OK, WriteRequest(request, sendBuffer, context));
        // Copies the composed bytes into a string, so tests can append padding, cut the body or
        // compare it with an expected string.
        return std::string(reinterpret_cast<const char*>(sendBuffer.GetData()), sendBuffer.GetLength());
    }

    CBlockingSocket m_sender;
    CBlockingSocket m_receiver;
    CSocketRecvBuffer m_recvBuffer;
};

TEST_F(WireRequestTest, EveryCommandRoundTripsOnEveryConnection) {
    // Blowfish pads bodies to whole blocks; the reader must stop at the last field.
    const std::string strPadding(5, '\0');
    std::set<uint8_t> setCodes;
    for (const SSample& sample : Samples()) {
        setCodes.insert(sample.nCode);
        const CWireRequest request{sample.nCode, Record(sample.vecFields, nullptr, false)};
        // For samples whose first field is a string this reads the string's unused nInt, which is
        // 0. Only 0x51 depends on the result.
        const bool bFirstBool = !request.vecFields.empty() && request.vecFields[0].nInt != 0;
        for (const SWireContext& context : kContexts) {
            SCOPED_TRACE(Describe(sample.nCode, context));
            // Composed again for each context, because the writer leaves out fields that do not
            // travel and so each connection gets a different body.
            CSocketRecvBuffer& buffer = ReceiveBytes(Compose(request, context) + strPadding);
            ASSERT_EQ(sample.nCode, buffer.ReadByte());
            const CWireRequest received = ReadRequest(sample.nCode, buffer, context);
            EXPECT_EQ(sample.nCode, received.nCode);
            // The expected record zeroes just the fields that do not travel on this context.
            EXPECT_EQ(Record(sample.vecFields, &context, bFirstBool), received.vecFields);
            EXPECT_EQ(strPadding.size(), buffer.GetRemaining());
        }
    }
    // The samples cover every code with a row, and only those.
    for (int nCode = 0; nCode < 256; ++nCode) {
        // The loop counts with int, so it can reach 255 without wrapping a uint8_t.
        EXPECT_EQ(setCodes.count(static_cast<uint8_t>(nCode)) == 1,
                  IsKnownCommand(static_cast<uint8_t>(nCode)))
            << nCode;
    }
}

// Uses only the new-client VSS-6 context, where the most optional fields travel and so the most
// cut points are tried. A cut at 1 keeps only the code byte, and the last cut drops one byte. A
// code with no fields has a one-byte body, so its loop never runs.
TEST_F(WireRequestTest, EveryTruncatedBodyThrows) {
    const SWireContext context{true, true};
    for (const SSample& sample : Samples()) {
        const std::string strBody =
            Compose({sample.nCode, Record(sample.vecFields, nullptr, false)}, context);
        for (std::size_t nCut = 1; nCut < strBody.size(); ++nCut) {
            CSocketRecvBuffer& buffer = ReceiveBytes(strBody.substr(0, nCut));
            // Consumes the code byte, since ReadRequest expects to start at the first field.
            buffer.ReadByte();
            EXPECT_THROW(ReadRequest(sample.nCode, buffer, context), CCancelableSocketBufferException)
                << Describe(sample.nCode, context) << ", cut at " << nCut;
        }
    }
}

// Wire form of a string: a 4-byte big-endian length, then the bytes. Str("") is therefore 4 bytes.
std::string Str(const std::string& strValue) {
    return BigEndian(static_cast<uint32_t>(strValue.size())) + strValue;
}
// The unsigned cast keeps the bit pattern, so Int(-1) yields four 0xff bytes.
std::string Int(int32_t nValue) {
    return BigEndian(static_cast<uint32_t>(nValue));
}

// Each body omits the code byte, because ReadRequest is called without reading one first. A case
// either gives the record expected back or marks that the read must throw.
TEST_F(WireRequestTest, PeerCountsAndLengthsAreHeldToTheBody) {
    const SWireContext kOld{false, true};
    const SWireContext kNew{true, true};
    const std::string strProof(16, 'k');
    // From the cases: a 0x31 password of stated length n occupies n rounded up to a multiple of 8
    // bytes (9 takes 16, 0 takes 0), followed by the 16-byte proof. Length 16 therefore swallows
    // the proof and leaves nothing for it. Count 3 on 0x07 fails because the 8 bytes left hold
    // only two empty strings.
    const struct {
        const char* pName;
        uint8_t nCode;
        SWireContext context;
        std::string strBody;                 // after the code byte
        std::optional<WireRecord> expected;  // nullopt: the read throws
    } arrCases[] = {
        {"count 0", 0x07, kNew, Int(0), WireRecord{WireList({})}},
        {"two items, new client", 0x2b, kNew, Int(2) + Str("a") + Int(3) + Str("b") + Int(4),
         WireRecord{WireList({{WireString("a"), WireInt(3)}, {WireString("b"), WireInt(4)}})}},
        {"two items, old client", 0x2b, kOld, Int(2) + Str("a") + Str("b"),
         WireRecord{WireList({{WireString("a"), WireInt(0)}, {WireString("b"), WireInt(0)}})}},
        {"negative count", 0x07, kNew, Int(-1) + Str("a"), std::nullopt},
        {"most negative count", 0x07, kNew, Int(INT_MIN), std::nullopt},
        {"count one more than the body holds", 0x07, kNew, Int(3) + Str("") + Str(""), std::nullopt},
        {"count of 2^28 on a tiny body", 0x2b, kOld, Int(1 << 28) + Str("a"), std::nullopt},
        {"largest count", 0x42, kNew, Int(INT_MAX) + Str("a") + Int(1), std::nullopt},
        {"empty password", 0x31, kNew, Str("a") + Str("u") + Str("k") + Int(1) + Int(0) + strProof,
         WireRecord{WireString("a"), WireString("u"), WireString("k"), WireInt(1), WireInt(0), WireRaw(""),
                    WireRaw(strProof)}},
        {"password padded to whole blocks", 0x31, kNew,
         Str("a") + Str("u") + Str("k") + Int(1) + Int(9) + std::string(16, 'p') + strProof,
         WireRecord{WireString("a"), WireString("u"), WireString("k"), WireInt(1), WireInt(9),
                    WireRaw(std::string(16, 'p')), WireRaw(strProof)}},
        {"negative password length", 0x31, kNew, Str("a") + Str("u") + Str("k") + Int(1) + Int(-8) + strProof,
         std::nullopt},
        {"password longer than the body", 0x31, kNew,
         Str("a") + Str("u") + Str("k") + Int(1) + Int(INT_MAX) + strProof, std::nullopt},
        {"password of the whole rest, no proof", 0x31, kNew,
         Str("a") + Str("u") + Str("k") + Int(1) + Int(16) + strProof, std::nullopt},
    };
    for (const auto& c : arrCases) {
        SCOPED_TRACE(c.pName);
        CSocketRecvBuffer& buffer = ReceiveBytes(c.strBody);
        // Created after ReceiveBytes, so only allocations made while reading this body are
        // measured, not the frame's own.
        CAllocationProbe probe;
        if (c.expected) {
            EXPECT_EQ(*c.expected, ReadRequest(c.nCode, buffer, c.context).vecFields);
        } else {
            EXPECT_THROW(ReadRequest(c.nCode, buffer, c.context), CCancelableSocketBufferException);
        }
        // Every accepted case here is tiny, so any allocation sized from a hostile count or
        // length, such as 2^28 items, would break this bound.
        EXPECT_LT(probe.Largest(), 4096u);
    }
}

// What a request may cost is held to a multiple of its body, not to a count of
// items: a get of 300,000 files with ordinary paths (about 12 MB) is served,
// while a body of empty strings (4 bytes on the wire, a whole record in
// memory each) is refused before its records are made.
TEST_F(WireRequestTest, RequestMemoryFollowsTheBodyNotTheItemCount) {
    const SWireContext kNew{true, false};
    constexpr int32_t kFiles = 300000;
    // For 0x26: three integers, then the item count. Each item is a path and an integer.
    std::string strBody = Int(0) + Int(0) + Int(0) + Int(kFiles);
    for (int32_t n = 0; n < kFiles; ++n) {
        char szPath[40];
        // Each path is 30 characters, and the 40-byte buffer holds them with the terminator. Each
        // item is then 38 wire bytes, about 11.4 MB in all, which stays well inside the budget.
        std::snprintf(szPath, sizeof(szPath), "$/Product/src/module%06d.cpp", static_cast<int>(n));
        strBody += Str(szPath) + Int(n % 7 + 1);
    }
    // Confirms the body really is a large frame, so acceptance is not just the floor at work.
    ASSERT_GT(strBody.size(), 10u * 1024 * 1024);
    const CWireRequest request = ReadRequest(0x26, ReceiveBytes(strBody), kNew);
    ASSERT_EQ(request.List(3).size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(CWireRecordView(request.List(3).back()).Str(0), "$/Product/src/module299999.cpp");

    std::string strEmpty;
    // The body is 1,600,004 bytes, so the budget is 8 × 1,600,004 + 1,048,576 = 13,848,608 bytes,
    // far below what the records would take.
    constexpr int32_t kEmpty = 400000;  // 1.6 MB of body, 50 MB of records
    for (int32_t n = 0; n < kEmpty; ++n) {
        strEmpty += Str("");
    }
    CSocketRecvBuffer& buffer = ReceiveBytes(Int(kEmpty) + strEmpty);
    EXPECT_THROW(ReadRequest(0x07, buffer, kNew), CCancelableSocketBufferException);
}

TEST_F(WireRequestTest, CodesWithoutARowAreUnknown) {
    // The gaps between the rows of the table, in inclusive ranges.
    const std::pair<int, int> arrRanges[] = {
        {0x00, 0x00}, {0x0a, 0x0f}, {0x1a, 0x1f}, {0x24, 0x24}, {0x29, 0x2a}, {0x2d, 0x2f}, {0x32, 0x32},
        {0x39, 0x3a}, {0x3f, 0x3f}, {0x45, 0x45}, {0x49, 0x4f}, {0x53, 0x5f}, {0x66, 0x6f}, {0x71, 0xff},
    };
    int nUnknown = 0;
    for (const auto& [nFirst, nLast] : arrRanges) {
        for (int nCode = nFirst; nCode <= nLast; ++nCode, ++nUnknown) {
            EXPECT_FALSE(IsKnownCommand(static_cast<uint8_t>(nCode))) << nCode;
        }
    }
    // 197 unknown codes plus the 59 distinct sample codes make 256, which also guards these ranges
    // against overlaps or gaps.
    EXPECT_EQ(197, nUnknown);
    // The code byte is the peer's: reading one without a row ends the
    // connection like any other unreadable request.
    EXPECT_THROW(ReadRequest(0xff, ReceiveBytes(Int(0)), {}), CCancelableSocketBufferException);
}

// Each case breaks one rule of the table that the writer checks. A 0x31 password of length 5 must
// carry 8 bytes, and the key halves of 0x60 must be 8 bytes each.
TEST_F(WireRequestTest, WriterRefusesRequestsThatDoNotMatchTheTable) {
    const struct {
        const char* pName;
        CWireRequest request;
    } arrCases[] = {
        {"missing field", {0x02, {}}},
        {"extra field", {0x02, {WireString("a"), WireString("b")}}},
        {"wrong type", {0x02, {WireInt(1)}}},
        {"list item of the wrong shape", {0x07, {WireList({{WireString("a")}, {WireInt(1)}})}}},
        {"key half of 7 bytes",
         {0x60, {WireInt(0), WireInt(0), WireRaw("1234567"), WireRaw("12345678"), WireInt(0)}}},
        {"password not padded to its length",
         {0x31,
          {WireString("a"), WireString("u"), WireString("k"), WireInt(1), WireInt(5), WireRaw("12345"),
           WireRaw(std::string(16, 'k'))}}},
        {"negative password length",
         {0x31,
          {WireString("a"), WireString("u"), WireString("k"), WireInt(1), WireInt(-1), WireRaw(""),
           WireRaw(std::string(16, 'k'))}}},
        {"unknown code", {0x00, {}}},
    };
    for (const auto& c : arrCases) {
        CSocketSendBuffer buffer;
        EXPECT_THROW(WriteRequest(c.request, buffer, {true, true}), std::logic_error) << c.pName;
        // Nothing reaches the buffer, not even the code byte: the whole request is checked before
        // anything is written.
        EXPECT_EQ(0u, buffer.GetLength()) << c.pName;
    }
}

TEST_F(WireRequestTest, ChannelKeyHalvesTravelInReverseOrder) {
    ChannelKey key;
    for (std::size_t n = 0; n < key.size(); ++n) {
        // The bytes count up from 'A', so the order of the halves on the wire shows in the
        // expected string.
        key[n] = static_cast<uint8_t>('A' + n);
    }
    const CWireRequest request = SetChannelKeyRequest(key);
    // The code, two zero integers, the later half of the key, then the earlier half, then a zero
    // integer.
    EXPECT_EQ(std::string("\x60") + Int(0) + Int(0) + "IJKLMNOP" + "ABCDEFGH" + Int(0), Compose(request, {}));

    CSocketSendBuffer sendBuffer;
    ASSERT_EQ(SB_OK, WriteRequest(request, sendBuffer, {}));
    CSocketRecvBuffer& buffer = Receive(sendBuffer);
    ASSERT_EQ(kSetChannelKeyCommand, buffer.ReadByte());
    EXPECT_EQ(key, ChannelKeyOf(ReadRequest(kSetChannelKeyCommand, buffer, {})));
    // 0x52 is a valid request, but not a set-channel-key one.
    EXPECT_THROW(ChannelKeyOf(CWireRequest{0x52, {}}), std::logic_error);
}

TEST_F(WireRequestTest, AccessorsCheckIndexAndType) {
    const CWireRequest request{0x38, {WireString("$/a"), WireBool(true), WireDate(45000.5)}};
    EXPECT_EQ("$/a", request.Str(0));
    EXPECT_TRUE(request.Bool(1));
    EXPECT_EQ(45000.5, request.Date(2));
    // Field 0 is a string, so asking for it as an integer is a type error.
    EXPECT_THROW(request.Int(0), std::logic_error);
    EXPECT_THROW(request.Str(1), std::logic_error);
    // The record has three fields, so index 3 is out of range.
    EXPECT_THROW(request.List(3), std::logic_error);
}

// Names land at their row's places whatever order they are given in, on the
// request and in its list's items, and read back by the same names.
TEST_F(WireRequestTest, FieldsAreWrittenAndReadByName) {
    using Row = SRequestRow<ECommand::Checkout>;
    // The names are given out of row order. The expected record below shows them stored at the
    // item's places: path, get-contents flag, then local path.
    const WireRecord item = MakeItem<ECommand::Checkout>({{Row::SItem::LocalPath, WireString("/w/a.c")},
                                                          {Row::SItem::Path, WireString("$/a.c")},
                                                          {Row::SItem::GetContents, WireBool(true)}});
    // The fields land in row order: comment, the three integers, the file list, then the machine.
    const CWireRequest request = MakeRequest<ECommand::Checkout>({{Row::Machine, WireString("host")},
                                                                  {Row::Files, WireList({item})},
                                                                  {Row::RequestId, WireInt(3)},
                                                                  {Row::Comment, WireString("why")},
                                                                  {Row::EndOfLine, WireInt(1)},
                                                                  {Row::FileTime, WireInt(2)}});
    const CWireRequest expected{
        0x48,
        {WireString("why"), WireInt(1), WireInt(2), WireInt(3),
         WireList({{WireString("$/a.c"), WireBool(true), WireString("/w/a.c")}}), WireString("host")}};
    EXPECT_EQ(expected, request);

    CSocketSendBuffer sendBuffer;
    // The VSS-6 context is needed because the local path and the machine name travel only on VSS-6
    // connections.
    ASSERT_EQ(SB_OK, WriteRequest(request, sendBuffer, {true, true}));
    CSocketRecvBuffer& buffer = Receive(sendBuffer);
    ASSERT_EQ(CommandCode(ECommand::Checkout), buffer.ReadByte());
    const CWireRequest received = ReadRequest(CommandCode(ECommand::Checkout), buffer, {true, true});
    EXPECT_EQ("host", received.Str(Row::Machine));
    ASSERT_EQ(1u, received.List(Row::Files).size());
    const CWireRecordView first(received.List(Row::Files)[0]);
    EXPECT_EQ("/w/a.c", first.Str(Row::SItem::LocalPath));
    EXPECT_TRUE(first.Bool(Row::SItem::GetContents));
    // Path holds a string, so Int throws. kFieldCount is one past the last index of the item.
    EXPECT_THROW(first.Int(Row::SItem::Path), std::logic_error);
    EXPECT_THROW(first.Str(Row::SItem::kFieldCount), std::logic_error);
}

TEST(RequestByNameTest, NamesLeftOutOrGivenTwiceThrow) {
    using Row = SRequestRow<ECommand::Login>;
    // The password is left out.
    EXPECT_THROW(MakeRequest<ECommand::Login>({{Row::Alias, WireString("a")}, {Row::User, WireString("u")}}),
                 std::logic_error);
    // Alias is given twice.
    EXPECT_THROW(MakeRequest<ECommand::Login>({{Row::Alias, WireString("a")},
                                               {Row::User, WireString("u")},
                                               {Row::Password, WireString("p")},
                                               {Row::Alias, WireString("b")}}),
                 std::logic_error);
    // kFieldCount is not the name of any field.
    EXPECT_THROW(MakeRequest<ECommand::Login>({{Row::Alias, WireString("a")},
                                               {Row::User, WireString("u")},
                                               {Row::kFieldCount, WireString("p")}}),
                 std::logic_error);
}

}  // namespace
}  // namespace tlvv
