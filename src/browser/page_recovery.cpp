/*
 * Replaces a failed top-level page of a WebBrowser control with a local retry page and reloads
 * pages whose process ended. The control's browser events feed OnNavigateError,
 * OnNavigateComplete, OnProcessEnded and OnResponsiveness, which update the failure count and
 * addresses. Show and OnProcessEnded store one pending page and post a single window message.
 * HandleMessage later either reloads or navigates to the retry page, with the reason, status,
 * delay and addresses in its fragment. Attach must come first: without a window nothing is posted
 * or timed, and without a control every handler returns early.
 */
#include "browser/page_recovery.h"

#include <algorithm>

#include "browser/browser_host.h"
#include "platform/platform.h"
#include "skin/webbrowser.h"

namespace kavo {

namespace {

// The span in which process ends are counted, in milliseconds.
constexpr uint64_t kProcessEndWindowMs = 60000;

// The WinINet failures of a navigation that mean nothing came back.
constexpr uint32_t kInetNoSession = 0x800C0003u;
constexpr uint32_t kInetCannotConnect = 0x800C0004u;
constexpr uint32_t kInetResourceNotFound = 0x800C0005u;
constexpr uint32_t kInetDataNotAvailable = 0x800C0007u;
constexpr uint32_t kInetDownloadFailure = 0x800C0008u;
constexpr uint32_t kInetConnectionTimeout = 0x800C000Bu;

const char* ReasonCode(PageFault fault) {
    switch (fault) {
        case PageFault::kOffline:
            return "offline";
        case PageFault::kNoAnswer:
            return "noanswer";
        case PageFault::kServerError:
            return "server";
        case PageFault::kCrashed:
            return "crashed";
        case PageFault::kHung:
            return "hung";
    }
    return "noanswer";
}

const char* ReasonText(PageFault fault) {
    switch (fault) {
        case PageFault::kOffline:
            return "no network";
        case PageFault::kNoAnswer:
            return "the server did not answer";
        case PageFault::kServerError:
            return "the server reported an error";
        case PageFault::kCrashed:
            return "the page's process kept ending";
        case PageFault::kHung:
            return "the page stopped responding";
    }
    return "";
}

// One process-wide observer; ObservePageProcessEnds replaces it and null removes it.
void (*g_processEndObserver)(PageProcessEnd) = nullptr;

// Doubles with each failure: 1 through 5 failures give 2, 4, 8, 16 and 32 seconds, each capped at
// kMaxRetryDelaySeconds. From 6 on, the cap is returned without shifting at all.
int RetryDelaySeconds(int failures) {
    if (failures <= 0) return 0;
    if (failures >= 6) return kMaxRetryDelaySeconds;
    return std::min(kMaxRetryDelaySeconds, 1 << failures);
}

// Folds only ASCII letters; other characters compare exactly.
char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
    }
    return true;
}

bool EndsWithIgnoringCase(std::u16string_view text, std::u16string_view suffix) {
    return text.size() >= suffix.size() &&
           StartsWithIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

// HTTP statuses 400 to 599 count as server errors. Only the listed connection failures count
// otherwise; any other code leaves `fault` unset and returns false.
bool IsUnreachable(int32_t statusCode, PageFault& fault) {
    if (statusCode >= 400 && statusCode <= 599) {
        fault = PageFault::kServerError;
        return true;
    }
    switch (static_cast<uint32_t>(statusCode)) {
        case kInetNoSession:
            fault = PageFault::kOffline;
            return true;
        case kInetCannotConnect:
        case kInetResourceNotFound:
        case kInetDataNotAvailable:
        case kInetDownloadFailure:
        case kInetConnectionTimeout:
            fault = PageFault::kNoAnswer;
            return true;
        default:
            return false;
    }
}

// The text is turned into UTF-8 before percent-encoding, so non-ASCII names survive the fragment.
std::string EncodeParameter(const WString& value) {
    return PercentEncode(value.ToUtf8());
}

void PageRecovery::Attach(WindowHandle window, WebBrowserControl* control, WString clientName) {
    m_window = window;
    m_control = control;
    m_clientName = std::move(clientName);
}

IBrowserPeer* PageRecovery::Peer() const {
    BrowserHost* host = m_control ? BrowserHost::Of(*m_control) : nullptr;
    return host ? &host->Peer() : nullptr;
}

bool PageRecovery::IsOwnPage(const WString& url) const {
    IBrowserPeer* peer = Peer();
    if (!peer) return false;
    const WString own = peer->LocalPageAddress(kRecoveryPage);
    if (own.IsEmpty()) return false;
    // Browsers may rewrite the path of the address (case, separators): the
    // scheme and the page's name tell it.
    std::u16string_view address = url.view();
    // Cuts any fragment; when there is no '#', find gives npos and the minimum keeps the whole
    // address.
    address = address.substr(0, std::min(address.size(), address.find(u'#')));
    const std::u16string_view ownView = own.view();
    // The scheme keeps its colon. If the own address has no colon, npos + 1 wraps to 0 and only
    // the ending decides.
    const std::u16string_view scheme = ownView.substr(0, ownView.find(u':') + 1);
    return StartsWithIgnoringCase(address, scheme) &&
           EndsWithIgnoringCase(address, std::u16string(u"/") + kRecoveryPage);
}

void PageRecovery::OnNavigateError(ComObject* frame, const Variant* urlArgument,
                                   const Variant* statusArgument, VariantBool* cancel) {
    const WString url = urlArgument ? urlArgument->stringValue : WString();
    const int32_t statusCode = statusArgument ? statusArgument->intValue : 0;
    IBrowserPeer* peer = Peer();
    // Sub-frame errors and errors of the retry page itself never lead to another retry page.
    if (!peer || !peer->IsTopObject(frame) || IsOwnPage(url)) return;
    // One error for the address in m_cancelled is ignored, and the mark is cleared so the next one
    // counts.
    if (!m_cancelled.IsEmpty() && url == m_cancelled) {
        m_cancelled = WString();
        return;
    }
    PageFault fault;
    if (!IsUnreachable(statusCode, fault)) return;
    // The browser's own error page stays away; the client's takes its place.
    if (cancel) *cancel = kVariantTrue;
    m_lastAddress = url;
    Show(fault, statusCode, url);
}

void PageRecovery::OnNavigateComplete(ComObject* frame, const Variant* urlArgument) {
    const WString url = urlArgument ? urlArgument->stringValue : WString();
    IBrowserPeer* peer = Peer();
    if (!peer || !peer->IsTopObject(frame) || IsOwnPage(url)) return;
    // A top-level page that loads resets the failure count, so the next failure starts again at a
    // 2-second delay.
    m_lastAddress = url;
    m_failures = 0;
    m_showing = false;
    m_failedAddress = WString();
}

WString PageRecovery::PageShown() const {
    // While the retry page is up, the page meant is the one that failed, not the retry page's own
    // address.
    if (m_showing) return m_failedAddress;
    if (!m_lastAddress.IsEmpty()) return m_lastAddress;
    // Nothing has loaded yet: the first page was on its way.
    return m_control ? m_control->GetHomePage() : WString();
}

void ObservePageProcessEnds(void (*observer)(PageProcessEnd reason)) {
    g_processEndObserver = observer;
}

void PageRecovery::OnProcessEnded(PageProcessEnd reason) {
    if (!Peer()) return;
    if (g_processEndObserver) g_processEndObserver(reason);
    // A process that did not answer is gone with it; the next one starts afresh.
    OnResponsiveness(false);
    const uint64_t now = GetPlatform().MonotonicMilliseconds();
    m_processEnds.push_back(now);
    // Keeps only ends within the last 60000 ms. Up to kMaxProcessEndsPerMinute ends reload the
    // page; one more shows the crashed reason instead.
    while (!m_processEnds.empty() && now - m_processEnds.front() > kProcessEndWindowMs)
        m_processEnds.pop_front();
    const WString address = PageShown();
    if (static_cast<int>(m_processEnds.size()) > kMaxProcessEndsPerMinute) {
        Show(PageFault::kCrashed, 0, address);
        return;
    }
    GetPlatform().WriteDiagnostic("kavo: the process of page " + address.ToUtf8() +
                                  " ended; reloading it");
    m_pending = {PageFault::kNoAnswer, 0, address};
    m_reload = true;
    Post();
}

void PageRecovery::OnResponsiveness(bool unresponsive) {
    if (unresponsive == m_unresponsive || !m_window) return;
    m_unresponsive = unresponsive;
    if (unresponsive)
        GetPlatform().StartTimer(m_window, kUnresponsiveTimer, kUnresponsiveMilliseconds);
    else
        GetPlatform().StopTimer(m_window, kUnresponsiveTimer);
}

void PageRecovery::Show(PageFault fault, int32_t status, const WString& url) {
    // Hangs show the page without raising the retry delay.
    if (fault != PageFault::kHung) ++m_failures;
    m_pending = {fault, status, url};
    m_reload = false;
    Post();
}

void PageRecovery::Post() {
    // At most one message is in flight. Later calls only overwrite m_pending, so the last request
    // wins, and a failed post leaves m_posted false so the next call tries again.
    if (m_posted || !m_window) return;
    m_posted = GetPlatform().PostWindowMessage(m_window, kWmShowRecoveryPage, 0, 0);
}

WString PageRecovery::PageAddress(const Pending& page, int delaySeconds) const {
    IBrowserPeer* peer = Peer();
    const WString own = peer ? peer->LocalPageAddress(kRecoveryPage) : WString();
    if (own.IsEmpty()) return own;
    // With kServerError, status 503 and two failures, this gives
    // "#reason=server&status=503&delay=4&attempt=2&name=…&url=…", provided kMaxRetryDelaySeconds
    // is at least 4.
    const std::string fragment = std::string("#reason=") + ReasonCode(page.fault) +
                                 "&status=" + std::to_string(page.status) +
                                 "&delay=" + std::to_string(delaySeconds) +
                                 // Each showing differs, so the page starts over.
                                 "&attempt=" + std::to_string(m_failures) +
                                 "&name=" + EncodeParameter(m_clientName) +
                                 "&url=" + EncodeParameter(page.url);
    return own + WString::FromUtf8(fragment);
}

bool PageRecovery::HandleMessage(uint32_t message, uintptr_t wParam) {
    if (message == kWmTimer && wParam == kUnresponsiveTimer) {
        // The hang timer fires once; it is stopped before the page is shown.
        GetPlatform().StopTimer(m_window, kUnresponsiveTimer);
        if (m_unresponsive) {
            m_unresponsive = false;
            Show(PageFault::kHung, 0, PageShown());
        }
        return true;
    }
    if (message != kWmShowRecoveryPage) return false;
    // Cleared first, so requests made from here on post a new message.
    m_posted = false;
    IBrowserPeer* peer = Peer();
    if (!peer) return true;
    if (m_reload) {
        m_reload = false;
        // While the retry page is showing it is refreshed rather than left for the failed address.
        if (m_showing)
            peer->Refresh();
        else if (!m_pending.url.IsEmpty())
            peer->Navigate(m_pending.url);
        return true;
    }
    // A hang gets no waiting time; other faults wait by the failure count.
    const int delay = m_pending.fault == PageFault::kHung ? 0 : RetryDelaySeconds(m_failures);
    const WString address = PageAddress(m_pending, delay);
    // With no local address for the retry page, nothing is shown and the state stays as it was.
    if (address.IsEmpty()) return true;
    GetPlatform().WriteDiagnostic("kavo: page " + m_pending.url.ToUtf8() + " is not shown (" +
                                  ReasonText(m_pending.fault) +
                                  (m_pending.status > 0 ? ", HTTP " + std::to_string(m_pending.status)
                                                        : std::string()) +
                                  "); showing the retry page" +
                                  (delay > 0 ? ", next try in " + std::to_string(delay) + " s"
                                             : std::string()));
    m_showing = true;
    m_failedAddress = m_pending.url;
    peer->Navigate(address);
    return true;
}

bool PageRecovery::RetryNow() {
    IBrowserPeer* peer = Peer();
    // False when no retry page is up or there is no failed address to try.
    if (!peer || !m_showing || m_failedAddress.IsEmpty()) return false;
    peer->Navigate(m_failedAddress);
    return true;
}

}  // namespace kavo
