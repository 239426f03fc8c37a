#include "platform/win32/doc_host.h"

#include <cstring>

#include "platform/win32/browser_events.h"
#include "platform/win32/display_scale.h"
#include "platform/win32/handles.h"
#include "platform/win32/win32_guard.h"

namespace kavo::win32 {

// The download manager the document finds through QueryService; it passes
// every download to the document host.
class DownloadManager final : public IDownloadManager {
public:
    explicit DownloadManager(DocHostHandler* owner) : m_owner(owner) {}
    void Detach() { m_owner = nullptr; }

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, kIidDownloadManager))
            return E_NOINTERFACE;
        *out = static_cast<IDownloadManager*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        return static_cast<ULONG>(::InterlockedIncrement(&m_references));
    }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = ::InterlockedDecrement(&m_references);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    STDMETHODIMP Download(IMoniker* moniker, IBindCtx* bindContext, DWORD bindVerb, LONG bindFlags,
                          BINDINFO* bindInfo, LPCOLESTR headers, LPCOLESTR redirect,
                          UINT codePage) override {
        IDocumentHost* host = m_owner ? m_owner->Host() : nullptr;
        if (!host) return E_NOTIMPL;
        return Guarded(BoundaryKind::kComMethod, "IDownloadManager::Download", [&] {
            return host->Download(reinterpret_cast<ComObject*>(moniker),
                                  reinterpret_cast<ComObject*>(bindContext), bindVerb, bindFlags,
                                  reinterpret_cast<ComObject*>(bindInfo), FromWide(headers),
                                  FromWide(redirect), codePage);
        });
    }

private:
    ~DownloadManager() = default;
    LONG m_references = 1;
    DocHostHandler* m_owner;
};

namespace {

// A copy of `text` the caller frees with CoTaskMemFree.
LPOLESTR TaskCopy(const WString& text) {
    const size_t bytes = (static_cast<size_t>(text.GetLength()) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPOLESTR>(::CoTaskMemAlloc(bytes));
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
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id))) return;
    DISPPARAMS none{};
    ScopedVariant value;
    object->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none, value.Get(),
                   nullptr, nullptr);
}

// The error's details on the page's current event object. The host looks
// them up and, by design, shows nothing of them.
void ReadScriptErrorDetails(const VARIANT* in) {
    if (!in || V_VT(in) != VT_UNKNOWN || !V_UNKNOWN(in)) return;
    ComPtr<IHTMLDocument2> document =
        ComPtr<IUnknown>::Share(V_UNKNOWN(in)).As<IHTMLDocument2>(IID_IHTMLDocument2);
    if (!document) return;
    ComPtr<IHTMLWindow2> window;
    if (FAILED(document->get_parentWindow(window.Put())) || !window) return;
    ComPtr<IHTMLEventObj> event;
    if (FAILED(window->get_event(event.Put())) || !event) return;
    ComPtr<IDispatch> properties = event.As<IDispatch>(IID_IDispatch);
    if (!properties) return;
    for (const wchar_t* name :
         {L"errorLine", L"errorCharacter", L"errorCode", L"errorMessage", L"errorUrl"})
        ReadProperty(properties.Get(), name);
}

}  // namespace

DocHostHandler::DocHostHandler() : m_downloads(new DownloadManager(this)) {}

DocHostHandler::~DocHostHandler() {
    m_downloads->Detach();
    m_downloads->Release();
}

STDMETHODIMP DocHostHandler::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDocHostUIHandler))
        *out = static_cast<IDocHostUIHandler*>(this);
    else if (IsEqualIID(riid, IID_IDispatch))
        *out = static_cast<IDispatch*>(this);
    else if (IsEqualIID(riid, IID_IServiceProvider))
        *out = static_cast<IServiceProvider*>(this);
    else if (IsEqualIID(riid, IID_IOleCommandTarget))
        *out = static_cast<IOleCommandTarget*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) DocHostHandler::AddRef() {
    return static_cast<ULONG>(::InterlockedIncrement(&m_references));
}

STDMETHODIMP_(ULONG) DocHostHandler::Release() {
    const LONG left = ::InterlockedDecrement(&m_references);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// Every question is answered by the client's code, behind the guard of a COM
// method.
namespace {
template <typename Ask>
HRESULT AskHost(Ask&& ask) {
    return Guarded(BoundaryKind::kComMethod, "IDocHostUIHandler", std::forward<Ask>(ask));
}
}  // namespace

STDMETHODIMP DocHostHandler::ShowContextMenu(DWORD id, POINT* point, IUnknown* target,
                                             IDispatch* object) {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&] {
        return m_host->ShowContextMenu(id, reinterpret_cast<const Point*>(point),
                                       reinterpret_cast<ComObject*>(target),
                                       reinterpret_cast<ComObject*>(object));
    });
}

STDMETHODIMP DocHostHandler::GetHostInfo(DOCHOSTUIINFO* info) {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&]() -> HRESULT {
        if (!info) return m_host->GetHostInfo(nullptr);
        DocHostUiInfo answer{info->cbSize, info->dwFlags, info->dwDoubleClick};
        const HRESULT result = m_host->GetHostInfo(&answer);
        // The size field is the structure's size on this system, which is
        // not the host's to choose.
        info->cbSize = sizeof(DOCHOSTUIINFO);
        info->dwFlags = answer.flags;
        if (m_scaledWindow && !ScaleOfWindow(m_scaledWindow).IsOne())
            info->dwFlags |= DOCHOSTUIFLAG_DPI_AWARE;
        info->dwDoubleClick = answer.doubleClick;
        return result;
    });
}

STDMETHODIMP DocHostHandler::ShowUI(DWORD id, IOleInPlaceActiveObject* activeObject,
                                    IOleCommandTarget* commandTarget, IOleInPlaceFrame* frame,
                                    IOleInPlaceUIWindow* document) {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&] {
        return m_host->ShowUI(id, reinterpret_cast<ComObject*>(activeObject),
                              reinterpret_cast<ComObject*>(commandTarget),
                              reinterpret_cast<ComObject*>(frame),
                              reinterpret_cast<ComObject*>(document));
    });
}

STDMETHODIMP DocHostHandler::HideUI() {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&] { return m_host->HideUI(); });
}

STDMETHODIMP DocHostHandler::UpdateUI() {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&] { return m_host->UpdateUI(); });
}

STDMETHODIMP DocHostHandler::EnableModeless(BOOL enable) {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&] { return m_host->EnableModeless(enable != FALSE); });
}

STDMETHODIMP DocHostHandler::OnDocWindowActivate(BOOL activate) {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&] { return m_host->OnDocWindowActivate(activate != FALSE); });
}

STDMETHODIMP DocHostHandler::OnFrameWindowActivate(BOOL activate) {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&] { return m_host->OnFrameWindowActivate(activate != FALSE); });
}

STDMETHODIMP DocHostHandler::ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window,
                                          BOOL frameWindow) {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&] {
        return m_host->ResizeBorder(reinterpret_cast<const Rect*>(border),
                                    reinterpret_cast<ComObject*>(window), frameWindow != FALSE);
    });
}

STDMETHODIMP DocHostHandler::TranslateAccelerator(LPMSG message, const GUID* group, DWORD id) {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&]() -> HRESULT {
        if (!message) return m_host->TranslateAcceleratorKey(nullptr, group, id);
        const Message kit = ToKitMessage(*message);
        return m_host->TranslateAcceleratorKey(&kit, group, id);
    });
}

STDMETHODIMP DocHostHandler::GetOptionKeyPath(LPOLESTR* key, DWORD reserved) {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&] {
        WString answer;
        const HRESULT result = m_host->GetOptionKeyPath(key ? &answer : nullptr, reserved);
        if (key && !answer.IsEmpty()) *key = TaskCopy(answer);
        return result;
    });
}

STDMETHODIMP DocHostHandler::GetDropTarget(IDropTarget* dropTarget, IDropTarget** out) {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&] {
        return m_host->GetDropTarget(reinterpret_cast<ComObject*>(dropTarget),
                                     reinterpret_cast<ComObject**>(out));
    });
}

STDMETHODIMP DocHostHandler::GetExternal(IDispatch** out) {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&] { return m_host->GetExternal(reinterpret_cast<ComObject**>(out)); });
}

STDMETHODIMP DocHostHandler::TranslateUrl(DWORD flags, LPWSTR url, LPWSTR* translated) {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&] {
        WString answer;
        bool hasTranslation = false;
        const HRESULT result = m_host->TranslateUrl(flags, FromWide(url), &answer, &hasTranslation);
        if (translated) *translated = hasTranslation ? TaskCopy(answer) : nullptr;
        return result;
    });
}

STDMETHODIMP DocHostHandler::FilterDataObject(IDataObject* data, IDataObject** out) {
    if (!m_host) return E_NOTIMPL;
    return AskHost([&] {
        return m_host->FilterDataObject(reinterpret_cast<ComObject*>(data),
                                        reinterpret_cast<ComObject**>(out));
    });
}

STDMETHODIMP DocHostHandler::QueryService(REFGUID service, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(service, kIidDownloadManager)) return E_NOINTERFACE;
    return m_downloads->QueryInterface(riid, out);
}

STDMETHODIMP DocHostHandler::QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) {
    return OLECMDERR_E_NOTSUPPORTED;
}

STDMETHODIMP DocHostHandler::Exec(const GUID* group, DWORD id, DWORD, VARIANT* in, VARIANT* out) {
    if (!group || !IsEqualGUID(*group, kCgidDocHostCommandHandler)) return OLECMDERR_E_UNKNOWNGROUP;
    if (id != OLECMDID_SHOWSCRIPTERROR) return OLECMDERR_E_NOTSUPPORTED;
    bool keepRunning = true;
    Guarded(BoundaryKind::kComMethod, "IOleCommandTarget::Exec", [&] {
        ReadScriptErrorDetails(in);
        if (m_host) keepRunning = m_host->OnScriptError();
    });
    if (out) {
        ::VariantClear(out);
        V_VT(out) = VT_BOOL;
        V_BOOL(out) = keepRunning ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
}

}  // namespace kavo::win32
