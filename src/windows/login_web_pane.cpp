/*
 * Runs the login page pane, a borderless colour-keyed popup that the login window places over
 * itself to host the browser control. InitWindow loads the configured login address and routes the
 * page's events to the pane and its PageRecovery. The first navigation holding the game keyword is
 * cancelled and opens an ownerless game window; each such navigation hides both login windows and
 * maximises that window. The pane deletes itself on its final message, destroying the game window
 * if it still exists.
 */
#include "windows/login_web_pane.h"

#include "skin/webbrowser.h"
#include "windows/login_window.h"
#include "windows/play_frame.h"

namespace kavo {

namespace {

// The border, dialog frame and clip-children bits come off, and popup and clip-siblings go on,
// leaving a bare popup that the login window positions.
constexpr uint32_t kPaneStyleRemoved = kWsClipChildren | kWsBorder | kWsDlgFrame;
constexpr uint32_t kPaneStyleAdded = kWsPopup | kWsClipSiblings;
// The bits of WS_OVERLAPPEDWINDOW | WS_EX_DLGMODALFRAME, taken off the
// extended style.
constexpr uint32_t kPaneExStyleRemoved = kWsOverlappedWindow | kWsExDlgModalFrame;
// Pure green pixels of the page are see-through.
constexpr uint32_t kPaneColorKey = MakeColorRef(0, 255, 0);

constexpr uint32_t kGameWindowStyle = kWsVisible | kWsOverlappedWindow;

}  // namespace

WString GameAddressFrom(const WString& address) {
    const int at = address.Find(u"http://");
    if (at > 0) return WString(address.view().substr(static_cast<size_t>(at)));
    return address;
}

CMircroClientWebFrame::~CMircroClientWebFrame() {
    // The game window has no owner: it ends with the pane explicitly.
    if (m_pPlayFrame && GetPlatform().IsWindowAlive(m_hPlayWnd))
        GetPlatform().DestroyNativeWindow(m_hPlayWnd);
}

void CMircroClientWebFrame::OnFinalMessage(WindowHandle) {
    delete this;
}

bool CMircroClientWebFrame::FollowOwner(int left, int top, int right, int bottom) {
    int x = 0;
    int y = 0;
    // While both offsets are 0 the call binds: its arguments become the offset and size, and the
    // window, if any, is placed there. The login window's call before Create passes its configured
    // rectangle, so {10,60,410,360} gives offset (10,60) and a size of 400 by 300. A later move of
    // the login window to (200,100) puts the pane at (210,160).
    if (m_nRelLeft == 0 && m_nRelTop == 0) {
        m_nRelLeft = left;
        m_nRelTop = top;
        m_nWidth = right - left;
        m_nHeight = bottom - top;
        x = left;
        y = top;
    } else {
        x = left + m_nRelLeft;
        y = top + m_nRelTop;
    }
    if (!GetHWND()) return false;
    return GetPlatform().SetWindowPosition(GetHWND(), kHwndTop, x, y, m_nWidth, m_nHeight,
                                           kSwpShowWindow);
}

intptr_t CMircroClientWebFrame::OnCreate(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                         bool& handled) {
    SkinWindow::OnCreate(message, wParam, lParam, handled);
    Platform& platform = GetPlatform();
    const WindowHandle window = GetHWND();
    auto style = static_cast<uint32_t>(platform.GetWindowField(window, kGwlStyle));
    style = (style & ~kPaneStyleRemoved) | kPaneStyleAdded;
    platform.SetWindowField(window, kGwlStyle, static_cast<intptr_t>(style));
    auto exStyle = static_cast<uint32_t>(platform.GetWindowField(window, kGwlExStyle));
    // Only the layered bit is added; the colour key set next needs it.
    exStyle = (exStyle & ~kPaneExStyleRemoved) | kWsExLayered;
    platform.SetWindowField(window, kGwlExStyle, static_cast<intptr_t>(exStyle));
    platform.SetLayeredAttributes(window, kPaneColorKey, 0, kLwaColorKey);
    handled = true;
    return 0;
}

void CMircroClientWebFrame::InitWindow() {
    auto* browser = dynamic_cast<WebBrowserControl*>(m_PaintManager.FindControl(u"WebBrowser"));
    // Without the browser control no page loads and recovery is never attached.
    if (!browser) return;
    browser->SetHomePage(m_settings.config.loginURL);
    browser->SetWebBrowserEventHandler(this);
    if (!browser->IsVisible()) browser->SetVisible(true);
    m_recovery.Attach(GetHWND(), browser, m_settings.config.clientName);
}

bool CMircroClientWebFrame::IsLinkButton(const WString& name) const {
    return OperatorLinkAddress(m_settings.operatorUrls, LinkSkin::kLogin, name) != nullptr;
}

intptr_t CMircroClientWebFrame::OnClose(uint32_t, uintptr_t, intptr_t, bool& handled) {
    handled = true;
    return 0;
}

void CMircroClientWebFrame::BeforeNavigate2(ComObject*, Variant*& url, Variant*&, Variant*&,
                                            Variant*&, Variant*&, VariantBool*& cancel) {
    const WString address = url ? url->stringValue : WString();
    // The client's own recovery page, and every address without the game keyword, navigate
    // normally.
    if (m_recovery.IsOwnPage(address)) return;
    if (address.Find(m_settings.config.playGamekeyWord) < 0) return;
    if (cancel) *cancel = kVariantTrue;
    m_recovery.NoteCancelled(address);
    // The game window is opened only once; later intercepted navigations just hide the login
    // windows again and re-maximise it.
    if (!m_pPlayFrame) OpenGameWindow(address);
    CMicroClientLogin::Instance()->ShowWindow(false, true);
    ShowWindow(false, true);
    GetPlatform().SendWindowMessage(m_hPlayWnd, kWmSysCommand, kScMaximize, 0);
}

void CMircroClientWebFrame::NavigateError(ComObject* pDisp, Variant*& url, Variant*&,
                                          Variant*& statusCode, VariantBool*& cancel) {
    m_recovery.OnNavigateError(pDisp, url, statusCode, cancel);
}

void CMircroClientWebFrame::NavigateComplete2(ComObject* pDisp, Variant*& url, const WString&) {
    m_recovery.OnNavigateComplete(pDisp, url);
}

void CMircroClientWebFrame::PageProcessEnded(PageProcessEnd reason) {
    if (GetPlatform().IsWindowShown(GetHWND())) m_recovery.OnProcessEnded(reason);
}

void CMircroClientWebFrame::PageResponsivenessChange(bool responsive) {
    // Regaining responsiveness is always passed on; losing it is passed on only while the pane is
    // shown.
    if (responsive || GetPlatform().IsWindowShown(GetHWND())) m_recovery.OnResponsiveness(!responsive);
}

intptr_t CMircroClientWebFrame::HandleCustomMessage(uint32_t message, uintptr_t wParam, intptr_t,
                                                    bool& handled) {
    handled = m_recovery.HandleMessage(message, wParam);
    return 0;
}

void CMircroClientWebFrame::OpenGameWindow(WString address) {
    m_pPlayFrame = new CMircroClientPlayFrame(m_settings);
    // The start address is set before Create, so it is in place while the game window is built.
    m_pPlayFrame->m_sStartUrl = GameAddressFrom(address);
    m_hPlayWnd = m_pPlayFrame->Create(nullptr, u"KavoClientFrame", kGameWindowStyle, 0, 0, 0, 0, 0);
    m_pPlayFrame->CenterWindow();
}

}  // namespace kavo
