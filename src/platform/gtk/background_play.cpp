/*
 * Passes five engine feature names to DisableFeatures for the given settings, so a hidden game
 * page keeps its timers, nested timers, CSS animations and web process at full pace.
 */
#include "platform/gtk/background_play.h"

#include "platform/gtk/render_policy.h"

namespace kavo::gtk {

void KeepRunningInBackground(WebKitSettings* settings) {
    DisableFeatures(settings, {
                                  "HiddenPageDOMTimerThrottling",
                                  "HiddenPageDOMTimerThrottlingAutoIncreases",
                                  "DOMTimersThrottling",
                                  "HiddenPageCSSAnimationSuspension",
                                  "PageVisibilityBasedProcessSuppression",
                              });
}

}  // namespace kavo::gtk
