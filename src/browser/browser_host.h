#pragma once

#include <memory>

#include "kit/message_filter.h"
#include "platform/browser_peer.h"
#include "platform/platform.h"
#include "skin/webbrowser.h"

namespace kavo {

class CWebBrowserEventHandler;

// The browser of one WebBrowser control: it creates the platform's browser at
// the control's first placement, passes the browser's events to the window's
// handler (or answers them itself), attaches the document host that asks the
// handler its document-host questions, and lets the browser translate its own
// accelerator keys.
class BrowserHost : public IEmbeddedBrowser,
                    public IBrowserEventSink,
                    public IAcceleratorTranslator {
public:
    // Creates the browser in `window` over the control's item rectangle,
    // registers its key translator with the control's paint manager, and
    // opens "about:blank" then the home page when the control navigates
    // automatically; events flow only after that. Null when the platform
    // makes no browser.
    static std::unique_ptr<BrowserHost> Create(Platform& platform, WindowHandle window,
                                               WebBrowserControl& control);
    // The host of a control, or null before its browser exists.
    static BrowserHost* Of(const WebBrowserControl& control);

    BrowserHost(Platform& platform, WebBrowserControl& control, std::unique_ptr<IBrowserPeer> peer);
    ~BrowserHost() override;
    BrowserHost(const BrowserHost&) = delete;
    BrowserHost& operator=(const BrowserHost&) = delete;

    // The top-level document's title; false when there is no document.
    bool GetTitle(WString& title);
    IBrowserPeer& Peer() { return *m_peer; }

    // IAcceleratorTranslator: a key message on its way to dispatch goes to
    // the browser's own accelerator handling when the keyboard focus is
    // inside the browser. kSOk when the browser consumed it, else kSFalse.
    HResult TranslateAcceleratorKey(const Message& message) override;

    // IEmbeddedBrowser.
    void SetRect(const Rect& rect) override;
    void SetVisible(bool visible) override;
    void Refresh() override;

    // IBrowserEventSink.
    HResult OnBrowserEvent(int dispid, BrowserEventArgs& args) override;

private:
    CWebBrowserEventHandler* Handler() const;
    void OnNavigateComplete(BrowserEventArgs& args);
    bool FocusIsInsideBrowser();

    Platform& m_platform;
    WebBrowserControl& m_control;
    PaintManager* m_manager = nullptr;  // where the key translator is registered
    WString m_controlName;
    std::unique_ptr<IBrowserPeer> m_peer;
};

// Gives every WebBrowser control its BrowserHost, in the window that holds
// the control. One serves the whole process (Kit::SetBrowserFactory).
class BrowserFactory : public IBrowserFactory {
public:
    std::unique_ptr<IEmbeddedBrowser> CreateBrowser(WebBrowserControl& control) override;
};

}  // namespace kavo
