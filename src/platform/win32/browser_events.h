#pragma once

// IDispatch::Invoke of the browser host: the DWebBrowserEvents2 events and
// the ambient properties the browser asks its site for. Each event's
// DISPPARAMS become the kit's BrowserEventArgs for the sink, and what the
// sink writes back (Cancel) goes back into the browser's arguments.

#include "platform/browser_peer.h"
#include "platform/win32/win32_headers.h"

namespace kavo::win32 {

// DLCTL_DLIMAGES | DLCTL_VIDEOS: images and videos are loaded, background
// sounds are not.
constexpr LONG kDownloadControlFlags = 0x30;

// A refused interface identifier gives E_INVALIDARG; the download-control
// ambient property is answered in `result`; every event goes to `sink`, whose
// answer is returned (DISP_E_MEMBERNOTFOUND while there is no sink).
HRESULT InvokeBrowserHost(IBrowserEventSink* sink, DISPID id, REFIID riid, DISPPARAMS* params,
                          VARIANT* result);

// The kit's form of a VARIANT (a reference to a VARIANT is followed).
Variant ToKitVariant(const VARIANT* value);

}  // namespace kavo::win32
