/*
 * Implements the test double for the embedded browser. FakeBrowserPeer is what the client holds;
 * it forwards each call into a shared FakeBrowserState and logs it through FakePlatform. The state
 * outlives the peer, so a test can inspect it afterwards. Tests raise browser events through the
 * state's Raise methods, which build argument packs and pass them through RaiseEvent to the sink
 * that ConnectEvents installed; nothing is delivered while no sink is connected. Top-level and
 * frame identities are addresses inside the state, so each stays stable for the state's lifetime.
 */
#include "platform/fake/fake_browser.h"

#include "platform/fake/fake_platform.h"

namespace kavo::fake {

ComObject* FakeBrowserState::TopObject() const {
    // The first byte of m_identity stands for the top browser; frames use the following bytes, so
    // no frame identity ever equals it.
    return reinterpret_cast<ComObject*>(const_cast<char*>(&m_identity[0]));
}

ComObject* FakeBrowserState::FrameObject(int index) const {
    // Negative indexes fall to slot 1, and indexes wrap every seven: FrameObject(9) gives slot 1 +
    // 2 = 3, and FrameObject(0) and FrameObject(7) are the same identity.
    int slot = 1 + (index < 0 ? 0 : index % 7);
    return reinterpret_cast<ComObject*>(const_cast<char*>(&m_identity[slot]));
}

HResult FakeBrowserState::RaiseEvent(int dispid, BrowserEventArgs& args) {
    // With no sink the event is neither recorded in deliveredEvents nor delivered, and kSOk is
    // reported.
    if (!sink) return kSOk;
    // Recorded before delivery, so if the sink raises further events from its handler,
    // deliveredEvents lists them in the order they started.
    deliveredEvents.push_back(dispid);
    return sink->OnBrowserEvent(dispid, args);
}

BrowserEventRaiser FakeBrowserState::Raiser() {
    // The raiser captures `this`, so it is valid only while this state exists; the peer's
    // shared_ptr keeps it alive.
    return [this](int dispid, BrowserEventArgs& args) { return RaiseEvent(dispid, args); };
}

bool FakeBrowserState::RaiseBeforeNavigate(const WString& url, ComObject* frame,
                                           const WString& targetFrame) {
    // A null frame means the top page, so the event carries TopObject().
    return RaiseBeforeNavigate2(Raiser(), frame ? frame : TopObject(), url, targetFrame, false);
}

void FakeBrowserState::RaiseNavigateComplete(const WString& url, ComObject* frame) {
    RaiseNavigateComplete2(Raiser(), frame ? frame : TopObject(), url);
}

void FakeBrowserState::RaiseDocumentComplete(const WString& url, ComObject* frame) {
    kavo::RaiseDocumentComplete(Raiser(), frame ? frame : TopObject(), url);
}

bool FakeBrowserState::RaiseNavigateError(const WString& url, int32_t statusCode,
                                          ComObject* frame) {
    return kavo::RaiseNavigateError(Raiser(), frame ? frame : TopObject(), url, statusCode);
}

void FakeBrowserState::RaiseCommandStateChange(int32_t command, bool enable) {
    kavo::RaiseCommandStateChange(Raiser(), command, enable);
}

void FakeBrowserState::RaisePageProcessEnded(PageProcessEnd reason) {
    kavo::RaisePageProcessEnded(Raiser(), reason);
}

void FakeBrowserState::RaisePageResponsiveness(bool responsive) {
    kavo::RaisePageResponsiveness(Raiser(), responsive);
}

bool FakeBrowserState::RaiseNewWindow(const WString& url, const WString& contextUrl,
                                      uint32_t flags) {
    ComObject* newDispatch = nullptr;
    VariantBool cancel = kVariantFalse;
    BrowserEventArgs args;
    args.newDispatch = &newDispatch;
    args.cancel = &cancel;
    args.newWindowFlags = flags;
    args.contextUrl = contextUrl;
    args.newUrl = url;
    RaiseEvent(kDispidNewWindow3, args);
    // The sink cancels by writing through args.cancel; any value other than kVariantFalse counts
    // as cancelled. Whatever it stores in newDispatch is not read back.
    return cancel != kVariantFalse;
}

void FakeBrowserState::RaiseStatusText(const WString& text) {
    BrowserEventArgs args;
    args.text = text;
    RaiseEvent(kDispidStatusTextChange, args);
}

void FakeBrowserState::RaiseTitleChange(const WString& newTitle) {
    // Stored before the event, so a sink that calls GetTitle during TitleChange sees the new title
    // (if a document is loaded).
    title = newTitle;
    BrowserEventArgs args;
    args.text = newTitle;
    RaiseEvent(kDispidTitleChange, args);
}

bool FakeBrowserState::NavigateAsUser(const WString& url, ComObject* frame) {
    // A cancelled BeforeNavigate2 leaves currentUrl and hasDocument untouched and raises nothing
    // further.
    if (RaiseBeforeNavigate(url, frame)) return false;
    // Only a top-level navigation changes currentUrl; a frame navigation still raises both
    // completion events for its frame.
    if (!frame || frame == TopObject()) {
        currentUrl = url;
        hasDocument = true;
    }
    RaiseNavigateComplete(url, frame);
    RaiseDocumentComplete(url, frame);
    return true;
}

FakeBrowserPeer::FakeBrowserPeer(FakePlatform& platform, std::shared_ptr<FakeBrowserState> state)
    : m_platform(platform), m_state(std::move(state)) {}

FakeBrowserPeer::~FakeBrowserPeer() {
    // The state is detached: later events raised on it reach no sink, and `alive` tells tests the
    // peer is gone.
    m_platform.Log("DestroyBrowser", m_state->parent);
    m_state->sink = nullptr;
    m_state->documentControl = nullptr;
    m_state->alive = false;
    // The host is destroyed only while still alive, so a host that is already gone is not
    // destroyed twice.
    if (m_platform.IsWindowAlive(m_state->host)) m_platform.DestroyNativeWindow(m_state->host);
}

void FakeBrowserPeer::Navigate(const WString& url) {
    m_platform.Log("Navigate", m_state->parent, {}, url);
    // Recorded before any event, so even a navigation the sink cancels appears in `navigations`.
    m_state->navigations.push_back(url);
    // Events are raised only when enabled and a sink is connected; otherwise the URL simply
    // becomes current with a document, and no cancel is possible.
    if (m_state->raiseEventsOnNavigate && m_state->sink) {
        m_state->NavigateAsUser(url);
    } else {
        m_state->currentUrl = url;
        m_state->hasDocument = true;
    }
}

void FakeBrowserPeer::Refresh() {
    m_platform.Log("Refresh", m_state->parent);
    ++m_state->refreshes;
}

void FakeBrowserPeer::SetRect(const Rect& rect) {
    m_state->rect = rect;
    // The rect is stored even when the host window is gone, so tests still see the last request.
    if (m_platform.IsWindowAlive(m_state->host))
        m_platform.MoveNativeWindow(m_state->host, rect.left, rect.top, rect.width(), rect.height(),
                                    true);
}

void FakeBrowserPeer::SetVisible(bool visible) {
    m_state->visible = visible;
    if (m_platform.IsWindowAlive(m_state->host))
        m_platform.ShowNativeWindow(m_state->host, visible ? kSwShowNa : kSwHide);
}

bool FakeBrowserPeer::GetTitle(WString& title) {
    if (!m_state->hasDocument) return false;
    title = m_state->title;
    return true;
}

void FakeBrowserPeer::CleanDocumentBody() {
    m_platform.Log("CleanDocumentBody", m_state->parent);
    // Logged in every case, but counted only while a document is loaded.
    if (m_state->hasDocument) ++m_state->bodyCleanups;
}

void FakeBrowserPeer::AttachDocumentHost(const WebBrowserControl* control) {
    m_platform.Log("AttachDocumentHost", m_state->parent);
    m_state->documentControl = control;
}

HResult FakeBrowserPeer::TranslateKey(const Message& message) {
    m_state->translatedKeys.push_back(message);
    // Only key messages whose virtual key is in consumedKeys return kSOk; anything else, including
    // a non-key message with a matching wParam, returns kSFalse.
    bool key = message.message >= kWmKeyFirst && message.message <= kWmKeyLast;
    return key && m_state->consumedKeys.count(static_cast<int>(message.wParam)) ? kSOk : kSFalse;
}

void FakeBrowserPeer::ConnectEvents(IBrowserEventSink* sink) {
    m_platform.Log("ConnectEvents", m_state->parent);
    m_state->sink = sink;
}

void FakeBrowserPeer::DisconnectEvents() {
    m_platform.Log("DisconnectEvents", m_state->parent);
    m_state->sink = nullptr;
}

}  // namespace kavo::fake
