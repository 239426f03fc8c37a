#pragma once

#include "windows/client_window.h"
#include "windows/client_settings.h"
#include "windows/window_count.h"

namespace kavo {

class CMircroClientWebFrame;

// The client's first and main window: the login artwork with six buttons,
// under the login web pane. Its destruction ends the message loop.
class CMicroClientLogin : public ClientSkinWindow {
public:
    // The one login window object, made on first use. Its window is created
    // by start-up; the object deletes itself when that window ends.
    static CMicroClientLogin* Instance();
    // Deletes the object when it has no window because start-up stopped
    // before creating one, so nothing is left behind. Not for an object whose
    // creation was tried: a window being built still refers to it.
    static void DiscardUnusedInstance();
    // Whether the object currently exists.
    static bool HasInstance();

    // What the window and the windows it opens show and open; given by
    // start-up before the window is created.
    void UseSettings(const ClientSettings& settings) { m_pSettings = &settings; }

    CMircroClientWebFrame* GetWebFrame() const { return m_pWebFrame; }

protected:
    WString GetLayoutFile() override { return u"login.xml"; }

    void InitWindow() override;
    intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void OnClick(Notification& notification) override;
    intptr_t OnDestroy(uint32_t message, uintptr_t wParam, intptr_t lParam, bool& handled) override;
    // Escape and Return never close the login window.
    intptr_t ResponseDefaultKeyEvent(uintptr_t key) override;
    void OnFinalMessage(WindowHandle window) override;

private:
    CMicroClientLogin() = default;
    ~CMicroClientLogin() override;

    void CreateWebPane();
    void PlaceButtons();
    void ConfirmClose();

    const ClientSettings* m_pSettings = &EmptyClientSettings();
    CMircroClientWebFrame* m_pWebFrame = nullptr;
    WindowObjectCount m_objectCount;
};

}  // namespace kavo
