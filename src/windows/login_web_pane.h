#pragma once

#include "browser/browser_host.h"
#include "browser/page_recovery.h"
#include "platform/web_browser_event_handler.h"
#include "windows/client_settings.h"
#include "windows/client_window.h"
#include "windows/window_count.h"

namespace kavo {

class CMircroClientPlayFrame;

// The colour-keyed popup over the login window that shows the operator's
// login page. When the page navigates to an address holding the game
// keyword, it opens the game window there instead.
class CMircroClientWebFrame : public ClientSkinWindow, public CWebBrowserEventHandler {
public:
    explicit CMircroClientWebFrame(const ClientSettings& settings) : m_settings(settings) {}

    // The first call binds the pane to a rectangle relative to the login
    // window (left and top both 0 leave it unbound); every later call places
    // it at that offset from the login window's top-left corner.
    bool FollowOwner(int left, int top, int right, int bottom);

    CMircroClientPlayFrame* GetPlayFrame() const { return m_pPlayFrame; }

    void BeforeNavigate2(ComObject* pDisp, Variant*& url, Variant*& flags,
                         Variant*& targetFrameName, Variant*& postData, Variant*& headers,
                         VariantBool*& cancel) override;
    // A login page that cannot be reached gives way to the client's own
    // page, which retries until the real one loads.
    void NavigateError(ComObject* pDisp, Variant*& url, Variant*& targetFrameName,
                       Variant*& statusCode, VariantBool*& cancel) override;
    void NavigateComplete2(ComObject* pDisp, Variant*& url, const WString& controlName) override;
    // While the pane shows, a page whose process ended loads again, and one
    // that stops answering gives way to the client's own page. Once the game
    // has started the pane stays hidden for good: its page is left alone.
    void PageProcessEnded(PageProcessEnd reason) override;
    void PageResponsivenessChange(bool responsive) override;

protected:
    WString GetLayoutFile() override { return u"loginWebWnd.xml"; }

    intptr_t OnCreate(uint32_t message, uintptr_t wParam, intptr_t lParam, bool& handled) override;
    void InitWindow() override;
    // The pane lives as long as the login window, which keeps placing it:
    // close requests aimed at the pane itself (Escape, the system close) are
    // refused.
    intptr_t OnClose(uint32_t message, uintptr_t wParam, intptr_t lParam, bool& handled) override;
    intptr_t HandleCustomMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                 bool& handled) override;
    void OnFinalMessage(WindowHandle window) override;
    // The window base's click answer closes the pane for the login skin's
    // link buttons.
    bool IsLinkButton(const WString& name) const override;

private:
    ~CMircroClientWebFrame() override;

    void OpenGameWindow(WString address);

    const ClientSettings& m_settings;
    CMircroClientPlayFrame* m_pPlayFrame = nullptr;
    WindowHandle m_hPlayWnd = nullptr;
    int m_nRelLeft = 0;
    int m_nRelTop = 0;
    int m_nHeight = 0;
    int m_nWidth = 0;
    PageRecovery m_recovery;
    WindowObjectCount m_objectCount;
};

// The address a game window opens for an intercepted navigation: from the
// first "http://" on when that stands after the start, else the whole address.
WString GameAddressFrom(const WString& address);

}  // namespace kavo
