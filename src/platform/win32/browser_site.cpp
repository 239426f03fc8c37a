/*
 * ContainerSite is the OLE container the WebBrowser control is embedded in, answering as client
 * site, in-place site and in-place frame, and through BrowserEventDispatch it also takes the
 * browser's events and ambient-property questions. The host window is fixed at construction and
 * the embedded object arrives later through SetObject. Detach clears both, together with the event
 * sink; after that, window queries fail, in-place activation is declined and position changes are
 * refused. Most frame, menu and border calls are accepted or declined without any action, since
 * the site offers no tool space, menus, status line or accelerators.
 */
#include "platform/win32/browser_site.h"

#include "platform/win32/browser_events.h"
#include "platform/win32/handles.h"
#include "platform/win32/win32_guard.h"

namespace kavo::win32 {

ContainerSite::ContainerSite(HWND host) : m_host(host) {}

void ContainerSite::Detach() {
    m_host = nullptr;
    m_object = nullptr;
    SetEventSink(nullptr);
}

// IOleWindow and IOleInPlaceUIWindow are answered by the IOleInPlaceSite and IOleInPlaceFrame
// bases that derive from them. DWebBrowserEvents2 is a dispinterface, so a request for it gets the
// same IDispatch that receives ambient-property calls. The reference is added by
// ComObjectOf::QueryInterface, not here.
void* ContainerSite::Find(REFIID riid) {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
        return static_cast<IOleClientSite*>(this);
    if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite))
        return static_cast<IOleInPlaceSite*>(this);
    if (IsEqualIID(riid, IID_IOleInPlaceUIWindow) || IsEqualIID(riid, IID_IOleInPlaceFrame))
        return static_cast<IOleInPlaceFrame*>(this);
    if (IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, DIID_DWebBrowserEvents2))
        return static_cast<IDispatch*>(this);
    return nullptr;
}

// IOleClientSite: the browser is neither saved nor linked.

STDMETHODIMP ContainerSite::SaveObject() {
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    // The out pointer is cleared even on failure, so a caller never reads an uninitialised
    // interface.
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::GetContainer(IOleContainer** container) {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP ContainerSite::ShowObject() {
    return S_OK;
}

STDMETHODIMP ContainerSite::OnShowWindow(BOOL) {
    return S_OK;
}

STDMETHODIMP ContainerSite::RequestNewObjectLayout() {
    return E_NOTIMPL;
}

// IOleWindow.

STDMETHODIMP ContainerSite::GetWindow(HWND* window) {
    // After Detach the caller still gets a written value (null), together with E_FAIL.
    if (!window) return E_POINTER;
    *window = m_host;
    return m_host ? S_OK : E_FAIL;
}

STDMETHODIMP ContainerSite::ContextSensitiveHelp(BOOL) {
    return E_NOTIMPL;
}

// IOleInPlaceSite: the browser fills the host window's client area.

STDMETHODIMP ContainerSite::CanInPlaceActivate() {
    // S_FALSE declines activation without an error once Detach has cleared the window.
    return m_host ? S_OK : S_FALSE;
}

STDMETHODIMP ContainerSite::OnInPlaceActivate() {
    return S_OK;
}

STDMETHODIMP ContainerSite::OnUIActivate() {
    return S_OK;
}

STDMETHODIMP ContainerSite::GetWindowContext(IOleInPlaceFrame** frame,
                                             IOleInPlaceUIWindow** document, LPRECT position,
                                             LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) {
    // Every out parameter is required; a null one fails before anything is written or referenced.
    if (!frame || !document || !position || !clip || !frameInfo) return E_POINTER;
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame handed out is this object, and the caller releases it later, so it must carry its
    // own reference.
    AddRef();
    *document = nullptr;
    // Position and clip are both the host's whole client area in client coordinates. Without a
    // host both stay the empty rectangle.
    RECT area{};
    if (m_host) ::GetClientRect(m_host, &area);
    *position = area;
    *clip = area;
    frameInfo->fMDIApp = FALSE;
    // The frame window given is the top-level window that holds the host.
    frameInfo->hwndFrame = m_host ? ::GetAncestor(m_host, GA_ROOT) : nullptr;
    // No accelerator table is given, in line with TranslateAccelerator reporting every message as
    // not handled.
    frameInfo->haccel = nullptr;
    frameInfo->cAccelEntries = 0;
    return S_OK;
}

STDMETHODIMP ContainerSite::Scroll(SIZE) {
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::OnUIDeactivate(BOOL) {
    return S_OK;
}

STDMETHODIMP ContainerSite::OnInPlaceDeactivate() {
    return S_OK;
}

STDMETHODIMP ContainerSite::DiscardUndoState() {
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::DeactivateAndUndo() {
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::OnPosRectChange(LPCRECT position) {
    // This needs the object given to SetObject; before that, or after Detach, the request is
    // refused.
    if (!position || !m_object) return E_UNEXPECTED;
    ComPtr<IOleInPlaceObject> inPlace =
        ComPtr<IOleObject>::Share(m_object).As<IOleInPlaceObject>(IID_IOleInPlaceObject);
    // The new rectangle becomes both position and clip. An object without IOleInPlaceObject is
    // left as it is, and the call still succeeds.
    if (inPlace) inPlace->SetObjectRects(position, position);
    return S_OK;
}

// IOleInPlaceUIWindow and IOleInPlaceFrame: no tool space, menus or status line.

STDMETHODIMP ContainerSite::GetBorder(LPRECT) {
    return INPLACE_E_NOTOOLSPACE;
}

STDMETHODIMP ContainerSite::RequestBorderSpace(LPCBORDERWIDTHS) {
    return INPLACE_E_NOTOOLSPACE;
}

STDMETHODIMP ContainerSite::SetBorderSpace(LPCBORDERWIDTHS widths) {
    // A null request means the object wants no border space and is accepted; any actual request is
    // refused.
    return widths ? INPLACE_E_NOTOOLSPACE : S_OK;
}

STDMETHODIMP ContainerSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) {
    return S_OK;
}

STDMETHODIMP ContainerSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) {
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::SetMenu(HMENU, HOLEMENU, HWND) {
    return S_OK;
}

STDMETHODIMP ContainerSite::RemoveMenus(HMENU) {
    return E_NOTIMPL;
}

STDMETHODIMP ContainerSite::SetStatusText(LPCOLESTR) {
    return S_OK;
}

STDMETHODIMP ContainerSite::EnableModeless(BOOL) {
    return S_OK;
}

STDMETHODIMP ContainerSite::TranslateAccelerator(LPMSG, WORD) {
    // S_FALSE leaves every keystroke for the browser to process itself.
    return S_FALSE;
}

}  // namespace kavo::win32
