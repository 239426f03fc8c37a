#pragma once

#include "browser/browser_host.h"
#include "browser/page_recovery.h"
#include "platform/web_browser_event_handler.h"
#include "windows/client_settings.h"
#include "windows/client_window.h"
#include "windows/tray_icon.h"
#include "windows/window_count.h"

namespace kavo {

class ColorSkinWindow;
class Control;
class WebBrowserControl;

// The window the game is played in: the game page under a skinned toolbar,
// with the tray icon, full screen on F8 and the settings popup. Closing it by
// any means asks first and then ends the whole client.
class CMircroClientPlayFrame : public ClientSkinWindow, public CWebBrowserEventHandler {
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
    void PageProcessEnded() override { m_recovery.OnProcessEnded(); }
    void PageResponsivenessChange(bool responsive) override {
        m_recovery.OnResponsiveness(!responsive);
    }

    ColorSkinWindow* GetSettingsWindow() const { return m_pSettingsWnd; }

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

    const ClientSettings& m_settings;
    WebBrowserControl* m_pBrowser = nullptr;
    CTrayIcon m_TrayIcon;
    Control* m_pMaxBtn = nullptr;
    Control* m_pRestoreBtn = nullptr;
    ColorSkinWindow* m_pSettingsWnd = nullptr;
    IconHandle m_hSmallIcon = nullptr;
    PageRecovery m_recovery;
    WindowObjectCount m_objectCount;
};

}  // namespace kavo
