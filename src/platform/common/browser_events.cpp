/*
 * Builds the DWebBrowserEvents2 arguments for navigation, command-state and page-process events,
 * then passes each to the raiser. NavigationEvent owns the Variants and the cancel answer that its
 * args point into. Each Raise function therefore keeps one on its own stack for exactly as long as
 * the raise call runs. The cancellable events (BeforeNavigate2, NavigateError) return whether the
 * sink wrote back a cancel value other than false.
 */
#include "platform/common/browser_events.h"

namespace kavo {

namespace {

// What every navigation event carries: the browser or frame, the address,
// the target frame and the answer a cancellable one reads back.
struct NavigationEvent {
    NavigationEvent(ComObject* frame, const WString& address, const WString& targetFrame)
        : url(Variant::String(address)), target(Variant::String(targetFrame)) {
        args.dispatch = frame;
        args.url = &url;
    }
    // The args hold pointers into this object's own members, so a copy's args would still point at
    // the original's Variants; copying is therefore deleted.
    NavigationEvent(const NavigationEvent&) = delete;
    NavigationEvent& operator=(const NavigationEvent&) = delete;
    // Adds the target frame and the cancel answer.
    void Cancellable() {
        // Only BeforeNavigate2 and NavigateError call this; the other navigation events leave the
        // target frame and cancel pointers null.
        args.targetFrameName = &target;
        args.cancel = &cancel;
    }

    Variant url;
    Variant target;
    VariantBool cancel = kVariantFalse;
    BrowserEventArgs args;
};

}  // namespace

bool RaiseBeforeNavigate2(const BrowserEventRaiser& raise, ComObject* frame, const WString& url,
                          const WString& targetFrame, bool isPost) {
    NavigationEvent event(frame, url, targetFrame);
    event.Cancellable();
    Variant vFlags = Variant::Int(0);
    // For a GET, vPost stays kEmpty. For a post it becomes a kBytes Variant with no bytes in it,
    // so a sink can tell a post only by its kind.
    Variant vPost;
    if (isPost) vPost.kind = Variant::Kind::kBytes;
    Variant vHeaders = Variant::String(WString());
    event.args.flags = &vFlags;
    event.args.postData = &vPost;
    event.args.headers = &vHeaders;
    raise(kDispidBeforeNavigate2, event.args);
    // Any value other than kVariantFalse counts as cancelled, so a sink writing kVariantTrue (-1)
    // or 1 both cancel.
    return event.cancel != kVariantFalse;
}

void RaiseNavigateComplete2(const BrowserEventRaiser& raise, ComObject* frame, const WString& url) {
    NavigationEvent event(frame, url, WString());
    raise(kDispidNavigateComplete2, event.args);
}

void RaiseDocumentComplete(const BrowserEventRaiser& raise, ComObject* frame, const WString& url) {
    NavigationEvent event(frame, url, WString());
    raise(kDispidDocumentComplete, event.args);
}

bool RaiseNavigateError(const BrowserEventRaiser& raise, ComObject* frame, const WString& url,
                        int32_t statusCode) {
    NavigationEvent event(frame, url, WString());
    event.Cancellable();
    Variant vStatus = Variant::Int(statusCode);
    event.args.statusCode = &vStatus;
    raise(kDispidNavigateError, event.args);
    return event.cancel != kVariantFalse;
}

void RaiseCommandStateChange(const BrowserEventRaiser& raise, int32_t command, bool enable) {
    BrowserEventArgs args;
    args.command = command;
    args.enable = enable ? kVariantTrue : kVariantFalse;
    raise(kDispidCommandStateChange, args);
}

void RaisePageProcessEnded(const BrowserEventRaiser& raise, PageProcessEnd reason) {
    BrowserEventArgs args;
    // The reason travels in the command field; for example, kMemoryLimit arrives as 1.
    args.command = static_cast<int32_t>(reason);
    raise(kDispidPageProcessEnded, args);
}

void RaisePageResponsiveness(const BrowserEventRaiser& raise, bool responsive) {
    BrowserEventArgs args;
    args.enable = responsive ? kVariantTrue : kVariantFalse;
    raise(kDispidPageResponsiveness, args);
}

}  // namespace kavo
