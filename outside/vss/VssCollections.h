// The collection objects: items of a project (or links of a file), the
// versions of a history with their enumerator, and the check-outs of a file.
// Each holds a snapshot taken when it was made; the objects it hands out are
// live again.
#pragma once

#include <string>
#include <vector>

#include "outside/vss/ItemRef.h"
#include "outside/vss/OpsHistory.h"
#include "outside/vss/StoreCheckouts.h"
#include "outside/vss/VssObject.h"

namespace tlvv::vss {

class CVssItems final : public CVssObject<IVSSItems> {
public:
    struct SEntry {
        SItemRef ref;
        std::string strName;  // for lookups by name; may be empty
    };
    CVssItems(VssSessionPtr pSession, std::vector<SEntry> vecEntries)
        : m_pSession(std::move(pSession)), m_vecEntries(std::move(vecEntries)) {}

    HRESULT get_Count(int32_t* piCount) override;
    HRESULT get_Item(const CVssVariant& sItem, IVSSItem** ppIItem) override;

protected:
    void* FindInterface(VssIid iid) override;

private:
    VssSessionPtr m_pSession;
    std::vector<SEntry> m_vecEntries;
};

class CVssVersions final : public CVssObject<IVSSVersions> {
public:
    CVssVersions(VssSessionPtr pSession, std::vector<SHistoryEntry> vecEntries);

    HRESULT _NewEnum(IVssEnumVersions** ppIEnum) override;

protected:
    void* FindInterface(VssIid iid) override;

private:
    VssSessionPtr m_pSession;
    std::shared_ptr<const std::vector<SHistoryEntry>> m_pEntries;
};

class CVssEnumVersions final : public CVssObject<IVssEnumVersions> {
public:
    CVssEnumVersions(VssSessionPtr pSession, std::shared_ptr<const std::vector<SHistoryEntry>> pEntries)
        : m_pSession(std::move(pSession)), m_pEntries(std::move(pEntries)) {}

    HRESULT Next(IVSSVersion** ppIVersion) override;
    HRESULT Skip(uint32_t nCount) override;
    HRESULT Reset() override;

protected:
    void* FindInterface(VssIid iid) override;

private:
    VssSessionPtr m_pSession;
    std::shared_ptr<const std::vector<SHistoryEntry>> m_pEntries;
    size_t m_nNext = 0;
};

class CVssCheckouts final : public CVssObject<IVSSCheckouts> {
public:
    CVssCheckouts(VssSessionPtr pSession, std::vector<SCheckoutRow> vecRows)
        : m_pSession(std::move(pSession)), m_vecRows(std::move(vecRows)) {}

    HRESULT get_Count(int32_t* piCount) override;
    HRESULT get_Item(const CVssVariant& sItem, IVSSCheckout** ppICheckout) override;

protected:
    void* FindInterface(VssIid iid) override;

private:
    VssSessionPtr m_pSession;
    std::vector<SCheckoutRow> m_vecRows;
};

}  // namespace tlvv::vss
