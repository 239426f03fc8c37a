#pragma once

// IUnknown for the COM objects the platform hands to the browser: one
// reference count, deletion at zero, and QueryInterface answered from the
// object's own list of interfaces.

#include "platform/win32/win32_headers.h"

namespace kavo::win32 {

// A COM object implementing `Interfaces`. Created with a count of one (the
// creator's reference, usually taken over by ComPtr::Attach).
template <typename... Interfaces>
class ComObjectOf : public Interfaces... {
public:
    ComObjectOf() = default;
    ComObjectOf(const ComObjectOf&) = delete;
    ComObjectOf& operator=(const ComObjectOf&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = Find(riid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        return static_cast<ULONG>(::InterlockedIncrement(&m_references));
    }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = ::InterlockedDecrement(&m_references);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

protected:
    virtual ~ComObjectOf() = default;
    // The object as the interface `riid` names, or null when it has none.
    virtual void* Find(REFIID riid) = 0;

private:
    LONG m_references = 1;
};

}  // namespace kavo::win32
