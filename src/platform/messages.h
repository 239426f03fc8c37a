#pragma once

// Window messages, styles and commands of the kit's message model. The kit
// and the client speak the Windows vocabulary with the Windows values, so the
// Windows platform passes every number through unchanged and the other
// platforms translate their own events into these.

#include <cstdint>

#include "skin/geometry.h"
#include "skin/keys.h"
#include "skin/wstring.h"

namespace kavo {

// An opaque native window. The Windows platform stores an HWND in it; the
// others hand out their own identities. Null is "no window".
struct WindowTag;
using WindowHandle = WindowTag*;

// A message as the loop retrieves it.
struct Message {
    WindowHandle window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Messages.
constexpr uint32_t kWmNull = 0x0000;
constexpr uint32_t kWmCreate = 0x0001;
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmMove = 0x0003;
constexpr uint32_t kWmSize = 0x0005;
constexpr uint32_t kWmActivate = 0x0006;
constexpr uint32_t kWmSetFocus = 0x0007;
constexpr uint32_t kWmKillFocus = 0x0008;
constexpr uint32_t kWmEnable = 0x000A;
constexpr uint32_t kWmSetText = 0x000C;
constexpr uint32_t kWmPaint = 0x000F;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmEraseBkgnd = 0x0014;
constexpr uint32_t kWmShowWindow = 0x0018;
constexpr uint32_t kWmActivateApp = 0x001C;
constexpr uint32_t kWmSetCursor = 0x0020;
constexpr uint32_t kWmMouseActivate = 0x0021;
constexpr uint32_t kWmGetMinMaxInfo = 0x0024;
constexpr uint32_t kWmWindowPosChanging = 0x0046;
constexpr uint32_t kWmWindowPosChanged = 0x0047;
constexpr uint32_t kWmContextMenu = 0x007B;
constexpr uint32_t kWmStyleChanging = 0x007C;
constexpr uint32_t kWmStyleChanged = 0x007D;
constexpr uint32_t kWmSetIcon = 0x0080;
constexpr uint32_t kWmNcCreate = 0x0081;
constexpr uint32_t kWmNcDestroy = 0x0082;
constexpr uint32_t kWmNcCalcSize = 0x0083;
constexpr uint32_t kWmNcHitTest = 0x0084;
constexpr uint32_t kWmNcPaint = 0x0085;
constexpr uint32_t kWmNcActivate = 0x0086;
constexpr uint32_t kWmNcMouseMove = 0x00A0;
constexpr uint32_t kWmNcLButtonDown = 0x00A1;
constexpr uint32_t kWmNcLButtonUp = 0x00A2;
constexpr uint32_t kWmNcLButtonDblClk = 0x00A3;
constexpr uint32_t kWmKeyFirst = 0x0100;
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmKeyUp = 0x0101;
constexpr uint32_t kWmChar = 0x0102;
constexpr uint32_t kWmSysKeyDown = 0x0104;
constexpr uint32_t kWmSysKeyUp = 0x0105;
constexpr uint32_t kWmSysChar = 0x0106;
constexpr uint32_t kWmKeyLast = 0x0108;
constexpr uint32_t kWmCommand = 0x0111;
constexpr uint32_t kWmSysCommand = 0x0112;
constexpr uint32_t kWmTimer = 0x0113;
constexpr uint32_t kWmMouseFirst = 0x0200;
constexpr uint32_t kWmMouseMove = 0x0200;
constexpr uint32_t kWmLButtonDown = 0x0201;
constexpr uint32_t kWmLButtonUp = 0x0202;
constexpr uint32_t kWmLButtonDblClk = 0x0203;
constexpr uint32_t kWmRButtonDown = 0x0204;
constexpr uint32_t kWmRButtonUp = 0x0205;
constexpr uint32_t kWmRButtonDblClk = 0x0206;
constexpr uint32_t kWmMouseWheel = 0x020A;
constexpr uint32_t kWmMouseLast = 0x020E;
constexpr uint32_t kWmSizing = 0x0214;
constexpr uint32_t kWmCaptureChanged = 0x0215;
constexpr uint32_t kWmMoving = 0x0216;
constexpr uint32_t kWmEnterSizeMove = 0x0231;
constexpr uint32_t kWmExitSizeMove = 0x0232;
constexpr uint32_t kWmMouseHover = 0x02A1;
constexpr uint32_t kWmMouseLeave = 0x02A3;
constexpr uint32_t kWmUser = 0x0400;
// A system-wide key registered with Platform::RegisterGlobalKey was pressed;
// wParam is its id.
constexpr uint32_t kWmHotKey = 0x0312;

// Window styles.
constexpr uint32_t kWsOverlapped = 0x00000000;
constexpr uint32_t kWsPopup = 0x80000000;
constexpr uint32_t kWsChild = 0x40000000;
constexpr uint32_t kWsMinimize = 0x20000000;
constexpr uint32_t kWsVisible = 0x10000000;
constexpr uint32_t kWsDisabled = 0x08000000;
constexpr uint32_t kWsClipSiblings = 0x04000000;
constexpr uint32_t kWsClipChildren = 0x02000000;
constexpr uint32_t kWsMaximize = 0x01000000;
constexpr uint32_t kWsBorder = 0x00800000;
constexpr uint32_t kWsDlgFrame = 0x00400000;
constexpr uint32_t kWsCaption = kWsBorder | kWsDlgFrame;
constexpr uint32_t kWsVScroll = 0x00200000;
constexpr uint32_t kWsHScroll = 0x00100000;
constexpr uint32_t kWsSysMenu = 0x00080000;
constexpr uint32_t kWsThickFrame = 0x00040000;
constexpr uint32_t kWsMinimizeBox = 0x00020000;
constexpr uint32_t kWsMaximizeBox = 0x00010000;
constexpr uint32_t kWsOverlappedWindow =
    kWsOverlapped | kWsCaption | kWsSysMenu | kWsThickFrame | kWsMinimizeBox | kWsMaximizeBox;

// Extended window styles.
constexpr uint32_t kWsExDlgModalFrame = 0x00000001;
constexpr uint32_t kWsExTopmost = 0x00000008;
constexpr uint32_t kWsExTransparent = 0x00000020;
constexpr uint32_t kWsExToolWindow = 0x00000080;
constexpr uint32_t kWsExWindowEdge = 0x00000100;
constexpr uint32_t kWsExClientEdge = 0x00000200;
constexpr uint32_t kWsExControlParent = 0x00010000;
constexpr uint32_t kWsExStaticEdge = 0x00020000;
constexpr uint32_t kWsExAppWindow = 0x00040000;
constexpr uint32_t kWsExLayered = 0x00080000;
constexpr uint32_t kWsExLayoutRtl = 0x00400000;

// Class styles.
constexpr uint32_t kCsVRedraw = 0x0001;
constexpr uint32_t kCsHRedraw = 0x0002;
constexpr uint32_t kCsDblClks = 0x0008;

// Position or size "let the system choose".
constexpr int kCwUseDefault = static_cast<int>(0x80000000u);

// Show commands.
constexpr int kSwHide = 0;
constexpr int kSwShowNormal = 1;
constexpr int kSwShowMinimized = 2;
constexpr int kSwShowMaximized = 3;
constexpr int kSwMaximize = 3;
constexpr int kSwShowNoActivate = 4;
constexpr int kSwShow = 5;
constexpr int kSwMinimize = 6;
constexpr int kSwShowMinNoActive = 7;
constexpr int kSwShowNa = 8;
constexpr int kSwRestore = 9;

// System commands (WM_SYSCOMMAND's wParam; the low four bits are the system's).
constexpr uintptr_t kScSize = 0xF000;
constexpr uintptr_t kScMove = 0xF010;
constexpr uintptr_t kScMinimize = 0xF020;
constexpr uintptr_t kScMaximize = 0xF030;
constexpr uintptr_t kScClose = 0xF060;
constexpr uintptr_t kScKeyMenu = 0xF100;
constexpr uintptr_t kScRestore = 0xF120;

// Hit-test answers.
constexpr intptr_t kHtError = -2;
constexpr intptr_t kHtTransparent = -1;
constexpr intptr_t kHtNowhere = 0;
constexpr intptr_t kHtClient = 1;
constexpr intptr_t kHtCaption = 2;
constexpr intptr_t kHtSysMenu = 3;
constexpr intptr_t kHtMinButton = 8;
constexpr intptr_t kHtMaxButton = 9;
constexpr intptr_t kHtLeft = 10;
constexpr intptr_t kHtRight = 11;
constexpr intptr_t kHtTop = 12;
constexpr intptr_t kHtTopLeft = 13;
constexpr intptr_t kHtTopRight = 14;
constexpr intptr_t kHtBottom = 15;
constexpr intptr_t kHtBottomLeft = 16;
constexpr intptr_t kHtBottomRight = 17;
constexpr intptr_t kHtClose = 20;

// SetWindowPos flags and insert-after values.
constexpr unsigned kSwpNoSize = 0x0001;
constexpr unsigned kSwpNoMove = 0x0002;
constexpr unsigned kSwpNoZOrder = 0x0004;
constexpr unsigned kSwpNoRedraw = 0x0008;
constexpr unsigned kSwpNoActivate = 0x0010;
constexpr unsigned kSwpFrameChanged = 0x0020;
constexpr unsigned kSwpShowWindow = 0x0040;
constexpr unsigned kSwpHideWindow = 0x0080;
constexpr unsigned kSwpNoOwnerZOrder = 0x0200;
inline const WindowHandle kHwndTop = nullptr;
inline const WindowHandle kHwndBottom = reinterpret_cast<WindowHandle>(1);
inline const WindowHandle kHwndTopmost = reinterpret_cast<WindowHandle>(-1);
inline const WindowHandle kHwndNoTopmost = reinterpret_cast<WindowHandle>(-2);

// Window fields (GetWindowLongPtr indexes).
constexpr int kGwlStyle = -16;
constexpr int kGwlExStyle = -20;
constexpr int kGwlpUserData = -21;

// WM_SIZE kinds.
constexpr uintptr_t kSizeRestored = 0;
constexpr uintptr_t kSizeMinimized = 1;
constexpr uintptr_t kSizeMaximized = 2;

// WM_ACTIVATE states.
constexpr uintptr_t kWaInactive = 0;
constexpr uintptr_t kWaActive = 1;
constexpr uintptr_t kWaClickActive = 2;

// WM_NCCALCSIZE answers.
constexpr intptr_t kWvrHRedraw = 0x0100;
constexpr intptr_t kWvrVRedraw = 0x0200;

// WM_SETICON kinds.
constexpr uintptr_t kIconSmall = 0;
constexpr uintptr_t kIconBig = 1;

// Mouse-message key states (wParam).
constexpr uintptr_t kMkLButton = 0x0001;
constexpr uintptr_t kMkRButton = 0x0002;
constexpr uintptr_t kMkShift = 0x0004;
constexpr uintptr_t kMkControl = 0x0008;

// Virtual keys: skin/keys.h holds the ones the engine uses too.
constexpr unsigned kVkLButton = 0x01;
constexpr unsigned kVkF4 = 0x73;
constexpr unsigned kVkF10 = 0x79;
// The Alt key was down (bit 29 of a key message's lParam).
constexpr intptr_t kKeyAltDownFlag = 0x20000000;

// Message boxes: buttons, icons, answers.
constexpr unsigned kMbOk = 0x00000000;
constexpr unsigned kMbOkCancel = 0x00000001;
constexpr unsigned kMbYesNoCancel = 0x00000003;
constexpr unsigned kMbYesNo = 0x00000004;
constexpr unsigned kMbIconError = 0x00000010;
constexpr unsigned kMbIconQuestion = 0x00000020;
constexpr unsigned kMbIconWarning = 0x00000030;
constexpr unsigned kMbIconInformation = 0x00000040;
constexpr unsigned kMbTypeMask = 0x0000000F;
constexpr unsigned kMbIconMask = 0x000000F0;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// Layered-window attribute flags.
constexpr unsigned kLwaColorKey = 0x00000001;
constexpr unsigned kLwaAlpha = 0x00000002;

// Popup-menu flags.
constexpr unsigned kTpmRightButton = 0x0002;
constexpr unsigned kTpmReturnCmd = 0x0100;

// Tray icon actions and fields.
constexpr unsigned kNimAdd = 0;
constexpr unsigned kNimModify = 1;
constexpr unsigned kNimDelete = 2;
constexpr unsigned kNifMessage = 0x0001;
constexpr unsigned kNifIcon = 0x0002;
constexpr unsigned kNifTip = 0x0004;
// A short notice shown by the icon (a balloon; a desktop notification where
// the icon has none): TrayIconData::infoTitle and info.
constexpr unsigned kNifInfo = 0x0010;

// System metrics.
constexpr int kSmCxScreen = 0;
constexpr int kSmCyScreen = 1;
constexpr int kSmCxIcon = 11;
constexpr int kSmCyIcon = 12;
constexpr int kSmCxSmIcon = 49;
constexpr int kSmCySmIcon = 50;

// A colour as Windows passes it: 0x00BBGGRR.
constexpr uint32_t MakeColorRef(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) |
           (static_cast<uint32_t>(b) << 16);
}

// Packing of two 16-bit values into a message parameter, as Windows does.
constexpr intptr_t MakeLParam(int low, int high) {
    return static_cast<intptr_t>(static_cast<uint32_t>((static_cast<uint32_t>(low) & 0xFFFF) |
                                                       (static_cast<uint32_t>(high) << 16)));
}
constexpr uintptr_t MakeWParam(int low, int high) {
    return static_cast<uintptr_t>(static_cast<uint32_t>((static_cast<uint32_t>(low) & 0xFFFF) |
                                                        (static_cast<uint32_t>(high) << 16)));
}
constexpr int LowWord(uintptr_t v) {
    return static_cast<int>(v & 0xFFFF);
}
constexpr int HighWord(uintptr_t v) {
    return static_cast<int>((v >> 16) & 0xFFFF);
}
// Signed coordinates of a mouse message (GET_X_LPARAM / GET_Y_LPARAM).
constexpr int XFromLParam(intptr_t lp) {
    return static_cast<int16_t>(lp & 0xFFFF);
}
constexpr int YFromLParam(intptr_t lp) {
    return static_cast<int16_t>((lp >> 16) & 0xFFFF);
}
inline Point PointFromLParam(intptr_t lp) {
    return {XFromLParam(lp), YFromLParam(lp)};
}
inline intptr_t LParamFromPoint(Point p) {
    return MakeLParam(p.x, p.y);
}

// Structured parameters, passed by pointer in lParam as Windows passes them.

// WM_NCCREATE and WM_CREATE.
struct CreateStruct {
    void* createParams = nullptr;
    uintptr_t menu = 0;
    WindowHandle parent = nullptr;  // parent of a child window, owner of any other
    int cy = 0, cx = 0, y = 0, x = 0;
    uint32_t style = 0;
    WString name;
    WString className;
    uint32_t exStyle = 0;
};

// WM_GETMINMAXINFO.
struct MinMaxInfo {
    Point reserved;
    Point maxSize;
    Point maxPosition;
    Point minTrackSize;
    Point maxTrackSize;
};

// WM_WINDOWPOSCHANGING / WM_WINDOWPOSCHANGED.
struct WindowPos {
    WindowHandle window = nullptr;
    WindowHandle insertAfter = nullptr;
    int x = 0, y = 0, cx = 0, cy = 0;
    unsigned flags = 0;
};

// WM_NCCALCSIZE with wParam true: rects[0] is the proposed window rectangle on
// entry and the client rectangle on return.
struct NcCalcSizeParams {
    Rect rects[3];
    WindowPos* pos = nullptr;
};

}  // namespace kavo
