#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "kit/native_window.h"

namespace kavo {

// The small window a program too old to run shows while it fetches the
// version it must update to, before the login window: its title names the
// client and the share fetched so far, a bar shows it, and a Cancel button
// below gives up (as closing the window does).
class UpdateProgressWindow : public NativeWindow {
public:
    // Made and shown, centred on the screen; `cancel` runs on the GUI thread
    // when the player cancels.
    UpdateProgressWindow(const WString& clientName, std::function<void()> cancel);
    ~UpdateProgressWindow() override;

    // From any thread: the window shows it at its next refresh.
    void Report(uint64_t have, uint64_t size);
    // Takes the window off the screen at once (GUI thread); the object may
    // live on, still taking reports.
    void Dismiss();
    int Percent() const { return m_percent; }
    // The Cancel button, in client coordinates.
    static Rect CancelButton();

protected:
    const char16_t* GetWndClassName() const override { return u"KavoUpdateProgress"; }
    intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    void Refresh();
    void Paint();

    std::atomic<uint64_t> m_have{0};
    std::atomic<uint64_t> m_size{0};
    WString m_clientName;
    std::function<void()> m_cancel;
    int m_percent = 0;
};

}  // namespace kavo
