/*
 * Turns each command's layout string into a flat array of typed fields at compile time and offers
 * the result as a constant table indexed by command code. Row reads one string character by
 * character, records list groups, raw lengths and conditions, and throws on any malformed row; in
 * a consteval context each throw fails the build. CheckNames then compares the parsed counts with
 * the name constants a row type may declare. LayoutOf gives non-command codes an empty layout, and
 * AllLayouts expands all 256 codes into kLayouts. At run time the functions only look entries up
 * or test a field's condition against the connection's context.
 */
#include "wire/WireLayouts.h"

#include <string_view>
#include <utility>

#include "wire/RequestTable.h"

namespace tlvv {
namespace {

// The fewest bytes one travelling field costs. A padded raw field (nRawLength 0) falls to the Raw
// case and yields 0, because its length comes from the integer before it. So it can never be the
// field that makes a list's repetition cost bytes.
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

// Parses one row of the layout language (see RequestTable.h). Called only at
// compile time: every `throw` below is a build error naming the fault.
consteval SWireLayout Row(uint8_t nCode, std::string_view strLayout) {
    // No stored field can have index kMaxWireFields, so that value serves as "none" for both
    // trackers below.
    constexpr std::size_t kNone = kMaxWireFields;
    SWireLayout layout;
    layout.nCode = nCode;
    std::size_t nOpenList = kNone;          // index of the list being filled
    // Reset at each '(' and set to the list's own entry after ')'. An 'Rp' that opens a group, or
    // that directly follows a list, therefore finds no integer and fails.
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
            // Scans only the group just closed, from the field after the list's entry to the last
            // one added.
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
            // The group is every field added since the list's entry; for "I (S I) B", the list
            // sits at index 1 and ')' comes when nFieldCount is 3, giving a group size of 1.
            layout.arrFields[nOpenList].nGroupSize = static_cast<uint8_t>(layout.nFieldCount - nOpenList - 1);
            nPreviousInRecord = nOpenList;
            nOpenList = kNone;
            continue;
        }
        // Checked before each field is added; ')' and spaces add none, so they skip this check.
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
                // "Rp" leaves nRawLength at 0, which is how readers and writers recognise a padded
                // raw field.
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
                    // Decimal digits after 'R'; "R16" gives 16. The cap keeps the length within
                    // the uint8_t field.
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
        // A condition suffix runs from ':' to the next space or ')', so "I:vss)" ends the list
        // after the condition.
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
                // Readers and writers take field 0 as the boolean this condition tests, so it must
                // exist, be a boolean and always be read.
                if (layout.nFieldCount == 0 || layout.arrFields[0].eType != EWireType::Bool ||
                    layout.arrFields[0].eCondition != EWireCondition::Always) {
                    throw "':vss&b' needs a first field that is a boolean and always travels";
                }
            } else if (strCondition == "none") {
                field.eCondition = EWireCondition::Never;
            } else {
                throw "unknown condition";
            }
            // Runs only when a suffix was given; a list or padded raw field carrying any condition
            // is rejected.
            if (field.eType == EWireType::List || (field.eType == EWireType::Raw && field.nRawLength == 0)) {
                throw "lists and padded raw fields always travel";
            }
        }
        const std::size_t nIndex = layout.nFieldCount++;
        layout.arrFields[nIndex] = field;
        // A list's entry starts a new record, so its first group field has no previous integer to
        // borrow a length from.
        if (field.eType == EWireType::List) {
            nOpenList = nIndex;
            nPreviousInRecord = kNone;
        } else {
            nPreviousInRecord = nIndex;
        }
    }
    // Reaching the end inside a list would leave its nGroupSize at 0.
    if (nOpenList != kNone) {
        throw "unclosed list";
    }
    return layout;
}

// Whether a command's names count its fields: the request's fields (a list
// counting as one), and the items of its list.
template <typename RowT>
consteval void CheckNames(const SWireLayout& layout) {
    // These requires-expressions detect whether the row type declares names for its fields and for
    // its list's items.
    constexpr bool bNamed = requires { RowT::kFieldCount; };
    constexpr bool bItemsNamed = requires { RowT::SItem::kFieldCount; };
    std::size_t nRecordFields = 0;
    std::size_t nLists = 0;
    std::size_t nItemFields = 0;
    // Steps past each list's group, so a list counts as one record field; nItemFields keeps the
    // group size of the last list met.
    for (std::size_t n = 0; n < layout.nFieldCount; n += 1 + layout.arrFields[n].nGroupSize) {
        ++nRecordFields;
        if (layout.arrFields[n].eType == EWireType::List) {
            ++nLists;
            nItemFields = layout.arrFields[n].nGroupSize;
        }
    }
    // A named row must match the record count exactly and may hold at most one list, whose items
    // must then be named too.
    if constexpr (bNamed) {
        if (RowT::kFieldCount != nRecordFields) {
            throw "the row's names do not count its fields";
        }
        if (nLists > 1) {
            throw "item names of a row with two lists would be ambiguous";
        }
        if constexpr (bItemsNamed) {
            if (nLists == 0 || RowT::SItem::kFieldCount != nItemFields) {
                throw "the row's item names do not count its list's fields";
            }
        } else if (nLists == 1) {
            throw "a named row names its list's item fields too";
        }
    } else if (bItemsNamed) {
        throw "item names without names for the row";
    }
}

// Non-command codes get an empty layout; for a command without kLayout, the static_assert stops
// the build.
template <std::size_t nCode>
consteval SWireLayout LayoutOf() {
    if constexpr (!IsCommandCode(nCode)) {
        return SWireLayout{};
    } else {
        using RowT = SRequestRow<static_cast<ECommand>(nCode)>;
        static_assert(requires { RowT::kLayout; }, "every command needs a row in RequestTable.h");
        const SWireLayout layout = Row(nCode, RowT::kLayout);
        CheckNames<RowT>(layout);
        return layout;
    }
}

// Expands to one LayoutOf call per code 0 to 255, so kLayouts is built entirely during
// compilation.
template <std::size_t... nCodes>
consteval std::array<SWireLayout, sizeof...(nCodes)> AllLayouts(std::index_sequence<nCodes...>) {
    return {LayoutOf<nCodes>()...};
}

// Indexed by code; a code that names no command has an empty entry and no
// row (it ends the connection).
constexpr std::array<SWireLayout, 256> kLayouts = AllLayouts(std::make_index_sequence<256>{});

}  // namespace

// Only command codes yield a pointer; other codes return nullptr, although kLayouts holds an empty
// entry for them.
const SWireLayout* FindWireLayout(uint8_t nCode) {
    return IsCommandCode(nCode) ? &kLayouts[nCode] : nullptr;
}

// bFirstBool is consulted only for Vss6AndFirstBool. A value outside the enumerators falls through
// to false.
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
