#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/browser_peer.h"
#include "skin/wstring.h"

namespace kavo {

class WebBrowserControl;

// Why a window shows its own page instead of the operator's.
enum class PageFault {
    kOffline,      // no network
    kNoAnswer,     // the server did not answer (refused, timed out, not found)
    kServerError,  // the server answered with an HTTP error
    kCrashed,      // the page's process kept ending
    kHung,         // the page stopped responding
};

// The failures of a top-level navigation that mean the page could not be
// reached: HTTP errors and network failures. Navigations stopped on purpose
// and content the browser cannot show are not among them.
bool IsUnreachable(int32_t statusCode, PageFault& fault);

// The page the client shows when its page cannot be reached: a document of
// the skin ("netError.html", with its picture), opened through the browser's
// address for the client's own pages with the facts in the fragment.
constexpr const char16_t* kRecoveryPage = u"netError.html";
// Posted to the window to open the page once the browser's event has
// returned; the timer of the same number watches an unresponsive page.
constexpr uint32_t kWmShowRecoveryPage = 0x0400 + 0x40;  // WM_USER + 0x40
constexpr uintptr_t kUnresponsiveTimer = 0x4B01;
// Automatic retries wait 2, 4, 8 ... seconds, never more than this.
constexpr int kMaxRetryDelaySeconds = 60;
// A page that does not respond for this long is replaced.
constexpr unsigned kUnresponsiveMilliseconds = 10000;
// More process ends than this within a minute stop the reloading.
constexpr int kMaxProcessEndsPerMinute = 3;

// The percent-encoding of a fragment parameter: UTF-8, everything but
// letters, digits and "-_.!~*'()" escaped (what the page's
// decodeURIComponent reverses).
std::string EncodeParameter(const WString& value);

// Told of every end of a page's process that a window recovers from, in any
// window (the client counts them for its health report); empty for none.
void ObservePageProcessEnds(void (*observer)(PageProcessEnd reason));

// Keeps one browser window from going dead: when its top-level page cannot
// be reached, its page's process ends or stops responding, the window shows
// the client's own page in its place, which retries by itself with a
// growing delay; the real page comes back as soon as it loads. A window
// feeds it its browser events and its posted messages; frames and pages
// that load are left alone.
class PageRecovery {
public:
    // `window` receives the posted messages; `clientName` is shown on the page.
    void Attach(WindowHandle window, WebBrowserControl* control, WString clientName);

    // Whether `url` is the client's own page (then the window takes no
    // other action on it: it is no game address and no page of the operator).
    bool IsOwnPage(const WString& url) const;
    // A navigation the window cancelled itself: a failure reported for it
    // afterwards is not one.
    void NoteCancelled(const WString& url) { m_cancelled = url; }
    // From NavigateError, with the event's arguments: shows the page for an
    // unreachable top-level page and cancels the browser's own error page.
    void OnNavigateError(ComObject* frame, const Variant* url, const Variant* statusCode,
                         VariantBool* cancel);
    // From NavigateComplete2: a real page of the top level has loaded.
    void OnNavigateComplete(ComObject* frame, const Variant* url);
    // The page's process ended: reload the last address, or, after more than
    // three ends within a minute, show the page. Every end is told to the
    // observer (ObservePageProcessEnds).
    void OnProcessEnded(PageProcessEnd reason = PageProcessEnd::kCrashed);
    // The page stopped (true) or started again (false) responding.
    void OnResponsiveness(bool unresponsive);

    // Messages posted or timed for the window; true when consumed.
    bool HandleMessage(uint32_t message, uintptr_t wParam);
    // The reload button: while the own page shows, retry the failed address
    // at once; false when there is nothing to retry.
    bool RetryNow();

    int failuresInARow() const { return m_failures; }

private:
    struct Pending {
        PageFault fault = PageFault::kNoAnswer;
        int32_t status = 0;
        WString url;
    };

    IBrowserPeer* Peer() const;
    // The real page the window shows or tries to show.
    WString PageShown() const;
    void Post();
    void Show(PageFault fault, int32_t status, const WString& url);
    WString PageAddress(const Pending& page, int delaySeconds) const;

    WindowHandle m_window = nullptr;
    WebBrowserControl* m_control = nullptr;
    WString m_clientName;
    WString m_cancelled;
    WString m_lastAddress;  // the last real page of the top level, loaded or tried
    WString m_failedAddress;
    bool m_showing = false;
    int m_failures = 0;
    bool m_posted = false;
    bool m_reload = false;  // the posted message reloads instead of showing the page
    Pending m_pending;
    bool m_unresponsive = false;
    std::deque<uint64_t> m_processEnds;  // when, in monotonic milliseconds
};

}  // namespace kavo
