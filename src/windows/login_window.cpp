/*
 * Runs the login window, a single instance reached through Instance(), which builds it on the
 * first call. InitWindow sizes the window from the configuration, creates the web pane, then
 * floats the configured buttons at their rectangles; every later move or resize re-places the
 * pane. Destroying the window posts the quit, and its final message deletes it, which clears the
 * global pointer.
 */
#include "windows/login_window.h"

#include "resource_ids.h"
#include "skin/control.h"
#include "windows/login_web_pane.h"

namespace kavo {

namespace {

CMicroClientLogin* g_loginWindow = nullptr;

// Pairs a control name with the configuration rectangle that places it.
struct ConfiguredButton {
    const char16_t* name;
    Rect CClientConfig::*rect;
};

// In placing order.
constexpr ConfiguredButton kConfiguredButtons[] = {
    {u"minbtn", &CClientConfig::miniRect},          {u"closebtn", &CClientConfig::closeRect},
    {u"officialbtn", &CClientConfig::officialRect}, {u"forumbtn", &CClientConfig::forumRect},
    {u"supportbtn", &CClientConfig::supportRect},   {u"rechargebtn", &CClientConfig::rechargeRect},
};

// The pane's OnCreate then drops the border, dialog-frame and clip-children bits again.
constexpr uint32_t kPaneStyle = kWsPopup | kWsBorder | kWsSysMenu | kWsDlgFrame | kWsVisible |
                                kWsClipSiblings | kWsClipChildren;

}  // namespace

CMicroClientLogin* CMicroClientLogin::Instance() {
    if (!g_loginWindow) g_loginWindow = new CMicroClientLogin();
    return g_loginWindow;
}

bool CMicroClientLogin::HasInstance() {
    return g_loginWindow != nullptr;
}

void CMicroClientLogin::DiscardUnusedInstance() {
    // Only an instance that never got its native window is deleted. The destructor clears the
    // pointer, so the next Instance() builds a new one.
    if (g_loginWindow && !g_loginWindow->GetHWND()) delete g_loginWindow;
}

CMicroClientLogin::~CMicroClientLogin() {
    if (g_loginWindow == this) g_loginWindow = nullptr;
}

void CMicroClientLogin::InitWindow() {
    const CClientConfig& config = m_pSettings->config;
    SetIcon(IDI_APP);
    ResizeClient(config.loginFrameSize.cx, config.loginFrameSize.cy);
    // The caption reaches down to the configured width: with the shipped
    // artwork that is the whole window.
    m_PaintManager.SetCaptionRect(Rect{0, 0, 0, config.loginFrameSize.cx});
    CreateWebPane();
    PlaceButtons();
    GetPlatform().SetWindowTitle(GetHWND(), config.clientName);
}

void CMicroClientLogin::CreateWebPane() {
    const Rect& r = m_pSettings->config.loginWebRect;
    m_pWebFrame = new CMircroClientWebFrame(*m_pSettings);
    // Called before Create, so the configured rectangle, relative to the login window, becomes the
    // pane's offset and size.
    m_pWebFrame->FollowOwner(r.left, r.top, r.right, r.bottom);
    m_pWebFrame->Create(GetHWND(), u"KavoWindow", kPaneStyle, 0, 0, 0, 0, 0);
    m_pWebFrame->ShowWindow(true, true);
}

void CMicroClientLogin::PlaceButtons() {
    const CClientConfig& config = m_pSettings->config;
    for (const ConfiguredButton& button : kConfiguredButtons) {
        Control* control = m_PaintManager.FindControl(button.name);
        if (!control) continue;
        const Rect& r = config.*button.rect;
        if (!control->IsFloat()) control->SetFloat(true);
        // The rectangle becomes position and size: closeRect {380,5,400,25} puts the button at
        // (380,5), 20 by 20. A control missing from the skin is skipped.
        control->SetFixedXY(Size{r.left, r.top});
        control->SetFixedWidth(r.right - r.left);
        control->SetFixedHeight(r.bottom - r.top);
    }
}

intptr_t CMicroClientLogin::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Moves and resizes that come before the pane exists are only passed on; after that, the pane
    // follows the window's screen rectangle.
    if ((message == kWmSize || message == kWmMove) && m_pWebFrame) {
        Rect r;
        GetPlatform().GetWindowRectangle(GetHWND(), r);
        m_pWebFrame->FollowOwner(r.left, r.top, r.right, r.bottom);
    }
    return SkinWindow::HandleMessage(message, wParam, lParam);
}

intptr_t CMicroClientLogin::OnDestroy(uint32_t, uintptr_t, intptr_t, bool& handled) {
    GetPlatform().PostQuit(0);
    handled = false;
    return 0;
}

intptr_t CMicroClientLogin::ResponseDefaultKeyEvent(uintptr_t) {
    return 0;
}

void CMicroClientLogin::OnFinalMessage(WindowHandle) {
    delete this;
}

void CMicroClientLogin::ConfirmClose() {
    // Asks whether to leave the game; only Yes closes the window.
    const int answer = GetPlatform().ShowMessageBox(GetHWND(), u"此操作将退出游戏，是否继续？",
                                                    u"提示", kMbYesNo | kMbIconInformation);
    if (answer == kIdYes) Close(1);
}

void CMicroClientLogin::OnClick(Notification& notification) {
    if (!notification.sender) return;
    const WString& name = notification.sender->GetName();
    if (name == u"minbtn") {
        SendMessageW(kWmSysCommand, kScMinimize, 0);
    } else if (name == u"closebtn") {
        ConfirmClose();
    } else if (const WString* address =
                   OperatorLinkAddress(m_pSettings->operatorUrls, LinkSkin::kLogin, name)) {
        // Any other name is looked up among the login skin's link buttons; a name that is none of
        // them does nothing.
        GetPlatform().OpenInDefaultBrowser(*address);
    }
}

}  // namespace kavo
