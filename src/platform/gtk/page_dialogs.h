#pragma once

// A page's alert, confirm and prompt, answered by the player.

#include <webkit2/webkit2.h>

#include "platform/platform.h"

namespace kavo::gtk {

class GtkPlatform;

// Shows the page's dialog as a modal box of the window that shows the page
// (`parent`; `owner`, when that is one of the client's windows, takes no
// input meanwhile), captioned with the client's name, and answers the page
// with the player's choice: confirm gets true or false, prompt the text or
// null. Return answers OK, Escape and closing the box Cancel. beforeunload
// is answered "leave" at once: the client's own windows decide when a page
// goes away.
void AnswerPageDialog(GtkPlatform& platform, GtkWindow* parent, WindowHandle owner,
                      WebKitScriptDialog* dialog);

}  // namespace kavo::gtk
