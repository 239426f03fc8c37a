#pragma once

#include <cstdint>

#include "platform/browser_peer.h"
#include "platform/messages.h"

namespace kavo {

// A pre-translation filter of a paint manager: sees each message the loop
// hands to that manager before it is dispatched. Setting `handled` consumes
// the message.
class IMessageFilter {
public:
    virtual ~IMessageFilter() = default;
    virtual intptr_t MessageHandler(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                    bool& handled) = 0;
};

// Offered each message a paint manager pre-translates, before its filters
// (a browser translates its own keys here). kSOk consumes the message.
class IAcceleratorTranslator {
public:
    virtual ~IAcceleratorTranslator() = default;
    virtual HResult TranslateAcceleratorKey(const Message& message) = 0;
};

}  // namespace kavo
