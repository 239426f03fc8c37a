#pragma once

// What a game page needs to keep playing while its window is minimised or
// hidden to the tray: players leave auto-battle, chat and timers running
// there, which a browser tab's power saving would slow to a crawl.

#include <webkit2/webkit2.h>

namespace kavo::gtk {

// The engine switches that slow down pages nobody sees, turned off in
// `settings`: hidden pages' timers run at their own pace, nested timers are
// not stretched, CSS animations go on and the web process is not put to
// sleep. For the game page's view only; other views keep the defaults.
void KeepRunningInBackground(WebKitSettings* settings);

}  // namespace kavo::gtk
