#pragma once

#include <memory>

#include "skin/activex.h"

namespace kavo {

class WebBrowserControl;
class CWebBrowserEventHandler;

// The embedded browser a platform hosts inside a WebBrowser control. The
// control owns it and keeps it over its item rectangle.
class IEmbeddedBrowser {
public:
    virtual ~IEmbeddedBrowser() = default;
    // Item rectangle in the window's client coordinates.
    virtual void SetRect(const Rect& rect) = 0;
    virtual void SetVisible(bool visible) { (void)visible; }
    // Reloads the current page.
    virtual void Refresh() {}
};

// Set on a window's PaintManager by the platform: creates the browser of a
// WebBrowser control at its first placement. May return null (no browser).
// The control is fully built then: class id, home page and autonavi are set.
class IBrowserFactory {
public:
    virtual ~IBrowserFactory() = default;
    virtual std::unique_ptr<IEmbeddedBrowser> CreateBrowser(WebBrowserControl& control) = 0;
};

// Hosts the system web browser. Without `clsid` it already has the class
// of the system browser control.
class WebBrowserControl : public ActiveXControl {
public:
    static constexpr std::u16string_view kDefaultClassId =
        u"{8856F961-340A-11D0-A96B-00C04FD705A2}";

    explicit WebBrowserControl(std::u16string_view className = u"WebBrowser");
    ~WebBrowserControl() override;

    const AttributeTable<Control>& GetAttributes() const override;
    static const AttributeTable<Control>& Attributes();

    const WString& GetHomePage() const { return m_homePage; }
    void SetHomePage(const WString& url) { m_homePage = url; }
    bool IsAutoNavigate() const { return m_autoNavigate; }
    void SetAutoNavigate(bool on) { m_autoNavigate = on; }
    // The embedded browser, or null before the first placement or when the
    // platform made none.
    IEmbeddedBrowser* GetBrowser() const { return m_browser.get(); }

    // The window's handler of this browser's events, not owned. Null and the
    // pointer already stored are ignored, so once set a handler stays.
    void SetWebBrowserEventHandler(CWebBrowserEventHandler* handler) {
        if (handler && handler != m_handler) m_handler = handler;
    }
    CWebBrowserEventHandler* GetWebBrowserEventHandler() const { return m_handler; }
    // Reloads the current page; nothing while the browser does not exist.
    void Refresh() {
        if (m_browser) m_browser->Refresh();
    }

protected:
    bool CanCreateHosted() const override;
    bool CreateHosted() override;
    void MoveHosted(const Rect& rect) override;
    void ShowHosted(bool visible) override;

private:
    std::unique_ptr<IEmbeddedBrowser> m_browser;
    WString m_homePage;
    bool m_autoNavigate = false;
    CWebBrowserEventHandler* m_handler = nullptr;
};

}  // namespace kavo
