#include "platform/gtk/background_play.h"

#include <cstring>

#include "platform/gtk/gtk_handles.h"

namespace kavo::gtk {

namespace {

using FeatureList = Owner<WebKitFeatureList, webkit_feature_list_unref>;

constexpr const char* kBackgroundThrottles[] = {
    "HiddenPageDOMTimerThrottling",
    "HiddenPageDOMTimerThrottlingAutoIncreases",
    "DOMTimersThrottling",
    "HiddenPageCSSAnimationSuspension",
    "PageVisibilityBasedProcessSuppression",
};

bool IsBackgroundThrottle(const char* identifier) {
    for (const char* name : kBackgroundThrottles)
        if (std::strcmp(identifier, name) == 0) return true;
    return false;
}

}  // namespace

void KeepRunningInBackground(WebKitSettings* settings) {
    // The switches are looked up by name: an engine that lacks one simply
    // has nothing of that kind to turn off.
    FeatureList owned(webkit_settings_get_all_features());
    WebKitFeatureList* features = owned.Get();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const char* id = webkit_feature_get_identifier(feature);
        if (id && IsBackgroundThrottle(id))
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
}

}  // namespace kavo::gtk
