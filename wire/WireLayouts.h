// The request table parsed: for every command code, the fields its request
// carries after the code byte, in wire order. The rows and the layout
// language are in RequestTable.h; WireLayouts.cpp parses them when the
// program is compiled, so a malformed row, a command without a row or a row
// whose field names do not count its fields does not build.
// A list's fields follow the list's own entry in the flat field array.
//
// The table is constant data; every function here is thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "wire/WireRequest.h"

namespace tlvv {

// When a field travels. A field that does not travel still has its place in
// the record, holding its zero value (0, false, empty), so that a handler
// finds every field at the same index whatever the connection.
enum class EWireCondition : uint8_t {
    Always,
    NewClient,         // ":new"   only from a client of version "6.2" or later
    Vss6,              // ":vss"   only on a VSS-6 connection
    Vss6AndFirstBool,  // ":vss&b" only on a VSS-6 connection whose request's first field (a boolean) is true
    Never,             // ":none"  never; the field keeps the record's shape of a sibling command
};

struct SWireField {
    EWireType eType = EWireType::Int;
    EWireCondition eCondition = EWireCondition::Always;
    // Raw: the fixed length; 0 means the integer just before, rounded up to
    // a multiple of 8.
    uint8_t nRawLength = 0;
    // List: how many of the following fields make up one repetition.
    uint8_t nGroupSize = 0;
};

constexpr std::size_t kMaxWireFields = 12;

struct SWireLayout {
    uint8_t nCode = 0;
    std::array<SWireField, kMaxWireFields> arrFields{};
    uint8_t nFieldCount = 0;

    std::span<const SWireField> Fields() const { return {arrFields.data(), nFieldCount}; }
};

// The row of a code, or nullptr for a code without one.
const SWireLayout* FindWireLayout(uint8_t nCode);

// Whether a field under eCondition travels on this connection; bFirstBool is
// the request's first field, for Vss6AndFirstBool.
bool IsFieldPresent(EWireCondition eCondition, const SWireContext& context, bool bFirstBool);

// The fewest bytes a field can take on the wire when it travels (a list: its
// count only; a padded raw field: nothing).
std::size_t MinimumWireSize(const SWireField& field);

}  // namespace tlvv
