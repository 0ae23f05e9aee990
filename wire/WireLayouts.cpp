#include "wire/WireLayouts.h"

#include <string_view>

namespace tlvv {
namespace {

constexpr std::size_t MinimumSize(const SWireField& field) {
    switch (field.eType) {
        case EWireType::Byte:
            return 1;
        case EWireType::Int:
        case EWireType::Bool:
        case EWireType::String:  // the count of an empty string
        case EWireType::List:    // the count of an empty list
            return 4;
        case EWireType::Date:
            return 8;
        case EWireType::Raw:
            return field.nRawLength;
    }
    return 0;
}

// Parses one row of the layout language (see WireLayouts.h). Called only at
// compile time: every `throw` below is a build error naming the fault.
consteval SWireLayout Row(uint8_t nCode, std::string_view strLayout) {
    constexpr std::size_t kNone = kMaxWireFields;
    SWireLayout layout;
    layout.nCode = nCode;
    std::size_t nOpenList = kNone;          // index of the list being filled
    std::size_t nPreviousInRecord = kNone;  // the field a padded raw takes its length from
    std::size_t i = 0;
    while (i < strLayout.size()) {
        const char c = strLayout[i++];
        if (c == ' ') {
            continue;
        }
        if (c == ')') {
            if (nOpenList == kNone) {
                throw "')' without '('";
            }
            bool bAlwaysCosts = false;
            for (std::size_t n = nOpenList + 1; n < layout.nFieldCount; ++n) {
                const SWireField& field = layout.arrFields[n];
                bAlwaysCosts |= field.eCondition == EWireCondition::Always && MinimumSize(field) > 0;
            }
            // A repetition that may cost no bytes would let a count claim
            // any number of records from an empty body.
            if (!bAlwaysCosts) {
                throw "a list needs a field that always travels and costs bytes";
            }
            layout.arrFields[nOpenList].nGroupSize = static_cast<uint8_t>(layout.nFieldCount - nOpenList - 1);
            nPreviousInRecord = nOpenList;
            nOpenList = kNone;
            continue;
        }
        if (layout.nFieldCount == kMaxWireFields) {
            throw "too many fields";
        }
        SWireField field;
        switch (c) {
            case '(':
                if (nOpenList != kNone) {
                    throw "lists do not nest";
                }
                field.eType = EWireType::List;
                break;
            case 'U':
                field.eType = EWireType::Byte;
                break;
            case 'I':
                field.eType = EWireType::Int;
                break;
            case 'B':
                field.eType = EWireType::Bool;
                break;
            case 'S':
                field.eType = EWireType::String;
                break;
            case 'D':
                field.eType = EWireType::Date;
                break;
            case 'R':
                field.eType = EWireType::Raw;
                if (i < strLayout.size() && strLayout[i] == 'p') {
                    ++i;
                    if (nPreviousInRecord == kNone ||
                        layout.arrFields[nPreviousInRecord].eType != EWireType::Int ||
                        layout.arrFields[nPreviousInRecord].eCondition != EWireCondition::Always) {
                        throw "a padded raw field follows an integer that always travels";
                    }
                    break;
                }
                {
                    unsigned nLength = 0;
                    while (i < strLayout.size() && strLayout[i] >= '0' && strLayout[i] <= '9') {
                        nLength = nLength * 10 + static_cast<unsigned>(strLayout[i++] - '0');
                        if (nLength > 255) {
                            throw "raw length above 255";
                        }
                    }
                    if (nLength == 0) {
                        throw "raw field without a length";
                    }
                    field.nRawLength = static_cast<uint8_t>(nLength);
                }
                break;
            default:
                throw "unknown field type";
        }
        if (i < strLayout.size() && strLayout[i] == ':') {
            const std::size_t nStart = ++i;
            while (i < strLayout.size() && strLayout[i] != ' ' && strLayout[i] != ')') {
                ++i;
            }
            const std::string_view strCondition = strLayout.substr(nStart, i - nStart);
            if (strCondition == "new") {
                field.eCondition = EWireCondition::NewClient;
            } else if (strCondition == "vss") {
                field.eCondition = EWireCondition::Vss6;
            } else if (strCondition == "vss&b") {
                field.eCondition = EWireCondition::Vss6AndFirstBool;
                if (layout.nFieldCount == 0 || layout.arrFields[0].eType != EWireType::Bool ||
                    layout.arrFields[0].eCondition != EWireCondition::Always) {
                    throw "':vss&b' needs a first field that is a boolean and always travels";
                }
            } else if (strCondition == "none") {
                field.eCondition = EWireCondition::Never;
            } else {
                throw "unknown condition";
            }
            if (field.eType == EWireType::List || (field.eType == EWireType::Raw && field.nRawLength == 0)) {
                throw "lists and padded raw fields always travel";
            }
        }
        const std::size_t nIndex = layout.nFieldCount++;
        layout.arrFields[nIndex] = field;
        if (field.eType == EWireType::List) {
            nOpenList = nIndex;
            nPreviousInRecord = kNone;
        } else {
            nPreviousInRecord = nIndex;
        }
    }
    if (nOpenList != kNone) {
        throw "unclosed list";
    }
    return layout;
}

// Every command with a meaning. Codes absent here end the connection.
constexpr SWireLayout kLayouts[] = {
    Row(0x01, "S S S"),  // login: alias, user name, password
    Row(0x02, "S"),
    Row(0x03, "S B"),
    Row(0x04, "S (S)"),  // create projects
    Row(0x05, "B (S)"),  // delete or purge items
    Row(0x06, "S S"),    // rename
    Row(0x07, "(S)"),    // recover deleted items
    Row(0x08, "S S B S"),
    Row(0x09, "S S B B S"),
    Row(0x10, "S I"),  // pin
    Row(0x11, "S"),    // unpin
    Row(0x12, "S S"),  // branch
    Row(0x13, "S S"),  // move
    Row(0x14, "S"),    // change password: the new password
    Row(0x15, "S"),
    Row(0x16, "S"),
    Row(0x17, "S"),
    Row(0x18, "S"),
    Row(0x19, "S"),
    Row(0x20, "(S)"),  // purge deleted items
    Row(0x21, "S S S"),
    Row(0x22, "S S D D"),
    Row(0x23, "S B B S D D"),  // history
    Row(0x25, ""),
    Row(0x26, "I I I (S I)"),  // get files each at its own version
    Row(0x27, ""),             // no operation
    Row(0x28, "S I I (I S I B)"),
    Row(0x2b, "(S I:new)"),  // undo check out
    Row(0x2c, ""),
    Row(0x30, "S B"),
    // Login with a user key: alias, user name, key server name, key mode,
    // password length, the password in whole cipher blocks, the proof.
    Row(0x31, "S S S I I Rp R16"),
    Row(0x33, "S"),
    Row(0x34, "S"),
    Row(0x35, "(S)"),
    Row(0x36, "S"),
    Row(0x37, "S"),
    Row(0x38, "S B D"),
    Row(0x3b, "S I I"),
    Row(0x3c, "S S"),
    Row(0x3d, "S I B I I I (S)"),  // get by version number
    Row(0x3e, "S D B I I I (S)"),  // get as of a date
    Row(0x40, "B B"),              // the server receives files: zip mode, delta flag
    Row(0x41, "B B"),              // the server sends files: zip mode, delta flag
    Row(0x42, "(S B)"),
    Row(0x43, "I (S B:new I B)"),
    Row(0x44, "(S B)"),
    Row(0x46, "S I B I"),
    Row(0x47, "S D B I"),
    Row(0x48, "S I I I (S B S:vss) S:vss"),  // check out
    Row(0x50, "I I (S I)"),
    Row(0x51, "B S I I (S B I S:vss&b) S:vss&b"),  // check in
    Row(0x52, ""),                                 // ping
    // Set channel key: two ignored integers, the key's second half, its
    // first half, one more ignored integer.
    Row(0x60, "I I R8 R8 I"),
    Row(0x61, "(S)"),
    Row(0x62, "(S B:none)"),  // 0x44's records, without the per-item flag on the wire
    Row(0x63, "S S B I D B B S"),
    Row(0x64, "I (S B:new I B)"),
    Row(0x65, "S B"),
    Row(0x70, "S S"),
};

constexpr std::array<int16_t, 256> kRowOfCode = [] {
    std::array<int16_t, 256> arrRows{};
    arrRows.fill(-1);
    for (std::size_t n = 0; n < std::size(kLayouts); ++n) {
        if (arrRows[kLayouts[n].nCode] != -1) {
            throw "a code has two rows";
        }
        arrRows[kLayouts[n].nCode] = static_cast<int16_t>(n);
    }
    return arrRows;
}();

}  // namespace

const SWireLayout* FindWireLayout(uint8_t nCode) {
    const int16_t nRow = kRowOfCode[nCode];
    return nRow < 0 ? nullptr : &kLayouts[nRow];
}

bool IsFieldPresent(EWireCondition eCondition, const SWireContext& context, bool bFirstBool) {
    switch (eCondition) {
        case EWireCondition::Always:
            return true;
        case EWireCondition::NewClient:
            return context.bNewClient;
        case EWireCondition::Vss6:
            return context.bVss6;
        case EWireCondition::Vss6AndFirstBool:
            return context.bVss6 && bFirstBool;
        case EWireCondition::Never:
            return false;
    }
    return false;
}

std::size_t MinimumWireSize(const SWireField& field) {
    return MinimumSize(field);
}

}  // namespace tlvv
