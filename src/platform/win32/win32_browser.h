#pragma once

// The WebBrowser control (CLSID_WebBrowser) as the kit's browser peer: an OLE
// object activated in place in a child window of its own, with the
// container's site, the document host and the event connection.

#include <memory>

#include "platform/browser_peer.h"
#include "platform/win32/browser_com.h"
#include "platform/win32/handles.h"

namespace kavo::win32 {

class ContainerSite;
class DocHostHandler;

class Win32BrowserPeer final : public IBrowserPeer {
public:
    // Null when the control cannot be created or activated.
    static std::unique_ptr<Win32BrowserPeer> Create(HINSTANCE instance, HWND parent,
                                                    const Rect& rect);
    ~Win32BrowserPeer() override;
    Win32BrowserPeer(const Win32BrowserPeer&) = delete;
    Win32BrowserPeer& operator=(const Win32BrowserPeer&) = delete;

    WindowHandle HostWindow() const override { return FromHwnd(m_host); }
    ComObject* BrowserObject() const override;
    // Frames and the browser are told apart by COM identity.
    bool IsTopObject(ComObject* object) const override;
    // res://<the executable>/<page>: the page is an HTML resource of the
    // executable, so it shows with no network.
    WString LocalPageAddress(const WString& page) const override;
    void Navigate(const WString& url) override;
    void Refresh() override;
    void SetRect(const Rect& logical) override;
    void SetVisible(bool visible) override;
    bool GetTitle(WString& title) override;
    void CleanDocumentBody() override;
    void AttachDocumentHost(const WebBrowserControl* control) override;
    HResult TranslateKey(const Message& message) override;
    void CapturePage(std::function<void(Bitmap)> done) override;
    void ConnectEvents(IBrowserEventSink* sink) override;
    void DisconnectEvents() override;

private:
    explicit Win32BrowserPeer(HWND host);
    bool Activate();
    ComPtr<IHTMLDocument2> Document() const;

    HWND m_host;
    ComPtr<ContainerSite> m_site;
    ComPtr<DocHostHandler> m_documentHost;
    ComPtr<IOleObject> m_object;
    ComPtr<IWebBrowser2> m_browser;
    ComPtr<IConnectionPoint> m_connection;
    DWORD m_cookie = 0;
};

}  // namespace kavo::win32
