/*
 * Maps each field to a fixed slot of the 840-byte record and reads and writes fields only within
 * that slot.
 */
#include "outside/ca/SubjectRecord.h"

#include <algorithm>
#include <cstring>

namespace tlvv {
namespace {

// Indexed by ESubjectField's value, so the entries must stay in enum order; each offset is the
// previous offset plus the previous size.
constexpr std::array<SSubjectSlot, kSubjectFieldCount> kSlots = {{
    {0, 12},     // country
    {12, 10},    // province
    {22, 20},    // city
    {42, 64},    // group
    {106, 64},   // department
    {170, 128},  // name
    {298, 280},  // e-mail
    {578, 262},  // description
}};

// Fails to compile if the slots no longer end exactly at the record's size.
static_assert(kSlots.back().nOffset + kSlots.back().nSize == kSubjectRecordSize);

}  // namespace

SSubjectSlot SubjectSlot(ESubjectField field) {
    return kSlots[static_cast<std::size_t>(field)];
}

std::string SSubjectRecord::Get(ESubjectField field) const {
    const SSubjectSlot slot = SubjectSlot(field);
    const auto* pStart = reinterpret_cast<const char*>(arrBytes.data() + slot.nOffset);
    // strnlen stops at the slot's end when the slot holds no zero byte.
    return std::string(pStart, ::strnlen(pStart, slot.nSize));
}

void SSubjectRecord::Set(ESubjectField field, std::string_view strText) {
    const SSubjectSlot slot = SubjectSlot(field);
    const std::size_t nCount = std::min(strText.size(), slot.nSize);
    uint8_t* pStart = arrBytes.data() + slot.nOffset;
    // Zeroing the whole slot first clears any longer earlier value; a 12-byte country slot given
    // 17 bytes keeps 12.
    std::memset(pStart, 0, slot.nSize);
    // An empty view's data may be null, which memcpy must not receive.
    if (nCount > 0) {
        std::memcpy(pStart, strText.data(), nCount);
    }
}

}  // namespace tlvv
