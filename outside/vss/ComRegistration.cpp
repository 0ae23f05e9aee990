/*
 * Installs the source-control database class: its in-process server and its registry entries.
 * Announcing the server hands MakeDatabaseObject to the platform's component creation.
 * MakeDatabaseObject is given the class's registration values, reads the newer-interface flag from
 * them, builds the database object and asks it for the requested interface. RegisterVssComponent
 * rebuilds the class key from scratch, and UnregisterVssComponent deletes it.
 */
#include "outside/vss/ComRegistration.h"

#include <map>
#include <string_view>

#include "outside/vss/VssDatabase.h"
#include "platform/Com.h"
#include "platform/Registry.h"

namespace tlvv::vss {

namespace {

// Folds only ASCII A–Z, so other bytes must match exactly, and strings of different lengths never
// match.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

bool OffersNewerInterface(const std::map<std::string, std::string>& mapRegistration) {
    for (const auto& [strName, strValue] : mapRegistration) {
        // The first name in map order that matches regardless of case decides. Only exactly "1"
        // turns the flag on: {"newerinterface":"1"} gives true, and "true" or " 1" gives false.
        if (EqualsNoCase(strName, kVssNewerInterfaceValue)) {
            return strValue == "1";
        }
    }
    return false;
}

platform::ComResult MakeDatabaseObject(const std::map<std::string, std::string>& mapRegistration,
                                       std::string_view iid, void** ppObject) {
    *ppObject = nullptr;
    CVssPtr<IVssUnknown> pUnknown;
    const HRESULT hr = CreateVssDatabaseObject(OffersNewerInterface(mapRegistration), pUnknown.Out());
    if (Failed(hr)) {
        return hr;
    }
    // The caller gets QueryInterface's result as is, so asking for an interface the object lacks
    // fails here.
    return pUnknown->QueryInterface(iid, ppObject);
}

}  // namespace

void RegisterVssInProcessServer() {
    platform::RegisterInProcessServer(kVssInProcessServerName, &MakeDatabaseObject);
}

// The steps run in order: delete, default value, flag, then InprocServer32. && stops at the first
// failure, so a failed write can leave a partly written key.
bool RegisterVssComponent(bool bOfferNewerInterface) {
    const std::string strKey = platform::ClassRegistryKey(kVssDatabaseClsid);
    // A fresh key, so no value of an earlier registration lingers.
    return platform::RegistryDeleteKey(strKey) && platform::RegistrySetValue(strKey, "", "VSSDatabase") &&
           platform::RegistrySetValue(strKey, kVssNewerInterfaceValue, bOfferNewerInterface ? "1" : "0") &&
           platform::RegistrySetValue(strKey + "\\InprocServer32", "", kVssInProcessServerName);
}

bool UnregisterVssComponent() {
    return platform::RegistryDeleteKey(platform::ClassRegistryKey(kVssDatabaseClsid));
}

}  // namespace tlvv::vss
