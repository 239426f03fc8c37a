/*
 * Connects one WebBrowser control to a browser peer made by the platform. BrowserFactory,
 * installed once for the process, finds the window of the control's paint manager and calls
 * BrowserHost::Create. Create makes the peer over the control's rectangle, registers the host as
 * the manager's key translator and starts the first navigation. Only then does it connect the host
 * as the peer's event sink. OnBrowserEvent routes each event to the control's handler or answers
 * it itself, and the destructor undoes the registration, the event connection and the document
 * host in that order.
 */
#include "browser/browser_host.h"

#include "kit/kit.h"
#include "platform/web_browser_event_handler.h"
#include "skin/paint_manager.h"

namespace kavo {

namespace {

constexpr const char16_t* kBlankPage = u"about:blank";

// True for every message from kWmKeyFirst through kWmKeyLast inclusive.
bool IsKeyMessage(uint32_t message) {
    return message >= kWmKeyFirst && message <= kWmKeyLast;
}

}  // namespace

std::unique_ptr<BrowserHost> BrowserHost::Create(Platform& platform, WindowHandle window,
                                                 WebBrowserControl& control) {
    std::unique_ptr<IBrowserPeer> peer = platform.CreateBrowser(window, control.GetPos());
    // Nothing is registered or navigated when the platform gives no peer.
    if (!peer) return nullptr;
    auto host = std::make_unique<BrowserHost>(platform, control, std::move(peer));
    // A control without a paint manager gets no key translation; the destructor checks the same
    // pointer before removing it.
    if (host->m_manager) Kit::AddTranslateAccelerator(*host->m_manager, host.get());
    // Events raised while the first two pages are being requested are not
    // delivered: the sink connects only afterwards.
    if (control.IsAutoNavigate() && !control.GetHomePage().IsEmpty()) {
        host->m_peer->Navigate(kBlankPage);
        host->m_peer->Navigate(control.GetHomePage());
    }
    host->m_peer->ConnectEvents(host.get());
    return host;
}

// Null as well when the control's browser is some other IEmbeddedBrowser, since the cast fails.
BrowserHost* BrowserHost::Of(const WebBrowserControl& control) {
    return dynamic_cast<BrowserHost*>(control.GetBrowser());
}

// The manager and the control's name are read once here, so OnNavigateComplete reports the name
// the control had when its browser was made.
BrowserHost::BrowserHost(Platform& platform, WebBrowserControl& control,
                         std::unique_ptr<IBrowserPeer> peer)
    : m_platform(platform),
      m_control(control),
      m_manager(control.GetManager()),
      m_controlName(control.GetName()),
      m_peer(std::move(peer)) {}

BrowserHost::~BrowserHost() {
    if (m_manager) Kit::RemoveTranslateAccelerator(*m_manager, this);
    m_peer->DisconnectEvents();
    m_peer->AttachDocumentHost(nullptr);
}

// Looked up on every event, so a handler set on the control after creation is still reached.
CWebBrowserEventHandler* BrowserHost::Handler() const {
    return m_control.GetWebBrowserEventHandler();
}

bool BrowserHost::GetTitle(WString& title) {
    return m_peer->GetTitle(title);
}

bool BrowserHost::FocusIsInsideBrowser() {
    WindowHandle hostWindow = m_peer->HostWindow();
    if (!hostWindow) return false;
    // Walks from the focused window up through its parents; the focus counts as inside when the
    // peer's host window is on that chain.
    for (WindowHandle w = m_platform.GetFocusWindow(); w; w = m_platform.GetParentWindow(w)) {
        if (w == hostWindow) return true;
    }
    return false;
}

HResult BrowserHost::TranslateAcceleratorKey(const Message& message) {
    // kSFalse lets non-key messages, and keys aimed elsewhere, continue to normal dispatch.
    if (!IsKeyMessage(message.message) || !FocusIsInsideBrowser()) return kSFalse;
    return m_peer->TranslateKey(message);
}

void BrowserHost::SetRect(const Rect& rect) {
    m_peer->SetRect(rect);
}

void BrowserHost::SetVisible(bool visible) {
    m_peer->SetVisible(visible);
}

void BrowserHost::Refresh() {
    m_peer->Refresh();
}

void BrowserHost::OnNavigateComplete(BrowserEventArgs& args) {
    // The top-level document asks the control's handler its document-host
    // questions from its first completed navigation on, with or without a
    // handler.
    m_peer->AttachDocumentHost(&m_control);
    // The document host is attached on every completed navigation, before the handler hears of it.
    if (CWebBrowserEventHandler* handler = Handler())
        handler->NavigateComplete2(args.dispatch, args.url, m_controlName);
}

HResult BrowserHost::OnBrowserEvent(int dispid, BrowserEventArgs& args) {
    // Events carrying a non-null interface id are refused as invalid.
    if (!args.nullInterfaceId) return kEInvalidArg;
    CWebBrowserEventHandler* handler = Handler();
    switch (dispid) {
        // Answered as handled so the peer does nothing further with status text.
        case kDispidStatusTextChange:
            return kSOk;
        case kDispidCommandStateChange:
            if (handler) handler->CommandStateChange(args.command, args.enable);
            return kSOk;
        case kDispidBeforeNavigate2:
            if (handler)
                handler->BeforeNavigate2(args.dispatch, args.url, args.flags, args.targetFrameName,
                                         args.postData, args.headers, args.cancel);
            return kSOk;
        case kDispidNavigateComplete2:
            OnNavigateComplete(args);
            return kSOk;
        case kDispidDocumentComplete:
            // Runs whether or not a handler is set.
            m_peer->CleanDocumentBody();
            return kSOk;
        case kDispidNavigateError:
            if (handler)
                handler->NavigateError(args.dispatch, args.url, args.targetFrameName,
                                       args.statusCode, args.cancel);
            return kSOk;
        case kDispidNewWindow3:
            if (handler)
                handler->NewWindow3(args.newDispatch, args.cancel, args.newWindowFlags,
                                    args.contextUrl, args.newUrl);
            return kSOk;
        case kDispidPageProcessEnded:
            // For this event the `command` field carries the reason the page's process ended.
            if (handler) handler->PageProcessEnded(static_cast<PageProcessEnd>(args.command));
            return kSOk;
        case kDispidPageResponsiveness:
            // Any value other than kVariantFalse reaches the handler as true.
            if (handler) handler->PageResponsivenessChange(args.enable != kVariantFalse);
            return kSOk;
        case kDispidAmbientDlControl:
            if (args.result) *args.result = Variant::Int(kDownloadControlFlags);
            return kSOk;
        default:
            // Unlisted events report the member as not found, leaving the peer's default
            // behaviour.
            return kDispEMemberNotFound;
    }
}

std::unique_ptr<IEmbeddedBrowser> BrowserFactory::CreateBrowser(WebBrowserControl& control) {
    PaintManager* manager = control.GetManager();
    // Without a paint manager, or a window for it, the control gets no browser.
    WindowHandle window = manager ? Kit::GetWindowOf(*manager) : nullptr;
    if (!window) return nullptr;
    return BrowserHost::Create(GetPlatform(), window, control);
}

}  // namespace kavo
