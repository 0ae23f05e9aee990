// Requests as they travel: a command code and its fields in wire order.
//
// One table (RequestTable.h, one row per command code) says which fields each command
// carries; the same table drives the server's parser and the client's
// writer, so the two sides cannot drift apart. Fields that only a new
// client ("6.2" and later) or only a VSS-6 connection carries are present or
// absent according to the SWireContext of the connection.
//
// A field that does not travel on a connection still has its place in the
// record, holding its zero value (0, false, empty), so a handler finds every
// field at the same index whatever the client; 0x62's per-item flag, never
// on the wire, reads as false in the same way.
//
// Counts are a peer's claim: a count that is negative, or larger than the
// bytes left in the body could hold, raises CCancelableSocketBufferException
// before anything is allocated (the connection then ends). So does the
// password length of 0x31 when it is negative or beyond the body, and a
// request whose parsed form would exceed RequestMemoryBudget of its body.
//
// Free functions and plain values: thread-safe as long as each buffer is used
// by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire/ChannelKey.h"
#include "wire/CommandCodes.h"

namespace tlvv {

class CSocketRecvBuffer;
class CSocketSendBuffer;

struct SWireContext {
    bool bNewClient = false;  // the greeting's client version is "6.2" or later
    bool bVss6 = false;       // the VSS-6 flag the server sent in the greeting
};

enum class EWireType { Byte, Int, Bool, String, Date, Raw, List };

struct SWireValue;
using WireRecord = std::vector<SWireValue>;

// One field. Byte, Int and Bool use nInt; String and Raw use strBytes; Date
// uses dDate; List holds one record per repetition.
struct SWireValue {
    EWireType eType = EWireType::Int;
    int32_t nInt = 0;
    std::string strBytes;
    double dDate = 0.0;
    std::vector<WireRecord> vecList;

    bool operator==(const SWireValue&) const = default;
};

// Field values, for composing requests.
SWireValue WireByte(uint8_t nValue);
SWireValue WireInt(int32_t nValue);
SWireValue WireBool(bool bValue);
SWireValue WireString(std::string strValue);
SWireValue WireDate(double dValue);
SWireValue WireRaw(std::string strBytes);
SWireValue WireList(std::vector<WireRecord> vecRecords);

// Typed access to field i of one record, a request's own or one list
// item's; i is a name of the record's row (RequestTable.h). A wrong index or
// type throws std::logic_error (a programming error, never a peer's doing).
// The view holds a reference: the record must outlive it.
class CWireRecordView {
public:
    explicit CWireRecordView(const WireRecord& record) : m_record(record) {}

    int32_t Int(std::size_t i) const;
    bool Bool(std::size_t i) const;
    const std::string& Str(std::size_t i) const;
    double Date(std::size_t i) const;
    const std::string& Raw(std::size_t i) const;
    const std::vector<WireRecord>& List(std::size_t i) const;

private:
    const WireRecord& m_record;
};

class CWireRequest {
public:
    uint8_t nCode = 0;
    WireRecord vecFields;

    // As CWireRecordView's, over the request's own fields.
    int32_t Int(std::size_t i) const { return CWireRecordView(vecFields).Int(i); }
    bool Bool(std::size_t i) const { return CWireRecordView(vecFields).Bool(i); }
    const std::string& Str(std::size_t i) const { return CWireRecordView(vecFields).Str(i); }
    double Date(std::size_t i) const { return CWireRecordView(vecFields).Date(i); }
    const std::string& Raw(std::size_t i) const { return CWireRecordView(vecFields).Raw(i); }
    const std::vector<WireRecord>& List(std::size_t i) const { return CWireRecordView(vecFields).List(i); }

    bool operator==(const CWireRequest&) const = default;
};

// What a parsed request may cost in memory: a small multiple of its body
// plus a floor. A list item costs far more in memory than its smallest wire
// form (an empty string is 4 bytes on the wire and a whole record in memory),
// so the reader charges every list and every long string against this budget
// before it allocates, and a body of tiny items is refused
// (CCancelableSocketBufferException) instead of growing thirty-fold. Real
// requests fit: a list item of 17 or more wire bytes (a path of a dozen
// characters and its version) costs less than 8 times its wire size, so such
// a request is served up to the largest frame.
constexpr std::size_t kRequestMemoryFactor = 8;
constexpr std::size_t kRequestMemoryFloor = 1024 * 1024;
constexpr std::size_t RequestMemoryBudget(std::size_t nBodyBytes) {
    return kRequestMemoryFactor * nBodyBytes + kRequestMemoryFloor;
}

// Whether a code has a row in the table (every other code ends the connection).
bool IsKnownCommand(uint8_t nCode);

// Reads the fields of nCode (the code byte already read) from the buffer and
// nothing more: bytes after the last field stay unread. A body shorter than
// its fields, a hostile count or an unknown code throws
// CCancelableSocketBufferException.
CWireRequest ReadRequest(uint8_t nCode, CSocketRecvBuffer& buffer, const SWireContext& context);

// Writes the code byte and the fields; a field list that does not match the
// table throws std::logic_error. Returns the buffer's result code.
// Fields that do not travel on this connection are checked for their type
// only; their values are not sent.
int32_t WriteRequest(const CWireRequest& request, CSocketSendBuffer& buffer, const SWireContext& context);

// The code of set channel key, under the name callers not yet on ECommand use.
inline constexpr uint8_t kSetChannelKeyCommand = CommandCode(ECommand::SetChannelKey);
// The request that makes key the connection's key (its ignored integers 0).
CWireRequest SetChannelKeyRequest(const ChannelKey& key);
// The key a set-channel-key request carries; throws std::logic_error for
// any other request.
ChannelKey ChannelKeyOf(const CWireRequest& request);

}  // namespace tlvv
