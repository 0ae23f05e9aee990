// The value kinds that cross the object model where automation passes a
// variant: a version selector (number, date, label text) and a collection
// index (1-based number or name).
#pragma once

#include <cstdint>
#include <string>

#include "platform/AutomationDate.h"

namespace tlvv::vss {

class CVssVariant {
public:
    enum class EKind { Empty, Int32, UInt32, Date, Text };

    CVssVariant() = default;
    static CVssVariant FromInt32(int32_t n) { return CVssVariant(EKind::Int32, n, 0.0, {}); }
    static CVssVariant FromUInt32(uint32_t n) { return CVssVariant(EKind::UInt32, n, 0.0, {}); }
    static CVssVariant FromDate(platform::AutomationDate date) {
        return CVssVariant(EKind::Date, 0, date, {});
    }
    static CVssVariant FromText(std::string str) { return CVssVariant(EKind::Text, 0, 0.0, std::move(str)); }

    EKind Kind() const { return m_kind; }
    int64_t Number() const { return m_nNumber; }  // Int32 and UInt32
    platform::AutomationDate Date() const { return m_date; }
    const std::string& Text() const { return m_strText; }

private:
    CVssVariant(EKind kind, int64_t nNumber, platform::AutomationDate date, std::string str)
        : m_kind(kind), m_nNumber(nNumber), m_date(date), m_strText(std::move(str)) {}

    EKind m_kind = EKind::Empty;
    int64_t m_nNumber = 0;
    platform::AutomationDate m_date = 0.0;
    std::string m_strText;
};

}  // namespace tlvv::vss
