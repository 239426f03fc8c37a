#pragma once

// The browser's container: the client site, in-place site and in-place frame
// the WebBrowser control is activated in, and the IDispatch through which it
// asks ambient properties and delivers DWebBrowserEvents2.

#include "platform/browser_peer.h"
#include "platform/win32/browser_com.h"
#include "platform/win32/browser_events.h"
#include "platform/win32/com_object.h"

namespace kavo::win32 {

class ContainerSite final : public ComObjectOf<IOleClientSite, IOleInPlaceSite, IOleInPlaceFrame,
                                               BrowserEventDispatch> {
public:
    // `host` is the child window the browser is activated in.
    explicit ContainerSite(HWND host);

    // The embedded object, for position changes (not counted: the peer owns it).
    void SetObject(IOleObject* object) { m_object = object; }
    // Cuts every link to the peer; later calls find nothing to act on.
    void Detach();

    // IOleClientSite.
    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP GetContainer(IOleContainer** container) override;
    STDMETHODIMP ShowObject() override;
    STDMETHODIMP OnShowWindow(BOOL show) override;
    STDMETHODIMP RequestNewObjectLayout() override;

    // IOleWindow (of the in-place site and of the frame).
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;

    // IOleInPlaceSite.
    STDMETHODIMP CanInPlaceActivate() override;
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                  LPRECT position, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO frameInfo) override;
    STDMETHODIMP Scroll(SIZE extent) override;
    STDMETHODIMP OnUIDeactivate(BOOL undoable) override;
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override;
    STDMETHODIMP DeactivateAndUndo() override;
    STDMETHODIMP OnPosRectChange(LPCRECT position) override;

    // IOleInPlaceUIWindow.
    STDMETHODIMP GetBorder(LPRECT border) override;
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS widths) override;
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS widths) override;
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) override;

    // IOleInPlaceFrame.
    STDMETHODIMP InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths) override;
    STDMETHODIMP SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObject) override;
    STDMETHODIMP RemoveMenus(HMENU shared) override;
    STDMETHODIMP SetStatusText(LPCOLESTR text) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;
    STDMETHODIMP TranslateAccelerator(LPMSG message, WORD id) override;

private:
    ~ContainerSite() override = default;
    void* Find(REFIID riid) override;

    HWND m_host;
    IOleObject* m_object = nullptr;
};

}  // namespace kavo::win32
