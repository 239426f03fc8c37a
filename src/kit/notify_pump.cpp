/*
 * Resolves a notification to a handler. FindEntry scans one map twice: first for an entry matching
 * both the type and the sender's name, then for an entry with the type and no control.
 * LoopDispatch walks from the class's map through its bases and stops at the first map that yields
 * either.
 */
#include "kit/notify_pump.h"

namespace kavo {

namespace {

const MessageMapEntry* FindEntry(const MessageMap& map, const Notification& notification) {
    std::u16string_view sender;
    if (notification.sender) sender = notification.sender->GetName().view();
    if (!sender.empty()) {
        for (size_t i = 0; i < map.count; ++i) {
            const MessageMapEntry& e = map.entries[i];
            if (e.type == notification.type.view() && e.control == sender) return &e;
        }
    }
    for (size_t i = 0; i < map.count; ++i) {
        const MessageMapEntry& e = map.entries[i];
        if (e.type == notification.type.view() && e.control.empty()) return &e;
    }
    return nullptr;
}

}  // namespace

bool NotifyPump::LoopDispatch(Notification& notification) {
    for (const MessageMap* map = GetMessageMap(); map; map = map->base) {
        if (const MessageMapEntry* entry = FindEntry(*map, notification)) {
            if (entry->handler) entry->handler(*this, notification);
            // An entry with no handler still counts as handled and ends the walk.
            return true;
        }
    }
    return false;
}

}  // namespace kavo
