// Implementation helpers shared by every object of the model: the reference
// count, interface lookup and the guard that turns a member's exceptions into
// its result code and the thread's error information.
//
// Objects are made only through MakeVssObject, which hands back the first
// reference; the count owns the object and frees it when it drops to zero.
#pragma once

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "outside/vss/VssErrorInfo.h"
#include "outside/vss/VssErrors.h"
#include "outside/vss/VssInterfaces.h"

namespace tlvv::vss {

// Base of every concrete object; TInterfaces are the interfaces it offers.
template <class... TInterfaces>
class CVssObject : public TInterfaces... {
public:
    CVssObject() = default;
    CVssObject(const CVssObject&) = delete;
    CVssObject& operator=(const CVssObject&) = delete;
    virtual ~CVssObject() = default;

    uint32_t AddRef() override { return m_nRefs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        const uint32_t nLeft = m_nRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (nLeft == 0) {
            std::unique_ptr<CVssObject> owner(this);  // the last reference owned the object
        }
        return nLeft;
    }
    HRESULT QueryInterface(VssIid iid, void** ppvObject) override {
        if (ppvObject == nullptr) {
            return E_POINTER;
        }
        *ppvObject = FindInterface(iid);
        if (*ppvObject == nullptr) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

protected:
    // The object as the interface iid names (without a new reference), or
    // null. IVssUnknown is answered by the caller of this through the first
    // interface.
    virtual void* FindInterface(VssIid iid) = 0;

private:
    std::atomic<uint32_t> m_nRefs{1};
};

template <class T, class... TArgs>
CVssPtr<T> MakeVssObject(TArgs&&... args) {
    auto pObject = std::make_unique<T>(std::forward<TArgs>(args)...);
    return CVssPtr<T>::Attach(pObject.release());  // the count now owns it
}

// Hands a new reference to an out-parameter.
template <class TOut, class T>
void HandOut(CVssPtr<T> ptr, TOut** ppOut) {
    *ppOut = ptr.Detach();
}

// Runs a member's body: clears the thread's error information, and turns an
// exception into the result code with its description. The body may return
// nothing (S_OK) or a result code of its own.
template <class F>
HRESULT VssInvoke(F&& body) noexcept {
    try {
        ClearVssErrorInfo();
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            return S_OK;
        } else {
            return body();
        }
    } catch (const CVssError& error) {
        SetVssErrorInfo(error.Code(), error.what());
        return error.Code();
    } catch (const std::bad_alloc&) {
        SetVssErrorInfo(E_OUTOFMEMORY, "Out of memory");
        return E_OUTOFMEMORY;
    } catch (const std::exception& error) {
        SetVssErrorInfo(E_FAIL, std::string("Unexpected failure: ") + error.what());
        return E_FAIL;
    } catch (...) {
        SetVssErrorInfo(E_FAIL, "Unexpected failure");
        return E_FAIL;
    }
}

// Throws E_POINTER when an out-parameter is missing.
template <class T>
void RequireOut(T* p) {
    if (p == nullptr) {
        throw CVssError::WithText(E_POINTER, "A result pointer is missing");
    }
}

// A property getter's whole body: copies a value to its out-parameter.
template <class T>
HRESULT CopyOut(T* pOut, const T& value) {
    return VssInvoke([&] {
        RequireOut(pOut);
        *pOut = value;
    });
}

}  // namespace tlvv::vss
