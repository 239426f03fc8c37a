#pragma once

// The document host the browser's documents ask their questions: attached
// to a document with ICustomDoc::SetUIHandler, it asks the window's handler
// (CWebBrowserEventHandler) the IDocHostUIHandler questions and downloads,
// gives the host's own answers where the window has no handler, and answers
// the host info and script errors (IOleCommandTarget) itself. It answers
// QueryInterface for IDocHostUIHandler, IDispatch, IServiceProvider and
// IOleCommandTarget only.

#include "platform/browser_peer.h"
#include "platform/win32/browser_com.h"
#include "platform/win32/browser_events.h"
#include "platform/win32/com_object.h"

namespace kavo::win32 {

class DownloadManager;

class DocHostHandler final : public ComObjectOf<IDocHostUIHandler, BrowserEventDispatch,
                                                IServiceProvider, IOleCommandTarget> {
public:
    DocHostHandler();

    // Whose handler answers (null: detached, every question is "not
    // implemented"). The handler is looked up at each question.
    void SetControl(const WebBrowserControl* control) { m_control = control; }
    const WebBrowserControl* Control() const { return m_control; }
    // The window the document is shown in: at a display scale other than 1
    // the document is told its host is DPI-aware, so pages are laid out at
    // the scale and drawn sharp.
    void SetScaledWindow(HWND window) { m_scaledWindow = window; }

    // IDocHostUIHandler.
    STDMETHODIMP ShowContextMenu(DWORD id, POINT* point, IUnknown* target,
                                 IDispatch* object) override;
    STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override;
    STDMETHODIMP ShowUI(DWORD id, IOleInPlaceActiveObject* activeObject,
                        IOleCommandTarget* commandTarget, IOleInPlaceFrame* frame,
                        IOleInPlaceUIWindow* document) override;
    STDMETHODIMP HideUI() override;
    STDMETHODIMP UpdateUI() override;
    STDMETHODIMP EnableModeless(BOOL enable) override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window,
                              BOOL frameWindow) override;
    STDMETHODIMP TranslateAccelerator(LPMSG message, const GUID* group, DWORD id) override;
    STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD reserved) override;
    STDMETHODIMP GetDropTarget(IDropTarget* dropTarget, IDropTarget** out) override;
    STDMETHODIMP GetExternal(IDispatch** out) override;
    STDMETHODIMP TranslateUrl(DWORD flags, LPWSTR url, LPWSTR* translated) override;
    STDMETHODIMP FilterDataObject(IDataObject* data, IDataObject** out) override;

    // IServiceProvider: the download manager.
    STDMETHODIMP QueryService(REFGUID service, REFIID riid, void** out) override;

    // IOleCommandTarget: script errors.
    STDMETHODIMP QueryStatus(const GUID* group, ULONG count, OLECMD* commands,
                             OLECMDTEXT* text) override;
    STDMETHODIMP Exec(const GUID* group, DWORD id, DWORD options, VARIANT* in,
                      VARIANT* out) override;

private:
    ~DocHostHandler() override;
    void* Find(REFIID riid) override;
    // Asks the window's handler through `question`; `withoutHandler` is the
    // answer while the window has none.
    template <typename Question>
    HRESULT Ask(HRESULT withoutHandler, Question&& question) const;

    const WebBrowserControl* m_control = nullptr;
    HWND m_scaledWindow = nullptr;
    DownloadManager* m_downloads;
};

}  // namespace kavo::win32
