#pragma once

#include <cstddef>
#include <string_view>

#include "skin/paint_manager.h"

namespace kavo {

class NotifyPump;

// A handler of a message map, called with the object that owns the map.
using NotifyHandler = void (*)(NotifyPump& pump, Notification& notification);

// One entry: notifications of `type` from the control named `control` (any
// control when empty) go to `handler`.
struct MessageMapEntry {
    std::u16string_view type;
    std::u16string_view control;
    NotifyHandler handler = nullptr;
};

// A class's map and its base class's map.
struct MessageMap {
    const MessageMap* base = nullptr;
    const MessageMapEntry* entries = nullptr;
    size_t count = 0;
};

template <class T, void (T::*Method)(Notification&)>
void CallNotifyMember(NotifyPump& pump, Notification& notification) {
    (static_cast<T&>(pump).*Method)(notification);
}

// An entry whose handler is member `Method` of T, a class derived from
// NotifyPump: MapEntry<MyWindow, &MyWindow::OnOk>(u"click", u"okbtn").
template <class T, void (T::*Method)(Notification&)>
MessageMapEntry MapEntry(std::u16string_view type, std::u16string_view control) {
    return {type, control, &CallNotifyMember<T, Method>};
}

// Dispatches control notifications through the message map chain: the first
// map, from the class's own to its bases', with an entry for the
// notification's type and the sending control's name, else with one for the
// type and any control, gives the handler. Types and names compare exactly.
class NotifyPump {
public:
    virtual ~NotifyPump() = default;

    // True when some entry handled the notification.
    bool LoopDispatch(Notification& notification);

protected:
    virtual const MessageMap* GetMessageMap() const { return nullptr; }
};

}  // namespace kavo
