#include "service/vss/DatabaseObjects.h"

#include "outside/vss/ComRegistration.h"
#include "platform/Com.h"

namespace tlvv {

namespace {

template <class T>
vss::CVssPtr<T> CreateAs(vss::HRESULT* pResult) {
    vss::HRESULT hrIgnored = vss::S_OK;
    vss::HRESULT& hr = pResult != nullptr ? *pResult : hrIgnored;
    void* pv = nullptr;
    hr = platform::CoCreateInstance(vss::kVssDatabaseClsid, kVssCreateContext, vss::IVssUnknown::kIid, &pv);
    if (vss::Failed(hr) || pv == nullptr) {
        hr = vss::Failed(hr) ? hr : vss::E_FAIL;
        return nullptr;
    }
    auto pUnknown = vss::CVssPtr<vss::IVssUnknown>::Attach(static_cast<vss::IVssUnknown*>(pv));
    // An object of an in-process server is running as soon as it exists, so
    // there is no separate step to run it.
    pv = nullptr;
    hr = pUnknown->QueryInterface(T::kIid, &pv);
    if (vss::Failed(hr) || pv == nullptr) {
        hr = vss::Failed(hr) ? hr : vss::E_NOINTERFACE;
        return nullptr;
    }
    return vss::CVssPtr<T>::Attach(static_cast<T*>(pv));
}

}  // namespace

vss::CVssPtr<vss::IVSSDatabase> CreateDatabaseObject(vss::HRESULT* pResult) {
    return CreateAs<vss::IVSSDatabase>(pResult);
}

vss::CVssPtr<vss::IVSSDatabaseNewer> CreateSecondDatabaseObject(vss::HRESULT* pResult) {
    return CreateAs<vss::IVSSDatabaseNewer>(pResult);
}

}  // namespace tlvv
