// The subject record the manager hands to MakeRoot: 840 bytes holding eight
// single-byte text fields at fixed offsets, each ending at its first zero
// byte or at the end of its slot, whichever comes first. A field that fills
// its slot has no terminator; readers never look past the slot.
//
// A plain value type; copy it freely.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tlvv {

constexpr std::size_t kSubjectRecordSize = 840;

enum class ESubjectField { kCountry, kProvince, kCity, kGroup, kDepartment, kName, kEmail, kDescription };

constexpr std::size_t kSubjectFieldCount = 8;

struct SSubjectSlot {
    std::size_t nOffset;
    std::size_t nSize;
};

// Offset and size of a field's slot.
SSubjectSlot SubjectSlot(ESubjectField field);

struct SSubjectRecord {
    std::array<uint8_t, kSubjectRecordSize> arrBytes{};

    // The field's text, read within its slot only.
    std::string Get(ESubjectField field) const;
    // Stores the text, cut to the slot size; the rest of the slot is zeroed.
    void Set(ESubjectField field, std::string_view strText);
};

}  // namespace tlvv
