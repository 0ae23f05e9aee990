/*
 * Reads requests from a receive buffer and writes them to a send buffer by walking a command's
 * field layout, and offers constructors and typed accessors for the values. ReadRequest finds the
 * layout, and CRequestReader reads each travelling field and fills the others with zero values. It
 * holds lengths and counts to the body bytes left and to a memory budget, throwing
 * CCancelableSocketBufferException on any fault a peer can cause. WriteRequest first checks the
 * whole record with CheckRecord, which throws logic_error on a mismatch, then writes the code byte
 * and the travelling fields, stopping at the first code the buffer refuses. The ":vss&b" condition
 * needs the first field's boolean in both directions: the reader learns it after reading field 0,
 * the writer takes it from the record before writing.
 */
#include "wire/WireRequest.h"

#include <algorithm>
#include <span>
#include <stdexcept>

#include "wire/RequestTable.h"
#include "wire/SocketRecvBuffer.h"
#include "wire/SocketSendBuffer.h"
#include "wire/WireLayouts.h"

namespace tlvv {
namespace {

using FieldSpan = std::span<const SWireField>;

// Used only to build the text of mismatch and accessor errors.
const char* TypeName(EWireType eType) {
    switch (eType) {
        case EWireType::Byte:
            return "byte";
        case EWireType::Int:
            return "integer";
        case EWireType::Bool:
            return "boolean";
        case EWireType::String:
            return "string";
        case EWireType::Date:
            return "date";
        case EWireType::Raw:
            return "raw";
        case EWireType::List:
            return "list";
    }
    return "?";
}

// The value a non-travelling field keeps, and the starting point every constructor below fills in.
SWireValue ZeroValue(EWireType eType) {
    SWireValue value;
    value.eType = eType;
    return value;
}

// A password of p bytes travels in whole 8-byte cipher blocks.
int64_t PaddedLength(int32_t nLength) {
    // Rounds up to a multiple of 8 in 64 bits, so INT32_MAX + 7 cannot overflow. For example, 5
    // gives 8, 8 gives 8 and 0 gives 0. Callers reject negative lengths themselves.
    return (static_cast<int64_t>(nLength) + 7) / 8 * 8;
}

// The fields of one record: the whole span for the request itself, or the
// group after a list's entry for one repetition. Calls fn(field, group) for
// each field of the record, group being the list's repetition fields.
template <typename Fn>
void ForEachField(FieldSpan fields, Fn&& fn) {
    // For a non-list field the group is empty. Adding the group's size skips its fields, so fields
    // [I, List(group 2), S, I, B] call fn three times: for I, for the list (group S, I) and for B.
    for (std::size_t n = 0; n < fields.size(); ++n) {
        const SWireField& field = fields[n];
        const FieldSpan group = fields.subspan(n + 1, field.eType == EWireType::List ? field.nGroupSize : 0);
        fn(field, group);
        n += group.size();
    }
}

std::size_t RecordFieldCount(FieldSpan fields) {
    std::size_t nCount = 0;
    ForEachField(fields, [&](const SWireField&, FieldSpan) { ++nCount; });
    return nCount;
}

class CRequestReader {
public:
    // The budget is fixed once, from the body bytes left when reading starts, and covers the whole
    // request, list items included.
    CRequestReader(CSocketRecvBuffer& buffer, const SWireContext& context)
        : m_buffer(buffer), m_context(context), m_nBudget(RequestMemoryBudget(buffer.GetRemaining())) {}

    // Serves both the request and each list item; the reserve avoids regrowth, since every layout
    // field gets exactly one value.
    void ReadRecord(FieldSpan fields, WireRecord& record) {
        record.reserve(RecordFieldCount(fields));
        ForEachField(fields, [&](const SWireField& field, FieldSpan group) {
            if (!IsFieldPresent(field.eCondition, m_context, m_bFirstBool)) {
                record.push_back(ZeroValue(field.eType));
                return;
            }
            record.push_back(ReadField(field, group, record));
            // Only the request's own record sets the flag; item records are other objects, so
            // their first fields never change it. Field 0 is read first, so later ":vss&b" fields
            // see its value.
            if (&record == m_pRequestFields && record.size() == 1) {
                m_bFirstBool = record.front().nInt != 0;
            }
        });
    }

    // The record's address must be stored before reading so ReadRecord can tell the request from
    // list items.
    void ReadRequest(FieldSpan fields, WireRecord& record) {
        m_pRequestFields = &record;
        ReadRecord(fields, record);
    }

private:
    // Strings and raw bytes are charged after they are read. A list is charged inside ReadList
    // before its records are made.
    SWireValue ReadField(const SWireField& field, FieldSpan group, const WireRecord& record) {
        SWireValue value = ZeroValue(field.eType);
        switch (field.eType) {
            case EWireType::Byte:
                value.nInt = m_buffer.ReadByte();
                break;
            case EWireType::Int:
                value.nInt = m_buffer.ReadInt();
                break;
            case EWireType::Bool:
                value.nInt = m_buffer.ReadBool() ? 1 : 0;
                break;
            case EWireType::String:
                value.strBytes = m_buffer.ReadString();
                ChargeString(value.strBytes);
                break;
            case EWireType::Date:
                value.dDate = m_buffer.ReadDate();
                break;
            case EWireType::Raw:
                value.strBytes = ReadRaw(field, record);
                ChargeString(value.strBytes);
                break;
            case EWireType::List:
                value.vecList = ReadList(group);
                break;
        }
        return value;
    }

    // A padded length comes from the integer just read; 13 gives 16 bytes. Rejecting a negative or
    // a length beyond the body before allocating keeps a claimed length from costing memory.
    std::string ReadRaw(const SWireField& field, const WireRecord& record) {
        int64_t nLength = field.nRawLength;
        if (nLength == 0) {
            // The table guarantees the integer just before; its value is the
            // peer's and is held to the body before it sizes anything.
            nLength = PaddedLength(record.back().nInt);
            if (record.back().nInt < 0 || static_cast<uint64_t>(nLength) > m_buffer.GetRemaining()) {
                throw CCancelableSocketBufferException();
            }
        }
        std::string strBytes(static_cast<std::size_t>(nLength), '\0');
        m_buffer.ReadBytes(strBytes.data(), strBytes.size());
        return strBytes;
    }

    std::vector<WireRecord> ReadList(FieldSpan group) {
        const int32_t nCount = m_buffer.ReadInt();
        std::size_t nMinimum = 0;
        for (const SWireField& field : group) {
            if (IsFieldPresent(field.eCondition, m_context, m_bFirstBool)) {
                nMinimum += MinimumWireSize(field);
            }
        }
        // Every list has a field that always costs bytes (the table does not
        // build otherwise), so nMinimum is never 0.
        if (nCount < 0 || static_cast<std::size_t>(nCount) > m_buffer.GetRemaining() / nMinimum) {
            throw CCancelableSocketBufferException();
        }
        // An item costs far more in memory than its smallest wire form: the
        // list's records are charged before they exist. nCount is held to the
        // body above, so the product cannot overflow.
        const std::size_t nItemCost =
            sizeof(WireRecord) + RecordFieldCount(group) * sizeof(SWireValue) + kHeapBlockOverhead;
        // The whole list is charged before the vector is made, so an over-budget count fails
        // without allocating.
        Charge(static_cast<std::size_t>(nCount) * nItemCost);
        std::vector<WireRecord> vecRecords(static_cast<std::size_t>(nCount));
        for (WireRecord& record : vecRecords) {
            ReadRecord(group, record);
        }
        return vecRecords;
    }

    // What a heap block costs beyond its bytes, roughly; and the longest
    // string kept inside the string object itself.
    static constexpr std::size_t kHeapBlockOverhead = 16;
    static constexpr std::size_t kInlineStringBytes = 15;

    // m_nSpent grows only by amounts that passed this test, so m_nBudget - m_nSpent never wraps
    // below zero.
    void Charge(std::size_t nBytes) {
        if (nBytes > m_nBudget - m_nSpent) {
            throw CCancelableSocketBufferException();
        }
        m_nSpent += nBytes;
    }

    // A string up to 15 bytes is charged nothing. A longer one pays its bytes, a terminator and
    // the block overhead, so 100 bytes cost 117.
    void ChargeString(const std::string& strBytes) {
        if (strBytes.size() > kInlineStringBytes) {
            Charge(strBytes.size() + 1 + kHeapBlockOverhead);
        }
    }

    CSocketRecvBuffer& m_buffer;
    const SWireContext& m_context;
    const WireRecord* m_pRequestFields = nullptr;
    bool m_bFirstBool = false;
    const std::size_t m_nBudget;
    std::size_t m_nSpent = 0;
};

// Formats the code as two lowercase hex digits, so code 0x51 gives "request 0x51: ...".
[[noreturn]] void Mismatch(uint8_t nCode, const std::string& strWhat) {
    static const char kHex[] = "0123456789abcdef";
    throw std::logic_error(std::string("request 0x") + kHex[nCode >> 4] + kHex[nCode & 0xF] + ": " + strWhat);
}

// Checks a record against its fields before anything is written, so a
// mismatch never leaves half a request in the buffer.
void CheckRecord(FieldSpan fields, const WireRecord& record, uint8_t nCode) {
    // Counts record fields as the layout does, a list counting as one, so the record must already
    // have zero values in place of fields that do not travel.
    if (record.size() != RecordFieldCount(fields)) {
        Mismatch(nCode, "expected " + std::to_string(RecordFieldCount(fields)) + " fields, got " +
                            std::to_string(record.size()));
    }
    std::size_t n = 0;
    ForEachField(fields, [&](const SWireField& field, FieldSpan group) {
        const SWireValue& value = record[n];
        if (value.eType != field.eType) {
            Mismatch(nCode, "field " + std::to_string(n) + " must be a " + TypeName(field.eType) +
                                ", not a " + TypeName(value.eType));
        }
        if (field.eType == EWireType::Raw) {
            // A padded raw field follows its length (the table guarantees it).
            const bool bPadded = field.nRawLength == 0;
            // n indexes the record, so record[n - 1] is the integer just before the raw field; a
            // value of 13 demands exactly 16 bytes.
            const int64_t nLength = bPadded ? PaddedLength(record[n - 1].nInt) : field.nRawLength;
            if ((bPadded && record[n - 1].nInt < 0) ||
                static_cast<int64_t>(value.strBytes.size()) != nLength) {
                Mismatch(nCode,
                         "field " + std::to_string(n) + " must hold " + std::to_string(nLength) + " bytes");
            }
        }
        if (field.eType == EWireType::List) {
            // The writer sends the count as an int32_t, so a longer list could not be counted on
            // the wire.
            if (value.vecList.size() > static_cast<std::size_t>(INT32_MAX)) {
                Mismatch(nCode, "list too long");
            }
            // Each item is checked against the list's group, so a fault deep in a list is still
            // found before any byte is written.
            for (const WireRecord& item : value.vecList) {
                CheckRecord(group, item, nCode);
            }
        }
        ++n;
    });
}

class CRequestWriter {
public:
    CRequestWriter(CSocketSendBuffer& buffer, const SWireContext& context, bool bFirstBool)
        : m_buffer(buffer), m_context(context), m_bFirstBool(bFirstBool) {}

    // SB_OK, or the first code the buffer refused with.
    int32_t WriteRecord(FieldSpan fields, const WireRecord& record) {
        std::size_t n = 0;
        ForEachField(fields, [&](const SWireField& field, FieldSpan group) {
            const SWireValue& value = record[n++];
            if (m_nResult == SB_OK && IsFieldPresent(field.eCondition, m_context, m_bFirstBool)) {
                WriteField(field, group, value);
            }
        });
        return m_nResult;
    }

private:
    // Keeps the first failure only, so later calls cannot overwrite the code that stopped the
    // write.
    void Keep(int32_t nResult) {
        if (m_nResult == SB_OK) {
            m_nResult = nResult;
        }
    }

    void WriteField(const SWireField& field, FieldSpan group, const SWireValue& value) {
        switch (field.eType) {
            case EWireType::Byte:
                Keep(m_buffer.WriteByte(static_cast<uint8_t>(value.nInt)));
                break;
            case EWireType::Int:
                Keep(m_buffer.WriteInt(value.nInt));
                break;
            case EWireType::Bool:
                Keep(m_buffer.WriteBool(value.nInt != 0));
                break;
            case EWireType::String:
                Keep(m_buffer.WriteString(value.strBytes));
                break;
            case EWireType::Date:
                Keep(m_buffer.WriteDate(value.dDate));
                break;
            case EWireType::Raw:
                Keep(m_buffer.WriteBytes(value.strBytes.data(), value.strBytes.size()));
                break;
            case EWireType::List:
                // The count is written before the items. The items' WriteRecord results are not
                // read here because failures reach m_nResult through Keep.
                Keep(m_buffer.WriteInt(static_cast<int32_t>(value.vecList.size())));
                for (const WireRecord& item : value.vecList) {
                    if (m_nResult != SB_OK) {
                        break;
                    }
                    WriteRecord(group, item);
                }
                break;
        }
    }

    CSocketSendBuffer& m_buffer;
    const SWireContext& m_context;
    const bool m_bFirstBool;
    int32_t m_nResult = SB_OK;
};

// Typed access for handlers; a wrong index or type is a fault of the calling code and throws
// logic_error, not a socket exception.
const SWireValue& FieldAt(const WireRecord& fields, std::size_t i, EWireType eType) {
    if (i >= fields.size()) {
        throw std::logic_error("no field " + std::to_string(i) + " (the request has " +
                               std::to_string(fields.size()) + ")");
    }
    if (fields[i].eType != eType) {
        throw std::logic_error("field " + std::to_string(i) + " is a " + TypeName(fields[i].eType) +
                               ", not a " + TypeName(eType));
    }
    return fields[i];
}

}  // namespace

SWireValue WireByte(uint8_t nValue) {
    SWireValue value = ZeroValue(EWireType::Byte);
    value.nInt = nValue;
    return value;
}

SWireValue WireInt(int32_t nValue) {
    SWireValue value = ZeroValue(EWireType::Int);
    value.nInt = nValue;
    return value;
}

SWireValue WireBool(bool bValue) {
    SWireValue value = ZeroValue(EWireType::Bool);
    value.nInt = bValue ? 1 : 0;
    return value;
}

SWireValue WireString(std::string strValue) {
    SWireValue value = ZeroValue(EWireType::String);
    value.strBytes = std::move(strValue);
    return value;
}

SWireValue WireDate(double dValue) {
    SWireValue value = ZeroValue(EWireType::Date);
    value.dDate = dValue;
    return value;
}

SWireValue WireRaw(std::string strBytes) {
    SWireValue value = ZeroValue(EWireType::Raw);
    value.strBytes = std::move(strBytes);
    return value;
}

SWireValue WireList(std::vector<WireRecord> vecRecords) {
    SWireValue value = ZeroValue(EWireType::List);
    value.vecList = std::move(vecRecords);
    return value;
}

// Each accessor checks the index and the type through FieldAt before returning the stored member.
int32_t CWireRecordView::Int(std::size_t i) const {
    return FieldAt(m_record, i, EWireType::Int).nInt;
}

bool CWireRecordView::Bool(std::size_t i) const {
    return FieldAt(m_record, i, EWireType::Bool).nInt != 0;
}

const std::string& CWireRecordView::Str(std::size_t i) const {
    return FieldAt(m_record, i, EWireType::String).strBytes;
}

double CWireRecordView::Date(std::size_t i) const {
    return FieldAt(m_record, i, EWireType::Date).dDate;
}

const std::string& CWireRecordView::Raw(std::size_t i) const {
    return FieldAt(m_record, i, EWireType::Raw).strBytes;
}

const std::vector<WireRecord>& CWireRecordView::List(std::size_t i) const {
    return FieldAt(m_record, i, EWireType::List).vecList;
}

bool IsKnownCommand(uint8_t nCode) {
    return FindWireLayout(nCode) != nullptr;
}

// The peer's code has no row, so reading stops with a socket-buffer exception that ends the
// connection.
CWireRequest ReadRequest(uint8_t nCode, CSocketRecvBuffer& buffer, const SWireContext& context) {
    const SWireLayout* pLayout = FindWireLayout(nCode);
    // The code is the peer's byte: one without a row is a request we cannot
    // read, not a fault of ours.
    if (pLayout == nullptr) {
        throw CCancelableSocketBufferException();
    }
    CWireRequest request;
    request.nCode = nCode;
    CRequestReader(buffer, context).ReadRequest(pLayout->Fields(), request.vecFields);
    return request;
}

// Here the code is ours, so a missing row is a logic_error. CheckRecord runs before the code byte,
// so a mismatch leaves the buffer untouched.
int32_t WriteRequest(const CWireRequest& request, CSocketSendBuffer& buffer, const SWireContext& context) {
    const SWireLayout* pLayout = FindWireLayout(request.nCode);
    if (pLayout == nullptr) {
        throw std::logic_error("no request has the code " + std::to_string(request.nCode));
    }
    CheckRecord(pLayout->Fields(), request.vecFields, request.nCode);
    if (const int32_t nResult = buffer.WriteByte(request.nCode); nResult != SB_OK) {
        return nResult;
    }
    // Only 0x51 depends on its first field, which the table makes a boolean.
    const bool bFirstBool = !request.vecFields.empty() && request.vecFields.front().nInt != 0;
    return CRequestWriter(buffer, context, bFirstBool).WriteRecord(pLayout->Fields(), request.vecFields);
}

// Bytes 0 to 7 of the key go to KeyFirstHalf and bytes 8 to 15 to KeySecondHalf; the three unused
// integers travel as 0.
CWireRequest SetChannelKeyRequest(const ChannelKey& key) {
    const auto Half = [&](std::size_t nOffset) {
        return WireRaw(std::string(reinterpret_cast<const char*>(key.data()) + nOffset, 8));
    };
    using Row = SRequestRow<ECommand::SetChannelKey>;
    return MakeRequest<ECommand::SetChannelKey>({{Row::Unused1, WireInt(0)},
                                                 {Row::Unused2, WireInt(0)},
                                                 {Row::KeySecondHalf, Half(8)},
                                                 {Row::KeyFirstHalf, Half(0)},
                                                 {Row::Unused3, WireInt(0)}});
}

// Joins the first half before the second, reversing SetChannelKeyRequest. Raw throws if either
// field is not raw, and the size check rejects halves whose joined length differs from the key's.
ChannelKey ChannelKeyOf(const CWireRequest& request) {
    using Row = SRequestRow<ECommand::SetChannelKey>;
    if (request.nCode != CommandCode(ECommand::SetChannelKey)) {
        throw std::logic_error("not a set-channel-key request");
    }
    const std::string strKey = request.Raw(Row::KeyFirstHalf) + request.Raw(Row::KeySecondHalf);
    ChannelKey key{};
    if (strKey.size() != key.size()) {
        throw std::logic_error("a channel key has two halves of 8 bytes");
    }
    std::copy(strKey.begin(), strKey.end(), key.begin());
    return key;
}

}  // namespace tlvv
