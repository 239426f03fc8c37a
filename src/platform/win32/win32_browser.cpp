/*
 * Hosts the WebBrowser ActiveX control in a child window of its own and exposes it as the portable
 * browser peer. Creation first makes the host window, then builds the peer with its container site
 * and document host handler, then activates the control in place. If activation fails, the peer is
 * destroyed and null is returned. Document work goes through IWebBrowser2 to IHTMLDocument2. An
 * event sink is handed both to the site, which is advised on DWebBrowserEvents2, and to the
 * document host. The destructor undoes this in reverse order: events, document host, in-place
 * object, site, and finally the host window.
 */
#include "platform/win32/win32_browser.h"

#include "platform/win32/browser_site.h"
#include "platform/win32/display_scale.h"
#include "platform/win32/doc_host.h"

namespace kavo::win32 {

namespace {

constexpr wchar_t kHostClassName[] = L"KavoBrowserHost";

LRESULT CALLBACK HostWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The browser covers the whole host: its background is never erased.
    if (message == WM_ERASEBKGND) return 1;
    return ::DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterHostClass(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = HostWindowProcedure;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kHostClassName;
    // A later peer's registration fails with ERROR_CLASS_ALREADY_EXISTS, which counts as success,
    // so every Create can call this.
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateHostWindow(HINSTANCE instance, HWND parent, const Rect& logical) {
    if (!RegisterHostClass(instance)) return nullptr;
    // The rectangle is in logical units and is scaled to device pixels by the parent's display
    // scale.
    const Rect rect = ScaleOfWindow(parent).ToDevice(logical);
    return ::CreateWindowExW(
        0, kHostClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
        rect.left, rect.top, rect.width(), rect.height(), parent, nullptr, instance, nullptr);
}

}  // namespace

std::unique_ptr<Win32BrowserPeer> Win32BrowserPeer::Create(HINSTANCE instance, HWND parent,
                                                           const Rect& rect) {
    HWND host = CreateHostWindow(instance, parent, rect);
    if (!host) return nullptr;
    std::unique_ptr<Win32BrowserPeer> peer(new Win32BrowserPeer(host));
    // Returning null destroys the peer, and its destructor also destroys the host window.
    if (!peer->Activate()) return nullptr;
    return peer;
}

Win32BrowserPeer::Win32BrowserPeer(HWND host)
    : m_host(host),
      m_site(ComPtr<ContainerSite>::Attach(new ContainerSite(host))),
      m_documentHost(ComPtr<DocHostHandler>::Attach(new DocHostHandler())) {
    m_documentHost->SetScaledWindow(host);
}

bool Win32BrowserPeer::Activate() {
    // Only an in-process server or handler is accepted.
    if (FAILED(::CoCreateInstance(CLSID_WebBrowser, nullptr,
                                  CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IOleObject,
                                  reinterpret_cast<void**>(m_object.Put()))))
        return false;
    m_site->SetObject(m_object.Get());
    if (FAILED(m_object->SetClientSite(m_site.Get()))) return false;
    RECT area{};
    ::GetClientRect(m_host, &area);
    // The control is placed in place over the host's whole client area.
    if (FAILED(m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_site.Get(), 0, m_host, &area)))
        return false;
    // Without IWebBrowser2 the peer is unusable, so activation fails and Create returns null.
    m_browser = m_object.As<IWebBrowser2>(IID_IWebBrowser2);
    return static_cast<bool>(m_browser);
}

Win32BrowserPeer::~Win32BrowserPeer() {
    DisconnectEvents();
    AttachDocumentHost(nullptr);
    if (m_object) {
        // Deactivation, Close and clearing the client site let the control release the site before
        // the site is detached.
        ComPtr<IOleInPlaceObject> inPlace = m_object.As<IOleInPlaceObject>(IID_IOleInPlaceObject);
        if (inPlace) inPlace->InPlaceDeactivate();
        m_object->Close(OLECLOSE_NOSAVE);
        m_object->SetClientSite(nullptr);
    }
    m_site->Detach();
    m_browser.Reset();
    m_object.Reset();
    // The host goes with its parent when the window is being destroyed.
    if (::IsWindow(m_host)) ::DestroyWindow(m_host);
}

ComObject* Win32BrowserPeer::BrowserObject() const {
    // The IWebBrowser2 pointer is passed on as the kit's opaque ComObject type.
    return reinterpret_cast<ComObject*>(m_browser.Get());
}

void Win32BrowserPeer::Navigate(const WString& url) {
    if (!m_browser) return;
    ScopedVariant address;
    V_VT(address.Get()) = VT_BSTR;
    // The BSTR is made with url's explicit length, so it matches url exactly.
    V_BSTR(address.Get()) = ::SysAllocStringLen(Wide(url), static_cast<UINT>(url.GetLength()));
    // The same variant is passed for the flags, target frame, post data and headers of Navigate2.
    ScopedVariant none;
    m_browser->Navigate2(address.Get(), none.Get(), none.Get(), none.Get(), none.Get());
}

void Win32BrowserPeer::Refresh() {
    if (m_browser) m_browser->Refresh();
}

void Win32BrowserPeer::SetRect(const Rect& logical) {
    const Rect rect = ScaleOfWindow(m_host).ToDevice(logical);
    ::MoveWindow(m_host, rect.left, rect.top, rect.width(), rect.height(), TRUE);
    // After the host moves, the control is given its new position: at the host's origin and at the
    // host's size in device pixels.
    ComPtr<IOleInPlaceObject> inPlace = m_object.As<IOleInPlaceObject>(IID_IOleInPlaceObject);
    if (!inPlace) return;
    const RECT area{0, 0, rect.width(), rect.height()};
    inPlace->SetObjectRects(&area, &area);
}

void Win32BrowserPeer::SetVisible(bool visible) {
    ::ShowWindow(m_host, visible ? SW_SHOWNA : SW_HIDE);
}

ComPtr<IHTMLDocument2> Win32BrowserPeer::Document() const {
    if (!m_browser) return nullptr;
    ComPtr<IDispatch> document;
    // Both a failed call and a null document mean there is no document.
    if (FAILED(m_browser->get_Document(document.Put())) || !document) return nullptr;
    return document.As<IHTMLDocument2>(IID_IHTMLDocument2);
}

bool Win32BrowserPeer::GetTitle(WString& title) {
    ComPtr<IHTMLDocument2> document = Document();
    if (!document) return false;
    Bstr text;
    if (FAILED(document->get_title(text.Put()))) return false;
    title = text.ToWString();
    return true;
}

void Win32BrowserPeer::CleanDocumentBody() {
    ComPtr<IHTMLDocument2> document = Document();
    if (!document) return;
    ComPtr<IHTMLElement> body;
    if (FAILED(document->get_body(body.Put())) || !body) return;
    // The body gets scroll="no" plus hidden overflow and no border, so the page shows neither
    // scroll bars nor a frame edge.
    Bstr scroll(WString(u"scroll"));
    ScopedVariant no;
    V_VT(no.Get()) = VT_BSTR;
    V_BSTR(no.Get()) = ::SysAllocString(L"no");
    body->setAttribute(scroll.Get(), *no, 0);
    ComPtr<IHTMLStyle> style;
    if (FAILED(body->get_style(style.Put())) || !style) return;
    Bstr hidden(WString(u"hidden"));
    Bstr none(WString(u"none"));
    style->put_overflow(hidden.Get());
    style->put_border(none.Get());
    style->put_borderStyle(none.Get());
}

void Win32BrowserPeer::AttachDocumentHost(const WebBrowserControl* control) {
    // The handler always takes the control. The UI handler is installed only when a document
    // exists, and a null control removes it.
    m_documentHost->SetControl(control);
    ComPtr<IHTMLDocument2> document = Document();
    if (!document) return;
    ComPtr<ICustomDoc> custom = document.As<ICustomDoc>(kIidCustomDoc);
    if (custom) custom->SetUIHandler(control ? m_documentHost.Get() : nullptr);
}

void Win32BrowserPeer::CapturePage(std::function<void(Bitmap)> done) {
    // The pixels the host window shows on the display, in device pixels:
    // the control draws on the screen itself and answers no print request
    // for its whole page.
    Bitmap picture;
    RECT client{};
    if (::IsWindowVisible(m_host) && ::GetClientRect(m_host, &client) && client.right > 0 &&
        client.bottom > 0) {
        const int width = client.right, height = client.bottom;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        // The host's window DC is copied into a 32-bit top-down DIB section of the client area's
        // size.
        WindowDc source(m_host);
        MemoryDc target(::CreateCompatibleDC(source.Get()));
        GdiBitmap section(
            ::CreateDIBSection(source.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (target && section && bits) {
            SelectScope selected(target.Get(), section.Get());
            if (::BitBlt(target.Get(), 0, 0, width, height, source.Get(), 0, 0, SRCCOPY)) {
                ::GdiFlush();
                picture.Reset(width, height);
                const auto* pixels = static_cast<const uint32_t*>(bits);
                // BitBlt does not fill the alpha byte, so each pixel is made opaque.
                for (size_t i = 0; i < picture.pixels().size(); ++i)
                    picture.pixels()[i] = pixels[i] | 0xFF000000u;
            }
        }
    }
    // done is called before returning. It gets an empty bitmap when the host is hidden or has no
    // area, or when any GDI step fails.
    done(std::move(picture));
}

HResult Win32BrowserPeer::TranslateKey(const Message& message) {
    // A Win32 MSG is rebuilt from the kit message, with the time and cursor position of the
    // message being handled. The control's accelerators may then consume it; without the interface
    // the answer is S_FALSE.
    ComPtr<IOleInPlaceActiveObject> active =
        m_browser.As<IOleInPlaceActiveObject>(IID_IOleInPlaceActiveObject);
    if (!active) return kSFalse;
    MSG msg{};
    msg.hwnd = ToHwnd(message.window);
    msg.message = message.message;
    msg.wParam = message.wParam;
    msg.lParam = message.lParam;
    msg.time = static_cast<DWORD>(::GetMessageTime());
    const DWORD position = ::GetMessagePos();
    // GetMessagePos packs x in the low word and y in the high word. Casting through SHORT keeps
    // negative screen coordinates, so 0xFFFF becomes -1 and not 65535.
    msg.pt = POINT{static_cast<SHORT>(LOWORD(position)), static_cast<SHORT>(HIWORD(position))};
    return active->TranslateAccelerator(&msg);
}

void Win32BrowserPeer::ConnectEvents(IBrowserEventSink* sink) {
    // Any earlier connection is dropped first, so a new sink replaces the old one and a null sink
    // only disconnects.
    DisconnectEvents();
    if (!sink || !m_browser) return;
    m_site->SetEventSink(sink);
    m_documentHost->SetEventSink(sink);
    ComPtr<IConnectionPointContainer> points =
        m_browser.As<IConnectionPointContainer>(IID_IConnectionPointContainer);
    if (!points || FAILED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, m_connection.Put())))
        return;
    if (FAILED(m_connection->Advise(static_cast<IDispatch*>(m_site.Get()), &m_cookie))) {
        // Clearing the connection and cookie keeps DisconnectEvents from calling Unadvise with a
        // cookie that was never issued.
        m_connection.Reset();
        m_cookie = 0;
    }
}

void Win32BrowserPeer::DisconnectEvents() {
    if (m_connection) m_connection->Unadvise(m_cookie);
    m_connection.Reset();
    m_cookie = 0;
    m_site->SetEventSink(nullptr);
    m_documentHost->SetEventSink(nullptr);
}

bool Win32BrowserPeer::IsTopObject(ComObject* object) const {
    if (!object || !m_browser) return false;
    auto* dispatch = reinterpret_cast<IUnknown*>(object);
    ComPtr<IUnknown> eventIdentity;
    ComPtr<IUnknown> browserIdentity;
    // COM identity is the IUnknown pointer. Interface pointers from one object may differ, so both
    // sides are queried for IUnknown before comparing; a frame's object never matches the top
    // browser.
    if (FAILED(dispatch->QueryInterface(IID_IUnknown,
                                        reinterpret_cast<void**>(eventIdentity.Put()))) ||
        FAILED(m_browser->QueryInterface(IID_IUnknown,
                                         reinterpret_cast<void**>(browserIdentity.Put()))))
        return false;
    return eventIdentity.Get() == browserIdentity.Get();
}

WString Win32BrowserPeer::LocalPageAddress(const WString& page) const {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, so no address is built.
    if (length == 0 || length >= MAX_PATH) return WString();
    return WString(u"res://") + FromWide(path, length) + WString(u"/") + page;
}

}  // namespace kavo::win32
