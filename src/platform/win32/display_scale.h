#pragma once

// Display scale on Windows. The process is per-monitor DPI aware, so the
// system gives and takes device pixels everywhere while the kit works in
// logical pixels: each window draws at the scale of its monitor (its DPI ÷
// 96). This file keeps each top-level window's DPI (set when the window is
// made, changed by WM_DPICHANGED) and converts between the two kinds of
// coordinates, in calls and in the messages the kit's procedures get. At
// 96 DPI every conversion is the identity and every value passes unchanged.

#include "platform/platform.h"
#include "platform/win32/win32_headers.h"
#include "skin/scale.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace kavo::win32 {

// Asks for per-monitor (v2, else v1) DPI awareness, as the manifest does,
// for hosts that start the executable without reading its manifest. A
// refusal is harmless: the process then has whatever awareness it was given.
void RequestPerMonitorAwareness();

// The DPI of the primary monitor, 96 when unknown.
int SystemDpi();
Scale SystemScale();

// The scale `window` draws at: the recorded DPI of the window that owns its
// top-level window, directly or through owners in between (so an owned
// popup places itself in the same logical coordinates as its owner and
// draws at the same scale), or the system's for a window not made by the
// kit (or none).
Scale ScaleOfWindow(HWND window);
// The top-level window whose recorded DPI `window` follows; null for none.
HWND ScaleOwner(HWND window);
// Records the DPI of a top-level window: the monitor's at creation, the new
// one on WM_DPICHANGED. Forgotten when the window ends.
void RecordWindowDpi(HWND window, int dpi);
void ForgetWindowDpi(HWND window);
// The DPI the system reports for a newly made window.
int QueryWindowDpi(HWND window);

// Edges, positions and lengths of windows, rectangles and work areas: a
// logical value maps to its device value by the scale's rule and a device
// value comes back to the nearest logical one, so mapped values round-trip.
inline int EdgeToLogical(const Scale& s, int device) {
    return s.LengthToLogical(device);
}
inline Rect RectToLogical(const Scale& s, const RECT& r) {
    return {EdgeToLogical(s, r.left), EdgeToLogical(s, r.top), EdgeToLogical(s, r.right),
            EdgeToLogical(s, r.bottom)};
}
inline RECT RectToDevice(const Scale& s, const Rect& r) {
    return ToRect(s.ToDevice(r));
}

// A message as the kit's procedure sees it. Mouse positions become the
// logical pixel they fall in; sizes, positions and rectangles (also inside
// the structures WM_GETMINMAXINFO, WM_WINDOWPOS*, WM_NCCALCSIZE, WM_SIZING
// and WM_MOVING point to) become logical. A structure is handed over as a
// logical copy; whatever the kit changes in it goes back to the system's
// one in device pixels, and only that, so values the kit leaves alone keep
// their exact device value.
class KitMessageView {
public:
    KitMessageView(UINT message, WPARAM wParam, LPARAM native, const Scale& scale);
    KitMessageView(const KitMessageView&) = delete;
    KitMessageView& operator=(const KitMessageView&) = delete;

    LPARAM KitLParam() const { return m_kit; }
    LPARAM NativeLParam() const { return m_native; }
    // The kit's changes so far into the system's structure.
    void PushToNative();
    // The system's structure (changed by default processing) into the copy.
    void PullFromNative();

private:
    // Pointers to the int fields of the structure: system side, kit copy,
    // and the values last handed to the kit.
    static constexpr int kMaxFields = 16;
    int* m_nativeFields[kMaxFields] = {};
    int m_count = 0;
    Scale m_scale;
    LPARAM m_native;
    LPARAM m_kit;
    union Copy {
        MINMAXINFO minMax;
        WINDOWPOS pos;
        RECT rect;
        struct {
            NCCALCSIZE_PARAMS params;
            WINDOWPOS pos;
        } calc;
    } m_copy{};
    int* m_kitFields[kMaxFields] = {};
    int m_given[kMaxFields] = {};
    bool m_plain[kMaxFields] = {};  // copied as it is (flags)

    void AddField(int* native, int* kit, bool plain = false);
    void AddRect(RECT* native, RECT* kit);
};

// Whether the message's lParam carries a point of the client area, or of
// the screen.
bool HasClientPoint(UINT message);
bool HasScreenPoint(UINT message, LPARAM lParam);

}  // namespace kavo::win32
