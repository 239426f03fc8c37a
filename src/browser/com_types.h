#pragma once

#include <cstdint>

#include "skin/geometry.h"
#include "skin/wstring.h"

// Portable stand-ins for the component-model types that the browser reports
// its events and document-host questions with. Values keep their published
// meaning so that a Windows peer maps them one to one; the names differ from
// the system headers' macros so that both can meet in one translation unit.
namespace kavo {

using HResult = int32_t;
using DispId = int32_t;

constexpr HResult kS_OK = 0;
constexpr HResult kS_FALSE = 1;
constexpr HResult kE_NOTIMPL = static_cast<HResult>(0x80004001u);
constexpr HResult kE_INVALIDARG = static_cast<HResult>(0x80070057u);
constexpr HResult kDISP_E_MEMBERNOTFOUND = static_cast<HResult>(0x80020003u);
constexpr HResult kOLECMDERR_E_NOTSUPPORTED = static_cast<HResult>(0x80040100u);
constexpr HResult kOLECMDERR_E_UNKNOWNGROUP = static_cast<HResult>(0x80040104u);

// VARIANT_BOOL: true is -1.
using VariantBool = int16_t;
constexpr VariantBool kVariantTrue = -1;
constexpr VariantBool kVariantFalse = 0;

// Opaque interfaces that the handler receives and passes on untouched.
struct IDispatch;
struct IUnknown;
struct IOleInPlaceActiveObject;
struct IOleCommandTarget;
struct IOleInPlaceFrame;
struct IOleInPlaceUIWindow;
struct IDropTarget;
struct IDataObject;
struct IMoniker;
struct IBindCtx;
struct BindInfo;

enum class VarType : uint16_t {
    Empty = 0,
    I4 = 3,
    Bstr = 8,
    Dispatch = 9,
    Bool = 11,
    Variant = 12,
    ByRef = 0x4000,
};

// A tagged value as an event carries it. Only the member named by `vt` means
// anything; a by-reference value points at the caller's own storage.
struct Variant {
    VarType vt = VarType::Empty;
    int32_t lVal = 0;
    VariantBool boolVal = kVariantFalse;
    WString bstrVal;
    IDispatch* pdispVal = nullptr;
    Variant* pvarVal = nullptr;        // VT_VARIANT | VT_BYREF
    VariantBool* pboolVal = nullptr;   // VT_BOOL | VT_BYREF
    IDispatch** ppdispVal = nullptr;   // VT_DISPATCH | VT_BYREF

    static Variant String(WString s) {
        Variant v;
        v.vt = VarType::Bstr;
        v.bstrVal = std::move(s);
        return v;
    }
    static Variant Int(int32_t i) {
        Variant v;
        v.vt = VarType::I4;
        v.lVal = i;
        return v;
    }
    static Variant Bool(bool b) {
        Variant v;
        v.vt = VarType::Bool;
        v.boolVal = b ? kVariantTrue : kVariantFalse;
        return v;
    }
};

// A 128-bit interface or command-group identifier.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    bool IsNull() const {
        if (data1 || data2 || data3) return false;
        for (uint8_t b : data4)
            if (b) return false;
        return true;
    }
    friend bool operator==(const Guid& a, const Guid& b) {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.data4[i] != b.data4[i]) return false;
        return true;
    }
};

// CGID_DocHostCommandHandler {F38BC242-B950-11D1-8918-00C04FC2C836}.
constexpr Guid kCGID_DocHostCommandHandler = {
    0xF38BC242, 0xB950, 0x11D1, {0x89, 0x18, 0x00, 0xC0, 0x4F, 0xC2, 0xC8, 0x36}};
constexpr uint32_t kOLECMDID_SHOWSCRIPTERROR = 40;

// DOCHOSTUIINFO.
struct DocHostUiInfo {
    uint32_t cbSize = 0;
    uint32_t dwFlags = 0;
    uint32_t dwDoubleClick = 0;
    const char16_t* pchHostCss = nullptr;
    const char16_t* pchHostNS = nullptr;
};
constexpr uint32_t kDOCHOSTUIFLAG_NO3DBORDER = 0x00000004;
constexpr uint32_t kDOCHOSTUIFLAG_SCROLL_NO = 0x00000008;
constexpr uint32_t kDOCHOSTUIDBLCLK_DEFAULT = 0;
// The size the host reports for the structure: the system's 32-bit layout.
constexpr uint32_t kDocHostUiInfoSize = 20;

// DWebBrowserEvents2 and ambient property identifiers the host acts on.
namespace dispid {
constexpr DispId kStatusTextChange = 102;
constexpr DispId kCommandStateChange = 105;
constexpr DispId kProgressChange = 108;
constexpr DispId kBeforeNavigate2 = 250;
constexpr DispId kNavigateComplete2 = 252;
constexpr DispId kDocumentComplete = 259;
constexpr DispId kNavigateError = 271;
constexpr DispId kNewWindow3 = 273;
constexpr DispId kAmbientDlControl = -5512;
}  // namespace dispid

// DLCTL_DLIMAGES | DLCTL_VIDEOS: images and videos load, background sounds not.
constexpr int32_t kDownloadControlFlags = 0x30;

}  // namespace kavo
