#pragma once

#include "kit/skin_window.h"
#include "resource_ids.h"

namespace kavo {

// What the login window, its web pane and the game window share: one window
// class, and layouts read from the skin archive compiled into the program.
class ClientSkinWindow : public SkinWindow {
protected:
    const char16_t* GetWndClassName() const override { return u"KavoClientFrame"; }
    WString GetSkinDir() override { return u".\\"; }
    int GetResourceType() const override { return kSkinZipResource; }
    int GetResourceID() const override { return IDR_SKIN_ARCHIVE; }
};

}  // namespace kavo
