/*
 * Runs the game window. InitWindow connects the layout's browser control to this object as its
 * event handler and to a PageRecovery, sizes the window, loads the small icon that both the tray
 * icon and the title logo are drawn from, and registers the player's keys. Key presses reach
 * TranslateAcceleratorKey through the kit's accelerator list ahead of the page, while the boss key
 * arrives in HandleMessage as a system-wide hot key message. Mute and boss-hide are two separate
 * flags that ApplySound combines, so neither one undoes the other. The close button, WM_CLOSE and
 * the tray's exit command all go through ConfirmExit, and the object deletes itself in
 * OnFinalMessage after undoing what InitWindow registered.
 */
#include "windows/play_frame.h"

#include <ctime>

#include "kit/kit.h"
#include "resource_ids.h"
#include "skin/control.h"
#include "skin/image.h"
#include "skin/webbrowser.h"
#include "windows/login_window.h"
#include "windows/settings_actions.h"
#include "windows/settings_popup.h"

namespace kavo {

namespace {

// InitWindow applies this client size once through ResizeClient.
constexpr int kRestoredWidth = 1286;
constexpr int kRestoredHeight = 768;
constexpr const char16_t* kLogoImageName = u"Logo.png";
// The id of the global hot key registration: the same number must match in RegisterBossKey, in the
// hot key test in HandleMessage and in the unregister in OnFinalMessage.
constexpr int kBossKeyId = 1;
// The player value that keeps the mute choice between runs, stored as "1" or "0"; anything other
// than "1", or a missing value, reads as not muted.
constexpr const char16_t* kMutedValue = u"muted";
// Set in a key message's lParam when the key was already down (auto-repeat).
constexpr intptr_t kKeyRepeatFlag = intptr_t{1} << 30;

}  // namespace

// Nulls the shared slot first, so a page capture that completes after this point finds no object
// and does nothing; then removes the tray icon and frees the small icon that it used.
CMircroClientPlayFrame::~CMircroClientPlayFrame() {
    *m_self = nullptr;
    m_TrayIcon.Remove();
    if (m_hSmallIcon) GetPlatform().DestroyIcon(m_hSmallIcon);
}

// Undoes InitWindow's registrations while the window handle is still valid: the accelerator entry,
// so no further keys are routed to a deleted object, and the hot key only if RegisterBossKey
// succeeded.
void CMircroClientPlayFrame::OnFinalMessage(WindowHandle window) {
    Kit::RemoveTranslateAccelerator(m_PaintManager, this);
    if (m_bossKeyRegistered) GetPlatform().UnregisterGlobalKey(window, kBossKeyId);
    delete this;
}

void CMircroClientPlayFrame::InitWindow() {
    Platform& platform = GetPlatform();
    const WindowHandle window = GetHWND();
    // Sizing goes through the skin's size box, not a system frame.
    const auto style = static_cast<uint32_t>(platform.GetWindowField(window, kGwlStyle));
    platform.SetWindowField(window, kGwlStyle, static_cast<intptr_t>(style & ~kWsThickFrame));

    // The browser control may be absent from the layout; without it the start page, recovery,
    // title updates and page screenshots are all skipped.
    m_pBrowser = dynamic_cast<WebBrowserControl*>(m_PaintManager.FindControl(u"WebBrowser"));
    if (m_pBrowser) {
        m_pBrowser->SetHomePage(m_sStartUrl);
        if (!m_pBrowser->IsVisible()) m_pBrowser->SetVisible(true);
        m_pBrowser->SetWebBrowserEventHandler(this);
        // Recovery is attached only when there is a browser; its own messages come back through
        // HandleCustomMessage and its navigation events through NavigateError and
        // NavigateComplete2.
        m_recovery.Attach(window, m_pBrowser, m_settings.config.clientName);
    }
    m_pMaxBtn = m_PaintManager.FindControl(u"maxbtn");
    m_pRestoreBtn = m_PaintManager.FindControl(u"restorebtn");
    ResizeClient(kRestoredWidth, kRestoredHeight);
    // Loaded before AddTrayIcon and MakeTitleLogo, which both draw from this icon; a null handle
    // leaves the title logo as the layout has it.
    m_hSmallIcon = platform.LoadIconResource(IDI_APP, platform.GetMetric(kSmCxSmIcon),
                                             platform.GetMetric(kSmCySmIcon));
    AddTrayIcon();
    MakeTitleLogo();
    // Ahead of the page's own key handling, which registers when the page
    // is made.
    Kit::AddTranslateAccelerator(m_PaintManager, this);
    // The saved choice is applied only when it is muted, so an unmuted start leaves the system's
    // sound state as it is.
    WString muted;
    m_muted = platform.LoadPlayerValue(kMutedValue, muted) && muted == u"1";
    if (m_muted) ApplySound();
    RegisterBossKey();
}

// An unset chord registers nothing. On failure m_bossKeyRegistered stays false, so OnFinalMessage
// does not unregister a key held by another program.
void CMircroClientPlayFrame::RegisterBossKey() {
    const KeyChord& key = m_settings.player.bossKey;
    if (!key.IsSet()) return;
    Platform& platform = GetPlatform();
    m_bossKeyRegistered = platform.RegisterGlobalKey(GetHWND(), kBossKeyId, key.modifiers, key.key);
    if (!m_bossKeyRegistered)
        platform.WriteDiagnostic("kavo: the boss key " + KeyChordText(key) +
                                 " is held by another program: the client runs without it");
}

// Returns kSOk to consume a key and kSFalse to pass it on. WM_SYSKEYDOWN is included because
// chords held with Alt arrive as system keys. A chord is compared whole, modifiers and key
// together: with mute on F7, Ctrl+F7 passes on. When mute and screenshot share one chord, a single
// press does both.
HResult CMircroClientPlayFrame::TranslateAcceleratorKey(const Message& message) {
    if (message.message != kWmKeyDown && message.message != kWmSysKeyDown) return kSFalse;
    const KeyChord pressed{KeyModifiers(message.lParam), static_cast<unsigned>(message.wParam)};
    const PlayerOptions& keys = m_settings.player;
    const bool mute = keys.muteKey.IsSet() && pressed == keys.muteKey;
    const bool shot = keys.screenshotKey.IsSet() && pressed == keys.screenshotKey;
    if (!mute && !shot) return kSFalse;
    // A held key repeats; it acts once.
    if (message.lParam & kKeyRepeatFlag) return kSOk;
    if (mute) ToggleMute();
    if (shot) TakeScreenshot();
    return kSOk;
}

// Sound is off while either flag is set. If m_muted is true, hiding and showing through the boss
// key leaves the client muted; unmuting while hidden stays silent until the windows come back.
void CMircroClientPlayFrame::ApplySound() {
    GetPlatform().SetSoundMuted(m_muted || m_bossHidden);
}

// The new state is saved before it is applied, so the next run starts the way the player left it.
void CMircroClientPlayFrame::ToggleMute() {
    m_muted = !m_muted;
    GetPlatform().SavePlayerValue(kMutedValue, m_muted ? u"1" : u"0");
    ApplySound();
}

// Showing again re-adds the tray icon with the same icon and name that InitWindow used, then
// brings the windows back.
void CMircroClientPlayFrame::ToggleBossHide() {
    Platform& platform = GetPlatform();
    m_bossHidden = !m_bossHidden;
    if (m_bossHidden) {
        platform.HideClientWindows(true);
        m_TrayIcon.Remove();
    } else {
        AddTrayIcon();
        platform.HideClientWindows(false);
    }
    ApplySound();
}

// Without a browser host, an empty bitmap still goes through SaveScreenshot, which turns it into a
// notice that the page shows nothing yet. Otherwise the capture completes later: the callback
// holds only a weak reference to m_self and saves only if the slot still exists and has not been
// nulled by the destructor.
void CMircroClientPlayFrame::TakeScreenshot() {
    BrowserHost* host = m_pBrowser ? BrowserHost::Of(*m_pBrowser) : nullptr;
    if (!host) {
        SaveScreenshot(Bitmap());
        return;
    }
    std::weak_ptr<CMircroClientPlayFrame*> self = m_self;
    host->Peer().CapturePage([self](Bitmap picture) {
        if (auto alive = self.lock(); alive && *alive) (*alive)->SaveScreenshot(picture);
    });
}

// If localtime fails, the time fields stay zero. An empty client name falls back to Kavo for the
// folder, while the notice title uses the name as configured. m_screenshotNames lives as long as
// the window, so shots taken within one second are numbered. The outcome goes to diagnostics and
// to a tray notice, whether or not the file was saved.
void CMircroClientPlayFrame::SaveScreenshot(const Bitmap& picture) {
    const std::time_t now = std::time(nullptr);
    std::tm when{};
    if (const std::tm* local = std::localtime(&now)) when = *local;
    const WString& name = m_settings.config.clientName;
    Platform& platform = GetPlatform();
    const ScreenshotResult result = kavo::SaveScreenshot(
        platform, picture, name.IsEmpty() ? WString(u"Kavo") : name, when, m_screenshotNames);
    const WString notice = ScreenshotNotice(result);
    platform.WriteDiagnostic("kavo: " + notice.ToUtf8());
    m_TrayIcon.ShowNotice(GetHWND(), name, notice);
}

void CMircroClientPlayFrame::AddTrayIcon() {
    m_TrayIcon.Add(GetHWND(), m_hSmallIcon, m_settings.config.clientName);
}

// Places the small icon's pixels on black and registers the result under kLogoImageName; any
// failed step returns early and leaves the layout's logo unchanged.
void CMircroClientPlayFrame::MakeTitleLogo() {
    IconPixels pixels;
    if (!m_hSmallIcon || !GetPlatform().GetIconPixels(m_hSmallIcon, pixels)) return;
    ImageData image = ImageOnBlack(pixels.argb.data(), pixels.width, pixels.height);
    if (image.pixels.empty()) return;
    if (!m_PaintManager.AddImage(kLogoImageName, std::move(image), false)) return;
    if (Control* logo = m_PaintManager.FindControl(u"logo")) logo->SetBkImage(kLogoImageName);
}

// Only Yes acts: it closes the login window, whose destruction ends the message loop and so the
// client. Any other answer leaves the game running.
void CMircroClientPlayFrame::ConfirmExit() {
    const int answer = GetPlatform().ShowMessageBox(GetHWND(), u"正在游戏是否退出？", u"提示",
                                                    kMbYesNo | kMbIconInformation);
    if (answer == kIdYes) CMicroClientLogin::Instance()->Close(1);
}

void CMircroClientPlayFrame::ShowIfHidden() {
    if (!GetPlatform().IsWindowShown(GetHWND())) GetPlatform().ShowNativeWindow(GetHWND(), kSwShow);
}

// The tray icon's mouse message arrives in lParam. A left click or double click brings back a
// window hidden by the hide button. A right click opens the tray menu at the cursor, and its
// choices return as WM_COMMAND to OnTrayCommand.
void CMircroClientPlayFrame::OnTrayIcon(intptr_t mouseMessage) {
    switch (static_cast<uint32_t>(mouseMessage)) {
        case kWmLButtonDown:
        case kWmLButtonDblClk:
            ShowIfHidden();
            break;
        case kWmRButtonDown: {
            Platform& platform = GetPlatform();
            platform.TrackMenu(IDR_TRAY_MENU, 0, GetHWND(), platform.GetCursorPosition(),
                               kTpmRightButton);
            break;
        }
        default:
            break;
    }
}

void CMircroClientPlayFrame::OnTrayCommand(int command) {
    if (command == IDM_SHOW_GAME) {
        ShowIfHidden();
    } else if (command == IDM_EXIT_GAME) {
        ConfirmExit();
    }
}

// Tray and hot key messages are answered here and never reach the skin. A command is acted on and
// still passed to the skin, and so is F8 after full screen is toggled. WM_CLOSE is consumed, so
// the skin's default close never runs.
intptr_t CMircroClientPlayFrame::HandleMessage(uint32_t message, uintptr_t wParam,
                                               intptr_t lParam) {
    if (message == WM_TRAYICON) {
        OnTrayIcon(lParam);
        return 1;
    }
    // Only the hot key registered under kBossKeyId toggles; any other hot key message falls
    // through to the skin.
    if (message == kWmHotKey && static_cast<int>(wParam) == kBossKeyId) {
        ToggleBossHide();
        return 0;
    }
    if (message == kWmCommand) {
        OnTrayCommand(LowWord(wParam));
    } else if (message == kWmClose) {
        // Alt+F4, the system menu and the taskbar's close all end here.
        ConfirmExit();
        return 1;
    } else if (message == kWmKeyDown && static_cast<int>(wParam) == kVkF8) {
        ToggleFullScreen(GetPlatform(), GetHWND());
    }
    return SkinWindow::HandleMessage(message, wParam, lParam);
}

intptr_t CMircroClientPlayFrame::ResponseDefaultKeyEvent(uintptr_t) {
    return 0;
}

// One popup at a time: while m_pSettingsWnd is set, a click shows the existing popup again, which
// the popup hides itself when it loses focus. A new popup is placed through SettingsAnchor,
// creates and shows itself in its constructor, and deletes itself when its window ends.
void CMircroClientPlayFrame::OpenSettings(Control* sender) {
    if (m_pSettingsWnd) {
        m_pSettingsWnd->ShowWindow(true, true);
        return;
    }
    Rect windowRect;
    GetPlatform().GetWindowRectangle(GetHWND(), windowRect);
    m_pSettingsWnd = new ColorSkinWindow(GetHWND(), SettingsAnchor(windowRect, sender->GetPos()));
    // An Escape in the popup ends it on its own; the next click then makes a
    // new one instead of using the ended object.
    m_pSettingsWnd->ClearOnEnd(&m_pSettingsWnd);
}

// Dispatches by control name. The restore and maximise buttons swap which of the pair is visible
// before changing the window state. Names not matched here are looked up among the operator's game
// links and opened in the default browser; anything else does nothing.
void CMircroClientPlayFrame::OnClick(Notification& notification) {
    Control* sender = notification.sender;
    if (!sender) return;
    const WString& name = sender->GetName();
    Platform& platform = GetPlatform();
    if (name == u"restorebtn") {
        sender->SetVisible(false);
        if (m_pMaxBtn) m_pMaxBtn->SetVisible(true);
        platform.ShowNativeWindow(GetHWND(), kSwRestore);
    } else if (name == u"maxbtn") {
        sender->SetVisible(false);
        if (m_pRestoreBtn) m_pRestoreBtn->SetVisible(true);
        platform.ShowNativeWindow(GetHWND(), kSwShowMaximized);
    } else if (name == u"hidebtn") {
        // Hidden with no icon to come back from, the game would be lost:
        // on a desktop without a notification area it is minimised instead.
        platform.ShowNativeWindow(GetHWND(), m_TrayIcon.IsReachable() ? kSwHide : kSwMinimize);
    } else if (name == u"minbtn") {
        platform.ShowNativeWindow(GetHWND(), kSwMinimize);
    } else if (name == u"closebtn") {
        ConfirmExit();
    } else if (name == u"refreshbtn" || name == u"reenterbtn") {
        // On the client's own page a reload tries the game's address again.
        if (m_pBrowser && !m_recovery.RetryNow()) m_pBrowser->Refresh();
    } else if (name == u"setbtn") {
        OpenSettings(sender);
    } else if (name == u"mutebtn") {
        ToggleMute();
    } else if (name == u"shotbtn") {
        TakeScreenshot();
    } else if (const WString* address =
                   OperatorLinkAddress(m_settings.operatorUrls, LinkSkin::kGame, name)) {
        platform.OpenInDefaultBrowser(*address);
    }
}

// A message is marked handled only when PageRecovery takes it; anything else is left for the base
// window.
intptr_t CMircroClientPlayFrame::HandleCustomMessage(uint32_t message, uintptr_t wParam, intptr_t,
                                                    bool& handled) {
    handled = m_recovery.HandleMessage(message, wParam);
    return 0;
}

void CMircroClientPlayFrame::NavigateError(ComObject* pDisp, Variant*& url, Variant*&,
                                           Variant*& statusCode, VariantBool*& cancel) {
    m_recovery.OnNavigateError(pDisp, url, statusCode, cancel);
}

// Recovery sees each completed navigation before the title is read. The label and the native
// window title change only for a non-empty page title, so a page without one keeps the previous
// title.
void CMircroClientPlayFrame::NavigateComplete2(ComObject* pDisp, Variant*& url, const WString&) {
    m_recovery.OnNavigateComplete(pDisp, url);
    if (!m_pBrowser) return;
    BrowserHost* host = BrowserHost::Of(*m_pBrowser);
    WString title;
    if (!host || !host->GetTitle(title) || title.IsEmpty()) return;
    auto* label = m_PaintManager.FindControl(u"titelLabel");
    if (!label) return;
    label->SetText(title);
    GetPlatform().SetWindowTitle(GetHWND(), title);
}

}  // namespace kavo
