/*
 * Implements the document host and the download manager it hands out. Every IDocHostUIHandler
 * question and every download goes through AskHandler. AskHandler answers E_NOTIMPL while
 * detached, looks up the window's handler anew at each call, gives the method's own fallback while
 * there is no handler, and otherwise runs the handler inside the COM-method guard. COM pointers
 * reach the handler as opaque ComObject pointers. The handler creates the DownloadManager, which
 * keeps a plain back pointer to it, and detaches it before releasing it. GetHostInfo,
 * QueryService, QueryStatus and Exec are answered without asking the handler.
 */
#include "platform/win32/doc_host.h"

#include <cstring>
#include <utility>

#include "platform/web_browser_event_handler.h"
#include "platform/win32/browser_events.h"
#include "platform/win32/display_scale.h"
#include "platform/win32/handles.h"
#include "platform/win32/win32_guard.h"
#include "skin/webbrowser.h"

namespace kavo::win32 {

namespace {

// Asks the handler of `control` through `ask`, behind the guard of a COM
// method (the handler is the client's code). Detached, every question is
// "not implemented"; while the window has no handler the answer is
// `withoutHandler`.
template <typename Ask>
HRESULT AskHandler(const WebBrowserControl* control, const char* where, HRESULT withoutHandler,
                   Ask&& ask) {
    // A detached host answers E_NOTIMPL whatever `withoutHandler` says, so every caller's fallback
    // applies only while attached.
    if (!control) return E_NOTIMPL;
    // The handler is fetched at each question, so one set or cleared on the control later takes
    // effect at the next call.
    CWebBrowserEventHandler* handler = control->GetWebBrowserEventHandler();
    if (!handler) return withoutHandler;
    // The handler is client code, so the call runs inside the COM-method boundary and `where`
    // names the method for the guard.
    return Guarded(BoundaryKind::kComMethod, where, [&] { return ask(*handler); });
}

// Only the pointer's type changes: the object is neither copied nor queried, and its reference
// count is not touched.
ComObject* Opaque(IUnknown* object) {
    return reinterpret_cast<ComObject*>(object);
}

template <typename Interface>
ComObject** OpaqueSlot(Interface** slot) {
    return reinterpret_cast<ComObject**>(slot);
}

}  // namespace

// The download manager the document finds through QueryService; it passes
// every download to the window's handler.
class DownloadManager final : public ComObjectOf<IDownloadManager> {
public:
    // The back pointer is not reference counted; the owner's destructor clears it through Detach.
    explicit DownloadManager(DocHostHandler* owner) : m_owner(owner) {}
    // After this, `m_owner` is null, so AskHandler gets a null control and every later Download
    // answers E_NOTIMPL.
    void Detach() { m_owner = nullptr; }

    STDMETHODIMP Download(IMoniker* moniker, IBindCtx* bindContext, DWORD bindVerb, LONG bindFlags,
                          BINDINFO* bindInfo, LPCOLESTR headers, LPCOLESTR redirect,
                          UINT codePage) override {
        // Attached but without a handler, the answer is S_OK.
        return AskHandler(m_owner ? m_owner->Control() : nullptr, "IDownloadManager::Download",
                          S_OK, [&](CWebBrowserEventHandler& handler) {
                              return handler.Download(
                                  Opaque(moniker), Opaque(bindContext), bindVerb, bindFlags,
                                  reinterpret_cast<ComObject*>(bindInfo), FromWide(headers),
                                  FromWide(redirect), codePage);
                          });
    }

private:
    // The destructor is private, so the object can only end through Release.
    ~DownloadManager() override = default;
    // Only IUnknown and IDownloadManager are answered; any other interface id gets null.
    void* Find(REFIID riid) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kIidDownloadManager))
            return static_cast<IDownloadManager*>(this);
        return nullptr;
    }

    DocHostHandler* m_owner;
};

namespace {
// A copy of `text` the caller frees with CoTaskMemFree.
LPOLESTR TaskCopy(const WString& text) {
    // The extra unit holds the terminator, so for "abc" with 2-byte wchar_t, 4 × 2 = 8 bytes are
    // allocated and copied.
    const size_t bytes = (static_cast<size_t>(text.GetLength()) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPOLESTR>(::CoTaskMemAlloc(bytes));
    // If the allocation fails, null is returned and callers store that null in their out
    // parameter.
    if (copy) std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

Message ToKitMessage(const MSG& msg) {
    return Message{FromHwnd(msg.hwnd), msg.message, msg.wParam, msg.lParam};
}

// Reads a property of an object by name; the value is not used further.
void ReadProperty(IDispatch* object, const wchar_t* name) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    // An unknown name ends the read quietly.
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id))) return;
    DISPPARAMS none{};
    ScopedVariant value;
    object->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none, value.Get(),
                   nullptr, nullptr);
}

// The error's details on the page's current event object. The host looks
// them up and, by design, shows nothing of them.
void ReadScriptErrorDetails(const VARIANT* in) {
    // Only a non-null IUnknown variant is looked at; anything else reads nothing.
    if (!in || V_VT(in) != VT_UNKNOWN || !V_UNKNOWN(in)) return;
    ComPtr<IHTMLDocument2> document =
        ComPtr<IUnknown>::Share(V_UNKNOWN(in)).As<IHTMLDocument2>(IID_IHTMLDocument2);
    // Each step of the chain from document to window, event and IDispatch stops the lookup at its
    // first failure or null result.
    if (!document) return;
    ComPtr<IHTMLWindow2> window;
    if (FAILED(document->get_parentWindow(window.Put())) || !window) return;
    ComPtr<IHTMLEventObj> event;
    if (FAILED(window->get_event(event.Put())) || !event) return;
    ComPtr<IDispatch> properties = event.As<IDispatch>(IID_IDispatch);
    if (!properties) return;
    // The five error properties are read one after another; one that is missing does not stop the
    // rest.
    for (const wchar_t* name :
         {L"errorLine", L"errorCharacter", L"errorCode", L"errorMessage", L"errorUrl"})
        ReadProperty(properties.Get(), name);
}

}  // namespace

// One download manager per handler, created with the reference `new` gives it; the destructor
// gives that reference back.
DocHostHandler::DocHostHandler() : m_downloads(new DownloadManager(this)) {}

DocHostHandler::~DocHostHandler() {
    // Detaching comes before Release, so a manager the document still holds no longer reaches this
    // handler once it is gone.
    m_downloads->Detach();
    m_downloads->Release();
}

// Any interface id not listed here gets null.
void* DocHostHandler::Find(REFIID riid) {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDocHostUIHandler))
        return static_cast<IDocHostUIHandler*>(this);
    if (IsEqualIID(riid, IID_IDispatch)) return static_cast<IDispatch*>(this);
    if (IsEqualIID(riid, IID_IServiceProvider)) return static_cast<IServiceProvider*>(this);
    if (IsEqualIID(riid, IID_IOleCommandTarget)) return static_cast<IOleCommandTarget*>(this);
    return nullptr;
}

template <typename Question>
HRESULT DocHostHandler::Ask(HRESULT withoutHandler, Question&& question) const {
    return AskHandler(m_control, "IDocHostUIHandler", withoutHandler,
                      std::forward<Question>(question));
}

// The questions the window's handler answers. Without a handler the host
// shows no context menu and leaves the rest to the browser.

STDMETHODIMP DocHostHandler::ShowContextMenu(DWORD id, POINT* point, IUnknown* target,
                                             IDispatch* object) {
    // The POINT pointer is reinterpreted as the kit's Point, with no copy and no scaling.
    return Ask(S_OK, [&](CWebBrowserEventHandler& handler) {
        return handler.ShowContextMenu(id, reinterpret_cast<const Point*>(point), Opaque(target),
                                       Opaque(object));
    });
}

// The host's own answer, whatever the handler says: no 3D border, no scroll
// bars, the default double click.
STDMETHODIMP DocHostHandler::GetHostInfo(DOCHOSTUIINFO* info) {
    // Detached, this answers E_NOTIMPL like the other questions, but an attached host answers here
    // without asking any handler.
    if (!m_control) return E_NOTIMPL;
    if (!info) return E_INVALIDARG;
    // The size field is the structure's size on this system.
    info->cbSize = sizeof(DOCHOSTUIINFO);
    // OR-ing keeps the flags already set in the structure.
    info->dwFlags |= DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO;
    // The DPI-aware flag is added only for a known window whose scale is not one; at 96 DPI the
    // flags stay as the browser set them.
    if (m_scaledWindow && !ScaleOfWindow(m_scaledWindow).IsOne())
        info->dwFlags |= DOCHOSTUIFLAG_DPI_AWARE;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

STDMETHODIMP DocHostHandler::ShowUI(DWORD id, IOleInPlaceActiveObject* activeObject,
                                    IOleCommandTarget* commandTarget, IOleInPlaceFrame* frame,
                                    IOleInPlaceUIWindow* document) {
    return Ask(S_OK, [&](CWebBrowserEventHandler& handler) {
        return handler.ShowUI(id, Opaque(activeObject), Opaque(commandTarget), Opaque(frame),
                              Opaque(document));
    });
}

STDMETHODIMP DocHostHandler::HideUI() {
    return Ask(S_OK, [](CWebBrowserEventHandler& handler) { return handler.HideUI(); });
}

STDMETHODIMP DocHostHandler::UpdateUI() {
    return Ask(S_OK, [](CWebBrowserEventHandler& handler) { return handler.UpdateUI(); });
}

STDMETHODIMP DocHostHandler::EnableModeless(BOOL enable) {
    return Ask(S_OK, [&](CWebBrowserEventHandler& handler) {
        return handler.EnableModeless(enable != FALSE);
    });
}

STDMETHODIMP DocHostHandler::OnDocWindowActivate(BOOL activate) {
    return Ask(S_OK, [&](CWebBrowserEventHandler& handler) {
        return handler.OnDocWindowActivate(activate != FALSE);
    });
}

STDMETHODIMP DocHostHandler::OnFrameWindowActivate(BOOL activate) {
    // Unlike the UI questions above, this one and ResizeBorder fall back to E_NOTIMPL when there
    // is no handler.
    return Ask(E_NOTIMPL, [&](CWebBrowserEventHandler& handler) {
        return handler.OnFrameWindowActivate(activate != FALSE);
    });
}

STDMETHODIMP DocHostHandler::ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window,
                                          BOOL frameWindow) {
    return Ask(E_NOTIMPL, [&](CWebBrowserEventHandler& handler) {
        return handler.ResizeBorder(reinterpret_cast<const Rect*>(border), Opaque(window),
                                    frameWindow != FALSE);
    });
}

STDMETHODIMP DocHostHandler::TranslateAccelerator(LPMSG message, const GUID* group, DWORD id) {
    // S_FALSE tells the browser the key was not handled, so it processes the key itself.
    return Ask(S_FALSE, [&](CWebBrowserEventHandler& handler) -> HRESULT {
        if (!message) return handler.TranslateAccelerator(nullptr, group, id);
        // The kit message lives on the stack only for this call, and its lParam is copied
        // unchanged in device coordinates.
        const Message kit = ToKitMessage(*message);
        return handler.TranslateAccelerator(&kit, group, id);
    });
}

STDMETHODIMP DocHostHandler::GetOptionKeyPath(LPOLESTR* key, DWORD reserved) {
    return Ask(E_NOTIMPL, [&](CWebBrowserEventHandler& handler) {
        WString answer;
        // A null slot is passed on as null, so the handler can tell that no answer is wanted.
        const HRESULT result = handler.GetOptionKeyPath(key ? &answer : nullptr, reserved);
        // An empty answer leaves `*key` as the caller gave it; a non-empty one is copied into task
        // memory the browser frees.
        if (key && !answer.IsEmpty()) *key = TaskCopy(answer);
        return result;
    });
}

STDMETHODIMP DocHostHandler::GetDropTarget(IDropTarget* dropTarget, IDropTarget** out) {
    return Ask(S_FALSE, [&](CWebBrowserEventHandler& handler) {
        return handler.GetDropTarget(Opaque(dropTarget), OpaqueSlot(out));
    });
}

STDMETHODIMP DocHostHandler::GetExternal(IDispatch** out) {
    return Ask(S_FALSE, [&](CWebBrowserEventHandler& handler) {
        return handler.GetExternal(OpaqueSlot(out));
    });
}

STDMETHODIMP DocHostHandler::TranslateUrl(DWORD flags, LPWSTR url, LPWSTR* translated) {
    // No translation unless the handler gives one.
    if (translated && m_control) *translated = nullptr;
    return Ask(E_NOTIMPL, [&](CWebBrowserEventHandler& handler) {
        WString answer;
        bool hasTranslation = false;
        const HRESULT result = handler.TranslateUrl(flags, FromWide(url), &answer, &hasTranslation);
        // Without a translation the slot keeps the null set above, whatever HRESULT the handler
        // returns.
        if (translated && hasTranslation) *translated = TaskCopy(answer);
        return result;
    });
}

STDMETHODIMP DocHostHandler::FilterDataObject(IDataObject* data, IDataObject** out) {
    // Without a handler the data object is not replaced.
    if (out && m_control && !m_control->GetWebBrowserEventHandler()) *out = nullptr;
    return Ask(E_NOTIMPL, [&](CWebBrowserEventHandler& handler) {
        return handler.FilterDataObject(Opaque(data), OpaqueSlot(out));
    });
}

STDMETHODIMP DocHostHandler::QueryService(REFGUID service, REFIID riid, void** out) {
    // A null out pointer is refused before anything is written.
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the download manager service is offered; `*out` stays null for any other.
    if (!IsEqualGUID(service, kIidDownloadManager)) return E_NOINTERFACE;
    // The interface id is checked by the manager's Find, so an id it does not answer leaves `*out`
    // null.
    return m_downloads->QueryInterface(riid, out);
}

STDMETHODIMP DocHostHandler::QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) {
    // No command is reported as supported, though Exec still handles the script error.
    return OLECMDERR_E_NOTSUPPORTED;
}

STDMETHODIMP DocHostHandler::Exec(const GUID* group, DWORD id, DWORD, VARIANT* in, VARIANT* out) {
    // Only the script-error command of the doc host command group is handled; other groups and ids
    // get distinct error codes.
    if (!group || !IsEqualGUID(*group, kCgidDocHostCommandHandler)) return OLECMDERR_E_UNKNOWNGROUP;
    if (id != OLECMDID_SHOWSCRIPTERROR) return OLECMDERR_E_NOTSUPPORTED;
    // The details are read inside the guard, and their values are discarded.
    Guarded(BoundaryKind::kComMethod, "IOleCommandTarget::Exec",
            [&] { ReadScriptErrorDetails(in); });
    // The host's own answer: scripts keep running and no dialog is shown.
    if (out) {
        ::VariantClear(out);
        V_VT(out) = VT_BOOL;
        V_BOOL(out) = VARIANT_TRUE;
    }
    return S_OK;
}

}  // namespace kavo::win32
