#pragma once

// The Windows headers the platform uses, and the few conversions between the
// kit's types and the system's. Windows defines macros for the wide and
// narrow forms of its functions; the ones that collide with method names of
// the portable interfaces are removed here, and the platform calls the wide
// functions by their full names.

#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <string_view>

#include "platform/messages.h"
#include "skin/geometry.h"
#include "skin/wstring.h"

#undef FindResource
#undef DrawText
#undef GetObject

namespace kavo::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

inline const wchar_t* Wide(const WString& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}
inline const wchar_t* Wide(const char16_t* s) {
    return reinterpret_cast<const wchar_t*>(s);
}
inline WString FromWide(const wchar_t* s) {
    return s ? WString(reinterpret_cast<const char16_t*>(s)) : WString();
}
inline WString FromWide(const wchar_t* s, size_t length) {
    return WString(reinterpret_cast<const char16_t*>(s), length);
}

inline HWND ToHwnd(WindowHandle window) {
    return reinterpret_cast<HWND>(window);
}
inline WindowHandle FromHwnd(HWND window) {
    return reinterpret_cast<WindowHandle>(window);
}

inline RECT ToRect(const Rect& r) {
    return RECT{r.left, r.top, r.right, r.bottom};
}
inline Rect FromRect(const RECT& r) {
    return Rect{r.left, r.top, r.right, r.bottom};
}

// The kit's structured message parameters have the system's layouts, so
// pointers to them pass through unchanged.
static_assert(sizeof(Point) == sizeof(POINT));
static_assert(sizeof(Rect) == sizeof(RECT));
static_assert(sizeof(MinMaxInfo) == sizeof(MINMAXINFO));
static_assert(offsetof(MinMaxInfo, maxTrackSize) == offsetof(MINMAXINFO, ptMaxTrackSize));
static_assert(sizeof(WindowPos) == sizeof(WINDOWPOS));
static_assert(offsetof(WindowPos, flags) == offsetof(WINDOWPOS, flags));
static_assert(sizeof(NcCalcSizeParams) == sizeof(NCCALCSIZE_PARAMS));
static_assert(offsetof(NcCalcSizeParams, pos) == offsetof(NCCALCSIZE_PARAMS, lppos));

}  // namespace kavo::win32
