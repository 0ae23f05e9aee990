// CVssPtr: a counted reference to an object-model interface. Copying adds a
// reference, destruction releases one; Out() hands a member the address to
// store a new reference into (releasing the one held before).
// Not thread-safe itself (the counts it adjusts are).
#pragma once

#include <utility>

namespace tlvv::vss {

template <class T>
class CVssPtr {
public:
    CVssPtr() = default;
    CVssPtr(std::nullptr_t) {}
    // Takes over a reference the caller already owns.
    static CVssPtr Attach(T* p) {
        CVssPtr ptr;
        ptr.m_p = p;
        return ptr;
    }
    // Adds a reference of its own.
    static CVssPtr Share(T* p) {
        if (p) {
            p->AddRef();
        }
        return Attach(p);
    }
    CVssPtr(const CVssPtr& other) : m_p(other.m_p) {
        if (m_p) {
            m_p->AddRef();
        }
    }
    CVssPtr(CVssPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U>
    CVssPtr(CVssPtr<U>&& other) noexcept : m_p(other.Detach()) {}
    CVssPtr& operator=(CVssPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~CVssPtr() { Reset(); }

    void Reset() {
        if (T* p = std::exchange(m_p, nullptr)) {
            p->Release();
        }
    }
    // Gives up the reference without releasing it.
    T* Detach() { return std::exchange(m_p, nullptr); }
    T** Out() {
        Reset();
        return &m_p;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

}  // namespace tlvv::vss
