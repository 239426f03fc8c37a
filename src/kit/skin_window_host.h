#pragma once

#include "kit/skin_window.h"

namespace kavo {

// What the paint manager asks of its window, answered through the platform.
class SkinWindow::PaintHost : public IPaintHost {
public:
    explicit PaintHost(SkinWindow& window) : m_window(window) {}

    void Invalidate(const Rect& rect) override;
    void SetCapture() override;
    void ReleaseCapture() override;
    void SetCursor(CursorKind cursor) override;
    Size GetClientSize() override;
    void ResizeWindow(int cx, int cy) override;

private:
    SkinWindow& m_window;
};

}  // namespace kavo
