#pragma once

// The update services on Linux: OpenSSL's libcrypto for SHA-256, signature
// checks and random numbers; libsoup (which the web engine brings and loads)
// for HTTP; the XDG data folder; a thread per piece of work, its result
// handed back through GLib's main context.

#include <memory>

#include "platform/update_services.h"

namespace kavo::gtk {

std::unique_ptr<IUpdateServices> CreateGtkUpdateServices();

}  // namespace kavo::gtk
