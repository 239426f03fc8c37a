#pragma once

// The browser events the fake and the GTK browser peers raise, with their
// arguments filled as the Windows control fills them. Each goes to `raise`,
// which hands it to the connected sink (or drops it when none is).

#include <functional>

#include "platform/browser_peer.h"

namespace kavo {

using BrowserEventRaiser = std::function<HResult(int dispid, BrowserEventArgs& args)>;

// BeforeNavigate2 about `frame`: true when the sink cancelled.
bool RaiseBeforeNavigate2(const BrowserEventRaiser& raise, ComObject* frame, const WString& url,
                          const WString& targetFrame, bool isPost);
void RaiseNavigateComplete2(const BrowserEventRaiser& raise, ComObject* frame, const WString& url);
void RaiseDocumentComplete(const BrowserEventRaiser& raise, ComObject* frame, const WString& url);
// NavigateError: true when the sink cancelled.
bool RaiseNavigateError(const BrowserEventRaiser& raise, ComObject* frame, const WString& url,
                        int32_t statusCode);
void RaiseCommandStateChange(const BrowserEventRaiser& raise, int32_t command, bool enable);
void RaisePageProcessEnded(const BrowserEventRaiser& raise, PageProcessEnd reason);
void RaisePageResponsiveness(const BrowserEventRaiser& raise, bool responsive);

}  // namespace kavo
