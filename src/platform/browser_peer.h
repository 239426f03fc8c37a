#pragma once

// The native web browser as the browser host sees it: a peer created for a
// window, commands going in, events and document-host questions coming out.
// Meanings and numbers are those of the Windows WebBrowser control's COM
// interfaces (DWebBrowserEvents2, IDocHostUIHandler, IOleCommandTarget), so
// the Windows platform forwards them unchanged and the others imitate them.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/messages.h"
#include "skin/canvas.h"
#include "skin/wstring.h"

namespace kavo {

// COM results.
using HResult = int32_t;
constexpr HResult kSOk = 0;
constexpr HResult kSFalse = 1;
constexpr HResult kENotImpl = static_cast<HResult>(0x80004001u);
constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057u);
constexpr HResult kDispEMemberNotFound = static_cast<HResult>(0x80020003u);
constexpr HResult kOleCmdErrUnknownGroup = static_cast<HResult>(0x80040104u);
constexpr HResult kOleCmdErrNotSupported = static_cast<HResult>(0x80040100u);

// VARIANT_BOOL: true is -1.
using VariantBool = int16_t;
constexpr VariantBool kVariantTrue = -1;
constexpr VariantBool kVariantFalse = 0;

// DWebBrowserEvents2 identifiers.
constexpr int kDispidStatusTextChange = 102;
constexpr int kDispidCommandStateChange = 105;
constexpr int kDispidProgressChange = 108;
constexpr int kDispidTitleChange = 113;
constexpr int kDispidBeforeNavigate2 = 250;
constexpr int kDispidNavigateComplete2 = 252;
constexpr int kDispidDocumentComplete = 259;
constexpr int kDispidNavigateError = 271;
constexpr int kDispidNewWindow3 = 273;
constexpr int kDispidAmbientDlControl = -5512;
// Events of browsers whose pages run in a process apart (WebKit): the
// Windows control raises none of them, so their numbers lie outside its own.
// The page's process ended without being asked to; the page is gone.
// Why, in `command`: a PageProcessEnd.
constexpr int kDispidPageProcessEnded = 0x10001;
enum class PageProcessEnd : int32_t {
    kCrashed = 0,      // it crashed or was killed
    kMemoryLimit = 1,  // the engine ended it for using too much memory
};
// The page stopped answering (`enable` false) or answers again (true).
constexpr int kDispidPageResponsiveness = 0x10002;

// The answer to kDispidAmbientDlControl, DLCTL_DLIMAGES | DLCTL_VIDEOS:
// images and videos are loaded, background sounds are not.
constexpr int32_t kDownloadControlFlags = 0x30;

// DOCHOSTUIFLAG_NO3DBORDER, which the handler's own host info adds.
constexpr uint32_t kDocHostUiFlagNo3dBorder = 0x00000004;

class WebBrowserControl;

// An object that lives on the browser's side (an IDispatch of the browser or
// one of its frames, an IUnknown, an in-place object...). Portable code only
// passes these pointers on; the Windows platform casts them back.
struct ComObject;

// A VARIANT reduced to the kinds the browser's events carry.
struct Variant {
    enum class Kind { kEmpty, kBool, kInt, kString, kBytes, kObject };
    Kind kind = Kind::kEmpty;
    VariantBool boolValue = kVariantFalse;
    int32_t intValue = 0;
    WString stringValue;         // a BSTR
    std::vector<uint8_t> bytes;  // a SAFEARRAY of bytes (post data)
    ComObject* object = nullptr;

    static Variant String(WString s) {
        Variant v;
        v.kind = Kind::kString;
        v.stringValue = std::move(s);
        return v;
    }
    static Variant Int(int32_t i) {
        Variant v;
        v.kind = Kind::kInt;
        v.intValue = i;
        return v;
    }
    static Variant Bool(bool b) {
        Variant v;
        v.kind = Kind::kBool;
        v.boolValue = b ? kVariantTrue : kVariantFalse;
        return v;
    }
};

// The arguments of one DWebBrowserEvents2 event, as pointers the sink may
// read and (for Cancel) write; members an event does not carry stay null or
// zero.
struct BrowserEventArgs {
    ComObject* dispatch = nullptr;  // the browser or frame the event is about
    Variant* url = nullptr;
    Variant* flags = nullptr;
    Variant* targetFrameName = nullptr;
    Variant* postData = nullptr;
    Variant* headers = nullptr;
    Variant* statusCode = nullptr;
    VariantBool* cancel = nullptr;
    // CommandStateChange; PageResponsiveness (in `enable`).
    int32_t command = 0;
    VariantBool enable = kVariantFalse;
    // NewWindow3.
    ComObject** newDispatch = nullptr;
    uint32_t newWindowFlags = 0;
    WString contextUrl;
    WString newUrl;
    // StatusTextChange, TitleChange.
    WString text;
    // Invoke's own arguments: whether the interface identifier was the null
    // one (any other is refused), and where a property's value is answered.
    bool nullInterfaceId = true;
    Variant* result = nullptr;
};

// Receives the browser's events (IDispatch::Invoke of the event sink). The
// answer is the Invoke result: kSOk for handled events,
// kDispEMemberNotFound for the others.
class IBrowserEventSink {
public:
    virtual ~IBrowserEventSink() = default;
    virtual HResult OnBrowserEvent(int dispid, BrowserEventArgs& args) = 0;
};

// DOCHOSTUIINFO.
struct DocHostUiInfo {
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t doubleClick = 0;
};

// One native browser inside a window. Created by Platform::CreateBrowser and
// destroyed by deleting it (which disconnects everything first).
class IBrowserPeer {
public:
    virtual ~IBrowserPeer() = default;

    // The child window that contains the browser; keys whose focus window is
    // this one or below it belong to the browser.
    virtual WindowHandle HostWindow() const = 0;
    // The browser itself as an object (IWebBrowser2), for handlers that pass it on.
    virtual ComObject* BrowserObject() const = 0;
    // Whether an event's browser-or-frame object is the browser itself (the
    // top-level document), not one of its frames.
    virtual bool IsTopObject(ComObject* object) const { return object == BrowserObject(); }
    // The address under which this browser opens `page`, one of the client's
    // own pages that ship with the program (they work with no network);
    // empty where the browser has none.
    virtual WString LocalPageAddress(const WString& page) const {
        (void)page;
        return WString();
    }

    // Navigate2 with the address only.
    virtual void Navigate(const WString& url) = 0;
    // Reloads the current page.
    virtual void Refresh() = 0;
    // Places the browser in its window's client coordinates.
    virtual void SetRect(const Rect& rect) = 0;
    virtual void SetVisible(bool visible) = 0;

    // The top-level document's title; false when there is no document.
    virtual bool GetTitle(WString& title) = 0;
    // On the top-level document's body: scroll "no", overflow hidden, no border.
    virtual void CleanDocumentBody() = 0;
    // Makes the top-level document ask its document-host questions
    // (ICustomDoc::SetUIHandler) of the handler `control` has when each is
    // asked (CWebBrowserEventHandler, web_browser_event_handler.h),
    // or give the host's own answers while it has none. Null detaches.
    virtual void AttachDocumentHost(const WebBrowserControl* control) = 0;

    // What the page shows now, at the display's full resolution, as
    // premultiplied 0xAARRGGBB pixels; `done` gets it once it is taken (at
    // once where the browser draws in this process), an empty bitmap when
    // there is nothing to take.
    virtual void CapturePage(std::function<void(Bitmap)> done) { done(Bitmap()); }

    // Offers a key message to the browser's own accelerator handling
    // (IOleInPlaceActiveObject::TranslateAccelerator): kSOk when consumed.
    virtual HResult TranslateKey(const Message& message) = 0;

    // Starts or stops delivering DWebBrowserEvents2 to `sink`.
    virtual void ConnectEvents(IBrowserEventSink* sink) = 0;
    virtual void DisconnectEvents() = 0;
};

}  // namespace kavo
