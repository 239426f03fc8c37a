#pragma once

#include "browser/browser_host.h"
#include "browser/page_recovery.h"
#include "kit/message_filter.h"
#include "platform/web_browser_event_handler.h"
#include "windows/client_settings.h"
#include "windows/client_window.h"
#include "windows/screenshot.h"
#include "windows/tray_icon.h"
#include "windows/window_count.h"

namespace kavo {

class ColorSkinWindow;
class Control;
class WebBrowserControl;

// The window the game is played in: the game page under a skinned toolbar,
// with the tray icon, full screen on F8 and the settings popup. Closing it by
// any means asks first and then ends the whole client. The player's keys
// (the brand's: mute, screenshot, and the system-wide boss key) act here,
// whether the page or the window has the keyboard focus.
class CMircroClientPlayFrame : public ClientSkinWindow,
                               public CWebBrowserEventHandler,
                               public IAcceleratorTranslator {
public:
    explicit CMircroClientPlayFrame(const ClientSettings& settings) : m_settings(settings) {}

    // Asks whether to leave the game; on Yes closes the login window, which
    // ends the client.
    void ConfirmExit();

    void NavigateComplete2(ComObject* pDisp, Variant*& url, const WString& controlName) override;
    // A game page that cannot be reached gives way to the client's own page,
    // which retries until the real one loads.
    void NavigateError(ComObject* pDisp, Variant*& url, Variant*& targetFrameName,
                       Variant*& statusCode, VariantBool*& cancel) override;
    // A game page whose process ended loads again; one that stops answering
    // gives way to the client's own page.
    void PageProcessEnded(PageProcessEnd reason) override { m_recovery.OnProcessEnded(reason); }
    void PageResponsivenessChange(bool responsive) override {
        m_recovery.OnResponsiveness(!responsive);
    }

    ColorSkinWindow* GetSettingsWindow() const { return m_pSettingsWnd; }

    // The player's keys, seen before the page gets them: the ones the brand
    // gives an action are consumed, every other key goes on.
    HResult TranslateAcceleratorKey(const Message& message) override;
    // Sound off or on again; the choice is kept for the next run.
    void ToggleMute();
    bool IsMuted() const { return m_muted; }
    // Saves what the page shows in the player's pictures folder and says
    // where in a notice.
    void TakeScreenshot();
    // Hides every window of the client, its tray icon too, and mutes it; the
    // second time brings everything back as it was.
    void ToggleBossHide();
    bool IsBossHidden() const { return m_bossHidden; }

    // The address the window opens; written before the window is created.
    WString m_sStartUrl;

protected:
    WString GetLayoutFile() override { return u"playGameWindow.xml"; }

    void InitWindow() override;
    intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t HandleCustomMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                 bool& handled) override;
    void OnClick(Notification& notification) override;
    // Escape and Return never close the game window.
    intptr_t ResponseDefaultKeyEvent(uintptr_t key) override;
    void OnFinalMessage(WindowHandle window) override;

private:
    ~CMircroClientPlayFrame() override;

    void AddTrayIcon();
    void MakeTitleLogo();
    void OnTrayIcon(intptr_t mouseMessage);
    void OnTrayCommand(int command);
    void ShowIfHidden();
    void OpenSettings(Control* sender);
    void RegisterBossKey();
    void ApplySound();
    void SaveScreenshot(const Bitmap& picture);

    const ClientSettings& m_settings;
    WebBrowserControl* m_pBrowser = nullptr;
    CTrayIcon m_TrayIcon;
    Control* m_pMaxBtn = nullptr;
    Control* m_pRestoreBtn = nullptr;
    ColorSkinWindow* m_pSettingsWnd = nullptr;
    IconHandle m_hSmallIcon = nullptr;
    PageRecovery m_recovery;
    bool m_muted = false;
    bool m_bossHidden = false;
    bool m_bossKeyRegistered = false;
    ScreenshotNamer m_screenshotNames;
    // Null once the window has ended: a page picture taken in the
    // background may arrive after that.
    std::shared_ptr<CMircroClientPlayFrame*> m_self =
        std::make_shared<CMircroClientPlayFrame*>(this);
    WindowObjectCount m_objectCount;
};

}  // namespace kavo
