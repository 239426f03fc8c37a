#pragma once

// IDispatch::Invoke of the browser host: the DWebBrowserEvents2 events and
// the ambient properties the browser asks its site for. Each event's
// DISPPARAMS become the kit's BrowserEventArgs for the sink, and what the
// sink writes back (Cancel) goes back into the browser's arguments.

#include "platform/browser_peer.h"
#include "platform/win32/win32_headers.h"

namespace kavo::win32 {

// Every call goes to `sink` (the browser host), whose answer is returned and
// whose property value goes into `result`; a call whose argument count does
// not fit its event is refused with DISP_E_BADPARAMCOUNT. While no sink is
// connected, a non-null interface identifier gives E_INVALIDARG, the
// download-control ambient property is answered with kDownloadControlFlags
// and everything else with DISP_E_MEMBERNOTFOUND.
HRESULT InvokeBrowserHost(IBrowserEventSink* sink, DISPID id, REFIID riid, DISPPARAMS* params,
                          VARIANT* result);

// The IDispatch through which the browser delivers its events and asks its
// ambient properties, shared by the container site and the document host: no
// type information, no names, and Invoke goes to InvokeBrowserHost with the
// sink set here. The deriving COM object supplies IUnknown.
class BrowserEventDispatch : public IDispatch {
public:
    // Where Invoke sends events (the browser host's sink; null: none).
    void SetEventSink(IBrowserEventSink* sink) { m_sink = sink; }

    // IDispatch.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                               DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

protected:
    ~BrowserEventDispatch() = default;

private:
    IBrowserEventSink* m_sink = nullptr;
};

// The kit's form of a VARIANT (a reference to a VARIANT is followed).
Variant ToKitVariant(const VARIANT* value);
// The system's form of a kit value (empty, objects and bytes give VT_EMPTY).
void ToNativeVariant(const Variant& value, VARIANT* out);

}  // namespace kavo::win32
