/*
 * Finds DPI values and converts window messages between device pixels and the kit's logical
 * pixels. DPI functions are looked up at run time, and every DPI goes through Sane, so a value
 * outside 24 to 768 becomes 96. RecordWindowDpi gives a window a DPI; ScaleOwner then applies it
 * to any window whose root owner, root or self was recorded, and other windows use the system DPI.
 * KitMessageView gives the kit a logical copy of a message's lParam and remembers the address pair
 * of each converted field. PushToNative carries the kit's changes back to the native structure,
 * and PullFromNative refreshes the copy from it.
 */
#include "platform/win32/display_scale.h"

#include <map>

namespace kavo::win32 {

namespace {

// The DPI functions came with Windows 8.1 and 10; older systems run the
// client unscaled, so they are looked up rather than imported.
template <typename Function>
Function SystemFunction(const wchar_t* library, const char* name) {
    // A module already in the process is reused; otherwise it is loaded, for example shcore.dll. A
    // missing library or export gives a null function.
    HMODULE module = ::GetModuleHandleW(library);
    if (!module) module = ::LoadLibraryW(library);
    if (!module) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

using SetAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
using SetAwarenessFn = HRESULT(WINAPI*)(int);
using SetAwareFn = BOOL(WINAPI*)();
using DpiForWindowFn = UINT(WINAPI*)(HWND);
using DpiForSystemFn = UINT(WINAPI*)();

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and _PER_MONITOR_AWARE.
const HANDLE kPerMonitorV2 = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4));
const HANDLE kPerMonitor = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-3));
constexpr int kProcessPerMonitorDpiAware = 2;

// A function-local static builds the map on first use. Entries stay until ForgetWindowDpi, so a
// destroyed window must be forgotten before its handle value can be reused.
std::map<HWND, int>& RecordedDpi() {
    static std::map<HWND, int> dpi;
    return dpi;
}

// 0 and 1000 both become 96, while 120 stays 120.
int Sane(int dpi) {
    return dpi >= 24 && dpi <= 96 * 8 ? dpi : 96;
}

}  // namespace

void RequestPerMonitorAwareness() {
    // Once SetProcessDpiAwarenessContext exists, the function returns after trying it, whether or
    // not either kind was accepted.
    if (auto setContext =
            SystemFunction<SetAwarenessContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        // Windows 10 before 1703 knows only the first per-monitor kind.
        if (!setContext(kPerMonitorV2)) setContext(kPerMonitor);
        return;
    }
    if (auto setAwareness =
            SystemFunction<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
        // A failed call falls through to system-wide awareness through SetProcessDPIAware.
        if (SUCCEEDED(setAwareness(kProcessPerMonitorDpiAware))) return;
    }
    if (auto setAware = SystemFunction<SetAwareFn>(L"user32.dll", "SetProcessDPIAware")) setAware();
}

int SystemDpi() {
    // The function is looked up once per process; later calls reuse the pointer.
    static const DpiForSystemFn forSystem =
        SystemFunction<DpiForSystemFn>(L"user32.dll", "GetDpiForSystem");
    if (forSystem) return Sane(static_cast<int>(forSystem()));
    // Without GetDpiForSystem, the screen device context's horizontal DPI is used, and 96 when no
    // context is available.
    HDC screen = ::GetDC(nullptr);
    if (!screen) return 96;
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return Sane(dpi);
}

Scale SystemScale() {
    return Scale::FromDpi(SystemDpi());
}

int QueryWindowDpi(HWND window) {
    static const DpiForWindowFn forWindow =
        SystemFunction<DpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
    // GetDpiForWindow returns 0 for a handle it cannot use, and that also falls back to the system
    // DPI.
    if (forWindow && window) {
        const UINT dpi = forWindow(window);
        if (dpi != 0) return Sane(static_cast<int>(dpi));
    }
    return SystemDpi();
}

void RecordWindowDpi(HWND window, int dpi) {
    if (window) RecordedDpi()[window] = Sane(dpi);
}

void ForgetWindowDpi(HWND window) {
    RecordedDpi().erase(window);
}

HWND ScaleOwner(HWND window) {
    const auto& recorded = RecordedDpi();
    // With nothing recorded, the ancestor walk is skipped and every window uses the system scale.
    if (!window || recorded.empty()) return nullptr;
    // The root owner comes first, so an owned popup follows the window that owns it; then the
    // root, and last the window itself.
    for (UINT kind : {GA_ROOTOWNER, GA_ROOT}) {
        HWND top = ::GetAncestor(window, kind);
        if (!top) top = window;
        if (recorded.count(top)) return top;
    }
    return recorded.count(window) ? window : nullptr;
}

Scale ScaleOfWindow(HWND window) {
    HWND owner = ScaleOwner(window);
    // The owner is known to be in the map here, so the lookup adds no entry.
    return owner ? Scale::FromDpi(RecordedDpi()[owner]) : SystemScale();
}

// ---- Messages -------------------------------------------------------------------

bool HasClientPoint(UINT message) {
    // The wheel messages lie inside the mouse range but carry screen coordinates, so they are left
    // out here and listed in HasScreenPoint. WM_MOUSEHOVER lies outside the range yet carries
    // client coordinates.
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && message != WM_MOUSEWHEEL &&
            message != WM_MOUSEHWHEEL) ||
           message == WM_MOUSEHOVER;
}

bool HasScreenPoint(UINT message, LPARAM lParam) {
    switch (message) {
        case WM_NCHITTEST:
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
        case WM_NCMOUSEHOVER:
            return true;
        // Both the full-width -1 and a value whose low 32 bits are all ones count as the keyboard
        // form.
        case WM_CONTEXTMENU:
            // -1, -1: opened from the keyboard, no position.
            return lParam != -1 && static_cast<DWORD>(lParam) != 0xFFFFFFFFu;
        default:
            // The non-client mouse messages carry screen coordinates.
            return message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK;
    }
}

KitMessageView::KitMessageView(UINT message, WPARAM wParam, LPARAM native, const Scale& scale)
    : m_scale(scale), m_native(native), m_kit(native) {
    // At scale one no field is added, m_kit stays the native lParam, and PushToNative and
    // PullFromNative do nothing.
    if (scale.IsOne()) return;
    if (HasClientPoint(message) || HasScreenPoint(message, native)) {
        // The logical pixel the device pixel lies in.
        m_kit = LParamFromPoint(scale.ToLogical(PointFromLParam(native)));
        return;
    }
    switch (message) {
        case WM_SIZE:
            // WM_SIZE carries width and height as unsigned words.
            m_kit = MakeLParam(EdgeToLogical(scale, LowWord(static_cast<uintptr_t>(native))),
                               EdgeToLogical(scale, HighWord(static_cast<uintptr_t>(native))));
            return;
        case WM_MOVE:
            // WM_MOVE positions are signed, so a window on a monitor left of or above the primary
            // keeps its negative coordinates.
            m_kit = MakeLParam(EdgeToLogical(scale, XFromLParam(native)),
                               EdgeToLogical(scale, YFromLParam(native)));
            return;
        case WM_GETMINMAXINFO: {
            if (!native) return;
            auto* info = reinterpret_cast<MINMAXINFO*>(native);
            // The whole structure is copied, so fields that are not converted keep their native
            // values in the kit's copy.
            m_copy.minMax = *info;
            for (POINT MINMAXINFO::*p :
                 {&MINMAXINFO::ptMaxSize, &MINMAXINFO::ptMaxPosition, &MINMAXINFO::ptMinTrackSize,
                  &MINMAXINFO::ptMaxTrackSize}) {
                // POINT members are LONG, the same size as int on Windows, so they can be tracked
                // as int fields.
                AddField(reinterpret_cast<int*>(&(info->*p).x),
                         reinterpret_cast<int*>(&(m_copy.minMax.*p).x));
                AddField(reinterpret_cast<int*>(&(info->*p).y),
                         reinterpret_cast<int*>(&(m_copy.minMax.*p).y));
            }
            m_kit = reinterpret_cast<LPARAM>(&m_copy.minMax);
            return;
        }
        case WM_WINDOWPOSCHANGING:
        case WM_WINDOWPOSCHANGED: {
            if (!native) return;
            auto* pos = reinterpret_cast<WINDOWPOS*>(native);
            m_copy.pos = *pos;
            for (int WINDOWPOS::*f : {&WINDOWPOS::x, &WINDOWPOS::y, &WINDOWPOS::cx, &WINDOWPOS::cy})
                AddField(&(pos->*f), &(m_copy.pos.*f));
            // Flags are copied unscaled but still tracked, so a kit change to them reaches the
            // native WINDOWPOS.
            AddField(reinterpret_cast<int*>(&pos->flags), reinterpret_cast<int*>(&m_copy.pos.flags),
                     true);
            m_kit = reinterpret_cast<LPARAM>(&m_copy.pos);
            return;
        }
        case WM_SIZING:
        case WM_MOVING:
            if (!native) return;
            // WM_SIZING and WM_MOVING point at a single RECT in screen coordinates.
            m_copy.rect = *reinterpret_cast<RECT*>(native);
            AddRect(reinterpret_cast<RECT*>(native), &m_copy.rect);
            m_kit = reinterpret_cast<LPARAM>(&m_copy.rect);
            return;
        case WM_NCCALCSIZE:
            if (!native) return;
            // With wParam FALSE the lParam is one RECT; with TRUE it is NCCALCSIZE_PARAMS, holding
            // three rectangles and a WINDOWPOS pointer.
            if (!wParam) {
                m_copy.rect = *reinterpret_cast<RECT*>(native);
                AddRect(reinterpret_cast<RECT*>(native), &m_copy.rect);
                m_kit = reinterpret_cast<LPARAM>(&m_copy.rect);
                return;
            }
            {
                auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(native);
                m_copy.calc.params = *params;
                for (int i = 0; i < 3; ++i) AddRect(&params->rgrc[i], &m_copy.calc.params.rgrc[i]);
                if (params->lppos) {
                    m_copy.calc.pos = *params->lppos;
                    // The copy's lppos is pointed at the converted WINDOWPOS, so the kit never
                    // reaches the native one directly.
                    m_copy.calc.params.lppos = &m_copy.calc.pos;
                    for (int WINDOWPOS::*f :
                         {&WINDOWPOS::x, &WINDOWPOS::y, &WINDOWPOS::cx, &WINDOWPOS::cy})
                        AddField(&(params->lppos->*f), &(m_copy.calc.pos.*f));
                }
                m_kit = reinterpret_cast<LPARAM>(&m_copy.calc.params);
            }
            return;
        default:
            return;
    }
}

void KitMessageView::AddField(int* native, int* kit, bool plain) {
    // Fields past kMaxFields are neither converted nor tracked.
    if (m_count >= kMaxFields) return;
    m_nativeFields[m_count] = native;
    m_kitFields[m_count] = kit;
    m_plain[m_count] = plain;
    *kit = plain ? *native : EdgeToLogical(m_scale, *native);
    // m_given records what the kit was handed, so PushToNative can tell which fields the kit
    // changed.
    m_given[m_count] = *kit;
    ++m_count;
}

void KitMessageView::AddRect(RECT* native, RECT* kit) {
    AddField(reinterpret_cast<int*>(&native->left), reinterpret_cast<int*>(&kit->left));
    AddField(reinterpret_cast<int*>(&native->top), reinterpret_cast<int*>(&kit->top));
    AddField(reinterpret_cast<int*>(&native->right), reinterpret_cast<int*>(&kit->right));
    AddField(reinterpret_cast<int*>(&native->bottom), reinterpret_cast<int*>(&kit->bottom));
}

void KitMessageView::PushToNative() {
    for (int i = 0; i < m_count; ++i) {
        // Only values the kit changed are written back, so native fields it left alone keep their
        // exact device values.
        if (*m_kitFields[i] == m_given[i]) continue;
        *m_nativeFields[i] = m_plain[i] ? *m_kitFields[i] : m_scale.ToDevice(*m_kitFields[i]);
        m_given[i] = *m_kitFields[i];
    }
}

// After native code changes the structure, the kit's copy and m_given are refreshed, so a later
// push sends only changes made after this point.
void KitMessageView::PullFromNative() {
    for (int i = 0; i < m_count; ++i) {
        *m_kitFields[i] =
            m_plain[i] ? *m_nativeFields[i] : EdgeToLogical(m_scale, *m_nativeFields[i]);
        m_given[i] = *m_kitFields[i];
    }
}

}  // namespace kavo::win32
