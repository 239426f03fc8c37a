#pragma once

// The document host the browser's documents ask their questions: attached
// to a document with ICustomDoc::SetUIHandler, it passes IDocHostUIHandler
// and the download manager to the kit's IDocumentHost and answers script
// errors itself (IOleCommandTarget). It answers QueryInterface for
// IDocHostUIHandler, IDispatch, IServiceProvider and IOleCommandTarget only.

#include "platform/browser_peer.h"
#include "platform/win32/browser_com.h"
#include "platform/win32/browser_events.h"

namespace kavo::win32 {

class DownloadManager;

class DocHostHandler final : public IDocHostUIHandler,
                             public BrowserEventDispatch,
                             public IServiceProvider,
                             public IOleCommandTarget {
public:
    DocHostHandler();

    // Where the questions go (null: nowhere, every answer is "not implemented").
    void SetHost(IDocumentHost* host) { m_host = host; }
    IDocumentHost* Host() const { return m_host; }
    // The window the document is shown in: at a display scale other than 1
    // the document is told its host is DPI-aware, so pages are laid out at
    // the scale and drawn sharp.
    void SetScaledWindow(HWND window) { m_scaledWindow = window; }

    // IUnknown.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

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
    ~DocHostHandler();

    LONG m_references = 1;
    IDocumentHost* m_host = nullptr;
    HWND m_scaledWindow = nullptr;
    DownloadManager* m_downloads;
};

}  // namespace kavo::win32
